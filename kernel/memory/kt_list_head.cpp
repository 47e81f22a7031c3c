// Life of a list: the head pool, creation, reset, deletion, attachment,
// handler installation and the head's attributes.
#include <algorithm>

#include "kernel/memory/kt_list_internal.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

extern "C" {
KT_API PoolType *ghListHeadPool = nullptr;
}

namespace {

// Every list has a head, most lists hold a handful of entries: the head stays
// within the 128-byte class of the default pool sizes.
static_assert(sizeof(ListHead) <= 128, "list head outgrows its size class");

// Start-up and shut-down write the pool while no list is in use; other
// threads only read it.
PoolType *HeadPool() { return __atomic_load_n(&ghListHeadPool, __ATOMIC_ACQUIRE); }

// A pool that cannot serve (exhausted, or not a class of the running
// allocator) leaves the plain allocation as the fallback.
ListHead *AllocHead() {
    PoolType *pool = HeadPool();
    void *block = pool != nullptr ? _PAllocFixed(pool, KT_ALLOC_ZERO, sizeof(ListHead)) : nullptr;
    if (block == nullptr) block = _AllocFixed(KT_ALLOC_ZERO, sizeof(ListHead));
    return static_cast<ListHead *>(block);
}

}  // namespace

extern "C" KT_API void ListStartup(void) {
    __atomic_store_n(&ghListHeadPool, KTAllocPool(sizeof(ListHead)), __ATOMIC_RELEASE);
}

extern "C" KT_API void ListShutdown(void) { __atomic_store_n(&ghListHeadPool, nullptr, __ATOMIC_RELEASE); }

extern "C" KT_API HLIST _ListCreate(uint64_t qwFlags, KTListCompareFn pfnCompare, uint32_t dwEntrySize,
                                    void *pvUser) {
    ListHead *list = AllocHead();
    if (list == nullptr) return nullptr;
    if (pfnCompare == nullptr) qwFlags |= KT_LIST_UNSORTED;
    list->qwFlags = qwFlags;
    list->pfnCompare = pfnCompare;
    list->dwEntrySize = dwEntrySize;
    list->pvUser = pvUser;

    int32_t kind = kListRecord;
    if ((qwFlags & KT_LIST_SIZED) != 0) {
        kind = kListSized;
    } else if (dwEntrySize == KT_LIST_STRINGS) {
        kind = kListString;
    }
    list->iContentKind = kind;
    list->iStorageKind = (qwFlags & KT_LIST_BY_POINTER) != 0 ? static_cast<int32_t>(kListKeptBlock) : kind;
    if (list->iStorageKind == kListRecord && HeadPool() != nullptr) {
        list->ptEntryPool = KTAllocPool(std::max<uint64_t>(dwEntrySize, 1));
    }
    return list;
}

extern "C" KT_API StatusCode KTListReset(HLIST hList) {
    if (hList == nullptr) return KT_OK;
    StatusCode status = KT_OK;
    if (hList->iStorageKind == kListHandler) {
        status = hList->pfnHandler(hList, KT_LISTOP_RESET, 0, nullptr);
    } else {
        hList->tSlots.ForEach([hList](void *stored) { kt::list::FreeEntry(hList, stored); });
    }
    hList->tSlots.Release();
    // A handler that could not reset still holds its entries: keep counting them.
    if (status == KT_OK) hList->qwCount = 0;
    return status;
}

extern "C" KT_API HLIST KTListDelete(HLIST hList) {
    if (hList == nullptr) return nullptr;
    if (hList->iAttachCount > 0) {
        hList->bDeferredDelete = 1;
        return hList;
    }
    KTListReset(hList);
    if (hList->iStorageKind == kListHandler) hList->pfnHandler(hList, KT_LISTOP_DELETE, 0, nullptr);
    KTFreeFixed(hList);
    return nullptr;
}

extern "C" KT_API StatusCode KTListHandler(HLIST hList, KTListHandlerFn pfnHandler, void *pvHandlerData,
                                           uint64_t qwHandlerValue) {
    if (hList == nullptr) return KT_OK;
    if (pfnHandler == nullptr) return _ErrorSignal(KT_ERR_LIST_NO_OPERATION, "KTListHandler", 1);
    hList->pfnHandler = pfnHandler;
    hList->pvHandlerData = pvHandlerData;
    hList->qwHandlerValue = qwHandlerValue;
    hList->iStorageKind = kListHandler;
    hList->iContentKind = kListHandler;
    return pfnHandler(hList, KT_LISTOP_INSTALL, 0, nullptr);
}

extern "C" KT_API StatusCode KTListAttach(HLIST hList) {
    if (hList != nullptr) ++hList->iAttachCount;
    return KT_OK;
}

extern "C" KT_API StatusCode KTListDetach(HLIST hList) {
    if (hList == nullptr) return KT_OK;
    if (hList->iAttachCount > 0) --hList->iAttachCount;
    if (hList->iAttachCount == 0 && hList->bDeferredDelete != 0) KTListDelete(hList);
    return KT_OK;
}

extern "C" KT_API StatusCode KTListEntries(HLIST hList, uint64_t *pqwCount) {
    if (pqwCount != nullptr) *pqwCount = hList != nullptr ? hList->qwCount : 0;
    return KT_OK;
}

extern "C" KT_API StatusCode KTListAttr(HLIST hList, uint64_t *pqwFlags) {
    if (pqwFlags != nullptr) *pqwFlags = hList != nullptr ? hList->qwFlags : 0;
    return hList != nullptr ? KT_OK : _ErrorSignal(KT_ERR_NO_MEMORY, "KTListAttr", 1);
}

extern "C" KT_API StatusCode KTListSize(HLIST hList, uint32_t *pdwEntrySize) {
    if (pdwEntrySize != nullptr) *pdwEntrySize = hList != nullptr ? hList->dwEntrySize : 0;
    return hList != nullptr ? KT_OK : _ErrorSignal(KT_ERR_NO_MEMORY, "KTListSize", 1);
}
