// The frame ring's sending: frames leave in the order they were queued, a
// partly sent frame is resumed first, data frames wait in the ring for
// their acknowledgement, and a frame the peer reports with a bad checksum
// is sent once more.
#include "kt_status_comms.h"
#include "messaging/comms_tcp_internal.h"

namespace kt::comms::tcp {

namespace {

uint8_t ByteAt(const FrameRing *ring, uint32_t position) { return ring->pbySend[position % ring->dwCapacity]; }

uint32_t U32At(const FrameRing *ring, uint32_t position) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(ByteAt(ring, position + i)) << (8 * i);
    return value;
}

uint16_t U16At(const FrameRing *ring, uint32_t position) {
    return static_cast<uint16_t>(ByteAt(ring, position) | ByteAt(ring, position + 1) << 8);
}

// Where an entry's bytes lie: its whole size in the ring (state byte
// included) and the bytes that go on the wire, from an offset.
struct Entry {
    uint32_t dwSize;
    uint32_t dwWireOffset;
    uint32_t dwWireLength;
    bool bData;
};

// The ring holds only entries this side wrote, so their lengths are
// trusted.
Entry EntryAt(const FrameRing *ring, uint32_t position) {
    const uint8_t type = ByteAt(ring, position + 1);
    switch (type) {
    case kFrameData: {
        const uint32_t total = U32At(ring, position + 4);
        return Entry{1 + total, 1, total, true};
    }
    case kFrameStatus: return Entry{1 + kStatusFrameSize, 1, kStatusFrameSize, false};
    case kFrameRefusal: return Entry{2, 1, 1, false};
    case kRawMarker: {
        const uint32_t length = U32At(ring, position + 2);
        return Entry{6 + length, 6, length, false};
    }
    default: return Entry{1 + kReportFrameSize, 1, kReportFrameSize, false};  // acknowledgement, report
    }
}

uint32_t Advance(const FrameRing *ring, uint32_t position, uint32_t n) {
    return static_cast<uint32_t>((static_cast<uint64_t>(position) + n) % ring->dwCapacity);
}

void SetState(FrameRing *ring, uint32_t position, uint8_t state) { ring->pbySend[position] = state; }

void SetCursor(FrameRing *ring, uint32_t cursor, uint32_t sent) {
    ring->dwCursor = cursor;
    ring->dwCursorSent = sent;
    Store(&ring->dwPartlySent, cursor != kNoCursor ? 1u : 0u);
}

// Moves the oldest position over done frames (never over the partly sent
// one).
void AdvanceOldest(FrameRing *ring) {
    while (ring->dwOldest != ring->dwWrite && ring->dwOldest != ring->dwCursor &&
           (ByteAt(ring, ring->dwOldest) & kEntryStateMask) == kEntryDone) {
        ring->dwOldest = Advance(ring, ring->dwOldest, EntryAt(ring, ring->dwOldest).dwSize);
    }
}

// Sends what is left of a queued entry. 0 when it went out whole; 1 when
// the send would block (the cursor keeps the place); else the failure.
int SendEntry(FrameRing *ring, uint32_t position, const Entry &entry, SendFn send, void *datum,
              StatusCode *failure) {
    uint32_t offset = position == ring->dwCursor ? ring->dwCursorSent : 0;
    while (offset < entry.dwWireLength) {
        const uint32_t start = Advance(ring, position, entry.dwWireOffset + offset);
        const uint32_t rest = entry.dwWireLength - offset;
        const uint32_t piece = rest < ring->dwCapacity - start ? rest : ring->dwCapacity - start;
        uint64_t sent = 0;
        const StatusCode status = send(datum, ring->pbySend + start, piece, &sent);
        offset += static_cast<uint32_t>(sent < piece ? sent : piece);
        if (status == KT_ERR_SOCKET_WOULD_BLOCK || (status == KT_OK && sent < piece)) {
            SetCursor(ring, position, offset);
            return 1;
        }
        if (status != KT_OK) {
            *failure = status;
            return 2;
        }
    }
    return 0;
}

struct SocketDatum {
    int32_t iSocket;
};

StatusCode SendToSocket(void *datum, const uint8_t *data, uint64_t length, uint64_t *sent) {
    return SendBytesNow(static_cast<SocketDatum *>(datum)->iSocket, data, length, sent);
}

}  // namespace

StatusCode SendBytesNow(int32_t socket, const uint8_t *data, uint64_t length, uint64_t *sent) {
    *sent = 0;
    KTSocketSetEntry entry{};
    KTSocketSet set{&entry, 1, 0, 0};
    KTTCPSetSocket(&set, socket);
    KTTCPSetWrite(&set);
    KTTCPNextSocket(&set);
    const int ready = KTTCPWaitSocketSet(&set, 0);
    if (ready < 0) return ready;
    if (ready == 0) return KT_ERR_SOCKET_WOULD_BLOCK;
    // Writable, or an error or hang-up that the send then reports.
    return KTTCPSend(socket, data, length, sent);
}

StatusCode SendFrameRing(FrameRing *ring, SendFn send, void *datum) {
    if (ring->dwCursor == kNoCursor && ring->dwQueued == 0) {
        AdvanceOldest(ring);
        return KT_OK;
    }
    // From the partly sent frame on; then once more from the oldest, for a
    // frame queued again behind the cursor.
    bool fromOldest = ring->dwCursor == kNoCursor;
    uint32_t position = fromOldest ? ring->dwOldest : ring->dwCursor;
    for (;;) {
        if (position == ring->dwWrite) {
            if (fromOldest || ring->dwQueued == 0) break;
            fromOldest = true;
            position = ring->dwOldest;
            continue;
        }
        const uint8_t state = ByteAt(ring, position);
        const Entry entry = EntryAt(ring, position);
        if ((state & kEntryStateMask) == kEntryQueued) {
            StatusCode failure = KT_OK;
            const int result = SendEntry(ring, position, entry, send, datum, &failure);
            if (result == 1) return KT_OK;
            if (result == 2) return failure;
            const uint8_t sentState = entry.bData ? kEntryAwaitingAck : kEntryDone;
            SetState(ring, position, static_cast<uint8_t>(sentState | (state & kEntryResent)));
            if (ring->dwQueued != 0) --ring->dwQueued;
            if (ring->dwCursor == position) SetCursor(ring, kNoCursor, 0);
        }
        position = Advance(ring, position, entry.dwSize);
    }
    AdvanceOldest(ring);
    return KT_OK;
}

StatusCode SendFrameRingToSocket(FrameRing *ring, int32_t socket) {
    SocketDatum datum{socket};
    return SendFrameRing(ring, &SendToSocket, &datum);
}

void ForgetPartlySent(FrameRing *ring) {
    if (ring->dwCursor == kNoCursor) return;
    const uint8_t state = ByteAt(ring, ring->dwCursor);
    if ((state & kEntryStateMask) == kEntryQueued && ring->dwQueued != 0) --ring->dwQueued;
    SetState(ring, ring->dwCursor, kEntryDone);
    SetCursor(ring, kNoCursor, 0);
    AdvanceOldest(ring);
}

void AcknowledgeFrame(FrameRing *ring, uint16_t sequence) {
    for (uint32_t position = ring->dwOldest; position != ring->dwWrite;) {
        const uint8_t state = ByteAt(ring, position);
        const Entry entry = EntryAt(ring, position);
        if (entry.bData && (state & kEntryStateMask) == kEntryAwaitingAck && U16At(ring, position + 2) == sequence) {
            SetState(ring, position, static_cast<uint8_t>(kEntryDone | (state & kEntryResent)));
        }
        position = Advance(ring, position, entry.dwSize);
    }
    AdvanceOldest(ring);
}

StatusCode ResendReportedFrame(FrameRing *ring, uint16_t sequence) {
    for (uint32_t position = ring->dwOldest; position != ring->dwWrite;) {
        const uint8_t state = ByteAt(ring, position);
        const Entry entry = EntryAt(ring, position);
        if (entry.bData && (state & kEntryStateMask) == kEntryAwaitingAck && U16At(ring, position + 2) == sequence) {
            if ((state & kEntryResent) != 0) return KT_ERR_COMMS_LOST;
            SetState(ring, position, static_cast<uint8_t>(kEntryQueued | kEntryResent));
            ++ring->dwQueued;
            return KT_OK;
        }
        position = Advance(ring, position, entry.dwSize);
    }
    return KT_OK;
}

bool IsNewSequence(uint32_t h, uint32_t l) {
    const uint32_t ahead = (h - l) & kSequenceMask;
    return ahead != 0 && ahead < 0x8000;
}

}  // namespace kt::comms::tcp
