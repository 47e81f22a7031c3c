// Storage of single entries: copying an entry in by the list's storage kind,
// measuring its content and freeing it.
#include <algorithm>
#include <cstring>

#include "kernel/memory/kt_list_internal.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::list {
namespace {

// The stated length of a sized block. A block always holds at least its own
// length field, so shorter statements still keep those four bytes.
uint32_t StatedLength(const void *block) {
    uint32_t length = 0;
    std::memcpy(&length, block, sizeof length);
    return length;
}

void *CopyBytes(const void *source, uint64_t size) {
    void *copy = _AllocFixed(0, size);
    if (copy != nullptr) std::memcpy(copy, source, size);
    return copy;
}

}  // namespace

const void *EntryKey(const ListHead *list, const void *entry) {
    if (entry == nullptr || list->iStorageKind != kListKeptBlock) return entry;
    return *static_cast<void *const *>(entry);
}

void *MakeEntry(const ListHead *list, const void *entry) {
    void *stored = nullptr;
    switch (list->iStorageKind) {
    case kListRecord: {
        const uint64_t size = std::max<uint32_t>(list->dwEntrySize, 1);
        if (list->ptEntryPool != nullptr) stored = _PAllocFixed(list->ptEntryPool, 0, size);
        if (stored == nullptr) stored = _AllocFixed(0, size);
        if (stored != nullptr) std::memcpy(stored, entry, list->dwEntrySize);
        break;
    }
    case kListString:
        stored = CopyBytes(entry, std::strlen(static_cast<const char *>(entry)) + 1);
        break;
    case kListSized:
        stored = CopyBytes(entry, std::max<uint64_t>(StatedLength(entry), sizeof(uint32_t)));
        break;
    case kListKeptBlock:
        stored = *static_cast<void *const *>(entry);
        break;
    default:
        break;
    }
    if (stored == nullptr) _ErrorSignal(KT_ERR_NO_MEMORY, "list entry", 1);
    return stored;
}

void DropNewEntry(const ListHead *list, void *stored) {
    if (list->iStorageKind != kListKeptBlock) KTFreeFixed(stored);
}

void FreeEntry(const ListHead *list, void *stored) {
    if (list->iStorageKind == kListKeptBlock && (list->qwFlags & KT_LIST_NOT_OWNED) != 0) return;
    KTFreeFixed(stored);
}

uint64_t ContentSize(const ListHead *list, const void *stored) {
    switch (list->iContentKind) {
    case kListString:
        return std::strlen(static_cast<const char *>(stored)) + 1;
    case kListSized:
        return StatedLength(stored);
    default:
        return list->dwEntrySize;
    }
}

}  // namespace kt::list
