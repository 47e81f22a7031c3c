// The drill-down glue's reply buffer and its wrappers of the data store's
// requests: positioning, reading the merged record, moving, and packing
// records into the reply as one NextLLDString list.
#include <cstring>

#include "drilldown/sig_glue.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_store.h"

namespace kt::sig {
namespace {

constexpr uint64_t kSigFirstCapacity = 12;
constexpr uint64_t kSigPositionMask = 0x7fffffffu;  // bit 31 marks direct references
constexpr uint32_t kSigKeepRange = 1;

// The zeroed request means slots a wrapper does not set go to the store as 0.
LL2Request SigStoreRequest(void *store, uint32_t code) {
    LL2Request request{};
    request.qwSize = sizeof request;
    request.dwFunction = code;
    request.pvInstance = store;
    return request;
}

}  // namespace

// The reply owns its buffer, including one the store has put in its place while packing.
SigReply::~SigReply() { KTFreeFixed(bytes); }

// The size asked for is the whole buffer's, not the extra bytes. Growing may move the buffer, so
// keep offsets into it rather than pointers. The used length stays as it was.
StatusCode CheckCommsBuffer(SigReply &reply, uint64_t needed) {
    if (needed <= reply.capacity && reply.bytes != nullptr) return KT_OK;
    // Capacity doubles until it suffices: from 12, a need of 50 gives 24, 48, then 96.
    uint64_t capacity = reply.capacity != 0 ? reply.capacity : kSigFirstCapacity;
    while (capacity < needed) capacity *= 2;
    void *grown = _ReAllocFixed(reply.bytes, 0, capacity);
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't reallocate return buffer", 1);
    // The fields change only after the allocation has succeeded, so a failure leaves the reply as
    // it was.
    reply.bytes = static_cast<uint8_t *>(grown);
    reply.capacity = capacity;
    return KT_OK;
}

// Low byte first: 0x1234 is stored as 34 12.
StatusCode PutU16(SigReply &reply, uint16_t value) {
    const StatusCode status = CheckCommsBuffer(reply, reply.used + 2);
    if (status != KT_OK) return status;
    reply.bytes[reply.used++] = static_cast<uint8_t>(value & 0xffu);
    reply.bytes[reply.used++] = static_cast<uint8_t>(value >> 8);
    return KT_OK;
}

StatusCode PutU32(SigReply &reply, uint32_t value) {
    const StatusCode status = CheckCommsBuffer(reply, reply.used + 4);
    if (status != KT_OK) return status;
    // PatchU32 checks no bounds, so the four bytes must be secured above before it is called.
    PatchU32(reply, reply.used, value);
    reply.used += 4;
    return KT_OK;
}

// Null is written like an empty text, as a single zero byte; "AB" takes three bytes.
StatusCode PutText(SigReply &reply, const char *text) {
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    const StatusCode status = CheckCommsBuffer(reply, reply.used + length + 1);
    if (status != KT_OK) return status;
    if (length != 0) std::memcpy(reply.bytes + reply.used, text, length);
    reply.bytes[reply.used + length] = 0;
    reply.used += length + 1;
    return KT_OK;
}

// Overwrites four bytes in place, low byte first, without moving the used length. The caller must
// make sure they lie within the buffer.
void PatchU32(SigReply &reply, uint64_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) reply.bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Sets the store's current position, from which ReadLLD and MoveLLD then work. The type is filled
// in whatever the status.
StatusCode PositionLLD(void *store, uint64_t position, uint32_t *type) {
    LL2Request request = SigStoreRequest(store, KT_LL2_POSITION);
    KT_LL2_SLOT(&request, 5) = position & kSigPositionMask;
    KTLL2Access(&request);
    if (type != nullptr) *type = static_cast<uint32_t>(KT_LL2_SLOT(&request, 6) & 0xffffffffu);
    return static_cast<StatusCode>(request.iStatus);
}

StatusCode ReadLLD(void *store, LLD **lld) {
    LL2Request request = SigStoreRequest(store, KT_LL2_READ_MERGED);
    KT_LL2_SLOT(&request, 6) = 0;
    KT_LL2_SLOT(&request, 7) = kSigKeepRange;
    KT_LL2_SLOT(&request, 8) = KT_LLD_NONE;
    KTLL2Access(&request);
    // The caller's pointer is set only on success. It refers to the store's record, which callers
    // edit in place before packing.
    if (request.iStatus == KT_OK) *lld = reinterpret_cast<LLD *>(KT_LL2_SLOT(&request, 5));
    return static_cast<StatusCode>(request.iStatus);
}

// The direction is itself the request's function code, such as KT_LL2_CHILD or KT_LL2_NEXT. The
// position is overwritten even when the move fails, so a caller that still needs the old one must
// pass another variable.
StatusCode MoveLLD(void *store, uint32_t direction, uint64_t *position, uint32_t *type) {
    LL2Request request = SigStoreRequest(store, direction);
    KTLL2Access(&request);
    if (position != nullptr) *position = KT_LL2_SLOT(&request, 5);
    if (type != nullptr) *type = static_cast<uint32_t>(KT_LL2_SLOT(&request, 6) & 0xffffffffu);
    return static_cast<StatusCode>(request.iStatus);
}

StatusCode PackData(void *store, const LLD *lld, SigReply &reply) {
    if (reply.bytes == nullptr) {
        const StatusCode status = CheckCommsBuffer(reply, kSigFirstCapacity);
        if (status != KT_OK) return status;
    }
    LL2Request request = SigStoreRequest(store, KT_LL2_PACK_NEXT);
    KT_LL2_SLOT(&request, 5) = reinterpret_cast<uint64_t>(lld);
    // The store gets the addresses of the buffer, length and capacity, so it can append the record
    // and update all three itself.
    KT_LL2_SLOT(&request, 6) = reinterpret_cast<uint64_t>(&reply.bytes);
    KT_LL2_SLOT(&request, 7) = reinterpret_cast<uint64_t>(&reply.used);
    KT_LL2_SLOT(&request, 8) = reinterpret_cast<uint64_t>(&reply.capacity);
    KT_LL2_SLOT(&request, 9) = 0;
    KTLL2Access(&request);
    return static_cast<StatusCode>(request.iStatus);
}

// Call this before the first PackData of a reply; a call between entries would begin a new list.
StatusCode ClearPacking(void *store) {
    LL2Request request = SigStoreRequest(store, KT_LL2_NEW_NEXT_LIST);
    KTLL2Access(&request);
    return static_cast<StatusCode>(request.iStatus);
}

}  // namespace kt::sig
