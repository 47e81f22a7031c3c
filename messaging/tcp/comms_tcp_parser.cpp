// The frame parser of a TCP client or session: received bytes, in chunks of
// any size, become complete frames. Data frames are verified (checksum,
// sequence) and acknowledged, the peer's acknowledgements and reports are
// applied to the send side, and bytes that start no frame are collected as
// raw text. Works on bytes only, so that it can be driven without sockets.
#include <cstring>

#include "kernel/log/kt_data_corrupt.h"
#include "kernel/strings/kt_bytes.h"
#include "kt_status_comms.h"
#include "messaging/tcp/comms_tcp_internal.h"

namespace kt::comms::tcp {

namespace {

// The frame collected so far, read after its type byte.
ByteReader FrameFields(const FrameRing *ring) {
    ByteReader in(ring->pbyReceive, ring->dwAssembled);
    in.Skip(1);
    return in;
}

bool StartsFrame(uint8_t byte) {
    return byte == kFrameData || byte == kFrameStatus || byte == kFrameAck || byte == kFrameBadChecksum;
}

// The fixed bytes of a frame of that type, type byte included.
uint32_t FixedSize(uint8_t type) {
    switch (type) {
    case kFrameData: return kDataHeaderSize;
    case kFrameStatus: return kStatusFrameSize;
    default: return kReportFrameSize;
    }
}

void ToBoundary(FrameRing *ring) {
    ring->dwParserState = kParseBoundary;
    ring->dwAssembled = 0;
    ring->dwExpected = 0;
}

// Reports a data frame back to its sender, which sends it once more, and
// keeps accepting only the next sequence until the reported ones are in.
StatusCode Report(FrameRing *ring, uint16_t sequence) {
    if (IsNewSequence(sequence, ring->dwLastSequence)) {
        if (ring->dwResendAwaited == 0) {
            ring->dwResendAwaited = 1;
            ring->dwLastReported = sequence;
        } else if (IsNewSequence(sequence, ring->dwLastReported)) {
            ring->dwLastReported = sequence;
        }
    }
    return QueueReportFrame(ring, kFrameBadChecksum, sequence);
}

StatusCode DeliverStatus(FrameRing *ring, int32_t status, FrameHandler &handler) {
    if (ring->dwResendAwaited == 0) return handler.Status(status);
    // Data frames sent before it are still to come again.
    StatusCode result = KT_OK;
    if (ring->dwStatusHeld != 0) result = handler.Status(ring->iHeldStatus);
    ring->dwStatusHeld = 1;
    ring->iHeldStatus = status;
    return result;
}

// A complete data frame in the receive buffer.
StatusCode CompleteData(FrameRing *ring, FrameHandler &handler) {
    const uint8_t *frame = ring->pbyReceive;
    ByteReader in = FrameFields(ring);
    const uint16_t sequence = in.GetU16();
    const uint32_t length = in.GetU32() - kDataHeaderSize;
    const uint32_t checksum = in.GetU32();
    const uint32_t id = in.GetU32();
    const uint32_t version = in.GetU32();
    ToBoundary(ring);
    if (FrameChecksum(frame + kDataHeaderSize, length) != checksum) return Report(ring, sequence);
    if (!IsNewSequence(sequence, ring->dwLastSequence)) return QueueReportFrame(ring, kFrameAck, sequence);
    if (ring->dwResendAwaited != 0 && sequence != ((ring->dwLastSequence + 1) & kSequenceMask)) {
        return Report(ring, sequence);
    }
    ring->dwLastSequence = sequence;
    StatusCode status = QueueReportFrame(ring, kFrameAck, sequence);
    if (status == KT_OK) status = handler.Data(id, version, frame + kDataHeaderSize, length);
    if (status != KT_OK) return status;
    if (ring->dwResendAwaited != 0 && !IsNewSequence(ring->dwLastReported, ring->dwLastSequence)) {
        ring->dwResendAwaited = 0;
        if (ring->dwStatusHeld != 0) {
            ring->dwStatusHeld = 0;
            status = handler.Status(ring->iHeldStatus);
        }
    }
    ShrinkReceive(ring);
    return status;
}

// The fixed bytes of a frame are in: control frames are done, a data frame
// goes on with its payload.
StatusCode CompleteFixed(FrameRing *ring, FrameHandler &handler) {
    ByteReader in = FrameFields(ring);
    switch (ring->pbyReceive[0]) {
    case kFrameAck:
        AcknowledgeFrame(ring, in.GetU16());
        ToBoundary(ring);
        return KT_OK;
    case kFrameBadChecksum: {
        const uint16_t sequence = in.GetU16();
        ToBoundary(ring);
        return ResendReportedFrame(ring, sequence);
    }
    case kFrameStatus: {
        in.Skip(2);  // its sequence is not used
        const int32_t status = in.GetI32();
        ToBoundary(ring);
        return DeliverStatus(ring, status, handler);
    }
    default: break;
    }
    in.Skip(2);  // a data frame's sequence is read once the frame is whole
    const uint32_t total = in.GetU32();
    if (total < kDataHeaderSize) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "data frame shorter than its header");
    const uint32_t payload = total - kDataHeaderSize;
    // Never re-read as frames: the stream cannot be trusted past it.
    if (payload > kMaxPayload) return KT_ERR_COMMS_TOO_LARGE;
    if (payload == 0) return CompleteData(ring, handler);
    const StatusCode status = ReserveReceive(ring, total);
    if (status != KT_OK) return status;
    ring->dwExpected = payload;
    ring->dwParserState = kParsePayload;
    return KT_OK;
}

// Copies up to dwExpected bytes into the receive buffer; gives how many.
size_t Collect(FrameRing *ring, const uint8_t *bytes, size_t available) {
    const size_t take = available < ring->dwExpected ? available : ring->dwExpected;
    std::memcpy(ring->pbyReceive + ring->dwAssembled, bytes, take);
    ring->dwAssembled += static_cast<uint32_t>(take);
    ring->dwExpected -= static_cast<uint32_t>(take);
    return take;
}

// Hands the raw text collected so far to the handler.
StatusCode OfferRaw(FrameRing *ring, FrameHandler &handler) {
    StatusCode failure = KT_ERR_COMMS_LOST;
    const bool further = ring->dwParserState == kParseRawOffered;
    switch (handler.RawText(ring->pbyReceive, ring->dwAssembled, further, &failure)) {
    case FrameHandler::kRawKeep: ring->dwParserState = kParseRawOffered; return KT_OK;
    case FrameHandler::kRawTaken:
    case FrameHandler::kRawDrop:
        ring->dwAssembled = 0;
        ring->dwParserState = kParseRaw;
        return KT_OK;
    default: return failure != KT_OK ? failure : KT_ERR_COMMS_LOST;
    }
}

}  // namespace

StatusCode FeedFrames(FrameRing *ring, const uint8_t *bytes, size_t length, FrameHandler &handler) {
    size_t i = 0;
    StatusCode status = KT_OK;
    while (i < length && status == KT_OK) {
        switch (ring->dwParserState) {
        case kParseBoundary: {
            const uint8_t byte = bytes[i];
            if (byte == kKeepAlive) {
                ++i;
            } else if (byte == kFrameRefusal) {
                ++i;
                status = handler.Refusal();
            } else if (StartsFrame(byte)) {
                ++i;
                ++ring->dwFramesBegun;
                ring->pbyReceive[0] = byte;
                ring->dwAssembled = 1;
                ring->dwExpected = FixedSize(byte) - 1;
                ring->dwParserState = kParseHeader;
            } else {
                // Raw text from here on, for the rest of the stream.
                ring->dwAssembled = 0;
                ring->dwParserState = kParseRaw;
            }
            break;
        }
        case kParseHeader:
            i += Collect(ring, bytes + i, length - i);
            if (ring->dwExpected == 0) status = CompleteFixed(ring, handler);
            break;
        case kParsePayload:
            i += Collect(ring, bytes + i, length - i);
            if (ring->dwExpected == 0) status = CompleteData(ring, handler);
            break;
        default: {
            // Raw text: collected whole, at most as much as one payload.
            const size_t rest = length - i;
            if (rest > kMaxPayload - ring->dwAssembled) return KT_ERR_COMMS_TOO_LARGE;
            status = ReserveReceive(ring, ring->dwAssembled + static_cast<uint32_t>(rest));
            if (status != KT_OK) return status;
            std::memcpy(ring->pbyReceive + ring->dwAssembled, bytes + i, rest);
            ring->dwAssembled += static_cast<uint32_t>(rest);
            i = length;
            break;
        }
        }
    }
    if (status != KT_OK) return status;
    const bool raw = ring->dwParserState == kParseRaw || ring->dwParserState == kParseRawOffered;
    if (raw && ring->dwAssembled != 0) status = OfferRaw(ring, handler);
    return status;
}

}  // namespace kt::comms::tcp
