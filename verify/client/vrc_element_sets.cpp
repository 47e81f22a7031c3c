// Element sets: sorted insertion and removal with the object mask, the
// stable sort, and the element sets of the country's address model.
#include "verify/client/vrc_element_sets.h"
#include "verify/client/vrc_codes.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_tokeniser.h"
#include "kt_vrh_text.h"

namespace kt::vrc {
namespace {

constexpr uint32_t kPlaceObject = 6;

// Shifting a 64-bit value by 64 or more is undefined, so larger codes get an empty mask, which
// changes nothing when set or cleared.
uint64_t ObjectBit(uint32_t object) { return object < 64 ? uint64_t{1} << object : 0; }

// The INSEE code item of the French data sets, which no element set holds.
bool IsInseeCode(const char *country, const OLT &element) {
    // The view is built from a plain pointer, so country must not be null; SetCountryElems
    // replaces a null before calling.
    const std::string_view code = country;
    if (code == "FRA" || code == "FRP") {
        return element.wObjectCode == kPostcodeObject && element.wLevel == 0 && element.wTag == 1;
    }
    if (code == "FRX") return element.wObjectCode == kPlaceObject && element.wLevel == 1 && element.wTag == 6;
    return false;
}

}  // namespace

StatusCode InsertElement(OLT **pptElems, uint32_t *pdwCount, uint64_t *pqwMask, const OLT &element) {
    uint32_t at = 0;
    // The set must already be in order: the search yields the slot for the new element in at as
    // well as whether it is present.
    if (FindElement(*pptElems, *pdwCount, &element, &at) != 0) return KT_OK;
    const uint32_t count = *pdwCount;
    // One more element would wrap the 32-bit count to 0.
    if (count == UINT32_MAX) return _ErrorSignal(KT_ERR_NO_MEMORY, "Inserting address item", 1);
    // The new array is kept in a local until it is checked, so the caller's pointer, count and
    // mask change only after success. The count is widened before adding and multiplying.
    auto *grown = static_cast<OLT *>(_ReAllocFixed(*pptElems, 0, (uint64_t{count} + 1) * sizeof(OLT)));
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Inserting address item", 1);
    // Opens the slot: with three elements and at 1, the last two move to slots 2 and 3. Appending
    // at the end moves zero bytes.
    std::memmove(grown + at + 1, grown + at, (count - at) * sizeof(OLT));
    grown[at] = element;
    *pptElems = grown;
    *pdwCount = count + 1;
    *pqwMask |= ObjectBit(element.wObjectCode);
    return KT_OK;
}

// The array keeps its size; only the count drops, and the pointer stays valid for the caller.
void RemoveElement(OLT *ptElems, uint32_t *pdwCount, uint64_t *pqwMask, const OLT &element) {
    uint32_t at = 0;
    if (FindElement(ptElems, *pdwCount, &element, &at) == 0) return;
    // Already the new count, so count - at is the number of elements behind the removed one: of
    // four with at 1, two move down.
    const uint32_t count = *pdwCount - 1;
    std::memmove(ptElems + at, ptElems + at + 1, (count - at) * sizeof(OLT));
    *pdwCount = count;
    // Elements of one object are neighbours in a sorted set.
    const bool before = at > 0 && ptElems[at - 1].wObjectCode == element.wObjectCode;
    // After the move, slot at holds the former successor. The bound keeps the stale slot behind
    // the last element from being taken for a neighbour.
    const bool after = at < count && ptElems[at].wObjectCode == element.wObjectCode;
    if (!before && !after) *pqwMask &= ~ObjectBit(element.wObjectCode);
}

bool SortElements(OLT *ptElems, uint32_t dwCount) {
    // Insertion sort: an element passes only neighbours that compare above
    // it, so equal elements keep their order.
    bool moved = false;
    for (uint32_t i = 1; i < dwCount; ++i) {
        // Copied out because the shifting below overwrites slot i.
        const OLT element = ptElems[i];
        uint32_t j = i;
        while (j > 0 && ElementCmp(&ptElems[j - 1], &element) > 0) {
            ptElems[j] = ptElems[j - 1];
            --j;
        }
        if (j != i) {
            ptElems[j] = element;
            moved = true;
        }
    }
    return moved;
}

StatusCode SetCountryElems(CountryData *ptCountry, uint32_t dwEngineCountry, uint32_t *pdwCount, OLT **pptElems,
                           uint32_t dwObjectCode) {
    const char *country = TOKCountryStr(dwEngineCountry);
    if (country == nullptr) country = "";
    // InsertElement needs a mask to update, but this one is local and is dropped on return; the
    // caller receives only the array and count.
    uint64_t mask = 0;
    const uint32_t levels = KTCDF_GetLevels(ptCountry, dwObjectCode);
    for (uint32_t level = 0; level < levels; ++level) {
        const uint32_t items = KTCDF_GetItemCount(ptCountry, dwObjectCode, level);
        for (uint32_t item = 0; item < items; ++item) {
            const OLT element{dwObjectCode, level, item};
            if (IsInseeCode(country, element)) continue;
            const StatusCode status = InsertElement(pptElems, pdwCount, &mask, element);
            if (status != KT_OK) {
                char detail[64];
                // The precision limits the country to three characters, so the text takes at most
                // 39 characters and fits the buffer.
                std::snprintf(detail, sizeof detail, "VRC: Failed to set up %.3s address items", country);
                return _ErrorSignal(status, detail, 0);
            }
        }
    }
    SortElements(*pptElems, *pdwCount);
    return KT_OK;
}

}  // namespace kt::vrc
