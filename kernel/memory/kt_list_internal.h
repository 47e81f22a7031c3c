// The list head behind an HLIST and the helpers that the list files share.
#ifndef KT_LIST_INTERNAL_H
#define KT_LIST_INTERNAL_H

#include <stdint.h>

#include "kernel/memory/kt_list_slots.h"
#include "kt_list.h"

// How entries are stored and freed (storage kind) or copied out and reached
// (content kind). A list kept by pointer stores KeptBlock and copies out by
// the kind that its entry size and flags would otherwise give.
enum ListKind : int32_t {
    kListRecord = 0,
    kListString = 1,
    kListSized = 2,
    kListKeptBlock = 3,
    kListHandler = 4,
};

struct ListHead {
    uint64_t qwFlags;
    KTListCompareFn pfnCompare;  // NULL for an unsorted list
    uint32_t dwEntrySize;        // KT_LIST_STRINGS for strings
    void *pvUser;                // passed to every compare call
    PoolType *ptEntryPool;       // records only; NULL falls back to _AllocFixed
    kt::list::EntrySlots tSlots;  // one pointer per entry, in list order
    uint64_t qwCount;
    int32_t iAttachCount;
    int32_t bDeferredDelete;
    int32_t iStorageKind;
    int32_t iContentKind;
    KTListHandlerFn pfnHandler;
    void *pvHandlerData;
    uint64_t qwHandlerValue;
};

namespace kt::list {

// The least number of slots (or records) an array of list entries grows by.
inline constexpr uint64_t kGrowStep = 32;

// The capacity a full array of count entries grows to: half as many again,
// at least kGrowStep more, so that n inserts copy O(n) entries in all while
// growing. Gives count (no growth) when no larger array of itemSize-byte
// items can be sized.
inline uint64_t GrownCapacity(uint64_t count, uint64_t itemSize) {
    const uint64_t limit = UINT64_MAX / (itemSize == 0 ? 1 : itemSize);
    if (count >= limit) return count;
    const uint64_t growth = count / 2 > kGrowStep ? count / 2 : kGrowStep;
    return growth > limit - count ? limit : count + growth;
}

// The capacity to fall back on when the grown one cannot be had: kGrowStep
// more, or count when even that cannot be sized.
inline uint64_t SteppedCapacity(uint64_t count, uint64_t itemSize) {
    const uint64_t limit = UINT64_MAX / (itemSize == 0 ? 1 : itemSize);
    return count >= limit ? count : count + (limit - count < kGrowStep ? limit - count : kGrowStep);
}

// Result of a search: the index (KT_LIST_NO_INDEX on failure) and whether an
// equal entry exists.
struct SearchResult {
    StatusCode status = KT_OK;
    uint64_t index = KT_LIST_NO_INDEX;
    bool found = false;
};

// Searches the list (not NULL) for the key. Direction -1 gives the first
// equal entry or the insertion point, +1 the position after the last equal
// entry. A handler's failing find is signalled; a failing lock is returned.
SearchResult Search(ListHead *list, const void *key, int direction);

// Makes the block that the list stores for an entry as the caller passed it
// (not NULL): a copy by the storage kind, or the caller's block itself for a
// list kept by pointer. Gives NULL and signals -1001 on failure.
void *MakeEntry(const ListHead *list, const void *entry);

// Undoes MakeEntry after a failed insert: frees a copy, never a caller block.
void DropNewEntry(const ListHead *list, void *stored);

// Frees a stored entry when it leaves the list: copies always, caller blocks
// unless the list owns none (KT_LIST_NOT_OWNED).
void FreeEntry(const ListHead *list, void *stored);

// Bytes of an entry's content as KTListGet copies it (content kinds 0-2).
uint64_t ContentSize(const ListHead *list, const void *stored);

// The block that an entry argument names: the pointed block for a list kept
// by pointer, else the argument itself. NULL when there is none.
const void *EntryKey(const ListHead *list, const void *entry);

}  // namespace kt::list

#endif
