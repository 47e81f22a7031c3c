// Sending a frame ring on a real non-blocking socket: the queued frames
// leave in gathered sends that a nearly full socket takes only in part, so
// frames are cut anywhere (also across the ring's wrap) and resumed later.
// The peer parses what arrives: every frame must come through whole, once
// and in order. A send on a full socket never waits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "kt_status_comms.h"
#include "kt_status_socket.h"
#include "messaging/tcp/comms_tcp_internal.h"
#include "support/kernel_fixture.h"

namespace {

using namespace kt::comms::tcp;

// What the receiving parser hands over, in order.
struct GatherRecorder final : FrameHandler {
    std::vector<std::string> bodies;
    std::vector<uint32_t> ids;
    std::vector<int32_t> statuses;

    StatusCode Data(uint32_t id, uint32_t, const uint8_t *payload, uint32_t length) override {
        ids.push_back(id);
        bodies.emplace_back(reinterpret_cast<const char *>(payload), length);
        return KT_OK;
    }
    StatusCode Status(int32_t status) override {
        statuses.push_back(status);
        return KT_OK;
    }
    StatusCode Refusal() override { return KT_OK; }
    RawOutcome RawText(const uint8_t *, uint32_t, bool, StatusCode *status) override {
        *status = KT_ERR_COMMS_LOST;
        return kRawFail;
    }
};

// A connected pair of stream sockets: the sending end non-blocking with
// the smallest send buffer the system allows, so that sends stop short.
class GatherSocketPair {
public:
    GatherSocketPair() {
        int fds[2] = {-1, -1};
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
        sender_ = fds[0];
        receiver_ = fds[1];
        const int small = 1;
        setsockopt(sender_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(receiver_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        fcntl(sender_, F_SETFL, fcntl(sender_, F_GETFL) | O_NONBLOCK);
        fcntl(receiver_, F_SETFL, fcntl(receiver_, F_GETFL) | O_NONBLOCK);
    }
    ~GatherSocketPair() {
        if (sender_ >= 0) close(sender_);
        if (receiver_ >= 0) close(receiver_);
    }
    GatherSocketPair(const GatherSocketPair &) = delete;
    GatherSocketPair &operator=(const GatherSocketPair &) = delete;

    bool Open() const { return sender_ >= 0 && receiver_ >= 0; }
    int32_t Sender() const { return sender_; }

    // Reads at most limit bytes of what has arrived.
    std::string Drain(size_t limit) {
        std::string bytes;
        char buffer[512];
        while (bytes.size() < limit) {
            const size_t want = limit - bytes.size() < sizeof buffer ? limit - bytes.size() : sizeof buffer;
            const ssize_t n = read(receiver_, buffer, want);
            if (n <= 0) break;
            bytes.append(buffer, static_cast<size_t>(n));
        }
        return bytes;
    }

private:
    int sender_ = -1;
    int receiver_ = -1;
};

struct GatherCase {
    const char *name;
    std::vector<uint32_t> bodySizes;  // the data frames of one round
    bool withStatus;                  // a status frame closes each round
    size_t drainStep;                 // bytes the peer reads between sends
    int rounds;
};

std::string GatherBody(uint32_t size, int round, size_t index) {
    std::string body(size, '\0');
    for (uint32_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7 + index * 13 + round * 31) & 0xff);
    return body;
}

class TcpSocketSendTest : public kt::test::KernelTest {};

// Rounds of frames queued, sent through the nearly full socket while the
// peer reads in small steps, then acknowledged: the write position travels
// round the ring, so frames and resumed pieces cross its wrap.
TEST_F(TcpSocketSendTest, FramesCutByAFullSocketArriveWholeAndInOrder) {
    const GatherCase cases[] = {
        {"many small frames", {1, 3, 17, 40, 2, 9, 120, 5, 1, 64, 33, 7, 250, 11, 4, 90, 3, 2, 18, 60}, true, 97, 12},
        {"reply-sized frames", {2000, 2000, 2000}, true, 1500, 10},
        {"frames larger than the socket takes", {70000, 150000}, false, 40000, 3},
        {"one-byte reads", {300, 1, 700}, true, 1, 2},
    };
    for (const GatherCase &c : cases) {
        SCOPED_TRACE(c.name);
        GatherSocketPair pair;
        ASSERT_TRUE(pair.Open());
        FrameRing sending{};
        FrameRing receiving{};
        ASSERT_EQ(FrameRingInit(&sending), KT_OK);
        ASSERT_EQ(FrameRingInit(&receiving), KT_OK);
        GatherRecorder recorder;
        std::vector<std::string> expectedBodies;
        std::vector<uint32_t> expectedIds;
        std::vector<int32_t> expectedStatuses;
        uint16_t sequence = 0;
        for (int round = 0; round < c.rounds; ++round) {
            std::vector<uint16_t> sequences;
            for (size_t i = 0; i < c.bodySizes.size(); ++i) {
                const std::string body = GatherBody(c.bodySizes[i], round, i);
                const uint32_t id = 3000 + static_cast<uint32_t>(i);
                ASSERT_EQ(QueueDataFrame(&sending, id, 1, body.data(), body.size()), KT_OK);
                expectedBodies.push_back(body);
                expectedIds.push_back(id);
                sequences.push_back(sequence++);
            }
            if (c.withStatus) {
                ASSERT_EQ(QueueStatusFrame(&sending, -round), KT_OK);
                expectedStatuses.push_back(-round);
                ++sequence;
            }
            // Send and read in turns until everything queued has gone.
            int turns = 0;
            while (FrameRingHasQueued(&sending) || FrameRingPartlySent(&sending)) {
                ASSERT_LT(++turns, 1000000);
                ASSERT_EQ(SendFrameRingToSocket(&sending, pair.Sender()), KT_OK);
                const std::string arrived = pair.Drain(c.drainStep);
                ASSERT_EQ(FeedFrames(&receiving, reinterpret_cast<const uint8_t *>(arrived.data()), arrived.size(),
                                     recorder),
                          KT_OK);
            }
            const std::string rest = pair.Drain(SIZE_MAX);
            ASSERT_EQ(FeedFrames(&receiving, reinterpret_cast<const uint8_t *>(rest.data()), rest.size(), recorder),
                      KT_OK);
            for (uint16_t s : sequences) AcknowledgeFrame(&sending, s);
            EXPECT_EQ(FrameRingUsed(&sending), 0u) << "round " << round;
        }
        EXPECT_EQ(recorder.ids, expectedIds);
        ASSERT_EQ(recorder.bodies.size(), expectedBodies.size());
        for (size_t i = 0; i < expectedBodies.size(); ++i) EXPECT_EQ(recorder.bodies[i], expectedBodies[i]) << i;
        EXPECT_EQ(recorder.statuses, expectedStatuses);
        FrameRingFree(&sending);
        FrameRingFree(&receiving);
    }
}

// A frame that the peer reports with a bad checksum while another frame is
// partly sent goes out again after the frames queued before the report.
TEST_F(TcpSocketSendTest, ReportedFrameGoesOutAgainAfterThePartlySentOnes) {
    GatherSocketPair pair;
    ASSERT_TRUE(pair.Open());
    FrameRing sending{};
    ASSERT_EQ(FrameRingInit(&sending), KT_OK);
    const std::string first = GatherBody(100, 0, 0);
    const std::string large = GatherBody(300000, 0, 1);
    ASSERT_EQ(QueueDataFrame(&sending, 3000, 1, first.data(), first.size()), KT_OK);  // sequence 0
    ASSERT_EQ(QueueDataFrame(&sending, 3001, 1, large.data(), large.size()), KT_OK);  // sequence 1
    ASSERT_EQ(SendFrameRingToSocket(&sending, pair.Sender()), KT_OK);
    ASSERT_TRUE(FrameRingPartlySent(&sending));
    ASSERT_EQ(ResendReportedFrame(&sending, 0), KT_OK);

    std::string stream;
    int turns = 0;
    while (FrameRingHasQueued(&sending) || FrameRingPartlySent(&sending)) {
        ASSERT_LT(++turns, 1000000);
        stream += pair.Drain(65536);
        ASSERT_EQ(SendFrameRingToSocket(&sending, pair.Sender()), KT_OK);
    }
    stream += pair.Drain(SIZE_MAX);
    const size_t frame0 = 19 + first.size();
    const size_t frame1 = 19 + large.size();
    ASSERT_EQ(stream.size(), frame0 + frame1 + frame0);
    // The first frame twice, around the large one.
    EXPECT_EQ(stream.substr(0, frame0), stream.substr(frame0 + frame1));
    EXPECT_EQ(stream.substr(frame0 + 19, large.size()), large);
    FrameRingFree(&sending);
}

// A keep-alive on a socket that takes nothing more answers "later" at once
// and sends nothing; after the peer has read, it goes.
TEST_F(TcpSocketSendTest, SendOnAFullSocketNeverWaits) {
    GatherSocketPair pair;
    ASSERT_TRUE(pair.Open());
    const std::string filler(4096, 'x');
    uint64_t sent = 1;
    int sends = 0;
    while (SendBytesNow(pair.Sender(), reinterpret_cast<const uint8_t *>(filler.data()), filler.size(), &sent) ==
           KT_OK) {
        ASSERT_LT(++sends, 100000);
    }
    const uint8_t keepAlive = kKeepAlive;
    EXPECT_EQ(SendBytesNow(pair.Sender(), &keepAlive, 1, &sent), KT_ERR_SOCKET_WOULD_BLOCK);
    EXPECT_EQ(sent, 0u);
    pair.Drain(SIZE_MAX);
    EXPECT_EQ(SendBytesNow(pair.Sender(), &keepAlive, 1, &sent), KT_OK);
    EXPECT_EQ(sent, 1u);
}

}  // namespace
