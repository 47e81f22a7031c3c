// A TCP server in this process under well-behaved clients and misbehaving
// ones at the same time: clients that send requests ahead and never read
// the answers, a client that streams megabytes of requests behind a slow
// one, sockets that connect and never send, and requests of message
// version 0xffffffff. Every well-behaved request must get its own answer
// (within its client's reply time-out, the bound), the bad clients must be
// dropped, and the descriptors and the memory the library holds must come
// back to where they were. KT_SOAK_SECONDS makes the run longer than the
// short default of the test command.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kt_memory.h"
#include "kt_status_comms.h"
#include "messaging/tcp/comms_tcp_internal.h"
#include "support/hosts/comms_fixture.h"
#include "support/hosts/loopback_socket.h"
#include "support/hosts/tcp_session_buffers.h"
#include "support/hosts/tcp_peer_process.h"
#include "support/map_settings.h"
#include "support/temp_dir.h"
#include "support/writers/tcp_frame_bytes.h"

// Named for this file: test files share translation units.
namespace kt::test::tcp_soak {

using namespace tcp_bytes;

constexpr uint32_t kEcho = 3000;
constexpr uint32_t kEchoReply = 3001;
constexpr uint32_t kSlow = 3004;  // sleeps the u32 milliseconds of its body
// The well-behaved clients' bound: a request not answered within it ends
// with -2472 and fails the test.
constexpr uint64_t kReplyBoundMs = 10000;
// Server settings that let the bad clients meet their limits quickly.
constexpr char kFrameTimeoutMs[] = "400";
constexpr char kSendTimeoutMs[] = "600";
constexpr char kReceiveLimit[] = "65536";

size_t OpenDescriptors() {
    size_t count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) ++count;
        closedir(dir);
    }
    return count;
}

uint64_t LibraryBytes() {
    MemUsage usage{};
    KTMemUsage(&usage);
    return usage.qwDataBytes;
}

int SoakSeconds() {
    const char *text = std::getenv("KT_SOAK_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 1;
}

// A raw loopback socket, closed with its scope.
struct RawSocket {
    explicit RawSocket(uint32_t port) : fd(ConnectLoopback(port)) {}
    ~RawSocket() {
        if (fd >= 0) close(fd);
    }
    RawSocket(const RawSocket &) = delete;
    RawSocket &operator=(const RawSocket &) = delete;
    int fd;
};

// A bad client's round: it goes on until the server drops it, at most this
// long (far beyond the settings).
constexpr auto kDropBound = std::chrono::seconds(20);

// Whether the server has closed the socket: a read gives 0 or an error
// (bytes that still come are read and dropped); waits at most ms.
bool ClosedByServer(int fd, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buffer[65536];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 50) <= 0) continue;
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
    return false;
}

// Polls until the condition holds; false after about ten seconds.
template <typename Condition>
bool WaitUntilTrue(Condition condition) {
    return WaitUntilEquals([&] { return condition() ? 1u : 0u; }, 1u);
}

class TcpSoakThreadsTest : public CommsTest {
protected:
    void StartTcpServer() {
        settings_.Set("SessionFrameTimeout", kFrameTimeoutMs);
        settings_.Set("SessionSendTimeout", kSendTimeoutMs);
        settings_.Set("SessionReceiveLimit", kReceiveLimit);
        ServerOptions options;
        options.bServeInline = false;
        options.dwMaxWorkers = 4;
        options.dwMaxClients = 100;
        options.dwClientCeiling = 100;
        ASSERT_EQ(StartServer("KTTCPIP:127.0.0.1:0", &server_, options), KT_OK);
        ASSERT_EQ(comms::tcp::TcpServerPort(server_, &port_), KT_OK);
        ASSERT_EQ(Register(server_, kEcho, kSlow,
                           [](CommsConnection *connection, const ReceivedMessage &) {
                               const ReceivedMessage request = ReceiveMessage(connection);
                               if (request.iStatus != KT_OK) return request.iStatus;
                               if (request.dwId == kSlow) {
                                   uint32_t ms = 0;
                                   for (size_t i = 0; i < 4 && i < request.sBody.size(); ++i) {
                                       ms |= static_cast<uint32_t>(static_cast<uint8_t>(request.sBody[i])) << (8 * i);
                                   }
                                   _ThreadSleep(ms);
                                   return KT_OK;
                               }
                               // The version comes back in the reply: it is the client's own.
                               return SendReply(connection, kEchoReply, request.sBody, request.dwVersion);
                           }),
                  KT_OK);
    }

    std::string Address() const { return "KTTCPIP:127.0.0.1:" + std::to_string(port_); }

    MapSettings settings_;
    CommsConnection *server_ = nullptr;
    uint32_t port_ = 0;
};

// One well-behaved client: echo transactions with bodies of its own until
// the end, each checked against what it sent (and the version it sent).
struct GoodClient {
    int iNumber = 0;
    uint32_t dwVersion = 0;
    size_t nServed = 0;
    std::vector<std::string> failures;
};

TEST_F(TcpSoakThreadsTest, WellBehavedClientsAreServedWhileBadOnesAreDropped) {
    ASSERT_NO_FATAL_FAILURE(StartTcpServer());
    const size_t descriptorsAtStart = OpenDescriptors();
    const uint64_t bytesAtStart = LibraryBytes();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(SoakSeconds());
    std::atomic<bool> running{true};

    // The bad ones, each on raw sockets.
    std::vector<std::thread> bad;
    std::mutex keptMutex;
    std::vector<std::string> kept;
    auto Kept = [&](const char *what) {
        std::lock_guard<std::mutex> guard(keptMutex);
        kept.push_back(what);
    };
    // Each bad client comes back once it has been dropped, while the run
    // lasts; every round of it goes on until the server drops it. Two
    // clients that send echo requests of 200 KB ahead and never read.
    for (int k = 0; k < 2; ++k) {
        bad.emplace_back([&, k] {
            const std::string body(200000, static_cast<char>('a' + k));
            do {
                RawSocket socket(port_);
                if (socket.fd < 0) return;
                const auto deadline = std::chrono::steady_clock::now() + kDropBound;
                uint16_t sequence = 0;
                while (SendWholeBefore(socket.fd, DataFrame(sequence++, kEcho, body, 3), deadline)) {
                }
                if (std::chrono::steady_clock::now() >= deadline) Kept("a client that never reads");
            } while (running);
        });
    }
    // A client that streams megabytes of requests behind a slow one and
    // reads nothing back.
    bad.emplace_back([&] {
        const std::string body(16000, 'm');
        do {
            RawSocket socket(port_);
            if (socket.fd < 0) return;
            const auto deadline = std::chrono::steady_clock::now() + kDropBound;
            uint16_t sequence = 0;
            for (bool sent = SendWholeBefore(socket.fd, DataFrame(sequence++, kSlow, U32(300), 3), deadline); sent;) {
                std::string chunk;
                for (int n = 0; n < 4; ++n) chunk += DataFrame(sequence++, kEcho, body, 3);
                sent = SendWholeBefore(socket.fd, chunk, deadline);
            }
            if (std::chrono::steady_clock::now() >= deadline) Kept("the streaming client");
        } while (running);
    });
    // Sockets that connect and never send: dropped after the frame time-out.
    bad.emplace_back([&] {
        do {
            std::vector<std::unique_ptr<RawSocket>> silent;
            for (int n = 0; n < 20; ++n) silent.push_back(std::make_unique<RawSocket>(port_));
            for (auto &socket : silent) {
                if (socket->fd >= 0 && !ClosedByServer(socket->fd, 20000)) Kept("a silent socket");
            }
        } while (running);
    });

    // The well-behaved ones, through the library's own client; one of them
    // sends every request with message version 0xffffffff.
    std::vector<GoodClient> good(3);
    for (int k = 0; k < 3; ++k) {
        good[k].iNumber = k;
        good[k].dwVersion = k == 2 ? 0xffffffffu : 3u;
    }
    std::vector<std::thread> goodThreads;
    for (GoodClient &client : good) {
        goodThreads.emplace_back([&, this] {
            CommsConnection *connection = nullptr;
            if (Connect(Address().c_str(), &connection, kReplyBoundMs) != KT_OK) {
                client.failures.push_back("no connection");
                return;
            }
            for (int n = 0; std::chrono::steady_clock::now() < end || n < 20; ++n) {
                const std::string body = "client " + std::to_string(client.iNumber) + " request " + std::to_string(n) +
                                         ": 10 DOWNING STREET, LONDON";
                std::string reply;
                uint32_t version = 0;
                const StatusCode status = Transact(
                    connection, kEcho, body,
                    [&](CommsConnection *c) {
                        if (c == nullptr) return;
                        const ReceivedMessage message = ReceiveMessage(c);
                        reply = message.sBody;
                        version = message.dwVersion;
                    },
                    0, client.dwVersion);
                if (status != KT_OK || reply != body || version != client.dwVersion) {
                    client.failures.push_back(body + ": status " + std::to_string(status) + ", reply \"" + reply + "\"");
                    if (client.failures.size() > 5) break;
                } else {
                    ++client.nServed;
                }
            }
            Close(connection);
        });
    }
    for (std::thread &thread : goodThreads) thread.join();
    running = false;
    for (std::thread &thread : bad) thread.join();

    for (const GoodClient &client : good) {
        EXPECT_TRUE(client.failures.empty()) << "client " << client.iNumber << ": " << client.failures.front();
        EXPECT_GE(client.nServed, 20u) << "client " << client.iNumber;
    }
    for (const std::string &what : kept) ADD_FAILURE() << what << " was not dropped";

    // Every bad client is gone: the sessions close, their connections are
    // reaped and what they held is given back.
    EXPECT_TRUE(WaitUntilTrue([&] { return OpenDescriptors() <= descriptorsAtStart; }))
        << OpenDescriptors() << " descriptors open, " << descriptorsAtStart << " at the start";
    EXPECT_TRUE(WaitUntilTrue([&] { return LibraryBytes() <= bytesAtStart + (256u << 10); }))
        << LibraryBytes() << " bytes held, " << bytesAtStart << " at the start";
    // The library's byte count may be off (no statistics); the closed
    // sessions' buffers are looked at directly.
    EXPECT_TRUE(WaitUntilTrue([&] { return FreeSessionExcessBytes(server_) == 0; }))
        << FreeSessionExcessBytes(server_) << " bytes beyond the start sizes held by closed sessions";
}

// Descriptors of a process, counted in /proc.
size_t ProcessDescriptors(pid_t pid) {
    size_t count = 0;
    const std::string path = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR *dir = opendir(path.c_str())) {
        while (readdir(dir) != nullptr) ++count;
        closedir(dir);
    }
    return count;
}

// The processor time (user and system, in clock ticks) a process has used.
uint64_t ProcessorTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    uint64_t ticks = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n >= 14) ticks += std::strtoull(field.c_str(), nullptr, 10);
    }
    return ticks;
}

// The server process at its limit of open descriptors, filled by sockets
// that never send: its loop does not spin on the listening socket, a new
// client gets the refusal byte instead of silence, and once the silent
// sockets have been dropped (frame time-out) a new client is served and the
// server's descriptors are back where they were.
TEST(TcpDescriptorLimitThreadsTest, AtTheDescriptorLimitNewClientsAreRefusedNotIgnored) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::error_code failed;
    std::filesystem::copy_file("kttest.044", dir.Join("kttest.044"), failed);
    ASSERT_FALSE(failed) << failed.message();
    const std::string config = dir.WriteFile("host.ini", "[KTDefault]\nSessionFrameTimeout=1000\n");
    TcpPeerProcess peer({"--port", "0", "--echo", "--open-files", "64", "--config", config, "--work-dir", dir.path()});
    ASSERT_TRUE(peer.running()) << "kt_tcp_peer did not start";
    const size_t descriptorsAtStart = ProcessDescriptors(peer.pid());
    ASSERT_LT(descriptorsAtStart, 40u) << "the test needs room below the limit";

    std::vector<std::unique_ptr<RawSocket>> silent;
    for (int n = 0; n < 80; ++n) silent.push_back(std::make_unique<RawSocket>(peer.port()));
    const uint64_t ticksBefore = ProcessorTicks(peer.pid());
    {
        RawSocket fresh(peer.port());
        ASSERT_GE(fresh.fd, 0);
        const std::string request = DataFrame(0, kEcho, "at the limit");
        ASSERT_TRUE(SendAll(fresh.fd, request.data(), request.size()));
        EXPECT_EQ(ReceiveUpTo(fresh.fd, 1, 10000), Byte(comms::tcp::kFrameRefusal)) << "silence at the limit";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // A loop that spins on the listening socket uses a processor whole.
    EXPECT_LT(ProcessorTicks(peer.pid()) - ticksBefore, 40u) << "the server loop spins at the limit";
    // The server reached its limit: the last silent sockets were refused.
    size_t refused = 0;
    for (auto &socket : silent) {
        pollfd entry{socket->fd, POLLIN, 0};
        char byte = 0;
        if (socket->fd >= 0 && poll(&entry, 1, 0) > 0 && recv(socket->fd, &byte, 1, MSG_DONTWAIT) == 1) {
            refused += byte == static_cast<char>(comms::tcp::kFrameRefusal) ? 1 : 0;
        }
    }
    EXPECT_GT(refused, 0u) << "no silent socket beyond the limit was refused";

    // The silent sockets are dropped after the frame time-out.
    for (auto &socket : silent) {
        if (socket->fd >= 0) {
            EXPECT_TRUE(ClosedByServer(socket->fd, 20000));
        }
    }
    silent.clear();
    RawSocket served(peer.port());
    ASSERT_GE(served.fd, 0);
    const std::string request = DataFrame(0, kEcho, "served");
    ASSERT_TRUE(SendAll(served.fd, request.data(), request.size()));
    const std::string expected = Ack(0) + DataFrame(0, kEchoReply, "served") + StatusFrame(1, KT_OK);
    EXPECT_EQ(ReceiveUpTo(served.fd, expected.size(), 10000), expected);
    close(served.fd);
    served.fd = -1;
    EXPECT_TRUE(WaitUntilTrue([&] { return ProcessDescriptors(peer.pid()) <= descriptorsAtStart; }))
        << ProcessDescriptors(peer.pid()) << " descriptors open, " << descriptorsAtStart << " at the start";
    EXPECT_TRUE(peer.Stop()) << "kt_tcp_peer did not end by itself";
}

}  // namespace kt::test::tcp_soak
