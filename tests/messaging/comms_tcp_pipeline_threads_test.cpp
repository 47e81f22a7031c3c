// A TCP server under clients that do not behave like the library's own:
// several requests in one segment, a stop behind a request or after it,
// request bodies around the two size limits (the messaging layer's 0x40000
// and the frame's 512000 bytes), and a flood of clients that send one
// request and then stay silent. The server runs in the peer program
// (kt_tcp_peer); this process speaks the wire format through plain sockets
// and reads back every frame the server sends.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kt_status_comms.h"
#include "messaging/tcp/comms_tcp_internal.h"
#include "support/writers/tcp_frame_bytes.h"
#include "support/hosts/tcp_peer_process.h"
#include "support/temp_dir.h"

namespace {

using namespace kt::test;
using namespace kt::test::tcp_bytes;
namespace tcp = kt::comms::tcp;

// The peer's test handlers: 3000 echoes the body as 3001; 3006 answers the
// status in its body.
constexpr uint32_t kEcho = 3000;
constexpr uint32_t kEchoReply = 3001;
constexpr uint32_t kStatus = 3006;
constexpr uint32_t kStop = 2202;  // the single-line search's stop, served by nobody here
const std::string kStopBody("X", 2);

// What the server answers for a request, acknowledgements aside: data
// frames (id and body) and the final status.
struct Answer {
    uint32_t id;
    std::string body;
    int32_t status;
    bool operator==(const Answer &other) const {
        return id == other.id && body == other.body && status == other.status;
    }
};
Answer Reply(const std::string &body) { return Answer{kEchoReply, body, 0}; }
Answer Final(int32_t status) { return Answer{0, "", status}; }

std::ostream &operator<<(std::ostream &out, const Answer &answer) {
    if (answer.id == 0) return out << "status " << answer.status;
    return out << "data " << answer.id << " (" << answer.body.size() << " bytes)";
}

uint32_t ReadU32(const std::string &bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

// Reads the server's frames until `finals` status frames have come (or the
// socket closes, or a read runs out of time); the sequences acknowledged
// go to *acks.
std::vector<Answer> ReadAnswers(PlainSocket &socket, size_t finals, std::vector<uint16_t> *acks = nullptr) {
    std::vector<Answer> answers;
    size_t seen = 0;
    while (seen < finals) {
        const std::string type = socket.Read(1);
        if (type.size() != 1) break;
        switch (static_cast<uint8_t>(type[0])) {
        case tcp::kKeepAlive: break;
        case tcp::kFrameAck: {
            const std::string sequence = socket.Read(2);
            if (sequence.size() != 2) return answers;
            if (acks != nullptr) {
                acks->push_back(static_cast<uint16_t>(static_cast<uint8_t>(sequence[0]) |
                                                      static_cast<uint8_t>(sequence[1]) << 8));
            }
            break;
        }
        case tcp::kFrameRefusal:
            answers.push_back(Final(KT_ERR_COMMS_REFUSED));
            ++seen;
            break;
        case tcp::kFrameStatus: {
            const std::string rest = socket.Read(6);
            if (rest.size() != 6) return answers;
            answers.push_back(Final(static_cast<int32_t>(ReadU32(rest, 2))));
            ++seen;
            break;
        }
        case tcp::kFrameData: {
            const std::string header = socket.Read(tcp::kDataHeaderSize - 1);
            if (header.size() != tcp::kDataHeaderSize - 1) return answers;
            const uint32_t total = ReadU32(header, 2);
            if (total < tcp::kDataHeaderSize) return answers;
            const std::string body = socket.Read(total - tcp::kDataHeaderSize);
            answers.push_back(Answer{ReadU32(header, 10), body, 0});
            break;
        }
        default:
            ADD_FAILURE() << "unexpected frame type " << static_cast<int>(static_cast<uint8_t>(type[0]));
            return answers;
        }
    }
    return answers;
}

class TcpPipelineThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        peer_ = std::make_unique<TcpPeerProcess>(std::vector<std::string>{"--echo", "--port", "0"});
        ASSERT_TRUE(peer_->running()) << "kt_tcp_peer did not start";
    }

    std::unique_ptr<TcpPeerProcess> peer_;
};

// Requests sent back to back in one segment are each answered with their
// own replies and final status, in order; a request sent after them gets
// its own answer too.
TEST_F(TcpPipelineThreadsTest, RequestsInOneSegmentEachGetTheirOwnAnswer) {
    for (uint16_t count : {2, 10}) {
        PlainSocket socket(peer_->port());
        ASSERT_TRUE(socket.ok());
        std::string segment;
        std::vector<Answer> expected;
        for (uint16_t n = 0; n < count; ++n) {
            if (n % 3 == 1) {
                const int32_t status = -5000 - n;
                segment += DataFrame(n, kStatus, U32(static_cast<uint32_t>(status)), 3);
                expected.push_back(Final(status));
            } else {
                const std::string body = "request " + std::to_string(n);
                segment += DataFrame(n, kEcho, body, 3);
                expected.push_back(Reply(body));
                expected.push_back(Final(KT_OK));
            }
        }
        ASSERT_TRUE(socket.Send(segment));
        std::vector<uint16_t> acks;
        EXPECT_EQ(ReadAnswers(socket, count, &acks), expected) << count << " requests";
        std::vector<uint16_t> all;
        for (uint16_t n = 0; n < count; ++n) all.push_back(n);
        EXPECT_EQ(acks, all) << count << " requests";

        ASSERT_TRUE(socket.Send(DataFrame(count, kEcho, "after", 3)));
        EXPECT_EQ(ReadAnswers(socket, 1), (std::vector<Answer>{Reply("after"), Final(KT_OK)})) << count;
    }
}

// A stop behind a request that ends before it reads the stop: sent as a
// message of the running request (id 0, as a client sends inside its
// transaction) it is dropped with the request; sent as a message of its
// own (2202) it is a request of its own, refused by a server that serves
// nothing there. Either way the next request gets its own answer, as it
// does when the stop arrives only after the request has ended.
TEST_F(TcpPipelineThreadsTest, StopBehindARequestLeavesLaterRequestsTheirOwnAnswers) {
    struct Case {
        const char *name;
        bool sameSegment;
        uint32_t stopId;
        std::vector<Answer> stopAnswers;
    };
    const Case cases[] = {
        {"id 0 in the same segment", true, 0, {}},
        {"2202 in the same segment", true, kStop, {Final(KT_ERR_COMMS_NOT_SERVED)}},
        {"id 0 after the request ended", false, 0, {}},
        {"2202 after the request ended", false, kStop, {Final(KT_ERR_COMMS_NOT_SERVED)}},
    };
    for (const Case &c : cases) {
        PlainSocket socket(peer_->port());
        ASSERT_TRUE(socket.ok());
        const std::string request = DataFrame(0, kEcho, "search", 3);
        const std::string stop = DataFrame(1, c.stopId, kStopBody, 3);
        std::vector<Answer> expected{Reply("search"), Final(KT_OK)};
        if (c.sameSegment) {
            ASSERT_TRUE(socket.Send(request + stop));
        } else {
            ASSERT_TRUE(socket.Send(request));
            EXPECT_EQ(ReadAnswers(socket, 1), expected) << c.name;
            ASSERT_TRUE(socket.Send(stop));
            expected.clear();
        }
        expected.insert(expected.end(), c.stopAnswers.begin(), c.stopAnswers.end());
        ASSERT_TRUE(socket.Send(DataFrame(2, kEcho, "next", 3)));
        expected.push_back(Reply("next"));
        expected.push_back(Final(KT_OK));
        const size_t finals = (c.sameSegment ? 2 : 1) + c.stopAnswers.size();
        EXPECT_EQ(ReadAnswers(socket, finals), expected) << c.name;
    }
}

// A request behind a long one that polls for its client's stop (in the
// same segment, so that it waits in the ring from the first poll) is not
// taken for a stop: the long request runs to its end and the next one gets
// its own answer. A stop is what the client sends inside its transaction
// (id 0) or, where the protocol gives it one, the stop's own id.
TEST_F(TcpPipelineThreadsTest, ARequestBehindAPollingRequestIsServedNotTakenForItsStop) {
    constexpr uint32_t kPolling = 3012;
    constexpr uint32_t kPollingReply = 3013;
    struct Case {
        const char *name;
        uint32_t ownStopId;  // the polling request's protocol stop id
        uint32_t behindId;   // what follows it in the segment
        std::string behindBody;
        std::vector<Answer> expected;
    };
    const std::string ranToTheEnd = "ran to the end";
    const Case cases[] = {
        {"an echo request", kStop, kEcho, "next",
         {{kPollingReply, ranToTheEnd, 0}, Final(KT_OK), Reply("next"), Final(KT_OK)}},
        {"a status request", 0, kStatus, U32(static_cast<uint32_t>(-5001)),
         {{kPollingReply, ranToTheEnd, 0}, Final(KT_OK), Final(-5001)}},
        {"a stop of id 0", kStop, 0, kStopBody, {{kPollingReply, "stopped", 0}, Final(KT_OK)}},
        {"the protocol's own stop", kStop, kStop, kStopBody, {{kPollingReply, "stopped", 0}, Final(KT_OK)}},
        {"another protocol's stop id", 0, kStop, kStopBody,
         {{kPollingReply, ranToTheEnd, 0}, Final(KT_OK), Final(KT_ERR_COMMS_NOT_SERVED)}},
    };
    for (const Case &c : cases) {
        PlainSocket socket(peer_->port());
        ASSERT_TRUE(socket.ok());
        const std::string polling = U32(20) + U32(10) + U32(c.ownStopId);
        ASSERT_TRUE(socket.Send(DataFrame(0, kPolling, polling, 3) + DataFrame(1, c.behindId, c.behindBody, 3)));
        size_t finals = 0;
        for (const Answer &answer : c.expected) finals += answer.id == 0 ? 1 : 0;
        EXPECT_EQ(ReadAnswers(socket, finals), c.expected) << c.name;
        // The connection goes on answering in step.
        ASSERT_TRUE(socket.Send(DataFrame(2, kEcho, "after", 3)));
        EXPECT_EQ(ReadAnswers(socket, 1), (std::vector<Answer>{Reply("after"), Final(KT_OK)})) << c.name;
    }
}

// A stop that the client sends behind a further request of its own (sending
// ahead) reaches the request running when it arrives: the request behind
// has not begun. It is taken from its place; the request around it keeps
// its place and gets its own answer. A stop id of another protocol than
// the running request's is no stop for it: it waits its turn and is
// answered as a request.
TEST_F(TcpPipelineThreadsTest, AStopBehindAPipelinedRequestReachesTheRunningOne) {
    constexpr uint32_t kPolling = 3012;
    constexpr uint32_t kPollingReply = 3013;
    struct Case {
        const char *name;
        uint32_t ownStopId;  // the polling request's protocol stop id
        uint32_t stopId;     // what the client sends behind the next request
        std::vector<Answer> expected;
    };
    const Case cases[] = {
        {"a stop of id 0", kStop, 0,
         {{kPollingReply, "stopped", 0}, Final(KT_OK), Reply("next"), Final(KT_OK)}},
        {"the protocol's own stop", kStop, kStop,
         {{kPollingReply, "stopped", 0}, Final(KT_OK), Reply("next"), Final(KT_OK)}},
        {"another protocol's stop id", 0, kStop,
         {{kPollingReply, "ran to the end", 0}, Final(KT_OK), Reply("next"), Final(KT_OK),
          Final(KT_ERR_COMMS_NOT_SERVED)}},
    };
    for (const Case &c : cases) {
        PlainSocket socket(peer_->port());
        ASSERT_TRUE(socket.ok());
        // Polls for 1 s at most: a stop that does not reach it leaves it to
        // run to its end.
        const std::string polling = U32(100) + U32(10) + U32(c.ownStopId);
        ASSERT_TRUE(socket.Send(DataFrame(0, kPolling, polling, 3) + DataFrame(1, kEcho, "next", 3) +
                                DataFrame(2, c.stopId, kStopBody, 3)));
        size_t finals = 0;
        for (const Answer &answer : c.expected) finals += answer.id == 0 ? 1 : 0;
        EXPECT_EQ(ReadAnswers(socket, finals), c.expected) << c.name;
        ASSERT_TRUE(socket.Send(DataFrame(3, kEcho, "after", 3)));
        EXPECT_EQ(ReadAnswers(socket, 1), (std::vector<Answer>{Reply("after"), Final(KT_OK)})) << c.name;
    }
}

// Every message version is the client's own, the largest too: a request of
// version 0xffffffff is served like any other (with a body and without),
// and a body refused for its size is refused whatever its version.
TEST_F(TcpPipelineThreadsTest, EveryMessageVersionIsAnOrdinaryVersion) {
    PlainSocket socket(peer_->port());
    ASSERT_TRUE(socket.ok());
    uint16_t sequence = 0;
    for (uint32_t version : {0u, 3u, 0x7fffffffu, 0xfffffffeu, 0xffffffffu}) {
        for (const std::string &body : {std::string("ok"), std::string()}) {
            ASSERT_TRUE(socket.Send(DataFrame(sequence++, kEcho, body, version)));
            EXPECT_EQ(ReadAnswers(socket, 1), (std::vector<Answer>{Reply(body), Final(KT_OK)}))
                << "version " << version << ", body of " << body.size();
        }
    }
    ASSERT_TRUE(socket.Send(DataFrame(sequence, kEcho, std::string(262144, 'x'), 0xffffffffu) +
                            DataFrame(static_cast<uint16_t>(sequence + 1), kEcho, "after", 0xffffffffu)));
    EXPECT_EQ(ReadAnswers(socket, 2),
              (std::vector<Answer>{Final(KT_ERR_COMMS_TOO_LARGE), Reply("after"), Final(KT_OK)}));
}

// A body the frame may carry (up to 512000 bytes) but the messaging layer
// does not take (0x40000 bytes or more) is refused with -2468; the
// connection stays and serves the next request. One byte below the
// layer's limit is served.
TEST_F(TcpPipelineThreadsTest, BodiesAboveTheMessageLimitAreRefusedWithAStatus) {
    struct Case {
        uint32_t size;
        bool served;
    };
    const Case cases[] = {{262143, true}, {262144, false}, {511999, false}, {512000, false}};
    PlainSocket socket(peer_->port());
    ASSERT_TRUE(socket.ok());
    uint16_t sequence = 0;
    for (const Case &c : cases) {
        std::string body(c.size, '\0');
        for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 13);
        ASSERT_TRUE(socket.Send(DataFrame(sequence++, kEcho, body, 3))) << c.size;
        const std::vector<Answer> expected =
            c.served ? std::vector<Answer>{Reply(body), Final(KT_OK)} : std::vector<Answer>{Final(KT_ERR_COMMS_TOO_LARGE)};
        EXPECT_EQ(ReadAnswers(socket, 1), expected) << c.size;
        ASSERT_TRUE(socket.Send(DataFrame(sequence++, kEcho, "small", 3))) << c.size;
        EXPECT_EQ(ReadAnswers(socket, 1), (std::vector<Answer>{Reply("small"), Final(KT_OK)})) << c.size;
    }
    // Behind a running request (pipelined) the refusal keeps its place.
    const std::string big(300000, 'b');
    ASSERT_TRUE(socket.Send(DataFrame(sequence, kEcho, "first", 3) + DataFrame(sequence + 1, kEcho, big, 3) +
                            DataFrame(sequence + 2, kEcho, "third", 3)));
    EXPECT_EQ(ReadAnswers(socket, 3), (std::vector<Answer>{Reply("first"), Final(KT_OK),
                                                           Final(KT_ERR_COMMS_TOO_LARGE), Reply("third"),
                                                           Final(KT_OK)}));
}

// The test server with the echo handlers, at most `limit` clients, and the
// host configuration's session idle time-out of idleMs, working in dir.
void StartIdlePeer(TempDir &dir, uint32_t idleMs, uint32_t limit, std::unique_ptr<TcpPeerProcess> *peer) {
    ASSERT_TRUE(dir.ok());
    std::error_code failed;
    std::filesystem::copy_file("kttest.044", dir.Join("kttest.044"), failed);
    ASSERT_FALSE(failed) << failed.message();
    const std::string config =
        dir.WriteFile("host.ini", "[KTDefault]\nSessionIdleTimeout=" + std::to_string(idleMs) + "\n");
    *peer = std::make_unique<TcpPeerProcess>(std::vector<std::string>{
        "--port", "0", "--echo", "--max-clients", std::to_string(limit), "--config", config, "--work-dir", dir.path()});
    ASSERT_TRUE((*peer)->running()) << "kt_tcp_peer did not start";
}

// The client limit filled by clients that each send one request and then
// stay silent: a client that keeps working is served throughout, and once
// the silent ones have been quiet longer than the server's idle time-out
// (SessionIdleTimeout from the host's configuration) sessions of theirs
// close and new clients are served.
TEST(TcpIdleSessionThreadsTest, QuietClientsGiveUpTheirPlacesToNewOnes) {
    constexpr uint32_t kLimit = 20;
    constexpr int kWaitMs = 20000;
    constexpr int kStepMs = 100;
    TempDir dir;
    std::unique_ptr<TcpPeerProcess> started;
    ASSERT_NO_FATAL_FAILURE(StartIdlePeer(dir, 1000, kLimit, &started));
    TcpPeerProcess &peer = *started;

    uint16_t steadySequence = 0;
    PlainSocket steady(peer.port());
    ASSERT_TRUE(steady.ok());
    auto serveSteady = [&] {
        const std::string body = "steady " + std::to_string(steadySequence);
        ASSERT_TRUE(steady.Send(DataFrame(steadySequence++, kEcho, body, 3)));
        ASSERT_EQ(ReadAnswers(steady, 1), (std::vector<Answer>{Reply(body), Final(KT_OK)}));
    };
    serveSteady();
    std::vector<std::unique_ptr<PlainSocket>> quiet;
    for (uint32_t n = 1; n < kLimit; ++n) {
        quiet.push_back(std::make_unique<PlainSocket>(peer.port()));
        ASSERT_TRUE(quiet.back()->ok());
        ASSERT_TRUE(quiet.back()->Send(DataFrame(0, kEcho, "once", 3)));
        ASSERT_EQ(ReadAnswers(*quiet.back(), 1), (std::vector<Answer>{Reply("once"), Final(KT_OK)})) << n;
    }

    bool served = false;
    for (int waited = 0; waited < kWaitMs && !served; waited += kStepMs) {
        serveSteady();
        PlainSocket fresh(peer.port());
        ASSERT_TRUE(fresh.ok());
        ASSERT_TRUE(fresh.Send(DataFrame(0, kEcho, "new", 3)));
        const std::vector<Answer> answers = ReadAnswers(fresh, 1);
        served = answers == std::vector<Answer>{Reply("new"), Final(KT_OK)};
        if (!served) {
            ASSERT_EQ(answers, std::vector<Answer>{Final(KT_ERR_COMMS_REFUSED)});
            std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
        }
    }
    EXPECT_TRUE(served) << "no place for a new client";
    size_t closed = 0;
    for (auto &socket : quiet) closed += socket->WaitClosed(100) ? 1 : 0;
    EXPECT_GE(closed, 1u) << "no quiet session gave up its place";
    serveSteady();
    EXPECT_TRUE(peer.Stop()) << "kt_tcp_peer did not end by itself";
}

// A server with places to spare keeps a quiet session past the idle
// time-out: a host that holds its connection between requests is served
// when it comes back.
TEST(TcpIdleSessionThreadsTest, AQuietClientKeepsItsSessionWhilePlacesAreSpare) {
    TempDir dir;
    std::unique_ptr<TcpPeerProcess> started;
    ASSERT_NO_FATAL_FAILURE(StartIdlePeer(dir, 500, 20, &started));
    TcpPeerProcess &peer = *started;
    PlainSocket host(peer.port());
    ASSERT_TRUE(host.ok());
    ASSERT_TRUE(host.Send(DataFrame(0, kEcho, "before", 3)));
    ASSERT_EQ(ReadAnswers(host, 1), (std::vector<Answer>{Reply("before"), Final(KT_OK)}));
    EXPECT_FALSE(host.WaitClosed(2000)) << "the quiet session was closed";
    ASSERT_TRUE(host.Send(DataFrame(1, kEcho, "after", 3)));
    EXPECT_EQ(ReadAnswers(host, 1), (std::vector<Answer>{Reply("after"), Final(KT_OK)}));
    EXPECT_TRUE(peer.Stop()) << "kt_tcp_peer did not end by itself";
}

}  // namespace
