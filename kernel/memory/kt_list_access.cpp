// Reading entries: copies into caller buffers, access in place between
// KTListLock and KTListUnLock, and the stored block pointer of an entry.
#include <cstring>

#include "kernel/memory/kt_list_internal.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace {

// Clears only the first byte, so a buffer meant for a binary record keeps its other old bytes.
void EmptyText(void *buffer) {
    if (buffer != nullptr) *static_cast<char *>(buffer) = '\0';
}

// With a count of 3, positions 0 to 2 pass and 3 fails; a NULL or empty list has no valid
// position.
bool HasPosition(const ListHead *list, uint64_t position) {
    return list != nullptr && position < list->qwCount;
}

}  // namespace

// Copies the content of the entry at the position into the buffer, which the
// caller sizes for the largest entry. Past the end: empty text and -1040.
extern "C" KT_API StatusCode KTListGet(HLIST hList, uint64_t qwPosition, void *pvBuffer) {
    if (!HasPosition(hList, qwPosition)) {
        EmptyText(pvBuffer);
        return _ErrorSignal(KT_ERR_INDEX_PAST_END, "KTListGet", 1);
    }
    if (pvBuffer == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "KTListGet", 1);
    if (hList->iStorageKind == kListHandler) {
        // The handler fills the buffer itself, so a failure may leave part of an entry there; its
        // status goes back without being signalled here.
        StatusCode status = hList->pfnHandler(hList, KT_LISTOP_GET, qwPosition, pvBuffer);
        if (status != KT_OK) EmptyText(pvBuffer);
        return status;
    }
    const void *stored = hList->tSlots.At(qwPosition);
    std::memcpy(pvBuffer, stored, kt::list::ContentSize(hList, stored));
    return KT_OK;
}

// The buffer is emptied before the search, so every failure leaves empty text; pvKey must
// therefore not point into pvBuffer.
extern "C" KT_API StatusCode KTListFindGet(HLIST hList, const void *pvKey, void *pvBuffer) {
    EmptyText(pvBuffer);
    if (hList == nullptr || hList->qwCount == 0) return _ErrorSignal(KT_ERR_INDEX_PAST_END, "KTListFindGet", 1);
    kt::list::SearchResult where = kt::list::Search(hList, pvKey, -1);
    if (where.status != KT_OK) return where.status;
    if (!where.found) return _ErrorSignal(KT_ERR_INDEX_PAST_END, "KTListFindGet", 1);
    return KTListGet(hList, where.index, pvBuffer);
}

// Gives NULL on failure without signalling. Outside handler lists this is the stored block itself,
// with no lock taken: _ListSet or KTListRemove at that position can free it.
extern "C" KT_API void *KTListLock(HLIST hList, uint64_t qwPosition) {
    if (!HasPosition(hList, qwPosition)) return nullptr;
    if (hList->iStorageKind != kListHandler) return hList->tSlots.At(qwPosition);
    void *entry = nullptr;
    if (hList->pfnHandler(hList, KT_LISTOP_LOCK, qwPosition, &entry) != KT_OK) return nullptr;
    return entry;
}

// Only handler lists have something to release. Unlock before removing entries: with position 2 of
// 3 locked, a removal drops the count to 2 and this call then does nothing.
extern "C" KT_API void KTListUnLock(HLIST hList, uint64_t qwPosition) {
    if (HasPosition(hList, qwPosition) && hList->iStorageKind == kListHandler) {
        hList->pfnHandler(hList, KT_LISTOP_UNLOCK, qwPosition, nullptr);
    }
}

// Handler lists are refused because their entries are not reached through tSlots. The caller gets
// a copy of the pointer, so changing it leaves the slot as it was.
extern "C" KT_API StatusCode KTListMovable(HLIST hList, uint64_t qwPosition, void **ppvBlock) {
    if (!HasPosition(hList, qwPosition) || hList->iStorageKind == kListHandler) {
        if (ppvBlock != nullptr) *ppvBlock = nullptr;
        return _ErrorSignal(KT_ERR_INDEX_PAST_END, "KTListMovable", 1);
    }
    if (ppvBlock != nullptr) *ppvBlock = hList->tSlots.At(qwPosition);
    return KT_OK;
}
