// Changing a list: adding in order, inserting at a position, replacing and
// removing entries.
#include <algorithm>
#include <cstring>

#include "kernel/memory/kt_list_internal.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::list {
namespace {

// Inserts an entry (already checked by EntryMissing) at the position, cut
// to the count.
StatusCode InsertAt(ListHead *list, uint64_t position, const void *entry) {
    position = std::min(position, list->qwCount);
    if (list->iStorageKind == kListHandler) {
        StatusCode status = list->pfnHandler(list, KT_LISTOP_INSERT, position, const_cast<void *>(entry));
        if (status == KT_OK) ++list->qwCount;
        return status;
    }
    void *stored = MakeEntry(list, entry);
    if (stored == nullptr) return KT_ERR_NO_MEMORY;
    if (!list->tSlots.Insert(position, stored)) {
        DropNewEntry(list, stored);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "list entry array", 1);
    }
    ++list->qwCount;
    return KT_OK;
}

// An entry argument the list cannot take: no entry at all, or a NULL block
// pointer for a list kept by pointer. Handler lists judge their own entries.
bool EntryMissing(const ListHead *list, const void *entry) {
    if (list->iStorageKind == kListHandler) return false;
    return EntryKey(list, entry) == nullptr;
}

}  // namespace
}  // namespace kt::list

using namespace kt::list;

extern "C" KT_API StatusCode _ListAdd(HLIST hList, const void *pvEntry, uint64_t *pqwIndex) {
    if (pqwIndex != nullptr) *pqwIndex = KT_LIST_NO_INDEX;
    if (hList == nullptr || EntryMissing(hList, pvEntry)) return _ErrorSignal(KT_ERR_NO_MEMORY, "_ListAdd", 1);

    const bool reverse = (hList->qwFlags & KT_LIST_REVERSE) != 0;
    const bool unique = (hList->qwFlags & KT_LIST_UNIQUE) != 0;
    const void *key = EntryKey(hList, pvEntry);
    SearchResult where;
    if ((hList->qwFlags & KT_LIST_UNSORTED) == 0) {
        where = Search(hList, key, reverse ? -1 : 1);
    } else {
        if (unique) where = Search(hList, key, -1);
        where.index = reverse ? 0 : hList->qwCount;
    }
    if (where.status != KT_OK) return where.status;
    if (where.found && unique) {
        // The caller keeps its block when the list does not take it.
        if (hList->iStorageKind == kListKeptBlock) return _ErrorSignal(KT_ERR_LIST_DUPLICATE, "_ListAdd", 1);
        return KT_OK;
    }
    const uint64_t position = std::min(where.index, hList->qwCount);
    StatusCode status = InsertAt(hList, position, pvEntry);
    if (status == KT_OK && pqwIndex != nullptr) *pqwIndex = position;
    return status;
}

extern "C" KT_API StatusCode _ListInsert(HLIST hList, uint64_t qwPosition, const void *pvEntry) {
    if (hList == nullptr || EntryMissing(hList, pvEntry)) return _ErrorSignal(KT_ERR_NO_MEMORY, "_ListInsert", 1);
    return InsertAt(hList, qwPosition, pvEntry);
}

extern "C" KT_API StatusCode _ListSet(HLIST hList, uint64_t qwPosition, const void *pvEntry) {
    if (hList == nullptr || qwPosition >= hList->qwCount) return _ErrorSignal(KT_ERR_INDEX_PAST_END, "_ListSet", 1);
    if (hList->iStorageKind == kListHandler) {
        return hList->pfnHandler(hList, KT_LISTOP_SET, qwPosition, const_cast<void *>(pvEntry));
    }
    if (EntryMissing(hList, pvEntry)) return _ErrorSignal(KT_ERR_NO_MEMORY, "_ListSet", 1);

    void *&slot = hList->tSlots.At(qwPosition);
    switch (hList->iStorageKind) {
    case kListRecord:
        std::memmove(slot, pvEntry, hList->dwEntrySize);
        break;
    case kListKeptBlock: {
        void *block = *static_cast<void *const *>(pvEntry);
        if (block != slot) {
            FreeEntry(hList, slot);
            slot = block;
        }
        break;
    }
    default: {
        // A fresh copy rather than a resize: the new content may lie inside
        // the old block (a pointer from KTListLock).
        void *copy = MakeEntry(hList, pvEntry);
        if (copy == nullptr) return KT_ERR_NO_MEMORY;
        KTFreeFixed(slot);
        slot = copy;
        break;
    }
    }
    return KT_OK;
}

extern "C" KT_API StatusCode KTListRemove(HLIST hList, uint64_t qwPosition) {
    if (hList == nullptr || qwPosition >= hList->qwCount) {
        return _ErrorSignal(KT_ERR_INDEX_PAST_END, "KTListRemove", 1);
    }
    if (hList->iStorageKind == kListHandler) {
        StatusCode status = hList->pfnHandler(hList, KT_LISTOP_REMOVE, qwPosition, nullptr);
        if (status == KT_OK) --hList->qwCount;
        return status;
    }
    FreeEntry(hList, hList->tSlots.Remove(qwPosition));
    --hList->qwCount;
    return KT_OK;
}
