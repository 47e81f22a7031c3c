// Element arrays by bit mask: the elements of the country data's address
// model that object, level and item masks select, a token's batch element
// list extended by such masks, and an element array cut down to them.
#include <cstdint>

#include "kt_countrydata.h"
#include "kt_vrh_text.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/search/vrc_search_preprocess.h"

namespace kt::vrc {
namespace {

constexpr uint32_t kLastMaskedObject = 11;  // object codes 0 to 11 are walked

// The bit of number n in a mask, n taken modulo 32 (a number beyond 31
// reuses the low bits rather than shifting out of range).
uint64_t MaskBit(uint32_t n) { return uint64_t{1} << (n % 32u); }
bool MaskHas(uint64_t qwMask, uint32_t n) { return (qwMask & MaskBit(n)) != 0; }

}  // namespace

void PopulateElementArray(VRCInstance *ptInstance, OLT *ptElements, uint32_t dwCapacity, uint32_t *pdwCount,
                          uint64_t qwObjectMask, uint64_t qwLevelMask, uint64_t qwItemMask) {
    CountryData *cd = ptInstance->ptCountryData;
    for (uint32_t object = 0; object <= kLastMaskedObject; ++object) {
        if (!MaskHas(qwObjectMask, object)) continue;
        const uint32_t levels = KTCDF_GetLevels(cd, object);
        for (uint32_t level = 0; level < levels; ++level) {
            if (!MaskHas(qwLevelMask, level)) continue;
            const uint32_t items = KTCDF_GetItemCount(cd, object, level);
            for (uint32_t item = 0; item < items; ++item) {
                if (!MaskHas(qwItemMask, item)) continue;
                if (*pdwCount >= dwCapacity) return;
                ptElements[(*pdwCount)++] = OLT{object, level, item};
            }
        }
    }
}

void AddEngineBitmaskToToken(VRCInstance *ptInstance, Token *ptToken, uint64_t qwObjectMask, uint64_t qwLevelMask,
                             uint64_t qwItemMask) {
    OLT offered[KT_TOK_MAX_ELEMENTS];
    uint32_t count = 0;
    PopulateElementArray(ptInstance, offered, KT_TOK_MAX_ELEMENTS, &count, qwObjectMask, qwLevelMask, qwItemMask);
    // "Any element" is a placeholder, not a list: real elements replace it.
    if (count != 0 && ptToken->qwEngineMask == KT_TOK_ANY_ELEMENT) ptToken->qwEngineMask = 0;
    for (uint32_t n = 0; n < count && ptToken->dwEngineCount < KT_TOK_MAX_ELEMENTS; ++n) {
        AddElement(ptToken->atEngineElements, &ptToken->dwEngineCount, &offered[n]);
        ptToken->qwEngineMask |= MaskBit(offered[n].wObjectCode);
    }
}

uint32_t FilterElementArray(OLT *ptElements, uint32_t *pdwCount, uint64_t *pqwObjectMask, uint64_t qwObjectMask,
                            uint64_t qwLevelMask, uint64_t qwItemMask) {
    uint32_t kept = 0;
    uint64_t objects = 0;
    for (uint32_t n = 0; n < *pdwCount; ++n) {
        const OLT element = ptElements[n];
        if (!MaskHas(qwObjectMask, element.wObjectCode) || !MaskHas(qwLevelMask, element.wLevel) ||
            !MaskHas(qwItemMask, element.wTag))
            continue;
        ptElements[kept++] = element;
        objects |= MaskBit(element.wObjectCode);
    }
    *pdwCount = kept;
    *pqwObjectMask = objects;
    return kept;
}

}  // namespace kt::vrc
