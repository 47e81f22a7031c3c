// SortAddresses: orders the entries of a pick list by binary insertion into
// an index array (probing the last placed entry first so that entries
// arriving in order cost one comparison each), then moves every entry once
// by following the cycles of the index, and may drop covered range entries.
#include <cstring>

#include "capture/session/uf_session_registry.h"
#include "capture/picklist/uf_picklist.h"
#include "capture/picklist/uf_sort.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::capture {
namespace {

// Distances from the upper bound of the first two probes; the end rows
// hold a distance no range reaches.
constexpr uint32_t kSortProbeTable[4] = {0xffffffffu, 0, 16, 0xffffffffu};

struct SortListUser {
    SortContext *ctx;
    const PicklistItem *items;
};

int SortListCompare(void *user, uint64_t placed, uint64_t added) {
    auto *u = static_cast<SortListUser *>(user);
    return CompareEntries(*u->ctx, &u->items[placed], &u->items[added]);
}

bool SortHasMatchedPremise(const Picklist *list) {
    for (uint32_t i = 0; list->ptMatchedElem != nullptr && i < list->dwMatchedElem; ++i)
        if (list->ptMatchedElem[i].dwObjectCode == KT_OBJ_PREMISE) return true;
    return false;
}

// Puts the entries into index order: position k receives entry index[k].
// Each cycle of the permutation moves through one spare entry.
void SortApplyIndex(PicklistItem *items, uint64_t *index, uint64_t count) {
    for (uint64_t start = 0; start < count; ++start) {
        if (index[start] == start) continue;
        PicklistItem spare;
        std::memcpy(&spare, &items[start], sizeof spare);
        uint64_t k = start;
        while (index[k] != start) {
            uint64_t from = index[k];
            std::memcpy(&items[k], &items[from], sizeof *items);
            index[k] = k;
            k = from;
        }
        std::memcpy(&items[k], &spare, sizeof spare);
        index[k] = k;
    }
}

}  // namespace

void BuildInsertionIndex(uint64_t count, uint64_t *index, SortIndexCompare compare, void *user) {
    if (count == 0) return;
    index[0] = 0;
    for (uint64_t i = 1; i < count; ++i) {
        uint64_t lo = 0, hi = i - 1;
        uint32_t row = 1;
        uint64_t at = i;  // where the new entry goes
        while (true) {
            uint64_t d = (hi - lo) / 2;
            uint64_t probe;
            if (row != 0 && kSortProbeTable[row] <= d) {
                probe = hi - kSortProbeTable[row];
                ++row;
            } else {
                probe = lo + d;
                row = 0;
            }
            if (compare(user, index[probe], i) <= 0) {
                row = 0;
                if (probe == hi) {
                    at = probe + 1;
                    break;
                }
                lo = probe + 1;
            } else {
                if (probe == lo) {
                    at = probe;
                    break;
                }
                hi = probe - 1;
            }
        }
        std::memmove(&index[at + 1], &index[at], (i - at) * sizeof *index);
        index[at] = i;
    }
}

}  // namespace kt::capture

extern "C" StatusCode SortAddresses(UFInstance *ptSession, Picklist *ptList, const Locale *hLocale, int bDeduplicate,
                                    int bResort) {
    using namespace kt::capture;
    // A host may pass the handle Open gave it; a closed one answers -4331
    // whatever the list.
    if (ptSession != nullptr && (ptSession = SessionOfHostPointer(ptSession)) == nullptr) return KT_ERR_UF_NOT_OPEN;
    if (ptList == nullptr) return KT_OK;
    uint64_t count = ptList->dwExactMatches;
    StatusCode status = KT_OK;
    if (count > 1 && ptList->ptItems != nullptr) {
        auto *index = static_cast<uint64_t *>(_AllocFixed(0, count * sizeof(uint64_t)));
        if (index == nullptr) {
            status = _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating sort index array", 1);
        } else {
            SortContext ctx;
            ctx.session = ptSession;
            ctx.locale = hLocale;
            ctx.resort = bResort;
            if (ptSession != nullptr) {
                ctx.orderCount = GetSortOrder(ptSession, &ctx.order);
                ctx.subPremisesToTop = ptSession->hCDF != nullptr && KTCDF_SortSubPremisesToTop(ptSession->hCDF) &&
                                       SortHasMatchedPremise(ptList);
            }
            SortListUser user{&ctx, ptList->ptItems};
            BuildInsertionIndex(count, index, SortListCompare, &user);
            SortApplyIndex(ptList->ptItems, index, count);
            KTFreeFixed(index);
            if (ptSession != nullptr && !ptSession->bExpandRanges && bDeduplicate == 1) RemoveCoveredRanges(ptList);
        }
    }
    SetBackPointers(ptList);
    return status;
}
