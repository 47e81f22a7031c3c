// Connections on loopback: listen, connect, accept, send and receive in
// both directions, datagrams, and the quiet would-block of non-blocking
// sockets.
#include <gtest/gtest.h>

#include <string>

#include "kt_socket.h"
#include "tests/messaging/socket_fixture.h"

namespace {

using kt::test::Listener;
using kt::test::ScopedSocket;
using kt::test::SocketTest;

using SocketLoopback = SocketTest;

// Runs both ends of each connection in a single thread, using the system's queues on loopback in
// place of a second thread. This works because a connect, a small send or a datagram completes
// before the other end takes it up. Each test therefore has to act in order: listen before
// connect, send before receive. ScopedSocket and Listener close what a test opened, even when an
// ASSERT leaves it early. Ports are chosen by the system and read back, so that no fixed number
// can clash.
TEST_F(SocketLoopback, ConnectAcceptSendAndReceive) {
    Listener listener;
    ASSERT_EQ(listener.status(), KT_OK);
    ASSERT_NE(listener.port(), 0u);

    // A blocking connect completes against the listen queue, before accept.
    ScopedSocket client;
    ASSERT_EQ(KTTCPOpenSocket(KT_TCP_OPEN_CONNECT, &gtLocalHostAddress, listener.port(), client.out()), KT_OK);
    ScopedSocket server;
    KTIPAddress peer{};
    char name[KT_TCP_HOST_NAME_SIZE] = "";
    char numeric[KT_TCP_NUMERIC_SIZE] = "";
    uint32_t peerPort = 0;
    // The connection is already queued, so this blocking accept returns at once.
    ASSERT_EQ(KTTCPAccept(listener.socket(), 0, server.out(), &peer, name, numeric, &peerPort), KT_OK);
    ASSERT_NE(server.get(), KT_SOCKET_NONE);
    EXPECT_STREQ(numeric, "127.0.0.1");
    uint32_t clientPort = 0;
    ASSERT_EQ(KTTCPGetLocalAddress(client.get(), nullptr, nullptr, nullptr, &clientPort), KT_OK);
    // Both ends must agree: the port that accept reports for the peer is the client's own local
    // port, and the client's remote port is the listener's.
    EXPECT_EQ(peerPort, clientPort);
    uint32_t remotePort = 0;
    ASSERT_EQ(KTTCPGetRemoteAddress(client.get(), nullptr, nullptr, nullptr, &remotePort), KT_OK);
    EXPECT_EQ(remotePort, listener.port());

    const std::string request = "hello over loopback";
    uint64_t sent = 0;
    ASSERT_EQ(KTTCPSend(client.get(), request.data(), request.size(), &sent), KT_OK);
    EXPECT_EQ(sent, request.size());
    std::string received(request.size(), '\0');
    // KTTCPReceive is given the exact number of bytes to expect, so the string is sized to the
    // request beforehand. KTTCPReceiveAvail below takes a larger buffer and reports in count how
    // much came.
    ASSERT_EQ(KTTCPReceive(server.get(), received.data(), received.size()), KT_OK);
    EXPECT_EQ(received, request);

    const std::string answer = "answer";
    // The count of bytes sent is optional; null leaves it out.
    ASSERT_EQ(KTTCPSend(server.get(), answer.data(), answer.size(), nullptr), KT_OK);
    char buffer[64];
    uint64_t count = 0;
    ASSERT_EQ(KTTCPReceiveAvail(client.get(), buffer, sizeof buffer, &count), KT_OK);
    EXPECT_EQ(std::string(buffer, count), answer);

    // The peer's close: a receive of nothing.
    KTTCPCloseSocket(0, server.out());
    // The answer has been read in full, so nothing is left ahead of the close. Both kinds of
    // receive must report it as KT_ERR_SOCKET_CLOSED, and count goes back from 6 to 0.
    EXPECT_EQ(KTTCPReceiveAvail(client.get(), buffer, sizeof buffer, &count), KT_ERR_SOCKET_CLOSED);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(KTTCPReceive(client.get(), buffer, 1), KT_ERR_SOCKET_CLOSED);
}

TEST_F(SocketLoopback, NonBlockingCallsThatWouldBlockReturnQuietly) {
    Listener listener;
    ASSERT_EQ(listener.status(), KT_OK);
    ScopedSocket idle;
    ASSERT_EQ(KTTCPOpenSocket(KT_TCP_OPEN_BIND | KT_TCP_OPEN_LISTEN | KT_TCP_OPEN_NONBLOCK, &gtLocalHostAddress, 0,
                              idle.out()),
              KT_OK);
    ScopedSocket none;
    // No client ever connects to this listener, so a blocking accept would hang here.
    EXPECT_EQ(KTTCPAccept(idle.get(), 0, none.out(), nullptr, nullptr, nullptr, nullptr), KT_ERR_SOCKET_WOULD_BLOCK);
    EXPECT_EQ(none.get(), KT_SOCKET_NONE);

    ScopedSocket client;
    const StatusCode status = KTTCPOpenSocket(KT_TCP_OPEN_CONNECT | KT_TCP_OPEN_NONBLOCK, &gtLocalHostAddress,
                                              listener.port(), client.out());
    // Whether a loopback connect is finished when the call returns is up to the system, so both
    // results are valid.
    EXPECT_TRUE(status == KT_OK || status == KT_ERR_SOCKET_WOULD_BLOCK) << status;
    EXPECT_NE(client.get(), KT_SOCKET_NONE);  // kept while the connect is in progress
    // Waits on the socket before the receive, so that the connect can finish. The other end is
    // never accepted and sends nothing, which leaves the receive with no data.
    ASSERT_EQ(KTTCPWait(client.get(), 10, 0, &KTTCPWaitTimeout, nullptr), KT_OK);
    char buffer[8];
    // Starts at 99 to show that the call sets the count to 0 even when it would block.
    uint64_t count = 99;
    EXPECT_EQ(KTTCPReceiveAvail(client.get(), buffer, sizeof buffer, &count), KT_ERR_SOCKET_WOULD_BLOCK);
    EXPECT_EQ(count, 0u);
}

TEST_F(SocketLoopback, DatagramsCarryTheirSender) {
    ScopedSocket receiver;
    ASSERT_EQ(KTTCPOpenSocket(KT_TCP_OPEN_DATAGRAM | KT_TCP_OPEN_BIND, &gtLocalHostAddress, 0, receiver.out()),
              KT_OK);
    uint32_t port = 0;
    ASSERT_EQ(KTTCPGetLocalAddress(receiver.get(), nullptr, nullptr, nullptr, &port), KT_OK);
    ScopedSocket sender;
    // The sender is bound as well, so that its port is known before it sends and can be compared
    // with the one the receiver reports.
    ASSERT_EQ(KTTCPOpenSocket(KT_TCP_OPEN_DATAGRAM | KT_TCP_OPEN_BIND, &gtLocalHostAddress, 0, sender.out()), KT_OK);
    uint32_t senderPort = 0;
    ASSERT_EQ(KTTCPGetLocalAddress(sender.get(), nullptr, nullptr, nullptr, &senderPort), KT_OK);

    const std::string datagram = "datagram";
    uint64_t sent = 0;
    ASSERT_EQ(KTTCPSendTo(sender.get(), datagram.data(), datagram.size(), &sent, &gtLocalHostAddress, port), KT_OK);
    EXPECT_EQ(sent, datagram.size());
    char buffer[64];
    uint64_t count = 0;
    KTIPAddress from{};
    uint32_t fromPort = 0;
    // The datagram was sent above and is waiting in the receiver's queue, so this blocking call
    // finds it. It also yields the sender's address and port, which a datagram socket without a
    // connection needs for a reply.
    ASSERT_EQ(KTTCPReceiveFromAvail(receiver.get(), buffer, sizeof buffer, &count, &from, &fromPort), KT_OK);
    EXPECT_EQ(std::string(buffer, count), datagram);
    EXPECT_EQ(fromPort, senderPort);
    EXPECT_EQ(from.abyOctet[0], 127);
}

TEST_F(SocketLoopback, CloseSetsTheSocketToNone) {
    ScopedSocket socket;
    // Without flags the socket is neither bound nor connected, so it needs no address or port.
    ASSERT_EQ(KTTCPOpenSocket(0, nullptr, 0, socket.out()), KT_OK);
    // Closing goes through a copy, so the ScopedSocket still holds the old number. It is set to
    // none at the end; otherwise its destructor would close that number again, which might by then
    // belong to another descriptor.
    int32_t value = socket.get();
    EXPECT_EQ(KTTCPCloseSocket(KT_TCP_CLOSE_SESSION, &value), KT_SOCKET_NONE);
    EXPECT_EQ(value, KT_SOCKET_NONE);
    EXPECT_EQ(KTTCPCloseSocket(0, &value), KT_SOCKET_NONE);  // closed already: nothing to do
    *socket.out() = KT_SOCKET_NONE;
}

}  // namespace
