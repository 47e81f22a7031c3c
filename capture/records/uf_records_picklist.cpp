// Pick lists and their entries: the growth rule of entry arrays, the
// clearing of an entry and of a whole list with everything below it, and
// the framework's step-out to the root list.
#include <cstdint>
#include <cstring>

#include "capture/records/uf_records.h"
#include "capture/uf_instance.h"
#include "kt_format.h"
#include "kt_memory.h"

namespace kt::capture {

uint64_t PicklistCapacity(uint64_t count) {
    if (count == 0) return 0;
    uint64_t capacity = 64;
    while (capacity < count) {
        const uint64_t step = capacity / 2;
        // No capacity past the largest count exists; the largest count then
        // is the answer (its allocation fails long before).
        if (capacity > UINT64_MAX - step) return UINT64_MAX;
        capacity += step;
    }
    return capacity;
}

void ResetToBase(UFInstance *session) {
    ClearMatchHead(session->ptCrude);
    if (session->ptCrude == &session->tBase) {
        session->bHandling = 0;
        return;
    }
    session->ptCrude = &session->tBase;
    session->ptCurrent = session->ptSavedPicklist;
    session->bHandling = session->ptCurrent == &session->tBase ? 0 : session->bSavedHandling;
    if (session->ptCurrent != nullptr) {
        std::memcpy(session->sSearch, session->ptCurrent->sSearch, sizeof session->sSearch);
        session->sSearch[sizeof session->sSearch - 1] = '\0';
    }
}

}  // namespace kt::capture

// Frees what the entry owns except its child list: its address, its
// formatted address and its data references. The engine's lists
// (unmatched input, match information, Overlay details) stay the engine's,
// and the entry's text, flags and Overlay positions are left as they are.
extern "C" KT_API void ClearMatchItem(PicklistItem *ptItem) {
    if (ptItem == nullptr) return;
    KTLL2_DestroyData(&ptItem->ptData);
    ptItem->pvFormattedAddress = KTFAddr_Delete(ptItem->pvFormattedAddress);
    KTFreeFixed(ptItem->pdwDataObject);
    ptItem->pdwDataObject = nullptr;
    ptItem->dwDataObjects = 0;
}

// Empties the list: its refinement (freed), the child lists of its entries,
// the entries and their array, the matched elements, the counts and the
// state flags. The list's search text and its links up and sideways
// (ptStepFrom, ptParent, ptCrude) stay.
extern "C" KT_API void ClearMatchHead(Picklist *ptList) {
    if (ptList == nullptr) return;
    if (ptList->ptRefine != nullptr) {
        ClearMatchHead(ptList->ptRefine);
        KTFreeFixed(ptList->ptRefine);
        ptList->ptRefine = nullptr;
    }
    if (ptList->ptItems != nullptr) {
        for (uint64_t i = 0; i < ptList->dwExactMatches; ++i) {
            ClearMatchHead(&ptList->ptItems[i].tChild);
            ClearMatchItem(&ptList->ptItems[i]);
        }
        KTFreeFixed(ptList->ptItems);
        ptList->ptItems = nullptr;
    }
    ptList->dwMatches = 0;
    ptList->dwExactMatches = 0;
    ptList->dwMatchedElem = 0;
    ptList->sRangeMatch[0] = '\0';
    KTFreeFixed(ptList->ptMatchedElem);
    ptList->ptMatchedElem = nullptr;
    ptList->bDataAtClient = 0;
    ptList->bMoreAtServer = 0;
    ptList->bShowAll = 0;
    ptList->bFakedStepIn = 0;
}
