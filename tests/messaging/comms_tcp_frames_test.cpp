// The TCP wire format and the frame ring, without sockets: the bytes of a
// data frame and of its acknowledgement, the parser's checks of data frames
// (checksum, sequence window, size), keep-alive bytes and raw text, the
// resend of a reported frame, sending in pieces, and the ring's growth,
// shrinking and bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kt_status_comms.h"
#include "kt_status_socket.h"
#include "messaging/tcp/comms_tcp_internal.h"
#include "support/kernel_fixture.h"

namespace {

using namespace kt::comms::tcp;

std::string U16(uint16_t v) { return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}; }
std::string U32(uint32_t v) {
    return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff), static_cast<char>((v >> 16) & 0xff),
            static_cast<char>(v >> 24)};
}
std::string ByteString(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) out.push_back(static_cast<char>(b));
    return out;
}

// The payload's bytes as signed values, summed: for frames built by hand.
uint32_t SignedSum(const std::string &body) {
    uint32_t sum = 0;
    for (char c : body) sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    return sum;
}

std::string DataFrame(uint16_t sequence, uint32_t id, const std::string &body, int checksumError = 0) {
    return ByteString({kFrameData}) + U16(sequence) + U32(static_cast<uint32_t>(body.size()) + 19) +
           U32(SignedSum(body) + static_cast<uint32_t>(checksumError)) + U32(id) + U32(0) + body;
}
std::string Ack(uint16_t sequence) { return ByteString({kFrameAck}) + U16(sequence); }
std::string Report(uint16_t sequence) { return ByteString({kFrameBadChecksum}) + U16(sequence); }
std::string StatusFrame(uint16_t sequence, int32_t status) {
    return ByteString({kFrameStatus}) + U16(sequence) + U32(static_cast<uint32_t>(status));
}

// What the parser hands over.
struct Recorder final : FrameHandler {
    struct Message {
        uint32_t id;
        uint32_t version;
        std::string body;
    };
    std::vector<Message> data;
    std::vector<int32_t> statuses;
    int refusals = 0;
    std::vector<std::string> raws;
    std::vector<bool> rawFurther;
    RawOutcome rawAnswer = kRawKeep;

    StatusCode Data(uint32_t id, uint32_t version, const uint8_t *payload, uint32_t length) override {
        data.push_back(Message{id, version, std::string(reinterpret_cast<const char *>(payload), length)});
        return KT_OK;
    }
    StatusCode Status(int32_t status) override {
        statuses.push_back(status);
        return KT_OK;
    }
    StatusCode Refusal() override {
        ++refusals;
        return KT_OK;
    }
    RawOutcome RawText(const uint8_t *bytes, uint32_t length, bool further, StatusCode *) override {
        raws.emplace_back(reinterpret_cast<const char *>(bytes), length);
        rawFurther.push_back(further);
        return rawAnswer;
    }
    std::vector<std::string> Bodies() const {
        std::vector<std::string> bodies;
        for (const Message &m : data) bodies.push_back(m.body);
        return bodies;
    }
};

// A peer that takes at most `limit` bytes per send and then blocks once.
struct Capture {
    std::string bytes;
    size_t limit = SIZE_MAX;
};

StatusCode CaptureSend(void *datum, const uint8_t *data, uint64_t length, uint64_t *sent) {
    auto *capture = static_cast<Capture *>(datum);
    const size_t n = length < capture->limit ? length : capture->limit;
    capture->bytes.append(reinterpret_cast<const char *>(data), n);
    *sent = n;
    return n < length ? KT_ERR_SOCKET_WOULD_BLOCK : KT_OK;
}

class TcpFrameTest : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_EQ(FrameRingInit(&client_), KT_OK);
        ASSERT_EQ(FrameRingInit(&server_), KT_OK);
    }
    void TearDown() override {
        FrameRingFree(&client_);
        FrameRingFree(&server_);
        KernelTest::TearDown();
    }
    // Everything the ring sends now.
    static std::string Sent(FrameRing *ring) {
        Capture capture;
        EXPECT_EQ(SendFrameRing(ring, &CaptureSend, &capture), KT_OK);
        return capture.bytes;
    }
    // Feeds the bytes in chunks of the size given; the first failure.
    static StatusCode Feed(FrameRing *ring, const std::string &bytes, Recorder &recorder, size_t chunk = SIZE_MAX) {
        for (size_t at = 0; at < bytes.size(); at += chunk) {
            const size_t n = bytes.size() - at < chunk ? bytes.size() - at : chunk;
            const StatusCode status =
                FeedFrames(ring, reinterpret_cast<const uint8_t *>(bytes.data()) + at, n, recorder);
            if (status != KT_OK) return status;
        }
        return KT_OK;
    }

    FrameRing client_{};
    FrameRing server_{};
};

// A 10-byte request makes a 29-byte data frame: type 2, sequence 0, total
// 29, the checksum of the signed payload bytes (0x41..0x48 sum to 548,
// 0xff and 0x80 count -1 and -128: 419 = 0x1a3), id 3000, version 1. The
// server acknowledges sequence 0, and the frame leaves the ring.
TEST_F(TcpFrameTest, TenByteRequestMakesTheGoldenFrameAndItsAcknowledgement) {
    const std::string body("ABCDEFGH\xff\x80", 10);
    const std::string golden = ByteString({0x02, 0x00, 0x00, 0x1d, 0x00, 0x00, 0x00, 0xa3, 0x01, 0x00, 0x00, 0xb8,
                                      0x0b, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}) + body;
    ASSERT_EQ(golden.size(), 29u);
    ASSERT_EQ(QueueDataFrame(&client_, 3000, 1, body.data(), body.size()), KT_OK);
    const std::string frame = Sent(&client_);
    EXPECT_EQ(frame, golden);
    EXPECT_EQ(FrameRingUsed(&client_), 30u) << "the frame awaits its acknowledgement";

    Recorder atServer;
    ASSERT_EQ(Feed(&server_, frame, atServer), KT_OK);
    ASSERT_EQ(atServer.data.size(), 1u);
    EXPECT_EQ(atServer.data[0].id, 3000u);
    EXPECT_EQ(atServer.data[0].version, 1u);
    EXPECT_EQ(atServer.data[0].body, body);
    const std::string ack = Sent(&server_);
    EXPECT_EQ(ack, ByteString({0x10, 0x00, 0x00}));

    Recorder atClient;
    ASSERT_EQ(Feed(&client_, ack, atClient), KT_OK);
    EXPECT_EQ(FrameRingUsed(&client_), 0u);
    EXPECT_EQ(Sent(&client_), "") << "nothing is sent twice";
}

// Data and status frames share one counter; acknowledgements carry the
// sequence they acknowledge.
TEST_F(TcpFrameTest, DataAndStatusFramesShareTheSequenceCounter) {
    ASSERT_EQ(QueueDataFrame(&server_, 3001, 0, "x", 1), KT_OK);
    ASSERT_EQ(QueueStatusFrame(&server_, KT_ERR_COMMS_NOT_SERVED), KT_OK);
    ASSERT_EQ(QueueReportFrame(&server_, kFrameAck, 0x1234), KT_OK);
    ASSERT_EQ(QueueDataFrame(&server_, 3001, 0, "y", 1), KT_OK);
    ASSERT_EQ(QueueRefusalFrame(&server_), KT_OK);
    EXPECT_EQ(Sent(&server_), DataFrame(0, 3001, "x") + StatusFrame(1, KT_ERR_COMMS_NOT_SERVED) + Ack(0x1234) +
                                  DataFrame(2, 3001, "y") + ByteString({kFrameRefusal}));
}

TEST_F(TcpFrameTest, RepeatedFrameIsAcknowledgedAgainButDeliveredOnce) {
    Recorder recorder;
    ASSERT_EQ(Feed(&server_, DataFrame(0, 7, "once") + DataFrame(0, 7, "once") + DataFrame(1, 7, "two"), recorder),
              KT_OK);
    EXPECT_EQ(recorder.Bodies(), (std::vector<std::string>{"once", "two"}));
    EXPECT_EQ(Sent(&server_), Ack(0) + Ack(0) + Ack(1));
}

// A sequence is new when it lies less than half the sequence space ahead
// of the last accepted one; every frame with a good checksum is
// acknowledged.
TEST_F(TcpFrameTest, SequenceWindow) {
    struct Case {
        uint32_t last;
        uint16_t sequence;
        bool isNew;
    };
    const Case cases[] = {
        {0xffff, 0, true},      {5, 6, true},           {5, 5, false},          {5, 4, false},
        {5, 0x8004, true},      {5, 0x8005, false},     {0x9000, 0x0fff, true}, {0x9000, 0x1000, false},
        {0x9000, 0x8fff, false}, {0xfffe, 0xffff, true}, {0xffff, 0x7ffe, true}, {0xffff, 0x7fff, false},
    };
    for (const Case &c : cases) {
        FrameRingReset(&server_);
        server_.dwLastSequence = c.last;
        Recorder recorder;
        ASSERT_EQ(Feed(&server_, DataFrame(c.sequence, 9, "b"), recorder), KT_OK);
        EXPECT_EQ(recorder.data.size(), c.isNew ? 1u : 0u) << c.last << " " << c.sequence;
        EXPECT_EQ(server_.dwLastSequence, c.isNew ? c.sequence : c.last);
        EXPECT_EQ(Sent(&server_), Ack(c.sequence));
    }
}

// Frames split anywhere, and keep-alive bytes between them.
TEST_F(TcpFrameTest, FramesInChunksOfAnySizeWithKeepAliveBytesBetween) {
    std::string big(3000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13);
    const std::string stream = std::string(2, '\0') + DataFrame(0, 1000, big) + std::string(1, '\0') +
                               DataFrame(1, 1001, "small") + std::string(3, '\0');
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{1024}, stream.size()}) {
        FrameRingReset(&server_);
        Recorder recorder;
        ASSERT_EQ(Feed(&server_, stream, recorder, chunk), KT_OK) << chunk;
        EXPECT_EQ(recorder.Bodies(), (std::vector<std::string>{big, "small"})) << chunk;
        EXPECT_TRUE(recorder.raws.empty()) << chunk;
    }
}

// 512000 payload bytes are a frame; one more drops the connection, and the
// bytes after the header are never read as frames. So does a total below
// the header's own size.
TEST_F(TcpFrameTest, PayloadLimit) {
    const std::string largest(512000, 'p');
    Recorder recorder;
    ASSERT_EQ(Feed(&server_, DataFrame(0, 5, largest), recorder, 1024), KT_OK);
    ASSERT_EQ(recorder.data.size(), 1u);
    EXPECT_EQ(recorder.data[0].body.size(), 512000u);
    EXPECT_EQ(server_.dwReceiveCapacity, kReceiveStartCapacity) << "shrunk after the frame";

    struct Case {
        uint32_t total;
        StatusCode status;
    };
    for (const Case &c : {Case{512001 + 19, KT_ERR_COMMS_TOO_LARGE}, Case{18, KT_ERR_COMMS_BAD_VALUE}}) {
        FrameRingReset(&server_);
        Recorder refused;
        const std::string header = ByteString({kFrameData}) + U16(0) + U32(c.total) + U32(0) + U32(5) + U32(0);
        EXPECT_EQ(Feed(&server_, header + DataFrame(1, 6, "after"), refused), c.status) << c.total;
        EXPECT_TRUE(refused.data.empty());
    }
}

TEST_F(TcpFrameTest, BadChecksumIsReportedAndNotDelivered) {
    Recorder recorder;
    ASSERT_EQ(Feed(&server_, DataFrame(0, 7, "body", 1), recorder), KT_OK);
    EXPECT_TRUE(recorder.data.empty());
    EXPECT_EQ(Sent(&server_), Report(0));
}

// A reported frame is sent once more; reported again, the connection is
// given up. An acknowledgement of the resent frame empties the ring.
TEST_F(TcpFrameTest, ReportedFrameIsResentOnce) {
    Recorder recorder;
    ASSERT_EQ(QueueDataFrame(&client_, 3000, 0, "req", 3), KT_OK);
    const std::string frame = Sent(&client_);
    ASSERT_EQ(Feed(&client_, Report(0), recorder), KT_OK);
    EXPECT_EQ(Sent(&client_), frame);
    EXPECT_EQ(Feed(&client_, Report(0), recorder), KT_ERR_COMMS_LOST);

    FrameRingReset(&client_);
    ASSERT_EQ(QueueDataFrame(&client_, 3000, 0, "req", 3), KT_OK);
    Sent(&client_);
    ASSERT_EQ(Feed(&client_, Report(0), recorder), KT_OK);
    EXPECT_EQ(Sent(&client_), frame);
    ASSERT_EQ(Feed(&client_, Ack(0), recorder), KT_OK);
    EXPECT_EQ(FrameRingUsed(&client_), 0u);
}

// End to end: the first of two replies is corrupted on its way. The
// receiver reports it and the one after it, holds back the final status,
// and takes both resent frames in order before the status.
TEST_F(TcpFrameTest, ResentFramesAreTakenInOrderBeforeTheFinalStatus) {
    ASSERT_EQ(QueueDataFrame(&server_, 3001, 0, "first", 5), KT_OK);
    ASSERT_EQ(QueueDataFrame(&server_, 3001, 0, "second", 6), KT_OK);
    ASSERT_EQ(QueueStatusFrame(&server_, 42), KT_OK);
    std::string wire = Sent(&server_);
    wire[kDataHeaderSize] ^= 0x01;  // a payload byte of the first frame

    Recorder atClient;
    ASSERT_EQ(Feed(&client_, wire, atClient), KT_OK);
    EXPECT_TRUE(atClient.data.empty());
    EXPECT_TRUE(atClient.statuses.empty());
    const std::string reports = Sent(&client_);
    EXPECT_EQ(reports, Report(0) + Report(1));

    Recorder atServer;
    ASSERT_EQ(Feed(&server_, reports, atServer), KT_OK);
    const std::string resent = Sent(&server_);
    EXPECT_EQ(resent, DataFrame(0, 3001, "first") + DataFrame(1, 3001, "second"));
    ASSERT_EQ(Feed(&client_, resent, atClient), KT_OK);
    EXPECT_EQ(atClient.Bodies(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(atClient.statuses, std::vector<int32_t>{42});
    ASSERT_EQ(Feed(&server_, Sent(&client_), atServer), KT_OK);
    EXPECT_EQ(FrameRingUsed(&server_), 0u);
}

// A send that would block keeps its place: the next sends go on from the
// byte after, and the frames leave whole and in order.
TEST_F(TcpFrameTest, PartlySentFrameIsResumedFirst) {
    ASSERT_EQ(QueueDataFrame(&client_, 1, 0, "first frame", 11), KT_OK);
    ASSERT_EQ(QueueRawMessage(&client_, "raw!", 4), KT_OK);
    Capture capture;
    capture.limit = 5;
    int sends = 0;
    do {
        ASSERT_EQ(SendFrameRing(&client_, &CaptureSend, &capture), KT_OK);
        if (sends == 0) {
            EXPECT_TRUE(FrameRingPartlySent(&client_));
            ASSERT_EQ(QueueDataFrame(&client_, 2, 0, "second", 6), KT_OK);
        }
    } while ((FrameRingPartlySent(&client_) || FrameRingHasQueued(&client_)) && ++sends < 100);
    EXPECT_EQ(capture.bytes, DataFrame(0, 1, "first frame") + "raw!" + DataFrame(1, 2, "second"));
}

// The ring doubles up to 1 MB, then grows by 512 KB; unacknowledged data
// stops at 4 MB; once acknowledged, the next frame shrinks the ring.
TEST_F(TcpFrameTest, RingGrowsShrinksAndIsBounded) {
    const std::string body(65000, 'g');
    std::vector<uint32_t> capacities;
    StatusCode status = KT_OK;
    uint16_t frames = 0;
    while ((status = QueueDataFrame(&client_, 1, 0, body.data(), body.size())) == KT_OK) {
        ++frames;
        capacities.push_back(client_.dwCapacity);
        Sent(&client_);
        ASSERT_LT(frames, 100);
    }
    EXPECT_EQ(status, KT_ERR_COMMS_TOO_LARGE);
    EXPECT_EQ(frames, kFrameRingLimit / (65000 + 20));
    EXPECT_LE(FrameRingUsed(&client_), kFrameRingLimit);
    for (size_t i = 1; i < capacities.size(); ++i) {
        const uint32_t before = capacities[i - 1];
        const uint32_t after = capacities[i];
        if (after == before) continue;
        if (before * 2 <= 0x100000) {
            EXPECT_EQ(after, before * 2) << i;
        } else {
            EXPECT_EQ(after, before + 0x80000) << i;
        }
    }
    EXPECT_GT(capacities.back(), 0x100000u);

    Recorder recorder;
    for (uint16_t sequence = 0; sequence < frames; ++sequence) ASSERT_EQ(Feed(&client_, Ack(sequence), recorder), KT_OK);
    EXPECT_EQ(FrameRingUsed(&client_), 0u);
    ASSERT_EQ(QueueDataFrame(&client_, 1, 0, "tiny", 4), KT_OK);
    EXPECT_EQ(client_.dwCapacity, 4096u);
    EXPECT_EQ(Sent(&client_), DataFrame(frames, 1, "tiny"));
}

TEST_F(TcpFrameTest, RawMessageLeavesAsItsBytesAlone) {
    ASSERT_EQ(QueueRawMessage(&server_, "HTTP/1.0 200 OK\r\n", 17), KT_OK);
    EXPECT_EQ(Sent(&server_), "HTTP/1.0 200 OK\r\n");
}

// Bytes that start no frame are raw text for the rest of the stream: what
// is collected goes to the handler at the end of each chunk, as a further
// chunk while the handler keeps collecting, afresh after it took it. The
// collection is bounded.
TEST_F(TcpFrameTest, RawTextIsCollectedChunkByChunk) {
    Recorder recorder;
    ASSERT_EQ(Feed(&server_, "GET /", recorder), KT_OK);
    ASSERT_EQ(Feed(&server_, std::string("\x02 x\n", 4), recorder), KT_OK);
    recorder.rawAnswer = FrameHandler::kRawTaken;
    ASSERT_EQ(Feed(&server_, "!", recorder), KT_OK);
    ASSERT_EQ(Feed(&server_, "next", recorder), KT_OK);
    EXPECT_EQ(recorder.raws, (std::vector<std::string>{"GET /", std::string("GET /\x02 x\n", 9),
                                                       std::string("GET /\x02 x\n!", 10), "next"}));
    EXPECT_EQ(recorder.rawFurther, (std::vector<bool>{false, true, true, false}));
    EXPECT_TRUE(recorder.data.empty());

    FrameRingReset(&server_);
    recorder.rawAnswer = FrameHandler::kRawKeep;
    EXPECT_EQ(Feed(&server_, std::string(512001, 'r'), recorder, 4096), KT_ERR_COMMS_TOO_LARGE);
}

TEST_F(TcpFrameTest, RefusalByteReachesTheHandler) {
    Recorder recorder;
    ASSERT_EQ(Feed(&client_, ByteString({kFrameRefusal}) + StatusFrame(0, -5), recorder), KT_OK);
    EXPECT_EQ(recorder.refusals, 1);
    EXPECT_EQ(recorder.statuses, std::vector<int32_t>{-5});
}

}  // namespace
