// The frame ring's sending: frames leave in the order they were queued, a
// partly sent frame is resumed first, data frames wait in the ring for
// their acknowledgement, and a frame the peer reports with a bad checksum
// is sent once more. On a socket the queued frames leave together in one
// gathered send, without a readiness poll before it.
#include <sys/uio.h>

#include "kt_status_comms.h"
#include "kt_status_socket.h"
#include "messaging/tcp/comms_tcp_internal.h"
#include "messaging/socket/socket_internal.h"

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

// The queued entries in the order they leave: from the partly sent entry
// (or the oldest) to the write position, then, when the walk began at a
// partly sent entry, from the oldest up to it, for entries queued again
// behind it. Positions do not move while a walk runs.
class QueuedWalk {
public:
    explicit QueuedWalk(const FrameRing *ring)
        : ring_(ring),
          position_(ring->dwCursor != kNoCursor ? ring->dwCursor : ring->dwOldest),
          end_(ring->dwWrite),
          secondPass_(ring->dwCursor != kNoCursor),
          secondEnd_(ring->dwCursor) {}

    // The next queued entry; false when none is left.
    bool Next(uint32_t *position, Entry *entry) {
        for (;;) {
            if (position_ == end_) {
                if (!secondPass_) return false;
                secondPass_ = false;
                position_ = ring_->dwOldest;
                end_ = secondEnd_;
                continue;
            }
            const uint32_t here = position_;
            const Entry found = EntryAt(ring_, here);
            position_ = Advance(ring_, here, found.dwSize);
            if ((ByteAt(ring_, here) & kEntryStateMask) == kEntryQueued) {
                *position = here;
                *entry = found;
                return true;
            }
        }
    }

private:
    const FrameRing *ring_;
    uint32_t position_;
    uint32_t end_;
    bool secondPass_;
    uint32_t secondEnd_;
};

// One gathered send: the entries of a batch with the wire bytes each still
// has to send, as at most two pieces each (the ring wraps).
constexpr size_t kSendBatchEntries = 32;

struct SendBatch {
    uint32_t aPosition[kSendBatchEntries];
    uint32_t aOffset[kSendBatchEntries];  // wire bytes sent before
    uint32_t aLength[kSendBatchEntries];  // wire bytes left
    Entry aEntry[kSendBatchEntries];
    iovec aPieces[2 * kSendBatchEntries];
    size_t nEntries = 0;
    size_t nPieces = 0;
};

void AddToBatch(const FrameRing *ring, SendBatch *batch, uint32_t position, const Entry &entry) {
    const uint32_t offset = position == ring->dwCursor ? ring->dwCursorSent : 0;
    const uint32_t rest = entry.dwWireLength - offset;
    const size_t index = batch->nEntries++;
    batch->aPosition[index] = position;
    batch->aOffset[index] = offset;
    batch->aLength[index] = rest;
    batch->aEntry[index] = entry;
    const uint32_t start = Advance(ring, position, entry.dwWireOffset + offset);
    const uint32_t first = rest < ring->dwCapacity - start ? rest : ring->dwCapacity - start;
    if (first != 0) batch->aPieces[batch->nPieces++] = iovec{ring->pbySend + start, first};
    if (first < rest) batch->aPieces[batch->nPieces++] = iovec{ring->pbySend, rest - first};
}

// A fully sent entry: a data frame awaits its acknowledgement, any other
// frame is done.
void MarkSent(FrameRing *ring, uint32_t position, const Entry &entry) {
    const uint8_t state = ByteAt(ring, position);
    const uint8_t sentState = entry.bData ? kEntryAwaitingAck : kEntryDone;
    SetState(ring, position, static_cast<uint8_t>(sentState | (state & kEntryResent)));
    if (ring->dwQueued != 0) --ring->dwQueued;
    if (ring->dwCursor == position) SetCursor(ring, kNoCursor, 0);
}

enum BatchOutcome { kBatchSent, kBatchLater, kBatchFailed };

// Applies the outcome of a batch's send: the entries the bytes sent cover
// are sent. When the send stopped short (or would block), the first entry
// not sent whole keeps the place in the cursor, even with none of its bytes
// sent; after a failure the cursor stays as it was.
BatchOutcome ApplySent(FrameRing *ring, const SendBatch &batch, StatusCode status, uint64_t sent) {
    const bool failed = status != KT_OK && status != KT_ERR_SOCKET_WOULD_BLOCK;
    for (size_t i = 0; i < batch.nEntries; ++i) {
        if (sent >= batch.aLength[i]) {
            sent -= batch.aLength[i];
            MarkSent(ring, batch.aPosition[i], batch.aEntry[i]);
            continue;
        }
        if (failed) return kBatchFailed;
        SetCursor(ring, batch.aPosition[i], batch.aOffset[i] + static_cast<uint32_t>(sent));
        return kBatchLater;
    }
    return failed ? kBatchFailed : kBatchSent;
}

// Sends the pieces; *sent gets the bytes taken. KT_ERR_SOCKET_WOULD_BLOCK
// (or KT_OK with fewer bytes taken) means "later".
using GatherFn = StatusCode (*)(void *datum, const iovec *pieces, size_t count, uint64_t *sent);

// A gather through a single-buffer send function: piece by piece, ending
// at the first piece not taken whole.
struct PieceSender {
    SendFn pfnSend;
    void *pvDatum;
};

StatusCode GatherPieceByPiece(void *datum, const iovec *pieces, size_t count, uint64_t *sent) {
    const auto *sender = static_cast<const PieceSender *>(datum);
    *sent = 0;
    for (size_t i = 0; i < count; ++i) {
        uint64_t taken = 0;
        const auto *data = static_cast<const uint8_t *>(pieces[i].iov_base);
        const StatusCode status = sender->pfnSend(sender->pvDatum, data, pieces[i].iov_len, &taken);
        *sent += taken < pieces[i].iov_len ? taken : pieces[i].iov_len;
        if (status != KT_OK) return status;
        if (taken < pieces[i].iov_len) return KT_ERR_SOCKET_WOULD_BLOCK;
    }
    return KT_OK;
}

StatusCode GatherToSocket(void *datum, const iovec *pieces, size_t count, uint64_t *sent) {
    return kt::sock::SendPiecesNow(*static_cast<const int32_t *>(datum), pieces, count, sent);
}

// The work of SendFrameRing: the queued entries leave in batches, each in
// one gathered send.
StatusCode SendQueued(FrameRing *ring, GatherFn gather, void *datum) {
    if (ring->dwCursor == kNoCursor && ring->dwQueued == 0) {
        AdvanceOldest(ring);
        return KT_OK;
    }
    QueuedWalk walk(ring);
    uint32_t position = 0;
    Entry entry{};
    bool more = walk.Next(&position, &entry);
    while (more) {
        SendBatch batch;
        while (more && batch.nEntries < kSendBatchEntries) {
            AddToBatch(ring, &batch, position, entry);
            more = walk.Next(&position, &entry);
        }
        uint64_t sent = 0;
        const StatusCode status = batch.nPieces != 0 ? gather(datum, batch.aPieces, batch.nPieces, &sent) : KT_OK;
        const BatchOutcome outcome = ApplySent(ring, batch, status, sent);
        if (outcome == kBatchLater) return KT_OK;
        if (outcome == kBatchFailed) return status;
    }
    AdvanceOldest(ring);
    return KT_OK;
}

}  // namespace

StatusCode SendBytesNow(int32_t socket, const uint8_t *data, uint64_t length, uint64_t *sent) {
    const iovec piece{const_cast<uint8_t *>(data), length};
    return kt::sock::SendPiecesNow(socket, &piece, 1, sent);
}

StatusCode SendFrameRing(FrameRing *ring, SendFn send, void *datum) {
    PieceSender sender{send, datum};
    return SendQueued(ring, &GatherPieceByPiece, &sender);
}

StatusCode SendFrameRingToSocket(FrameRing *ring, int32_t socket) {
    return SendQueued(ring, &GatherToSocket, &socket);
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

bool FrameRingQueuesOnlyReports(const FrameRing *ring) {
    for (uint32_t position = ring->dwOldest; position != ring->dwWrite;) {
        const Entry entry = EntryAt(ring, position);
        const uint8_t type = ByteAt(ring, position + 1);
        const bool report = type == kFrameAck || type == kFrameBadChecksum;
        if ((ByteAt(ring, position) & kEntryStateMask) == kEntryQueued && !report) return false;
        position = Advance(ring, position, entry.dwSize);
    }
    return true;
}

bool IsNewSequence(uint32_t h, uint32_t l) {
    const uint32_t ahead = (h - l) & kSequenceMask;
    return ahead != 0 && ahead < 0x8000;
}

}  // namespace kt::comms::tcp
