// French pre-processing, function code 37: the CEDEX merge, the premise
// range and the departement number, in this order, stopping at the first
// failure. On success every token of the address is marked pre-processed
// in the verification client's tail.
#include <cstring>

#include "kt_status_kernel.h"
#include "tokeniser/prep/tok_prep_fra.h"

namespace kt::tokeniser::fra {
namespace {

constexpr char kFraCedex[] = "CEDEX";

// A place element of level 0 or any and item 0 or any.
bool FraIsPlaceElement(const OLT &e) {
    return e.wObjectCode == KT_OBJ_PLACE && (e.wLevel == 0 || e.wLevel == 0xffffu) &&
           (e.wTag == 0 || e.wTag == 0xffffu);
}

bool FraListHoldsPlace(const OLT *list, uint32_t count) {
    for (uint32_t n = 0; n < count && n < KT_TOK_MAX_ELEMENTS; ++n) {
        if (FraIsPlaceElement(list[n])) return true;
    }
    return false;
}

}  // namespace

bool FraMayBePlace(const Token &t) {
    if (t.qwEngineMask == KT_TOK_ANY_ELEMENT || t.qwFixedMask == KT_TOK_ANY_ELEMENT) return true;
    if ((t.qwEngineMask & kFraPlaceBit) != 0) return FraListHoldsPlace(t.atEngineElements, t.dwEngineCount);
    if ((t.qwFixedMask & kFraPlaceBit) != 0) return FraListHoldsPlace(t.atFixedElements, t.dwFixedCount);
    return false;
}

void FraMergeCedex(TokenisedAddress &a) {
    Token *kept = nullptr;
    for (uint32_t n = 0; n < a.dwTokenCount && n < KT_TOK_MAX_TOKENS; ++n) {
        Token &t = a.atTokens[n];
        if (t.iConsumed != 0) continue;
        const bool cedex = _StrNICmp(t.sNormalised, kFraCedex, sizeof kFraCedex - 1) == 0;
        if (!cedex || kept == nullptr) {
            kept = &t;
            continue;
        }
        size_t length = std::strlen(kept->sNormalised);
        if (length < kFraTextMax) kept->sNormalised[length++] = ' ';
        kept->sNormalised[length] = '\0';
        KTStrCpyMax(kept->sNormalised + length, t.sNormalised, KT_TOK_TEXT_SIZE - length);
        t.iConsumed = 1;
    }
}

}  // namespace kt::tokeniser::fra

StatusCode FRAPreProcess(TokeniserInstance *ptInstance) {
    using namespace kt::tokeniser::fra;
    TokeniserInstance &inst = *ptInstance;
    TokenisedAddress &a = inst.tAddress;
    FraMergeCedex(a);
    StatusCode status = FraSplitPremiseRange(inst);
    if (status == KT_OK) status = FraSpotDepartement(inst);
    if (status != KT_OK) return status;
    for (uint32_t n = 0; n < a.dwTokenCount && n < KT_TOK_MAX_TOKENS; ++n) a.atTokens[n].dwPreProcessed = 1;
    return KT_OK;
}
