// How a TCP client and server hold acknowledgements back to save sends: a
// client keeps the acknowledgements of small replies for its next request
// but never lets a server that streams replies wait for them, a held
// acknowledgement still leaves ahead of the request that takes it along,
// and one still held when the client closes leaves before the close.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "kt_status_comms.h"
#include "messaging/tcp/comms_tcp_internal.h"
#include "support/hosts/comms_fixture.h"
#include "support/writers/tcp_frame_bytes.h"

namespace kt::test {
namespace {

using namespace tcp_bytes;

constexpr uint32_t kAckStreamId = 3100;
constexpr uint32_t kAckStreamReplyId = 3101;
// More reply bytes than the server may hold unacknowledged (4 MiB), in
// replies below the largest body.
constexpr int kAckReplyCount = 24;
constexpr size_t kAckReplySize = 200000;

// Answers with kAckReplyCount replies, each filled with its own number.
StatusCode AckStreamReplies(CommsConnection *connection, const ReceivedMessage &) {
    const ReceivedMessage request = ReceiveMessage(connection);
    if (request.iStatus != KT_OK) return request.iStatus;
    for (int i = 0; i < kAckReplyCount; ++i) {
        const std::string body(kAckReplySize, static_cast<char>('a' + i));
        const StatusCode status = SendReply(connection, kAckStreamReplyId, body);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

class TcpAckThreadsTest : public CommsTest {};

// The server stalls once its unacknowledged replies reach its limit: the
// client must acknowledge before it sleeps, or the transaction ends by the
// reply time-out.
TEST_F(TcpAckThreadsTest, StreamedRepliesBeyondTheServersLimitAllArrive) {
    ServerOptions options;
    options.bServeInline = false;
    options.dwMaxWorkers = 2;
    CommsConnection *server = nullptr;
    ASSERT_EQ(StartServer("KTTCPIP:127.0.0.1:0", &server, options), KT_OK);
    ASSERT_EQ(Register(server, kAckStreamId, kAckStreamId, &AckStreamReplies), KT_OK);
    uint32_t port = 0;
    ASSERT_EQ(comms::tcp::TcpServerPort(server, &port), KT_OK);
    const std::string address = "KTTCPIP:127.0.0.1:" + std::to_string(port);
    CommsConnection *client = nullptr;
    ASSERT_EQ(Connect(address.c_str(), &client, 10000), KT_OK);

    for (int round = 0; round < 2; ++round) {
        std::vector<std::string> replies;
        EXPECT_EQ(Transact(client, kAckStreamId, "go",
                           [&](CommsConnection *c) {
                               if (c != nullptr) replies.push_back(ReceiveMessage(c).sBody);
                           }),
                  KT_OK)
            << round;
        ASSERT_EQ(replies.size(), static_cast<size_t>(kAckReplyCount)) << round;
        for (int i = 0; i < kAckReplyCount; ++i) {
            EXPECT_EQ(replies[i], std::string(kAckReplySize, static_cast<char>('a' + i))) << round << " " << i;
        }
    }
}

// A listening loopback socket and the one connection it accepts.
class AckFakeServer {
public:
    AckFakeServer() {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listen_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && listen(listen_, 1) == 0 &&
            getsockname(listen_, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~AckFakeServer() {
        if (peer_ >= 0) close(peer_);
        if (listen_ >= 0) close(listen_);
    }
    std::string Address() const { return "KTTCPIP:127.0.0.1:" + std::to_string(port_); }
    bool Accept() {
        peer_ = accept(listen_, nullptr, nullptr);
        return peer_ >= 0;
    }
    // Exactly size bytes, or fewer when the client closed.
    std::string Read(size_t size) {
        std::string bytes(size, '\0');
        size_t have = 0;
        while (have < size) {
            const ssize_t n = recv(peer_, bytes.data() + have, size - have, 0);
            if (n <= 0) break;
            have += static_cast<size_t>(n);
        }
        bytes.resize(have);
        return bytes;
    }
    void Send(const std::string &bytes) { send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

private:
    int listen_ = -1;
    int peer_ = -1;
    uint16_t port_ = 0;
};

// The reply and the final status arrive together, so the client never
// sleeps on the transaction and holds its acknowledgement: the next
// request takes it along, ahead of the request's own frame, as the bytes
// of a client that sent it at once.
TEST_F(TcpAckThreadsTest, HeldAcknowledgementLeadsTheNextRequest) {
    AckFakeServer server;
    CommsConnection *client = nullptr;
    ASSERT_EQ(Connect(server.Address().c_str(), &client, 20000), KT_OK);
    std::thread script([&] {
        if (!server.Accept()) return;
        EXPECT_EQ(server.Read(DataFrame(0, 3000, "one").size()), DataFrame(0, 3000, "one"));
        server.Send(Ack(0) + DataFrame(0, 3001, "r1") + StatusFrame(1, KT_OK));
        const std::string next = Ack(0) + DataFrame(1, 3000, "two");
        EXPECT_EQ(server.Read(next.size()), next);
        server.Send(Ack(1) + StatusFrame(2, 7));
    });
    std::string reply;
    EXPECT_EQ(Transact(client, 3000, "one",
                       [&](CommsConnection *c) {
                           if (c != nullptr) reply = ReceiveMessage(c).sBody;
                       }),
              KT_OK);
    EXPECT_EQ(reply, "r1");
    EXPECT_EQ(Transact(client, 3000, "two"), 7);
    script.join();
    EXPECT_EQ(Close(client), KT_OK);
}

// A client that closes right after a reply: the acknowledgement it held
// for its next request reaches the server before the connection ends.
TEST_F(TcpAckThreadsTest, HeldAcknowledgementLeavesBeforeTheClose) {
    AckFakeServer server;
    CommsConnection *client = nullptr;
    ASSERT_EQ(Connect(server.Address().c_str(), &client, 20000), KT_OK);
    std::string afterReply;
    std::thread script([&] {
        if (!server.Accept()) return;
        EXPECT_EQ(server.Read(DataFrame(0, 3000, "last").size()), DataFrame(0, 3000, "last"));
        server.Send(Ack(0) + DataFrame(0, 3001, "r") + StatusFrame(1, KT_OK));
        // Everything until the client's close.
        afterReply = server.Read(64);
    });
    EXPECT_EQ(Transact(client, 3000, "last"), KT_OK);
    EXPECT_EQ(Close(client), KT_OK);
    script.join();
    EXPECT_EQ(afterReply, Ack(0));
}

}  // namespace
}  // namespace kt::test
