// Searching a list: the handler's own find, a linear scan of unsorted lists
// and the binary search of sorted ones; KTListFind.
#include "kernel/memory/kt_list_internal.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::list {
namespace {

// Gives the entry at a position for comparison and takes it back afterwards;
// for handler lists this brackets each probe with lock and unlock.
class Probe {
public:
    explicit Probe(ListHead *list) : list_(list), slots_(list->tSlots) {}

    StatusCode Compare(const void *key, uint64_t position, int *result) {
        if (list_->iStorageKind != kListHandler) {
            *result = list_->pfnCompare(key, slots_.At(position), list_->pvUser);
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
    SlotReader slots_;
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

// Where the key belongs relative to an entry, from the compare result:
// negative before it, positive after it. An equal entry counts as the
// direction (and is noted as found); a reverse list negates other results.
int KeySide(int result, int direction, bool reverse, bool *found) {
    if (result == 0) {
        *found = true;
        return direction;
    }
    if (reverse) return result < 0 ? 1 : -1;
    return result;
}

// Search by halves over the places lo..hi (lo <= hi): the first place whose
// entry the key belongs before, or hi + 1. sideAt(place, &side) gives the
// side (KeySide) or a failing status, which ends the search. Before each
// compare, touch(place) is called for the two places that the next probe
// may take, so that their entries can be fetched while this one compares.
template <typename SideAt, typename Touch>
StatusCode SearchHalves(uint64_t lo, uint64_t hi, SideAt sideAt, Touch touch, uint64_t *index) {
    for (;;) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (lo < mid) touch(lo + (mid - 1 - lo) / 2);
        if (mid < hi) touch(mid + 1 + (hi - mid - 1) / 2);
        int side = 0;
        StatusCode status = sideAt(mid, &side);
        if (status != KT_OK) return status;
        if (side < 0) {
            if (lo >= mid) {
                *index = mid;
                return KT_OK;
            }
            hi = mid - 1;
        } else {
            if (mid >= hi) {
                *index = mid + 1;
                return KT_OK;
            }
            lo = mid + 1;
        }
    }
}

// Binary search over a non-empty sorted handler list, by positions, each
// probe bracketed by lock and unlock.
SearchResult HandlerBinarySearch(ListHead *list, const void *key, int direction) {
    SearchResult out;
    Probe probe(list);
    const bool reverse = (list->qwFlags & KT_LIST_REVERSE) != 0;
    bool found = false;
    auto sideAt = [&](uint64_t position, int *side) {
        int result = 0;
        StatusCode status = probe.Compare(key, position, &result);
        if (status == KT_OK) *side = KeySide(result, direction, reverse, &found);
        return status;
    };
    out.status = SearchHalves(0, list->qwCount - 1, sideAt, [](uint64_t) {}, &out.index);
    if (out.status != KT_OK) {
        out.index = KT_LIST_NO_INDEX;
        return out;
    }
    out.found = found;
    return out;
}

// Binary search over a non-empty sorted list of slots. A single chunk is
// searched by halves over its positions like a flat array. With a directory:
// by halves over the chunks, comparing with each chunk's first entry, then
// by halves over the positions of the one chunk where the key belongs; the
// entries that the next probe may take are prefetched, since a large list's
// entries are seldom in the cache. -1 settles on the first equal entry, +1
// after the last one.
SearchResult SlotBinarySearch(ListHead *list, const void *key, int direction) {
    const EntrySlots &slots = list->tSlots;
    const KTListCompareFn compare = list->pfnCompare;
    void *const user = list->pvUser;
    const bool reverse = (list->qwFlags & KT_LIST_REVERSE) != 0;
    bool found = false;
    SearchResult out;

    if (slots.IsSingle()) {
        void *const *entries = slots.ChunkAt(0).slots;
        auto entrySide = [&](uint64_t i, int *side) {
            *side = KeySide(compare(key, entries[i], user), direction, reverse, &found);
            return KT_OK;
        };
        SearchHalves(0, slots.Count() - 1, entrySide, [](uint64_t) {}, &out.index);
        out.found = found;
        return out;
    }

    // The last chunk whose first entry the key belongs after.
    auto chunkSide = [&](uint64_t c, int *side) {
        *side = KeySide(compare(key, slots.ChunkAt(c).slots[0], user), direction, reverse, &found);
        return KT_OK;
    };
    auto touchChunk = [&](uint64_t c) { __builtin_prefetch(slots.ChunkAt(c).slots[0]); };
    uint64_t before = 0;
    SearchHalves(1, slots.ChunkCount() - 1, chunkSide, touchChunk, &before);
    const SlotChunk &in = slots.ChunkAt(before - 1);

    // Within it; after the first chunk its first entry is known to precede.
    const uint64_t lo = before > 1 ? 1 : 0;
    uint64_t offset = lo;
    if (lo < in.count) {
        void *const *entries = in.slots;
        auto entrySide = [&](uint64_t i, int *side) {
            *side = KeySide(compare(key, entries[i], user), direction, reverse, &found);
            return KT_OK;
        };
        auto touchEntry = [&](uint64_t i) { __builtin_prefetch(entries[i]); };
        SearchHalves(lo, in.count - 1, entrySide, touchEntry, &offset);
    }
    out.index = in.start + offset;
    out.found = found;
    return out;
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
    if (list->iStorageKind == kListHandler) return HandlerBinarySearch(list, key, direction);
    return SlotBinarySearch(list, key, direction);
}

}  // namespace kt::list

extern "C" KT_API StatusCode KTListFind(HLIST hList, const void *pvKey, uint64_t *pqwIndex, int *pbFound) {
    kt::list::SearchResult result;
    if (hList != nullptr) result = kt::list::Search(hList, pvKey, -1);
    if (pqwIndex != nullptr) *pqwIndex = result.index;
    if (pbFound != nullptr) *pbFound = result.found ? 1 : 0;
    return result.status;
}
