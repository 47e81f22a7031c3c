// The frame time-out of a TCP server (SessionFrameTimeout, read where the
// server starts): a peer that stalls inside a frame loses its session and
// its place under the client limit, while a peer that stays idle between
// complete frames keeps its session. The cases run against a server in this
// process with the setting given through the kernel's settings interface,
// and once against the test server process started, as a host starts, with
// a configuration file that holds the setting; the peers are plain loopback
// sockets that speak the wire format byte by byte.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "kt_status_comms.h"
#include "messaging/tcp/comms_tcp_internal.h"
#include "support/hosts/comms_fixture.h"
#include "support/map_settings.h"
#include "support/writers/tcp_frame_bytes.h"
#include "support/hosts/tcp_peer_process.h"
#include "support/temp_dir.h"

// Named for this file: test files share translation units.
namespace kt::test::tcp_frame_timeout {

using namespace tcp_bytes;
using comms::tcp::kFrameRefusal;

constexpr uint32_t kEcho = 3000;
constexpr uint32_t kEchoReply = 3001;
// A bounded wait for the server to drop a stalled session: far longer than
// the setting, so that only a server that never drops it fails.
constexpr int kDropWaitMs = 30000;

StatusCode Echo(CommsConnection *connection, const ReceivedMessage &) {
    const ReceivedMessage request = ReceiveMessage(connection);
    if (request.iStatus != KT_OK) return request.iStatus;
    return SendReply(connection, request.dwId + 1, request.sBody);
}

// Request number n of a plain socket (its sequence n) to the echo: the
// server acknowledges it, replies with its own sequence 2n and ends with
// the final status 0 as sequence 2n + 1. The reply is acknowledged in turn.
// With splitAt, the request goes out in two pieces, its first splitAt bytes
// and, after a short pause so that the server reads them on their own, the
// rest.
void ExpectEcho(PlainSocket &socket, uint16_t n, const std::string &body, size_t splitAt = 0) {
    const auto sent = static_cast<uint16_t>(2 * n);
    const std::string expected = Ack(n) + DataFrame(sent, kEchoReply, body) + StatusFrame(sent + 1, KT_OK);
    const std::string request = DataFrame(n, kEcho, body);
    if (splitAt > 0) {
        ASSERT_TRUE(socket.Send(request.substr(0, splitAt)));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(socket.Send(request.substr(splitAt)));
    EXPECT_EQ(socket.Read(expected.size()), expected) << body;
    ASSERT_TRUE(socket.Send(Ack(sent)));
}

class TcpFrameTimeoutThreadsTest : public CommsTest {
protected:
    // A TCP server on a free loopback port for two clients, with the echo.
    void StartTcpServer() {
        ServerOptions options;
        options.bServeInline = false;
        options.dwMaxWorkers = 4;
        options.dwMaxClients = 2;
        options.dwClientCeiling = 2;
        ASSERT_EQ(StartServer("KTTCPIP:127.0.0.1:0", &server_, options), KT_OK);
        ASSERT_EQ(comms::tcp::TcpServerPort(server_, &port_), KT_OK);
        ASSERT_EQ(Register(server_, kEcho, kEcho, &Echo), KT_OK);
    }

    CommsConnection *server_ = nullptr;
    uint32_t port_ = 0;
};

// A peer that has sent part of a frame and then nothing is dropped once
// the setting has passed: its socket is closed by the server and, when it
// held a connection, a new client is served at the client limit. A peer
// whose first frame came in two pieces, and which was idle between
// complete frames all that time, is still served: its frame timer ended
// with the frame.
TEST_F(TcpFrameTimeoutThreadsTest, StalledFrameIsDroppedIdlePeerIsKept) {
    struct Case {
        const char *name;
        bool holdsConnection;  // a complete request came first
        std::string partial;
    };
    const Case cases[] = {
        {"inside the header of a later frame", true, DataFrame(1, kEcho, "stalled").substr(0, 7)},
        {"inside the payload of a later frame", true, DataFrame(1, kEcho, "stalled").substr(0, 22)},
        {"inside the first frame", false, DataFrame(0, kEcho, "stalled").substr(0, 7)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set after start-up, read where the server starts.
        MapSettings settings;
        settings.Set("SessionFrameTimeout", "1000");
        StartTcpServer();
        ASSERT_NE(server_, nullptr);

        PlainSocket idle(port_);
        ASSERT_TRUE(idle.ok());
        ExpectEcho(idle, 0, "idle", 5);

        PlainSocket stalled(port_);
        ASSERT_TRUE(stalled.ok());
        if (c.holdsConnection) {
            ExpectEcho(stalled, 0, "first");
            // Both places under the limit are taken: a third client is refused.
            PlainSocket refused(port_);
            ASSERT_TRUE(refused.ok());
            ASSERT_TRUE(refused.Send(DataFrame(0, kEcho, "refused")));
            EXPECT_EQ(refused.Read(4), Ack(0) + Byte(kFrameRefusal));
        }
        ASSERT_TRUE(stalled.Send(c.partial));
        EXPECT_TRUE(stalled.WaitClosed(kDropWaitMs));

        PlainSocket fresh(port_);
        ASSERT_TRUE(fresh.ok());
        ExpectEcho(fresh, 0, "fresh");
        // Idle between frames for longer than the stalled peer was stalled.
        ExpectEcho(idle, 1, "still served");
        ASSERT_EQ(Close(server_), KT_OK);
        server_ = nullptr;
    }
}

// The same setting from a host's own configuration file: the server process
// starts the library with that file (closed at the end of start-up) and its
// server reads the setting when it starts.
TEST(TcpFrameTimeoutHostTest, SettingComesFromTheHostsConfigurationFile) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // The language file sits beside the configuration, whose directory is
    // the program directory.
    std::error_code failed;
    std::filesystem::copy_file("kttest.044", dir.Join("kttest.044"), failed);
    ASSERT_FALSE(failed) << failed.message();
    const std::string config = dir.WriteFile("host.ini", "[KTDefault]\nSessionFrameTimeout=1000\n");
    TcpPeerProcess peer({"--port", "0", "--echo", "--config", config, "--work-dir", dir.path()});
    ASSERT_TRUE(peer.running()) << "kt_tcp_peer did not start";

    PlainSocket idle(peer.port());
    ASSERT_TRUE(idle.ok());
    ExpectEcho(idle, 0, "idle", 5);
    PlainSocket stalled(peer.port());
    ASSERT_TRUE(stalled.ok());
    ASSERT_TRUE(stalled.Send(DataFrame(0, kEcho, "stalled").substr(0, 7)));
    EXPECT_TRUE(stalled.WaitClosed(kDropWaitMs));
    ExpectEcho(idle, 1, "still served");
    EXPECT_TRUE(peer.Stop()) << "kt_tcp_peer did not end by itself";
}

}  // namespace kt::test::tcp_frame_timeout
