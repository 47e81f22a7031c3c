// Element lists from the country data: generic engine elements (any level
// or any item) expanded into the concrete elements they cover, and element
// arrays populated from object, level and item masks.
#include <algorithm>
#include <cstring>

#include "tokeniser/tok_internal.h"

namespace kt::tokeniser {
namespace {

// Objects the country data describes (KTCDF_GetLevels takes 0 to 13).
constexpr uint32_t kTokLastModelObject = 13;
constexpr uint32_t kTokPopulateObjects = 12;   // objects 0 to 11

// One open field is enough: a fixed level with any item is generic too.
bool IsGeneric(const OLT &element) { return element.wLevel == KT_CDF_NONE || element.wTag == KT_CDF_NONE; }

// Appends the concrete elements that the generic element covers, while the
// list has room.
void AppendCovered(CountryData *cd, const OLT &generic, OLT *list, uint32_t &count) {
    // An object beyond the model covers nothing, so its generic element disappears from the token.
    if (generic.wObjectCode > kTokLastModelObject) return;
    const uint32_t levels = KTCDF_GetLevels(cd, generic.wObjectCode);
    for (uint32_t level = 0; level < levels; ++level) {
        // A fixed level or item acts as a filter. Any level with item 2 yields item 2 of each
        // level that has at least three items.
        if (generic.wLevel != KT_CDF_NONE && generic.wLevel != level) continue;
        const uint32_t items = KTCDF_GetItemCount(cd, generic.wObjectCode, level);
        for (uint32_t item = 0; item < items; ++item) {
            if (generic.wTag != KT_CDF_NONE && generic.wTag != item) continue;
            if (count >= KT_TOK_MAX_ELEMENTS) return;
            list[count++] = OLT{generic.wObjectCode, level, item};
        }
    }
}

// Concrete elements are packed to the front in place while generics are set aside, so the
// expansion can reuse the freed slots. Of five elements with two generics, three are kept and
// appending starts at slot 3. Object codes carry over, so expansion never needs a new bit in the
// engine mask.
void ExpandToken(CountryData *cd, Token &token) {
    OLT generics[KT_TOK_MAX_ELEMENTS];
    uint32_t genericCount = 0;
    uint32_t kept = 0;
    const uint32_t count = std::min(token.dwEngineCount, KT_TOK_MAX_ELEMENTS);
    for (uint32_t n = 0; n < count; ++n) {
        const OLT &element = token.atEngineElements[n];
        if (IsGeneric(element)) {
            generics[genericCount++] = element;
        } else {
            token.atEngineElements[kept++] = element;
        }
    }
    // Without generics each element was written back to its own slot, so count and order still
    // hold.
    if (genericCount == 0) return;
    for (uint32_t g = 0; g < genericCount; ++g) AppendCovered(cd, generics[g], token.atEngineElements, kept);
    // Appended elements stand behind the kept ones, while TOKFindElement needs a sorted list. An
    // element that was both listed and covered stays in twice.
    SortElements(token.atEngineElements, kept);
    token.dwEngineCount = kept;
}

}  // namespace
}  // namespace kt::tokeniser

// Without country data the generic elements stay in the tokens as they are.
void ExpandGenericEngineElements(TokeniserInstance *ptInstance) {
    CountryData *cd = ptInstance->ptCountryData;
    if (cd == nullptr) return;
    TokenisedAddress &a = ptInstance->tAddress;
    for (uint32_t t = 0; t < a.dwTokenCount; ++t) kt::tokeniser::ExpandToken(cd, a.atTokens[t]);
}

// Appends after the *pdwCount elements already present, so the caller sets the count first. The
// nested loops add elements in ascending object, level and item order, and a full list ends the
// work silently.
void TOKPopulateElementArray(CountryData *ptCountry, OLT *ptList, uint32_t dwCapacity, uint32_t *pdwCount,
                             uint32_t dwObjectMask, uint32_t dwLevelMask, uint32_t dwItemMask) {
    // Mask 5 selects numbers 0 and 2. The test for 32 comes first because a shift by the full
    // width is undefined; levels and items from 32 up are therefore never selected.
    const auto bit = [](uint32_t mask, uint32_t n) { return n < 32 && ((mask >> n) & 1u) != 0; };
    for (uint32_t object = 0; object < kt::tokeniser::kTokPopulateObjects; ++object) {
        if (!bit(dwObjectMask, object)) continue;
        const uint32_t levels = KTCDF_GetLevels(ptCountry, object);
        for (uint32_t level = 0; level < levels; ++level) {
            if (!bit(dwLevelMask, level)) continue;
            const uint32_t items = KTCDF_GetItemCount(ptCountry, object, level);
            for (uint32_t item = 0; item < items; ++item) {
                if (!bit(dwItemMask, item)) continue;
                if (*pdwCount >= dwCapacity) return;
                ptList[(*pdwCount)++] = OLT{object, level, item};
            }
        }
    }
}
