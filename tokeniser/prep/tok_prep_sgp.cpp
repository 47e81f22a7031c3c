// SGP pre-processing: widens the last token in play, when it may still be
// any element, to the premise, street, PO box and place elements of the
// country data.
#include <array>

#include "tokeniser/prep/tok_prep_shared.h"

namespace kt::tokeniser {
namespace {

// The last token that is not consumed, is not a pure postcode token (engine
// or fixed mask exactly the postcode object) and is not the postcode token
// when the postcode was reformatted; KT_TOK_NO_TOKEN when none.
uint32_t SgpLastTokenInPlay(const TokenisedAddress &a) {
    const uint64_t postcodeOnly = ElementBit(KT_OBJ_POSTCODE);
    for (uint32_t i = a.dwTokenCount < KT_TOK_MAX_TOKENS ? a.dwTokenCount : KT_TOK_MAX_TOKENS; i-- > 0;) {
        const Token &t = a.atTokens[i];
        if (t.iConsumed || t.qwEngineMask == postcodeOnly || t.qwFixedMask == postcodeOnly) continue;
        if (a.dwPostcodeReformatted != 0 && a.dwPostcodeToken == i) continue;
        return i;
    }
    return KT_TOK_NO_TOKEN;
}

}  // namespace
}  // namespace kt::tokeniser

// Always 0.
StatusCode SGPPreProcess(TokeniserInstance *ptInstance) {
    using namespace kt::tokeniser;
    TokenisedAddress &a = ptInstance->tAddress;
    const uint32_t i = SgpLastTokenInPlay(a);
    if (i == KT_TOK_NO_TOKEN || ptInstance->ptCountryData == nullptr) return KT_OK;
    Token &t = a.atTokens[i];
    if (_StrICmp(t.sNormalised, "Singapore") == 0 || t.qwEngineMask != KT_TOK_ANY_ELEMENT) return KT_OK;

    std::array<OLT, KT_TOK_MAX_ELEMENTS> wider{};
    uint32_t count = 0;
    const uint32_t objects =
        (1u << KT_OBJ_PREMISE) | (1u << KT_OBJ_STREET) | (1u << KT_OBJ_POBOX) | (1u << KT_OBJ_PLACE);
    TOKPopulateElementArray(ptInstance->ptCountryData, wider.data(), KT_TOK_MAX_ELEMENTS, &count, objects,
                            0xffffffffu, 0xffffffffu);
    TOKInsertTokenElements(t.atEngineElements, KT_TOK_MAX_ELEMENTS, &t.dwEngineCount, &t.qwEngineMask, wider.data(),
                           count);
    return KT_OK;
}
