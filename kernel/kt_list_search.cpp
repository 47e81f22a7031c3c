// Searching a list: the handler's own find, a linear scan of unsorted lists
// and the binary search of sorted ones; KTListFind.
#include "kernel/kt_list_internal.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::list {
namespace {

// Gives the entry at a position for comparison and takes it back afterwards;
// for handler lists this brackets each probe with lock and unlock.
class Probe {
public:
    explicit Probe(ListHead *list) : list_(list) {}

    StatusCode Compare(const void *key, uint64_t position, int *result) const {
        if (list_->iStorageKind != kListHandler) {
            *result = list_->pfnCompare(key, list_->ppvEntries[position], list_->pvUser);
            return KT_OK;
        }
        void *entry = nullptr;
        StatusCode status = list_->pfnHandler(list_, KT_LISTOP_LOCK, position, &entry);
        if (status != KT_OK) return status;
        *result = list_->pfnCompare(key, entry, list_->pvUser);
        list_->pfnHandler(list_, KT_LISTOP_UNLOCK, position, nullptr);
        return KT_OK;
    }

private:
    ListHead *list_;
};

// Asks the handler to search. Gives true when its answer stands (in *out).
bool HandlerFind(ListHead *list, const void *key, int direction, SearchResult *out) {
    uint64_t index = KT_LIST_NO_INDEX;
    int found = 0;
    KTListFindBlock block{key, direction, &index, &found};
    _ErrorDisable();
    StatusCode status = list->pfnHandler(list, KT_LISTOP_FIND, 0, &block);
    _ErrorEnable();
    if (status == KT_ERR_LIST_NO_OPERATION) return false;
    if (status == KT_OK) {
        out->index = index;
        out->found = found != 0;
    } else {
        out->status = _ErrorSignal(status, "list find", 0);
    }
    return true;
}

SearchResult LinearSearch(ListHead *list, const void *key) {
    SearchResult out;
    Probe probe(list);
    for (uint64_t i = 0; i < list->qwCount; ++i) {
        int result = 0;
        StatusCode status = probe.Compare(key, i, &result);
        if (status != KT_OK) {
            out.status = status;
            return out;
        }
        if (result == 0) {
            out.index = i;
            out.found = true;
            return out;
        }
    }
    out.index = list->qwCount;
    return out;
}

// Binary search over a non-empty sorted list. An equal entry counts as the
// direction, so -1 settles on the first equal entry and +1 after the last.
SearchResult BinarySearch(ListHead *list, const void *key, int direction) {
    SearchResult out;
    Probe probe(list);
    const bool reverse = (list->qwFlags & KT_LIST_REVERSE) != 0;
    uint64_t lo = 0;
    uint64_t hi = list->qwCount - 1;
    for (;;) {
        const uint64_t mid = lo + (hi - lo) / 2;
        int result = 0;
        StatusCode status = probe.Compare(key, mid, &result);
        if (status != KT_OK) {
            out.status = status;
            out.found = false;
            return out;
        }
        if (result == 0) {
            out.found = true;
            result = direction;
        } else if (reverse) {
            result = result < 0 ? 1 : -1;
        }
        if (result < 0) {
            if (lo >= mid) {
                out.index = mid;
                return out;
            }
            hi = mid - 1;
        } else {
            if (mid >= hi) {
                out.index = mid + 1;
                return out;
            }
            lo = mid + 1;
        }
    }
}

}  // namespace

SearchResult Search(ListHead *list, const void *key, int direction) {
    SearchResult out;
    if (list->iStorageKind == kListHandler && HandlerFind(list, key, direction, &out)) return out;
    if (list->qwCount == 0 || list->pfnCompare == nullptr) {
        out.index = (list->qwFlags & KT_LIST_REVERSE) != 0 ? 0 : list->qwCount;
        return out;
    }
    if ((list->qwFlags & KT_LIST_UNSORTED) != 0) return LinearSearch(list, key);
    return BinarySearch(list, key, direction);
}

}  // namespace kt::list

extern "C" KT_API StatusCode KTListFind(HLIST hList, const void *pvKey, uint64_t *pqwIndex, int *pbFound) {
    kt::list::SearchResult result;
    if (hList != nullptr) result = kt::list::Search(hList, pvKey, -1);
    if (pqwIndex != nullptr) *pqwIndex = result.index;
    if (pbFound != nullptr) *pbFound = result.found ? 1 : 0;
    return result.status;
}
