// The kernel's list handlers: KTListArray (records in one contiguous array)
// and KTListNull (a given number of empty entries).
#include <algorithm>
#include <cstring>

#include "kernel/memory/kt_list_internal.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace {

// The array of a KTListArray list lives in the handler data, its capacity in
// records in the handler value.
struct RecordArray {
    ListHead *list;

    uint8_t *Data() const { return static_cast<uint8_t *>(list->pvHandlerData); }
    uint64_t Size() const { return list->dwEntrySize; }
    uint8_t *At(uint64_t index) const { return Data() + index * Size(); }

    void Free() const {
        KTFreeFixed(list->pvHandlerData);
        list->pvHandlerData = nullptr;
        list->qwHandlerValue = 0;
    }

    // Opens a gap of one record at the position. A full array moves to a new
    // one half as large again (GrownCapacity), or only kGrowStep records
    // larger when that much memory is refused.
    StatusCode OpenGap(uint64_t position) const {
        const uint64_t count = list->qwCount;
        if (count < list->qwHandlerValue) {
            std::memmove(At(position + 1), At(position), (count - position) * Size());
            return KT_OK;
        }
        const uint64_t wanted = kt::list::GrownCapacity(list->qwHandlerValue, Size());
        const uint64_t least = kt::list::SteppedCapacity(list->qwHandlerValue, Size());
        if (least <= list->qwHandlerValue) return _ErrorSignal(KT_ERR_NO_MEMORY, "KTListArray", 1);
        uint64_t capacity = wanted;
        auto *grown = static_cast<uint8_t *>(_AllocFixed(0, std::max<uint64_t>(capacity * Size(), 1)));
        if (grown == nullptr && least < wanted) {
            capacity = least;
            grown = static_cast<uint8_t *>(_AllocFixed(0, std::max<uint64_t>(capacity * Size(), 1)));
        }
        if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "KTListArray", 1);
        if (count != 0) {
            std::memcpy(grown, Data(), position * Size());
            std::memcpy(grown + (position + 1) * Size(), At(position), (count - position) * Size());
        }
        KTFreeFixed(list->pvHandlerData);
        list->pvHandlerData = grown;
        list->qwHandlerValue = capacity;
        return KT_OK;
    }
};

}  // namespace

// Called by the list functions, which check positions and keep the count;
// the checks here guard direct calls.
extern "C" KT_API StatusCode KTListArray(HLIST hList, uint32_t dwOperation, uint64_t qwIndex, void *pvData) {
    if (hList == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "KTListArray", 1);
    const RecordArray array{hList};
    const uint64_t count = hList->qwCount;
    switch (dwOperation) {
    case KT_LISTOP_INSTALL:
    case KT_LISTOP_UNLOCK:
        return KT_OK;
    case KT_LISTOP_DELETE:
    case KT_LISTOP_RESET:
        array.Free();
        return KT_OK;
    case KT_LISTOP_INSERT: {
        if (pvData == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "KTListArray", 1);
        const uint64_t position = std::min(qwIndex, count);
        StatusCode status = array.OpenGap(position);
        if (status == KT_OK) std::memcpy(array.At(position), pvData, array.Size());
        return status;
    }
    case KT_LISTOP_REMOVE:
    case KT_LISTOP_SET:
    case KT_LISTOP_GET:
    case KT_LISTOP_LOCK:
        break;
    default:
        return _ErrorSignal(KT_ERR_LIST_NO_OPERATION, "KTListArray", 1);
    }

    if (qwIndex >= count) return _ErrorSignal(KT_ERR_INDEX_PAST_END, "KTListArray", 1);
    if (pvData == nullptr && dwOperation != KT_LISTOP_REMOVE) return _ErrorSignal(KT_ERR_NO_MEMORY, "KTListArray", 1);
    switch (dwOperation) {
    case KT_LISTOP_REMOVE:
        std::memmove(array.At(qwIndex), array.At(qwIndex + 1), (count - qwIndex - 1) * array.Size());
        break;
    case KT_LISTOP_SET:
        std::memmove(array.At(qwIndex), pvData, array.Size());
        break;
    case KT_LISTOP_GET:
        std::memcpy(pvData, array.At(qwIndex), array.Size());
        break;
    default:  // KT_LISTOP_LOCK
        *static_cast<void **>(pvData) = array.At(qwIndex);
        break;
    }
    return KT_OK;
}

extern "C" KT_API StatusCode KTListNull(HLIST hList, uint32_t dwOperation, uint64_t qwIndex, void *pvData) {
    static const uint32_t kEmptyEntry = 0;
    switch (dwOperation) {
    case KT_LISTOP_INSTALL:
        if (hList != nullptr) hList->qwCount = hList->qwHandlerValue;
        return KT_OK;
    case KT_LISTOP_GET:
        if (pvData != nullptr) *static_cast<char *>(pvData) = '\0';
        return KT_OK;
    case KT_LISTOP_LOCK:
        // Readers only: the entry is a constant.
        if (pvData != nullptr) *static_cast<void **>(pvData) = const_cast<uint32_t *>(&kEmptyEntry);
        return KT_OK;
    case KT_LISTOP_DELETE:
    case KT_LISTOP_RESET:
    case KT_LISTOP_INSERT:
    case KT_LISTOP_REMOVE:
    case KT_LISTOP_SET:
    case KT_LISTOP_UNLOCK:
        return KT_OK;
    default:
        return _ErrorSignal(KT_ERR_LIST_NO_OPERATION, "KTListNull", 1);
    }
}
