// Feeds arbitrary bytes, in chunks, to the frame parser of a TCP client's
// ring and of a server session's ring, as a peer would send them. Both
// rings also hold frames of their own, so that acknowledgements and
// bad-checksum reports from the input meet frames to act on, and both are
// drained by a peer that takes their bytes in small pieces. A ring whose
// input was refused starts over, as its dropped connection would. Nothing
// may crash, and the rings must keep their bounds.
//
// The first byte chooses the chunk size (1 to 64 bytes, or 1024 with its
// top bit set); the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "kt_status_socket.h"
#include "messaging/comms_ring.h"
#include "messaging/tcp/comms_tcp_internal.h"

namespace fuzz_tcp_frames {

using namespace kt::comms;
using namespace kt::comms::tcp;

using kt::fuzz::Check;
using kt::fuzz::Fail;

constexpr uint64_t kHeldLimit = 1u << 20;  // received bytes kept at most, to keep memory modest

// A client's handling: replies into a message ring, status and refusal
// noted, raw text refused.
struct ClientSide final : FrameHandler {
    CommsRing tRing{};
    uint64_t qwHeld = 0;

    StatusCode Data(uint32_t id, uint32_t version, const uint8_t *payload, uint32_t length) override {
        Check(length <= kMaxPayload);
        if (id > kMaxClientMessageId || IsServiceId(id)) return KT_OK;
        if (qwHeld + length > kHeldLimit) {
            RingDiscardAll(&tRing);
            qwHeld = 0;
        }
        const StatusCode status = RingPut(&tRing, id, version, payload, length);
        if (status == KT_OK) qwHeld += length;
        return status == KT_ERR_COMMS_TOO_LARGE ? KT_OK : status;
    }
    StatusCode Status(int32_t) override { return KT_OK; }
    StatusCode Refusal() override { return KT_OK; }
    RawOutcome RawText(const uint8_t *, uint32_t, bool, StatusCode *status) override {
        *status = KT_ERR_COMMS_LOST;
        return kRawFail;
    }
};

// A session's handling: data frames counted, raw text kept, taken or
// dropped by its length.
struct ServerSide final : FrameHandler {
    StatusCode Data(uint32_t, uint32_t, const uint8_t *, uint32_t length) override {
        Check(length <= kMaxPayload);
        return KT_OK;
    }
    StatusCode Status(int32_t) override { return KT_OK; }
    StatusCode Refusal() override { return KT_OK; }
    RawOutcome RawText(const uint8_t *data, uint32_t length, bool, StatusCode *) override {
        Check(length <= kMaxPayload && (length == 0 || data != nullptr));
        switch (length % 3) {
        case 0: return kRawKeep;
        case 1: return kRawTaken;
        default: return kRawDrop;
        }
    }
};

// A peer that takes at most `limit` bytes per send, blocking now and then.
struct Drain {
    uint64_t limit;
    uint32_t calls = 0;
};

StatusCode DrainSend(void *datum, const uint8_t *data, uint64_t length, uint64_t *sent) {
    auto *drain = static_cast<Drain *>(datum);
    Check(data != nullptr && length != 0);
    if (++drain->calls % 5 == 0) {
        *sent = 0;
        return KT_ERR_SOCKET_WOULD_BLOCK;
    }
    *sent = length < drain->limit ? length : drain->limit;
    return *sent < length ? KT_ERR_SOCKET_WOULD_BLOCK : KT_OK;
}

void CheckBounds(const FrameRing &ring) {
    Check(ring.dwCapacity != 0 && FrameRingUsed(&ring) < ring.dwCapacity);
    Check(FrameRingUsed(&ring) <= kFrameRingLimit + kControlReserve);
    Check(ring.dwAssembled <= ring.dwReceiveCapacity && ring.dwParserState <= kParseRawOffered);
    Check(ring.dwCursor == kNoCursor || ring.dwCursor < ring.dwCapacity);
}

// Frames of the ring's own, sent once so that they await acknowledgement.
void QueueOwnFrames(FrameRing *ring) {
    static const char kBody[] = "request body";
    QueueDataFrame(ring, 3000, 1, kBody, sizeof kBody);
    QueueDataFrame(ring, 3001, 0, kBody, 3);
    QueueStatusFrame(ring, 0);
    Drain drain{1u << 20};
    SendFrameRing(ring, &DrainSend, &drain);
}

struct Sides {
    FrameRing client{};
    FrameRing server{};
    ClientSide clientSide;
    ServerSide serverSide;
};

void Feed(FrameRing *ring, FrameHandler &handler, const uint8_t *bytes, size_t n, uint64_t limit) {
    if (FeedFrames(ring, bytes, n, handler) != KT_OK) {
        FrameRingReset(ring);
        QueueOwnFrames(ring);
    }
    CheckBounds(*ring);
    Drain drain{limit};
    if (SendFrameRing(ring, &DrainSend, &drain) != KT_OK) ForgetPartlySent(ring);
    CheckBounds(*ring);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The rings' buffers come from the kernel's allocator.
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const size_t chunk = (data[0] & 0x80) != 0 ? 1024 : 1 + data[0] % 64;
    Sides sides;
    if (FrameRingInit(&sides.client) != KT_OK || FrameRingInit(&sides.server) != KT_OK) Fail();
    QueueOwnFrames(&sides.client);
    QueueOwnFrames(&sides.server);
    for (size_t at = 1; at < size; at += chunk) {
        const size_t n = size - at < chunk ? size - at : chunk;
        const uint64_t limit = 1 + data[at] % 32;
        Feed(&sides.client, sides.clientSide, data + at, n, limit);
        Feed(&sides.server, sides.serverSide, data + at, n, limit);
    }
    RingFree(&sides.clientSide.tRing);
    FrameRingFree(&sides.client);
    FrameRingFree(&sides.server);
    return 0;
}

}  // namespace fuzz_tcp_frames
