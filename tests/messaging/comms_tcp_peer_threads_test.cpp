// The TCP transport across processes: a server in the peer program
// (kt_tcp_peer) on loopback, messaging clients of this process and plain
// sockets that speak the wire format byte by byte. Transactions with
// replies and progress, the client limit, the reply time-out, raw streams,
// service ids and bad input from a peer, and a server that disappears.
// Its file-local names clash with other test files': compiled on its own.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kt_status_comms.h"
#include "messaging/tcp/comms_tcp_internal.h"
#include "support/hosts/comms_fixture.h"
#include "support/writers/tcp_frame_bytes.h"
#include "support/hosts/tcp_peer_process.h"

namespace {

using namespace kt::test;
using namespace kt::test::tcp_bytes;
using kt::comms::tcp::kFrameBadChecksum;
using kt::comms::tcp::kFrameData;
using kt::comms::tcp::kFrameRefusal;

// The peer's test handlers.
constexpr uint32_t kEcho = 3000;
constexpr uint32_t kProgress = 3002;
constexpr uint32_t kSleep = 3004;
constexpr uint32_t kExit = 3005;
constexpr uint32_t kStatus = 3006;
constexpr uint32_t kCollect = 3008;
constexpr uint32_t kBig = 3010;

class TcpPeerThreadsTest : public CommsTest {
protected:
    void StartPeer(std::vector<std::string> options = {}) {
        options.insert(options.end(), {"--echo", "--port", "0"});
        peer_ = std::make_unique<TcpPeerProcess>(options);
        ASSERT_TRUE(peer_->running()) << "kt_tcp_peer did not start";
        address_ = peer_->Address();
    }

    CommsConnection *ConnectToPeer(uint64_t replyTimeoutMs = 0) {
        CommsConnection *client = nullptr;
        EXPECT_EQ(Connect(address_.c_str(), &client, replyTimeoutMs), KT_OK);
        return client;
    }

    // A transaction; its replies' bodies in *replies.
    static StatusCode Run(CommsConnection *client, uint32_t id, const std::string &body,
                          std::vector<std::string> *replies = nullptr) {
        return Transact(client, id, body, [replies](CommsConnection *connection) {
            if (connection != nullptr && replies != nullptr) replies->push_back(ReceiveMessage(connection).sBody);
        });
    }

    std::unique_ptr<TcpPeerProcess> peer_;
    std::string address_;
};

TEST_F(TcpPeerThreadsTest, TransactionsWithRepliesProgressAndFinalStatus) {
    StartPeer();
    CommsConnection *client = ConnectToPeer();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(QueryHandle(client).qwFlags & (KT_COMMS_FLAG_CONNECTED | KT_COMMS_FLAG_LOST), KT_COMMS_FLAG_CONNECTED);
    std::string pattern(0x3ffff, '\0');
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i * 7);
    const std::string large(200000, 'L');
    struct Case {
        uint32_t id;
        std::string body;
        std::vector<std::string> replies;
        StatusCode status;
    };
    const Case cases[] = {
        {kEcho, "hello", {"hello"}, KT_OK},
        {kProgress, U32(3) + U32(10), {"progress 0", "progress 1", "progress 2"}, KT_OK},
        {kStatus, U32(static_cast<uint32_t>(-1234)), {}, -1234},
        {3099, "", {}, KT_ERR_COMMS_NOT_SERVED},
        {kBig, U32(0x3ffff), {pattern}, KT_OK},
        {kEcho, large, {large}, KT_OK},
    };
    for (const Case &c : cases) {
        std::vector<std::string> replies;
        EXPECT_EQ(Run(client, c.id, c.body, &replies), c.status) << c.id;
        EXPECT_EQ(replies, c.replies) << c.id;
    }
}

// A client's send inside its transaction goes out with id 0 and reaches
// the handler that serves the request.
TEST_F(TcpPeerThreadsTest, SendInsideATransactionReachesTheRunningHandler) {
    StartPeer();
    CommsConnection *client = ConnectToPeer();
    ASSERT_NE(client, nullptr);
    bool sent = false;
    std::vector<std::string> replies;
    const StatusCode status = Transact(
        client, kCollect, "",
        [&](CommsConnection *connection) {
            if (connection != nullptr) {
                replies.push_back(ReceiveMessage(connection).sBody);
            } else if (!sent) {
                sent = true;
                EXPECT_EQ(SendMessage(client, kEcho, "end", 3, 0), KT_OK);
            }
        },
        KT_COMMS_TICK);
    EXPECT_EQ(status, KT_OK);
    EXPECT_EQ(replies, std::vector<std::string>{U32(0)});
}

// The wire bytes of a request and of everything the server answers.
TEST_F(TcpPeerThreadsTest, GoldenBytesOverLoopback) {
    StartPeer();
    PlainSocket socket(peer_->port());
    ASSERT_TRUE(socket.ok());
    const std::string body("ABCDEFGH\xff\x80", 10);
    const std::string request = Byte(0x02) + U16(0) + U32(29) + U32(0x1a3) + U32(kEcho) + U32(1) + body;
    ASSERT_EQ(request, DataFrame(0, kEcho, body, 1));
    ASSERT_TRUE(socket.Send(request));
    const std::string expected = Ack(0) + DataFrame(0, kEcho + 1, body) + StatusFrame(1, KT_OK);
    EXPECT_EQ(socket.Read(expected.size()), expected);
}

// A frame reported with a bad checksum is taken when it comes again.
TEST_F(TcpPeerThreadsTest, BadChecksumIsReportedAndTheResentFrameServed) {
    StartPeer();
    PlainSocket socket(peer_->port());
    ASSERT_TRUE(socket.ok());
    ASSERT_TRUE(socket.Send(DataFrame(0, kEcho, "abc", 0, 1)));
    EXPECT_EQ(socket.Read(3), Byte(kFrameBadChecksum) + U16(0));
    ASSERT_TRUE(socket.Send(DataFrame(0, kEcho, "abc")));
    const std::string expected = Ack(0) + DataFrame(0, kEcho + 1, "abc") + StatusFrame(1, KT_OK);
    EXPECT_EQ(socket.Read(expected.size()), expected);
}

// A payload above 512000 bytes is not read as frames: the session closes.
TEST_F(TcpPeerThreadsTest, OversizedPayloadClosesTheSession) {
    StartPeer();
    PlainSocket socket(peer_->port());
    ASSERT_TRUE(socket.ok());
    ASSERT_TRUE(socket.Send(Byte(kFrameData) + U16(0) + U32(512001 + 19) + U32(0) + U32(kEcho) + U32(0) +
                            DataFrame(1, kEcho, "hidden")));
    EXPECT_TRUE(socket.WaitClosed());
}

// At the client limit the first data frame of a new session is answered
// with the byte 8 (after its acknowledgement) and a client's transaction
// ends with -2470; once the first client has gone, a new one is served.
TEST_F(TcpPeerThreadsTest, ClientLimitRefusesWithTheByte8) {
    StartPeer({"--max-clients", "1"});
    CommsConnection *first = ConnectToPeer();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(Run(first, kEcho, "one"), KT_OK);

    PlainSocket socket(peer_->port());
    ASSERT_TRUE(socket.ok());
    ASSERT_TRUE(socket.Send(DataFrame(0, kEcho, "x")));
    EXPECT_EQ(socket.Read(4), Ack(0) + Byte(kFrameRefusal));

    CommsConnection *second = ConnectToPeer();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Run(second, kEcho, "two"), KT_ERR_COMMS_REFUSED);
    EXPECT_EQ(QueryHandle(second).qwFlags & KT_COMMS_FLAG_LOST, 0u) << "a refused client stays connected";

    ASSERT_EQ(Close(first), KT_OK);
    StatusCode status = KT_ERR_COMMS_REFUSED;
    for (int attempt = 0; attempt < 200 && status == KT_ERR_COMMS_REFUSED; ++attempt) {
        status = Run(second, kEcho, "two");
        if (status == KT_ERR_COMMS_REFUSED) _ThreadSleep(50);
    }
    EXPECT_EQ(status, KT_OK);
}

// Any byte restarts the reply time-out: progress replies closer together
// than the time-out keep a long request alive; silence longer than it ends
// the transaction with -2472 and loses the connection.
TEST_F(TcpPeerThreadsTest, ReplyTimeOutRestartsOnAnyByte) {
    StartPeer();
    CommsConnection *client = ConnectToPeer(1500);
    ASSERT_NE(client, nullptr);
    std::vector<std::string> replies;
    EXPECT_EQ(Run(client, kProgress, U32(5) + U32(500), &replies), KT_OK);
    EXPECT_EQ(replies.size(), 5u);

    EXPECT_EQ(Run(client, kSleep, U32(3000)), KT_ERR_COMMS_TIMEOUT);
    const HandleState state = QueryHandle(client);
    EXPECT_NE(state.qwFlags & KT_COMMS_FLAG_LOST, 0u);
    EXPECT_EQ(state.iLastStatus, KT_ERR_COMMS_TIMEOUT);
    EXPECT_EQ(Run(client, kEcho, "later"), KT_ERR_COMMS_TIMEOUT) << "every later transaction ends at once";
}

// A server that disappears mid-request: -2458, then and later.
TEST_F(TcpPeerThreadsTest, LostServerGivesLost) {
    StartPeer();
    CommsConnection *client = ConnectToPeer();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(Run(client, kExit, ""), KT_ERR_COMMS_LOST);
    EXPECT_TRUE(peer_->WaitExit(TcpPeerProcess::kEndWaitMs));
    EXPECT_NE(QueryHandle(client).qwFlags & KT_COMMS_FLAG_LOST, 0u);
    EXPECT_EQ(Run(client, kEcho, "again"), KT_ERR_COMMS_LOST);
}

// Bytes that start no frame go to the raw handler; its answer (id 2650)
// leaves as the bytes alone. Several streams follow each other on one
// session; a stream answered with status 3 closes it. A probe can answer
// through the send callback.
TEST_F(TcpPeerThreadsTest, RawStreamsLeaveAsBareBytes) {
    StartPeer();
    PlainSocket socket(peer_->port());
    ASSERT_TRUE(socket.ok());
    ASSERT_TRUE(socket.Send("hel"));
    ASSERT_TRUE(socket.Send("lo\n"));
    EXPECT_EQ(socket.Read(10), "RAW:hello\n");
    ASSERT_TRUE(socket.Send("again\n"));
    EXPECT_EQ(socket.Read(10), "RAW:again\n");
    ASSERT_TRUE(socket.Send("quit\n"));
    EXPECT_EQ(socket.Read(9), "RAW:quit\n");
    EXPECT_TRUE(socket.WaitClosed());

    PlainSocket prober(peer_->port());
    ASSERT_TRUE(prober.ok());
    ASSERT_TRUE(prober.Send("ping"));
    EXPECT_EQ(prober.Read(5), "pong\n");
    ASSERT_TRUE(prober.Send("x\n"));
    EXPECT_EQ(prober.Read(6), "RAW:x\n") << "the probed bytes were dropped";
}

// The service ids 1-4, 98 and 99 carry record addresses for the layer
// itself: from a peer they are answered -2465 at once, and while a request
// runs they never reach its handler.
TEST_F(TcpPeerThreadsTest, ServiceIdsFromAPeerAreRefused) {
    StartPeer();
    CommsConnection *client = ConnectToPeer(20000);
    ASSERT_NE(client, nullptr);
    const std::string address(8, '\x5a');
    for (uint32_t id : {1u, 2u, 3u, 4u, 98u, 99u}) {
        EXPECT_EQ(Run(client, id, address), KT_ERR_COMMS_NOT_SERVED) << id;
    }
    EXPECT_EQ(Run(client, kEcho, "still served"), KT_OK);

    PlainSocket socket(peer_->port());
    ASSERT_TRUE(socket.ok());
    ASSERT_TRUE(socket.Send(DataFrame(0, kCollect, "")));
    ASSERT_TRUE(socket.Send(DataFrame(1, 2, address) + DataFrame(2, 0, "end")));
    const std::string expected = Ack(0) + Ack(1) + Ack(2) + DataFrame(0, kCollect + 1, U32(0)) + StatusFrame(1, KT_OK);
    EXPECT_EQ(socket.Read(expected.size()), expected);
}

}  // namespace
