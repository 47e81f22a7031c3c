// A TCP server holds a handler's replies back so that they leave with the
// request's final status in one send. Whatever the handler does, the client
// must get every reply, in order, and then the status, with the same bytes
// on the wire as if each reply had left at once: a status right behind the
// replies or after a pause, replies past the held-bytes limit, a handler
// that waits for the client's answer to a reply, a peer that goes away or a
// handler that closes its connection while replies are held.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "kt_general.h"
#include "kt_status_comms.h"
#include "messaging/tcp/comms_tcp_internal.h"
#include "support/hosts/comms_fixture.h"
#include "support/hosts/loopback_socket.h"
#include "support/writers/tcp_frame_bytes.h"

namespace kt::test {
namespace {

using namespace tcp_bytes;

constexpr uint32_t kHeldRequestId = 3300;
constexpr uint32_t kHeldReplyId = 3301;
constexpr uint32_t kHeldAskId = 3302;
constexpr uint32_t kHeldCloseId = 3303;
constexpr uint32_t kHeldGateId = 3304;
// A status of the handler's own, distinct from every status of the
// transport.
constexpr StatusCode kHeldOwnStatus = 4711;
// Past the server's held-bytes limit in one reply.
constexpr uint32_t kHeldLargeReply = comms::tcp::kHeldReplyLimit + 5000;

// How the handler answers: the request's body is
// "<replies>/<pause ms>/<status>/<reply size>/<last reply size>"; each reply
// is the body and its number, filled up to its size.
struct HeldCase {
    const char *name;
    int replies;
    uint32_t pauseMs;
    StatusCode status;
    uint32_t eachSize;
    uint32_t lastSize;
};

constexpr HeldCase kHeldCases[] = {
    {"reply then status at once", 1, 0, KT_OK, 0, 0},
    {"reply then own status at once", 1, 0, kHeldOwnStatus, 0, 0},
    {"reply, pause past the hold time, own status", 1, 40, kHeldOwnStatus, 0, 0},
    {"no reply, own status", 0, 0, kHeldOwnStatus, 0, 0},
    {"no reply, pause, status", 0, 40, KT_OK, 0, 0},
    {"three replies then own status", 3, 0, kHeldOwnStatus, 0, 0},
    {"three replies, pause, status", 3, 40, KT_OK, 0, 0},
    {"two replies then one past the limit", 3, 0, kHeldOwnStatus, 0, kHeldLargeReply},
    {"one reply past the limit alone", 1, 0, KT_OK, 0, kHeldLargeReply},
    {"forty replies passing the limit in steps", 40, 0, kHeldOwnStatus, 2000, 2000},
    {"forty replies passing the limit, pause", 40, 40, KT_OK, 2000, 2000},
};

std::string HeldBody(const HeldCase &c) {
    return std::to_string(c.replies) + "/" + std::to_string(c.pauseMs) + "/" + std::to_string(c.status) + "/" +
           std::to_string(c.eachSize) + "/" + std::to_string(c.lastSize);
}

std::string HeldReply(const std::string &body, int index, int replies, uint32_t eachSize, uint32_t lastSize) {
    std::string reply = body + "#" + std::to_string(index);
    const uint32_t size = index == replies - 1 ? lastSize : eachSize;
    if (size > reply.size()) reply.resize(size, static_cast<char>('a' + index % 26));
    return reply;
}

StatusCode HeldRepliesHandler(CommsConnection *connection, const ReceivedMessage &) {
    const ReceivedMessage request = ReceiveMessage(connection);
    if (request.iStatus != KT_OK) return request.iStatus;
    int replies = 0;
    unsigned pauseMs = 0;
    int status = 0;
    unsigned eachSize = 0;
    unsigned lastSize = 0;
    if (std::sscanf(request.sBody.c_str(), "%d/%u/%d/%u/%u", &replies, &pauseMs, &status, &eachSize, &lastSize) != 5) {
        return KT_ERR_COMMS_BAD_VALUE;
    }
    for (int i = 0; i < replies; ++i) {
        const std::string reply = HeldReply(request.sBody, i, replies, eachSize, lastSize);
        const StatusCode sent = SendReply(connection, kHeldReplyId, reply);
        if (sent != KT_OK) return sent;
    }
    if (pauseMs != 0) _ThreadSleep(pauseMs);
    return status;
}

// Reads the client's answer to a reply: the receive that finds nothing must
// let the held reply go, or the client never answers. Bounded, so that a
// fault ends the test instead of hanging it.
ReceivedMessage AwaitAnswer(CommsConnection *connection) {
    for (int tries = 0; tries < 20000; ++tries) {
        const ReceivedMessage answer = ReceiveMessage(connection);
        if (answer.iStatus != KT_ERR_COMMS_NO_MESSAGE) return answer;
        _ThreadSleep(1);
    }
    ReceivedMessage none{};
    none.iStatus = KT_ERR_COMMS_NO_MESSAGE;
    return none;
}

// Asks the client (a reply sent plainly, or with the wait flag) and answers
// with the answer's length as its status.
StatusCode AskingHandler(CommsConnection *connection, const ReceivedMessage &) {
    const ReceivedMessage request = ReceiveMessage(connection);
    if (request.iStatus != KT_OK) return request.iStatus;
    const uint32_t flags = request.sBody == "wait" ? KT_COMMS_SEND_ONLY | KT_COMMS_WAIT : KT_COMMS_SEND_ONLY;
    const StatusCode sent = SendMessage(connection, kHeldAskId, "ask", 3, flags);
    if (sent != KT_OK) return sent;
    const ReceivedMessage answer = AwaitAnswer(connection);
    if (answer.iStatus != KT_OK) return answer.iStatus;
    return static_cast<StatusCode>(answer.sBody.size());
}

// Sends a reply, then closes its own connection.
StatusCode ClosingHandler(CommsConnection *connection, const ReceivedMessage &) {
    const ReceivedMessage request = ReceiveMessage(connection);
    if (request.iStatus != KT_OK) return request.iStatus;
    const StatusCode sent = SendReply(connection, kHeldReplyId, "last words");
    if (sent != KT_OK) return sent;
    CloseRaw(connection);
    return KT_OK;
}

// Sends a reply, says so, then waits until the test lets it go on.
Gate *g_heldGate = nullptr;
Gate *g_heldSent = nullptr;

StatusCode GatedHandler(CommsConnection *connection, const ReceivedMessage &) {
    const ReceivedMessage request = ReceiveMessage(connection);
    if (request.iStatus != KT_OK) return request.iStatus;
    const StatusCode sent = SendReply(connection, kHeldReplyId, "before the gate");
    if (sent != KT_OK) return sent;
    if (g_heldSent != nullptr) g_heldSent->Open();
    if (g_heldGate != nullptr) g_heldGate->Wait();
    SendReply(connection, kHeldReplyId, "after the gate");
    return KT_OK;
}

// Reads from a plain socket until size bytes have come or the peer closes;
// bounded by the fixture's wait limit.
std::string ReadUpTo(int fd, size_t size) {
    return ReceiveUpTo(fd, size, static_cast<int>(std::chrono::milliseconds(kWaitLimit).count()));
}

class TcpHeldReplyThreadsTest : public CommsTest {
protected:
    void StartHeldServer(uint32_t workers) {
        ServerOptions options;
        options.bServeInline = false;
        options.dwMaxWorkers = workers;
        ASSERT_EQ(StartServer("KTTCPIP:127.0.0.1:0", &server_, options), KT_OK);
        ASSERT_EQ(Register(server_, kHeldRequestId, kHeldRequestId, &HeldRepliesHandler), KT_OK);
        ASSERT_EQ(Register(server_, kHeldAskId, kHeldAskId, &AskingHandler), KT_OK);
        ASSERT_EQ(Register(server_, kHeldCloseId, kHeldCloseId, &ClosingHandler), KT_OK);
        ASSERT_EQ(Register(server_, kHeldGateId, kHeldGateId, &GatedHandler), KT_OK);
        ASSERT_EQ(comms::tcp::TcpServerPort(server_, &port_), KT_OK);
        address_ = "KTTCPIP:127.0.0.1:" + std::to_string(port_);
    }

    // One transaction of the case; an empty string when it ended as the
    // case says, else what went wrong.
    static std::string RunCase(CommsConnection *client, const HeldCase &c) {
        const std::string body = HeldBody(c);
        std::vector<std::string> replies;
        const StatusCode status = Transact(client, kHeldRequestId, body, [&](CommsConnection *connection) {
            if (connection != nullptr) replies.push_back(ReceiveMessage(connection).sBody);
        });
        if (status != c.status) return std::string(c.name) + ": status " + std::to_string(status);
        if (replies.size() != static_cast<size_t>(c.replies)) {
            return std::string(c.name) + ": " + std::to_string(replies.size()) + " replies";
        }
        for (int i = 0; i < c.replies; ++i) {
            if (replies[i] != HeldReply(body, i, c.replies, c.eachSize, c.lastSize)) {
                return std::string(c.name) + ": reply " + std::to_string(i) + " differs";
            }
        }
        return {};
    }

    // A plain socket that has sent the first request of its session; -1
    // when it could not.
    int SendFirstRequest(uint32_t id, const std::string &body) const {
        const int fd = ConnectLoopback(port_);
        if (fd < 0) return -1;
        const std::string request = DataFrame(0, id, body);
        if (SendAll(fd, request.data(), request.size())) return fd;
        close(fd);
        return -1;
    }

    // A transaction of a fresh client: the server still serves.
    void ExpectServing() {
        CommsConnection *client = nullptr;
        ASSERT_EQ(Connect(address_.c_str(), &client, 20000), KT_OK);
        EXPECT_EQ(RunCase(client, kHeldCases[5]), "");
        EXPECT_EQ(Close(client), KT_OK);
    }

    CommsConnection *server_ = nullptr;
    uint32_t port_ = 0;
    std::string address_;
};

// Every case several times in a row on one connection; each case's replies
// and status must not leak into the next transaction.
TEST_F(TcpHeldReplyThreadsTest, EachTransactionEndsWithItsRepliesInOrderAndItsStatus) {
    StartHeldServer(2);
    CommsConnection *client = nullptr;
    ASSERT_EQ(Connect(address_.c_str(), &client, 20000), KT_OK);
    for (int round = 0; round < 2; ++round) {
        for (const HeldCase &c : kHeldCases) {
            for (int repeat = 0; repeat < 3; ++repeat) EXPECT_EQ(RunCase(client, c), "") << round << " " << repeat;
        }
    }
    EXPECT_EQ(Close(client), KT_OK);
}

// Two clients share the one worker, their requests queued while it serves
// the other's: each transaction still ends with its own replies and status.
TEST_F(TcpHeldReplyThreadsTest, TwoClientsOnOneWorkerKeepTheirRepliesAndStatuses) {
    StartHeldServer(1);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            CommsConnection *client = nullptr;
            if (Connect(address_.c_str(), &client, 20000) != KT_OK) {
                ++failures;
                return;
            }
            for (int i = 0; i < 30; ++i) {
                const HeldCase &c = kHeldCases[(i + t) % std::size(kHeldCases)];
                if (c.pauseMs != 0) continue;
                const std::string fault = RunCase(client, c);
                if (!fault.empty()) {
                    ADD_FAILURE() << t << " " << i << " " << fault;
                    ++failures;
                }
            }
            if (Close(client) != KT_OK) ++failures;
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

// Seen by a peer that speaks the wire format itself: the acknowledgement of
// the request, each reply as its own data frame in order, then the status,
// the same bytes as when every reply left at once; a second request on the
// same socket continues the sequence numbers.
TEST_F(TcpHeldReplyThreadsTest, HeldRepliesLeaveAsTheSameBytesInOrder) {
    StartHeldServer(2);
    const int fd = ConnectLoopback(port_);
    ASSERT_GE(fd, 0);
    const HeldCase three{"", 3, 0, 9, 0, 0};
    const std::string body = HeldBody(three);
    std::string expected = Ack(0);
    for (int i = 0; i < 3; ++i) {
        expected += DataFrame(static_cast<uint16_t>(i), kHeldReplyId, HeldReply(body, i, 3, 0, 0));
    }
    expected += StatusFrame(3, 9);
    const std::string request = DataFrame(0, kHeldRequestId, body);
    ASSERT_TRUE(SendAll(fd, request.data(), request.size()));
    EXPECT_EQ(ReadUpTo(fd, expected.size()), expected);

    // The replies acknowledged with the next request, which is answered by
    // one reply alone.
    const HeldCase one{"", 1, 0, KT_OK, 0, 0};
    const std::string next = Ack(0) + Ack(1) + Ack(2) + DataFrame(1, kHeldRequestId, HeldBody(one));
    ASSERT_TRUE(SendAll(fd, next.data(), next.size()));
    const std::string expectedNext =
        Ack(1) + DataFrame(4, kHeldReplyId, HeldReply(HeldBody(one), 0, 1, 0, 0)) + StatusFrame(5, KT_OK);
    EXPECT_EQ(ReadUpTo(fd, expectedNext.size()), expectedNext);
    close(fd);
}

// A handler that asks the client and waits for its answer: the question
// must leave while it waits (by its receive finding nothing, or by the wait
// flag of its send), or neither side ever goes on.
TEST_F(TcpHeldReplyThreadsTest, AHandlerWaitingForTheClientsAnswerGetsIt) {
    StartHeldServer(2);
    CommsConnection *client = nullptr;
    ASSERT_EQ(Connect(address_.c_str(), &client, 20000), KT_OK);
    const uint64_t expected = kHeldAskId;
    for (const char *how : {"plain", "wait", "plain", "wait"}) {
        int asked = 0;
        ReplyFn answer = [&](CommsConnection *c) {
            if (c == nullptr) return;
            if (ReceiveMessage(c).sBody != "ask") return;
            ++asked;
            EXPECT_EQ(SendMessage(c, 5, "answer", 6, 0, nullptr, nullptr, 0, &expected), KT_OK);
        };
        const std::string body = how;
        EXPECT_EQ(SendMessage(client, kHeldAskId, body.data(), body.size(), 0, &ReplyTrampoline, &answer, 0, &expected),
                  6)
            << how;
        EXPECT_EQ(asked, 1) << how;
    }
    EXPECT_EQ(Close(client), KT_OK);
}

// A peer that stops sending (its half of the socket closed) while a reply
// is held: the server drops the session, but the reply held before still
// reaches the peer ahead of the end of the stream.
TEST_F(TcpHeldReplyThreadsTest, AReplyHeldWhenThePeerLeavesStillReachesIt) {
    Gate gate;
    Gate sent;
    g_heldGate = &gate;
    g_heldSent = &sent;
    StartHeldServer(2);
    const int fd = SendFirstRequest(kHeldGateId, "go");
    ASSERT_GE(fd, 0);
    const std::string expected = Ack(0) + DataFrame(0, kHeldReplyId, "before the gate");
    // The handler has sent its reply and waits: the peer leaves first.
    EXPECT_TRUE(sent.Wait());
    shutdown(fd, SHUT_WR);
    EXPECT_EQ(ReadUpTo(fd, expected.size() + 1), expected);
    gate.Open();
    close(fd);
    ExpectServing();
    g_heldGate = nullptr;
    g_heldSent = nullptr;
}

// A handler that keeps working after a reply, without a word to its
// client: the server loop sends the held reply on its own, so the client
// has it while the handler still runs (the handler goes on only once the
// reply was read).
TEST_F(TcpHeldReplyThreadsTest, AReplyHeldByABusyHandlerLeavesWithoutItsStatus) {
    Gate gate;
    g_heldGate = &gate;
    StartHeldServer(2);
    const int fd = SendFirstRequest(kHeldGateId, "go");
    ASSERT_GE(fd, 0);
    const std::string expected = Ack(0) + DataFrame(0, kHeldReplyId, "before the gate");
    EXPECT_EQ(ReadUpTo(fd, expected.size()), expected);
    gate.Open();
    const std::string rest = DataFrame(1, kHeldReplyId, "after the gate") + StatusFrame(2, KT_OK);
    EXPECT_EQ(ReadUpTo(fd, rest.size()), rest);
    close(fd);
    g_heldGate = nullptr;
}

// A handler that closes its own connection after a reply: the reply leaves
// before the session's end, and no status follows.
TEST_F(TcpHeldReplyThreadsTest, AHandlerClosingItsConnectionSendsItsHeldReplyFirst) {
    StartHeldServer(2);
    const int fd = SendFirstRequest(kHeldCloseId, "bye");
    ASSERT_GE(fd, 0);
    const std::string expected = Ack(0) + DataFrame(0, kHeldReplyId, "last words");
    EXPECT_EQ(ReadUpTo(fd, expected.size() + 1), expected);
    close(fd);
    ExpectServing();
}

}  // namespace
}  // namespace kt::test
