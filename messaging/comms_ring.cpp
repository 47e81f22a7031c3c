// The ring of received messages (grown and shrunk in 1024-byte steps, read
// in pieces through an open message) and the connection byte counters.
#include "messaging/comms_ring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kernel/strings/kt_bytes.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"

namespace kt::comms {

namespace {

constexpr uint64_t kRingStep = 1024;

// Bytes held in the ring (0 without a buffer).
uint64_t Used(const CommsRing &ring) {
    if (ring.pbyBuffer == nullptr) return 0;
    if (ring.qwWrite >= ring.qwRead) return ring.qwWrite - ring.qwRead;
    return ring.qwWrite + ring.qwCapacity - ring.qwRead;
}

// The position n bytes after pos; n never exceeds the capacity.
uint64_t Advance(const CommsRing &ring, uint64_t pos, uint64_t n) {
    pos += n;
    return pos >= ring.qwCapacity ? pos - ring.qwCapacity : pos;
}

// Copies n bytes into the ring at pos, wrapping at the capacity; gives the
// position after them.
uint64_t CopyIn(CommsRing &ring, uint64_t pos, const uint8_t *source, uint64_t n) {
    if (n == 0) return pos;
    const uint64_t first = std::min(n, ring.qwCapacity - pos);
    std::memcpy(ring.pbyBuffer + pos, source, first);
    if (n > first) std::memcpy(ring.pbyBuffer, source + first, n - first);
    return Advance(ring, pos, n);
}

// Copies n bytes out of the ring from pos, wrapping; gives the position after.
uint64_t CopyOut(const CommsRing &ring, uint64_t pos, uint8_t *target, uint64_t n) {
    if (n == 0) return pos;
    const uint64_t first = std::min(n, ring.qwCapacity - pos);
    std::memcpy(target, ring.pbyBuffer + pos, first);
    if (n > first) std::memcpy(target + first, ring.pbyBuffer, n - first);
    return Advance(ring, pos, n);
}

constexpr uint32_t kRefusedMark = 0x80000000u;

struct Header {
    uint32_t id, version;
    uint64_t length;  // kEmptyBody for an empty body
    bool refused;     // the stand-in of a refused body
};

// The header of the message at pos (a message waits there).
Header ReadHeader(const CommsRing &ring, uint64_t pos) {
    uint8_t bytes[kRingHeaderSize];
    CopyOut(ring, pos, bytes, sizeof bytes);
    ByteReader in(bytes, sizeof bytes);
    const uint32_t id = in.GetU32();
    const uint32_t version = in.GetU32();
    const uint32_t word = in.GetU32();
    const uint32_t length = word & ~kRefusedMark;
    return Header{id, version, length == 0 ? kEmptyBody : length, (word & kRefusedMark) != 0};
}

// The bytes a message takes in the ring, header included.
uint64_t MessageSize(const Header &header) {
    return kRingHeaderSize + (header.length == kEmptyBody ? 0 : header.length);
}

// Moves the n bytes at src down to dst (dst comes before src in ring
// order), a piece at a time: each piece is read whole before it is written.
void MoveDown(CommsRing &ring, uint64_t dst, uint64_t src, uint64_t n) {
    uint8_t piece[4096];
    while (n != 0) {
        const uint64_t k = std::min<uint64_t>(n, sizeof piece);
        src = CopyOut(ring, src, piece, k);
        dst = CopyIn(ring, dst, piece, k);
        n -= k;
    }
}

// Moves the data below target so that the capacity can drop to target
// (target exceeds the bytes held), then tries to give the rest back.
void Shrink(CommsRing &ring, uint64_t target, uint64_t used) {
    uint8_t *buffer = ring.pbyBuffer;
    if (used == 0) {
        ring.qwRead = ring.qwWrite = 0;
    } else if (ring.qwWrite < ring.qwRead) {
        // Wrapped: the part from the read position to the end moves down.
        const uint64_t tail = ring.qwCapacity - ring.qwRead;
        std::memmove(buffer + target - tail, buffer + ring.qwRead, tail);
        ring.qwRead = target - tail;
    } else if (ring.qwWrite >= target) {
        // One piece reaching target or beyond: it moves to end at target.
        std::memmove(buffer + target - used, buffer + ring.qwRead, used);
        ring.qwRead = target - used;
        ring.qwWrite = 0;
    }
    ring.qwCapacity = target;
    // A failing reallocation keeps the larger block, which serves as well.
    void *smaller = _ReAllocFixed(buffer, 0, target);
    if (smaller != nullptr) ring.pbyBuffer = static_cast<uint8_t *>(smaller);
}

void CloseMessage(CommsRing &ring) {
    ring.qwOpenLeft = 0;
    ring.qwOpenId = 0;
    ring.qwOpenVersion = 0;
}

}  // namespace

StatusCode RingReserve(CommsRing *ring, uint64_t n) {
    if (n > kRingMaxReserve) return KT_ERR_COMMS_TOO_LARGE;
    const uint64_t used = Used(*ring);
    const uint64_t need = n + used;
    const uint64_t target = need / kRingStep * kRingStep + kRingStep;
    if (ring->pbyBuffer == nullptr) {
        void *block = _AllocFixed(0, target);
        if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "RingReserve", 1);
        ring->pbyBuffer = static_cast<uint8_t *>(block);
        ring->qwCapacity = target;
        ring->qwRead = ring->qwWrite = 0;
        return KT_OK;
    }
    if (need < ring->qwCapacity) {
        // Far more room than the traffic needs: give most of it back.
        if (target * 10 < ring->qwCapacity) Shrink(*ring, target, used);
        return KT_OK;
    }
    void *block = _ReAllocFixed(ring->pbyBuffer, 0, target);
    if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "RingReserve", 1);
    uint8_t *buffer = static_cast<uint8_t *>(block);
    if (ring->qwWrite < ring->qwRead) {
        // Wrapped: the part from the read position to the old end moves up
        // to the new end, so the data stays in order.
        const uint64_t tail = ring->qwCapacity - ring->qwRead;
        std::memmove(buffer + target - tail, buffer + ring->qwRead, tail);
        ring->qwRead = target - tail;
    }
    ring->pbyBuffer = buffer;
    ring->qwCapacity = target;
    return KT_OK;
}

StatusCode RingPut(CommsRing *ring, uint32_t id, uint32_t version, const void *body, uint64_t length) {
    if (length > kRingMaxReserve) return KT_ERR_COMMS_TOO_LARGE;
    const StatusCode status = RingReserve(ring, length + kRingHeaderSize);
    if (status != KT_OK) return status;
    uint8_t header[kRingHeaderSize];
    FixedByteWriter out(header, sizeof header);
    out.PutU32(id);
    out.PutU32(version);
    out.PutU32(static_cast<uint32_t>(length));
    uint64_t pos = CopyIn(*ring, ring->qwWrite, header, sizeof header);
    ring->qwWrite = CopyIn(*ring, pos, static_cast<const uint8_t *>(body), length);
    return KT_OK;
}

StatusCode RingPutRefused(CommsRing *ring, uint32_t id, uint32_t version) {
    const StatusCode status = RingReserve(ring, kRingHeaderSize);
    if (status != KT_OK) return status;
    uint8_t header[kRingHeaderSize];
    FixedByteWriter out(header, sizeof header);
    out.PutU32(id);
    out.PutU32(version);
    out.PutU32(kRefusedMark);
    ring->qwWrite = CopyIn(*ring, ring->qwWrite, header, sizeof header);
    return KT_OK;
}

bool RingNextRefused(const CommsRing *ring) {
    if (ring->pbyBuffer == nullptr || ring->qwOpenLeft != 0 || ring->qwRead == ring->qwWrite) return false;
    return ReadHeader(*ring, ring->qwRead).refused;
}

bool RingRemoveLaterStop(CommsRing *ring, uint32_t ownId) {
    if (ring->pbyBuffer == nullptr || ring->qwOpenLeft != 0) return false;
    const uint64_t used = Used(*ring);
    uint64_t walked = 0;
    bool first = true;
    while (walked < used) {
        const uint64_t pos = Advance(*ring, ring->qwRead, walked);
        const Header header = ReadHeader(*ring, pos);
        const uint64_t size = MessageSize(header);
        if (size > used - walked) return false;  // never: the ring holds whole messages
        if (!first && (header.id == 0 || (ownId != 0 && header.id == ownId))) {
            const uint64_t after = walked + size;
            MoveDown(*ring, pos, Advance(*ring, ring->qwRead, after), used - after);
            ring->qwWrite = Advance(*ring, ring->qwRead, used - size);
            return true;
        }
        first = false;
        walked += size;
    }
    return false;
}

StatusCode RingPeekLength(const CommsRing *ring, uint64_t *length) {
    if (ring->pbyBuffer == nullptr) {
        *length = 0;
        return KT_ERR_COMMS_RING_EMPTY;
    }
    if (ring->qwOpenLeft != 0) {
        *length = ring->qwOpenLeft;
    } else if (ring->qwRead == ring->qwWrite) {
        *length = 0;
    } else {
        *length = ReadHeader(*ring, ring->qwRead).length;
    }
    return KT_OK;
}

StatusCode RingRead(CommsRing *ring, uint32_t *id, uint32_t *version, void *buffer, uint64_t size) {
    // The message to read from: the open one, the next one, or none.
    uint64_t pos = ring->qwRead;
    Header message{0, 0, 0, false};
    if (ring->qwOpenLeft != 0) {
        message = Header{static_cast<uint32_t>(ring->qwOpenId), static_cast<uint32_t>(ring->qwOpenVersion),
                         ring->qwOpenLeft, false};
    } else if (Used(*ring) != 0) {
        message = ReadHeader(*ring, pos);
        pos = Advance(*ring, pos, kRingHeaderSize);
    }
    if (id != nullptr) *id = message.id;
    if (version != nullptr) *version = message.version;

    if (message.length == kEmptyBody) {
        // An empty body: size kEmptyBody consumes it, size 0 leaves it.
        if (size == 0) return KT_OK;
        if (size != kEmptyBody) return KT_ERR_COMMS_READ_TOO_LONG;
        ring->qwRead = pos;
        CloseMessage(*ring);
        return KT_OK;
    }
    if (size > message.length) return KT_ERR_COMMS_READ_TOO_LONG;
    if (buffer != nullptr) {
        pos = CopyOut(*ring, pos, static_cast<uint8_t *>(buffer), size);
    } else {
        pos = size == 0 ? pos : Advance(*ring, pos, size);
    }
    ring->qwRead = pos;
    ring->qwOpenLeft = message.length - size;
    if (ring->qwOpenLeft == 0) {
        CloseMessage(*ring);
    } else {
        ring->qwOpenId = message.id;
        ring->qwOpenVersion = message.version;
    }
    return KT_OK;
}

void RingDiscardAll(CommsRing *ring) {
    ring->qwRead = ring->qwWrite;
    CloseMessage(*ring);
}

void RingSkipOpen(CommsRing *ring) {
    if (ring->qwOpenLeft == 0) return;
    if (ring->qwOpenLeft != kEmptyBody) ring->qwRead = Advance(*ring, ring->qwRead, ring->qwOpenLeft);
    CloseMessage(*ring);
}

uint64_t RingHeld(const CommsRing *ring) { return Used(*ring); }

bool RingHasMessage(const CommsRing *ring) { return ring->qwOpenLeft != 0 || ring->qwRead != ring->qwWrite; }

bool RingNextId(const CommsRing *ring, uint32_t *id) {
    if (ring->pbyBuffer == nullptr || ring->qwOpenLeft != 0 || ring->qwRead == ring->qwWrite) return false;
    *id = ReadHeader(*ring, ring->qwRead).id;
    return true;
}

void RingFree(CommsRing *ring) {
    KTFreeFixed(ring->pbyBuffer);
    *ring = CommsRing{};
}

void CounterAdd(CommsByteCounter *counter, uint64_t n) {
    // Counts above 32 bits carry too, so no byte is lost whatever n is.
    const uint64_t sum = counter->qwLow + (n & 0xffffffffu);
    counter->qwCarries += (n >> 32) + (sum >> 32);
    counter->qwLow = sum & 0xffffffffu;
}

void TotalAdd(CommsByteTotal *total, uint64_t n) { __atomic_fetch_add(&total->qwBytes, n, __ATOMIC_RELAXED); }

CommsByteCounter TotalRead(const CommsByteTotal *total) {
    CommsByteCounter counter{};
    CounterAdd(&counter, __atomic_load_n(&total->qwBytes, __ATOMIC_RELAXED));
    return counter;
}

void CounterText(const CommsByteCounter *counter, char *buffer, size_t size) {
    std::snprintf(buffer, size, "%lu %lu", static_cast<unsigned long>(counter->qwLow),
                  static_cast<unsigned long>(counter->qwCarries));
}

}  // namespace kt::comms
