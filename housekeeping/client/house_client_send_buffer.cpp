// The client instance's send buffer, in which the bodies of codes 9 and 14
// are built: it grows from empty in steps (1024 bytes before a text, 512
// before a u32) and never shrinks.
#include <climits>
#include <cstring>

#include "housekeeping/client/house_client.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::house::client {

namespace {

constexpr uint64_t kTextStep = 1024;
constexpr uint64_t kWordStep = 512;
// The capacity is an i32: the buffer never grows to its limit.
constexpr uint64_t kLargestCapacity = INT32_MAX - kTextStep;

// Grows the buffer to the capacity; -1001 (empty detail) when it cannot.
StatusCode GrowTo(HouseClientInstance *instance, uint64_t capacity) {
    if (capacity > kLargestCapacity) return _ErrorSignal(KT_ERR_NO_MEMORY, "", 1);
    void *grown = _ReAllocFixed(instance->pbySend, 0, capacity);
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "", 1);
    instance->pbySend = static_cast<uint8_t *>(grown);
    instance->iSendCapacity = static_cast<int32_t>(capacity);
    return KT_OK;
}

}  // namespace

StatusCode SendBufferPutText(HouseClientInstance *instance, size_t *position, std::string_view text) {
    const uint64_t end = static_cast<uint64_t>(*position) + text.size() + 1;
    uint64_t capacity = static_cast<uint64_t>(instance->iSendCapacity);
    if (capacity <= end) {
        while (capacity <= end) capacity += kTextStep;
        const StatusCode status = GrowTo(instance, capacity);
        if (status != KT_OK) return status;
    }
    if (!text.empty()) std::memcpy(instance->pbySend + *position, text.data(), text.size());
    instance->pbySend[*position + text.size()] = 0;
    *position = static_cast<size_t>(end);
    return KT_OK;
}

StatusCode SendBufferPutU32(HouseClientInstance *instance, size_t *position, uint32_t value) {
    const uint64_t capacity = static_cast<uint64_t>(instance->iSendCapacity);
    // The position never passes the capacity, so one step is enough.
    if (*position + sizeof value >= capacity) {
        const StatusCode status = GrowTo(instance, capacity + kWordStep);
        if (status != KT_OK) return status;
    }
    for (size_t i = 0; i < sizeof value; ++i) instance->pbySend[*position + i] = static_cast<uint8_t>(value >> (8 * i));
    *position += sizeof value;
    return KT_OK;
}

void FreeSendBuffer(HouseClientInstance *instance) {
    KTFreeFixed(instance->pbySend);
    instance->pbySend = nullptr;
    instance->iSendCapacity = 0;
}

}  // namespace kt::house::client
