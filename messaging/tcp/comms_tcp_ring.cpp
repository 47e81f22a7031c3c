// The frame ring of a TCP client or session, its send side: queueing data,
// raw, status and control frames behind a state byte each, growing the ring
// when it is full and shrinking it when nine tenths lie idle.
#include <cstring>

#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "messaging/tcp/comms_tcp_internal.h"

namespace kt::comms::tcp {

namespace {

// Growth doubles the ring while twice the capacity stays within this, and
// adds kGrowStep beyond.
constexpr uint32_t kGrowDoublingLimit = 0x100000;
constexpr uint32_t kGrowStep = 0x80000;
constexpr uint32_t kShrinkUnit = 4096;
constexpr uint32_t kReceiveUnit = 1024;

void PutU16(uint8_t *out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t *out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Writes n bytes at a ring position, wrapping at the capacity.
void PutAt(FrameRing *ring, uint32_t position, const uint8_t *data, uint32_t n) {
    const uint32_t first = n < ring->dwCapacity - position ? n : ring->dwCapacity - position;
    std::memcpy(ring->pbySend + position, data, first);
    if (first < n) std::memcpy(ring->pbySend, data + first, n - first);
}

// Opens step bytes of free space just before the oldest frame: the bytes
// from the oldest position to the end of the buffer move up by step.
StatusCode Grow(FrameRing *ring, uint32_t step) {
    const uint32_t capacity = ring->dwCapacity + step;
    auto *buffer = static_cast<uint8_t *>(_AllocFixed(0, capacity));
    if (buffer == nullptr) return KT_ERR_NO_MEMORY;
    const uint32_t oldest = ring->dwOldest;
    std::memcpy(buffer, ring->pbySend, oldest);
    std::memcpy(buffer + oldest + step, ring->pbySend + oldest, ring->dwCapacity - oldest);
    KTFreeFixed(ring->pbySend);
    ring->pbySend = buffer;
    if (ring->dwWrite >= oldest) ring->dwWrite += step;
    if (ring->dwCursor != kNoCursor && ring->dwCursor >= oldest) ring->dwCursor += step;
    ring->dwOldest = oldest + step;
    ring->dwCapacity = capacity;
    return KT_OK;
}

// Moves the used bytes to the start of a buffer of the new capacity.
StatusCode Compact(FrameRing *ring, uint32_t capacity) {
    auto *buffer = static_cast<uint8_t *>(_AllocFixed(0, capacity));
    if (buffer == nullptr) return KT_ERR_NO_MEMORY;
    const uint32_t used = FrameRingUsed(ring);
    const uint32_t first = used < ring->dwCapacity - ring->dwOldest ? used : ring->dwCapacity - ring->dwOldest;
    std::memcpy(buffer, ring->pbySend + ring->dwOldest, first);
    std::memcpy(buffer + first, ring->pbySend, used - first);
    if (ring->dwCursor != kNoCursor) {
        ring->dwCursor = (ring->dwCursor + ring->dwCapacity - ring->dwOldest) % ring->dwCapacity;
    }
    KTFreeFixed(ring->pbySend);
    ring->pbySend = buffer;
    ring->dwCapacity = capacity;
    ring->dwOldest = 0;
    ring->dwWrite = used;
    return KT_OK;
}

// Makes room for an entry of n bytes within the limit given.
StatusCode Reserve(FrameRing *ring, uint64_t n, uint64_t limit) {
    const uint64_t used = FrameRingUsed(ring);
    if (used + n > limit) return KT_ERR_COMMS_TOO_LARGE;
    while (ring->dwCapacity - used - 1 < n) {
        const uint32_t step = 2u * ring->dwCapacity <= kGrowDoublingLimit ? ring->dwCapacity : kGrowStep;
        const StatusCode status = Grow(ring, step);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// After a frame is queued: to the next multiple of 4096 above the used
// bytes when that is below a tenth of the capacity. A failing shrink keeps
// the larger buffer.
void MaybeShrink(FrameRing *ring) {
    const uint32_t target = (FrameRingUsed(ring) / kShrinkUnit + 1) * kShrinkUnit;
    if (target < ring->dwCapacity / 10) Compact(ring, target);
}

// Appends one entry: the state byte kEntryQueued, the head bytes and the
// body, within the limit given.
StatusCode Append(FrameRing *ring, const uint8_t *head, uint32_t headLength, const void *body, uint64_t bodyLength,
                  uint64_t limit) {
    const uint64_t size = 1u + headLength + bodyLength;
    const StatusCode status = Reserve(ring, size, limit);
    if (status != KT_OK) return status;
    const uint8_t state = kEntryQueued;
    uint32_t position = ring->dwWrite;
    PutAt(ring, position, &state, 1);
    position = (position + 1) % ring->dwCapacity;
    PutAt(ring, position, head, headLength);
    position = (position + headLength) % ring->dwCapacity;
    if (bodyLength != 0) PutAt(ring, position, static_cast<const uint8_t *>(body), static_cast<uint32_t>(bodyLength));
    ring->dwWrite = static_cast<uint32_t>((position + bodyLength) % ring->dwCapacity);
    ++ring->dwQueued;
    MaybeShrink(ring);
    return KT_OK;
}

uint32_t NextSequence(const FrameRing *ring) { return (ring->dwSequence + 1) & kSequenceMask; }

}  // namespace

uint32_t FrameChecksum(const uint8_t *data, uint64_t length) {
    uint32_t sum = 0;
    for (uint64_t i = 0; i < length; ++i) sum += static_cast<uint32_t>(static_cast<int8_t>(data[i]));
    return sum;
}

bool IsServiceId(uint32_t id) {
    return id == KT_COMMS_MSG_DESCRIBE || id == KT_COMMS_MSG_GET_VALUES || id == KT_COMMS_MSG_SET_VALUE ||
           id == KT_COMMS_MSG_SET_VALUE_EX || id == KT_COMMS_MSG_QUERY_RESET || id == KT_COMMS_MSG_RESET;
}

StatusCode FrameRingInit(FrameRing *ring) {
    std::memset(ring, 0, sizeof *ring);
    ring->pbySend = static_cast<uint8_t *>(_AllocFixed(0, kRingStartCapacity));
    ring->pbyReceive = static_cast<uint8_t *>(_AllocFixed(0, kReceiveStartCapacity));
    if (ring->pbySend == nullptr || ring->pbyReceive == nullptr) {
        FrameRingFree(ring);
        return KT_ERR_NO_MEMORY;
    }
    ring->dwCapacity = kRingStartCapacity;
    ring->dwReceiveCapacity = kReceiveStartCapacity;
    FrameRingReset(ring);
    return KT_OK;
}

void FrameRingFree(FrameRing *ring) {
    KTFreeFixed(ring->pbySend);
    KTFreeFixed(ring->pbyReceive);
    std::memset(ring, 0, sizeof *ring);
}

void FrameRingReset(FrameRing *ring) {
    ring->dwWrite = 0;
    ring->dwOldest = 0;
    ring->dwCursor = kNoCursor;
    ring->dwCursorSent = 0;
    ring->dwSequence = kStartSequence;
    ring->dwQueued = 0;
    ring->dwAssembled = 0;
    ring->dwParserState = kParseBoundary;
    ring->dwLastSequence = kStartSequence;
    ring->dwExpected = 0;
    ring->dwResendAwaited = 0;
    ring->dwLastReported = 0;
    ring->dwStatusHeld = 0;
    ring->iHeldStatus = 0;
    Store(&ring->dwPartlySent, 0);
    ring->dwFramesBegun = 0;
}

void FrameRingRelease(FrameRing *ring) {
    if (ring->dwCapacity > kRingStartCapacity) {
        auto *buffer = static_cast<uint8_t *>(_AllocFixed(0, kRingStartCapacity));
        if (buffer != nullptr) {
            KTFreeFixed(ring->pbySend);
            ring->pbySend = buffer;
            ring->dwCapacity = kRingStartCapacity;
        }
    }
    if (ring->dwReceiveCapacity > kReceiveStartCapacity) {
        auto *buffer = static_cast<uint8_t *>(_ReAllocFixed(ring->pbyReceive, 0, kReceiveStartCapacity));
        if (buffer != nullptr) {
            ring->pbyReceive = buffer;
            ring->dwReceiveCapacity = kReceiveStartCapacity;
        }
    }
    FrameRingReset(ring);
}

uint32_t FrameRingUsed(const FrameRing *ring) {
    if (ring->dwCapacity == 0) return 0;
    return (ring->dwWrite + ring->dwCapacity - ring->dwOldest) % ring->dwCapacity;
}

bool FrameRingPartlySent(const FrameRing *ring) { return Load(&ring->dwPartlySent) != 0; }

bool FrameRingHasQueued(const FrameRing *ring) { return ring->dwQueued != 0; }

StatusCode QueueDataFrame(FrameRing *ring, uint32_t id, uint32_t version, const void *body, uint64_t length) {
    if (length > kMaxPayload) return KT_ERR_COMMS_TOO_LARGE;
    const auto *bytes = static_cast<const uint8_t *>(body);
    const uint32_t sequence = NextSequence(ring);
    uint8_t head[kDataHeaderSize];
    head[0] = kFrameData;
    PutU16(head + 1, sequence);
    PutU32(head + 3, static_cast<uint32_t>(length) + kDataHeaderSize);
    PutU32(head + 7, FrameChecksum(bytes, length));
    PutU32(head + 11, id);
    PutU32(head + 15, version);
    const StatusCode status = Append(ring, head, sizeof head, body, length, kFrameRingLimit);
    if (status == KT_OK) ++ring->dwSequence;
    return status;
}

StatusCode QueueRawMessage(FrameRing *ring, const void *data, uint64_t length) {
    if (length > kMaxPayload) return KT_ERR_COMMS_TOO_LARGE;
    uint8_t head[5];
    head[0] = kRawMarker;
    PutU32(head + 1, static_cast<uint32_t>(length));
    return Append(ring, head, sizeof head, data, length, kFrameRingLimit);
}

StatusCode QueueStatusFrame(FrameRing *ring, int32_t status) {
    uint8_t frame[kStatusFrameSize];
    frame[0] = kFrameStatus;
    PutU16(frame + 1, NextSequence(ring));
    PutU32(frame + 3, static_cast<uint32_t>(status));
    const StatusCode result = Append(ring, frame, sizeof frame, nullptr, 0, kFrameRingLimit + kControlReserve);
    if (result == KT_OK) ++ring->dwSequence;
    return result;
}

StatusCode QueueReportFrame(FrameRing *ring, uint8_t type, uint16_t sequence) {
    uint8_t frame[kReportFrameSize];
    frame[0] = type;
    PutU16(frame + 1, sequence);
    return Append(ring, frame, sizeof frame, nullptr, 0, kFrameRingLimit + kControlReserve);
}

StatusCode QueueRefusalFrame(FrameRing *ring) {
    const uint8_t frame = kFrameRefusal;
    return Append(ring, &frame, 1, nullptr, 0, kFrameRingLimit + kControlReserve);
}

// ---- Receive buffer (used by the parser) ---------------------------------------

// Grows the receive buffer to hold n bytes, in steps of 1024 bytes.
StatusCode ReserveReceive(FrameRing *ring, uint32_t n) {
    if (n <= ring->dwReceiveCapacity) return KT_OK;
    const uint32_t capacity = (n + kReceiveUnit - 1) / kReceiveUnit * kReceiveUnit;
    auto *buffer = static_cast<uint8_t *>(_ReAllocFixed(ring->pbyReceive, 0, capacity));
    if (buffer == nullptr) return KT_ERR_NO_MEMORY;
    ring->pbyReceive = buffer;
    ring->dwReceiveCapacity = capacity;
    return KT_OK;
}

// After a delivered frame: to what it holds rounded up to 1024 bytes (at
// least the start size) when that is below a tenth of its capacity.
void ShrinkReceive(FrameRing *ring) {
    uint32_t target = (ring->dwAssembled + kReceiveUnit - 1) / kReceiveUnit * kReceiveUnit;
    if (target < kReceiveStartCapacity) target = kReceiveStartCapacity;
    if (target >= ring->dwReceiveCapacity / 10) return;
    auto *buffer = static_cast<uint8_t *>(_ReAllocFixed(ring->pbyReceive, 0, target));
    if (buffer == nullptr) return;
    ring->pbyReceive = buffer;
    ring->dwReceiveCapacity = target;
}

}  // namespace kt::comms::tcp
