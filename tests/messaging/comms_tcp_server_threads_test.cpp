// The TCP transport with its server in this process (so that the
// ThreadSanitizer run sees the server loops, workers and clients together):
// clients in parallel, raw streams, the host-name lookup, a server that
// closes under its clients and handlers, a server whose poll keeps failing,
// connects that fail, and a fake server that answers a client with bytes
// no sound server sends.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kt_general.h"
#include "kt_status_comms.h"
#include "messaging/tcp/comms_tcp_internal.h"
#include "messaging/socket_fixture.h"
#include "support/hosts/comms_fixture.h"
#include "support/writers/tcp_frame_bytes.h"
#include "support/hosts/tcp_peer_process.h"

namespace kt::test {
namespace {

using namespace tcp_bytes;
using comms::tcp::kFrameBadChecksum;
using comms::tcp::kFrameData;
using comms::tcp::kFrameRefusal;

StatusCode Echo(CommsConnection *connection, const ReceivedMessage &) {
    const ReceivedMessage request = ReceiveMessage(connection);
    if (request.iStatus != KT_OK) return request.iStatus;
    return SendReply(connection, request.dwId + 1, request.sBody);
}

// A raw handler: claims a stream at its first line end and answers "RAW:"
// and the line (id 2650); a line starting with "quit" closes the session.
StatusCode RawLines(CommsConnection *connection) {
    CommsRequest request = CommsBlock(KT_COMMS_RAW_DETAILS);
    request.aSlot[0] = AsSlot(connection);
    if (KTComms(&request) != KT_OK) return KT_ERR_COMMS_NOT_SERVED;
    const auto id = static_cast<uint32_t>(request.aSlot[1]);
    const std::string data(reinterpret_cast<const char *>(request.aSlot[2]), request.aSlot[3]);
    if (id == comms::tcp::kRawFirstChunk || id == comms::tcp::kRawFurtherChunk) {
        return data.find('\n') != std::string::npos ? comms::tcp::kProbeClaim : comms::tcp::kProbeMore;
    }
    if (id != comms::tcp::kRawStreamId) return KT_ERR_COMMS_NOT_SERVED;
    const StatusCode status = SendReply(connection, 2650, "RAW:" + data);
    if (status != KT_OK) return status;
    return data.rfind("quit", 0) == 0 ? comms::tcp::kRawCloseSession : KT_OK;
}

class TcpServerThreadsTest : public CommsTest {
protected:
    // A TCP server on a free loopback port, served by worker threads.
    void StartTcpServer(uint32_t workers = 4) {
        ServerOptions options;
        options.bServeInline = false;
        options.dwMaxWorkers = workers;
        ASSERT_EQ(StartServer("KTTCPIP:127.0.0.1:0", &server_, options), KT_OK);
        ASSERT_EQ(comms::tcp::TcpServerPort(server_, &port_), KT_OK);
        address_ = "KTTCPIP:127.0.0.1:" + std::to_string(port_);
    }

    CommsConnection *server_ = nullptr;
    uint32_t port_ = 0;
    std::string address_;
};

TEST_F(TcpServerThreadsTest, ClientsInParallel) {
    StartTcpServer();
    ASSERT_EQ(Register(server_, 3000, 3000, &Echo), KT_OK);
    constexpr int kClients = 6;
    constexpr int kRequests = 25;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kClients; ++t) {
        threads.emplace_back([&, t] {
            CommsConnection *client = nullptr;
            if (Connect(address_.c_str(), &client, 20000) != KT_OK) {
                ++failures;
                return;
            }
            for (int i = 0; i < kRequests; ++i) {
                const std::string body = std::to_string(t) + "/" + std::to_string(i) + std::string(i * 100, 'b');
                std::string echoed;
                const StatusCode status = Transact(client, 3000, body, [&](CommsConnection *c) {
                    if (c != nullptr) echoed = ReceiveMessage(c).sBody;
                });
                if (status != KT_OK || echoed != body) ++failures;
            }
            if (Close(client) != KT_OK) ++failures;
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Close(server_), KT_OK);
}

// Requests that arrive together each get a worker while the pool has room:
// four requests that hold their workers all run at once, and a fifth
// client's echo is answered while they still hold them.
TEST_F(TcpServerThreadsTest, NoRequestWaitsWhileThePoolHasRoom) {
    StartTcpServer(8);
    Counter running;
    Gate release;
    ASSERT_EQ(Register(server_, 3000, 3000, &Echo), KT_OK);
    ASSERT_EQ(Register(server_, 3100, 3100,
                       [&](CommsConnection *connection, const ReceivedMessage &) {
                           const ReceivedMessage request = ReceiveMessage(connection);
                           running.Add();
                           return release.Wait() ? request.iStatus : KT_ERR_COMMS_TIMEOUT;
                       }),
              KT_OK);
    constexpr int kHolders = 4;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kHolders; ++t) {
        threads.emplace_back([&] {
            CommsConnection *client = nullptr;
            if (Connect(address_.c_str(), &client, 20000) != KT_OK) {
                ++failures;
                return;
            }
            if (Transact(client, 3100, "hold", [](CommsConnection *) {}) != KT_OK) ++failures;
            if (Close(client) != KT_OK) ++failures;
        });
    }
    const bool allRunning = running.WaitFor(kHolders);
    EXPECT_TRUE(allRunning) << running.Value() << " of " << kHolders << " requests got a worker";
    if (allRunning) {
        CommsConnection *client = nullptr;
        ASSERT_EQ(Connect(address_.c_str(), &client, 20000), KT_OK);
        std::string echoed;
        EXPECT_EQ(Transact(client, 3000, "while they hold",
                           [&](CommsConnection *c) {
                               if (c != nullptr) echoed = ReceiveMessage(c).sBody;
                           }),
                  KT_OK);
        EXPECT_EQ(echoed, "while they hold");
        EXPECT_EQ(Close(client), KT_OK);
    }
    release.Open();
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Close(server_), KT_OK);
}

TEST_F(TcpServerThreadsTest, RawStreamsInProcess) {
    StartTcpServer();
    CommsRequest request = CommsBlock(KT_COMMS_REGISTER, 5);
    request.aSlot[0] = AsSlot(server_);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(&RawLines);
    request.aSlot[2] = 2601;
    request.aSlot[3] = 2700;
    request.aSlot[4] = 32;
    ASSERT_EQ(KTComms(&request), KT_OK);
    PlainSocket socket(port_);
    ASSERT_TRUE(socket.ok());
    ASSERT_TRUE(socket.Send("one\n"));
    EXPECT_EQ(socket.Read(8), "RAW:one\n");
    // Lines sent without waiting: each stream takes what was collected when
    // it was claimed; the answers come back in order, nothing lost.
    std::string lines;
    for (int i = 0; i < 20; ++i) {
        const std::string line = "line " + std::to_string(i) + "\n";
        lines += line;
        ASSERT_TRUE(socket.Send(line));
    }
    // Every answer is "RAW:" and the lines of its stream.
    std::string received;
    std::string answered;
    while (answered.size() < lines.size()) {
        const std::string bytes = socket.Read(1, 2000);
        if (bytes.empty()) break;
        received += bytes;
        answered.clear();
        for (size_t at = 0; at < received.size();) {
            const size_t marker = received.find("RAW:", at);
            const size_t end = marker == std::string::npos ? received.size() : marker;
            answered += received.substr(at, end - at);
            at = marker == std::string::npos ? end : marker + 4;
        }
    }
    EXPECT_EQ(received.rfind("RAW:", 0), 0u);
    EXPECT_EQ(answered, lines);
    ASSERT_TRUE(socket.Send("quit\n"));
    EXPECT_EQ(socket.Read(9), "RAW:quit\n");
    EXPECT_TRUE(socket.WaitClosed());
}

// A server-side connection's address is the client's dotted address and
// port, and stays so after the host-name lookup: the glues decide access
// on it.
TEST_F(TcpServerThreadsTest, ConnectionAddressIsTheNumericPeerAddress) {
    StartTcpServer();
    std::mutex seenMutex;
    std::vector<std::string> seen;
    ASSERT_EQ(Register(server_, 3000, 3000,
                       [&](CommsConnection *connection, const ReceivedMessage &) {
                           ReceiveMessage(connection);
                           std::lock_guard<std::mutex> guard(seenMutex);
                           seen.push_back(DescribeHandle(connection));
                           return KT_OK;
                       }),
              KT_OK);
    CommsConnection *client = nullptr;
    ASSERT_EQ(Connect(address_.c_str(), &client), KT_OK);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(Transact(client, 3000, "who"), KT_OK);
        _ThreadSleep(20);
    }
    std::lock_guard<std::mutex> guard(seenMutex);
    ASSERT_EQ(seen.size(), 10u);
    const std::string prefix = "KTTCPIP:127.0.0.1:";
    for (const std::string &address : seen) {
        EXPECT_EQ(address.rfind(prefix, 0), 0u) << address;
        EXPECT_EQ(address, seen[0]);
        EXPECT_EQ(address.find_first_not_of("0123456789", prefix.size()), std::string::npos) << address;
    }
}

// A server that closes while a handler serves one of its clients: the
// close waits for the handler, whose reply finds the session gone; the
// clients lose their connections.
TEST_F(TcpServerThreadsTest, ServerCloseLosesItsClients) {
    StartTcpServer();
    Gate started;
    std::atomic<StatusCode> replyStatus{KT_OK};
    ASSERT_EQ(Register(server_, 3000, 3000, &Echo), KT_OK);
    ASSERT_EQ(Register(server_, 3100, 3100,
                       [&](CommsConnection *connection, const ReceivedMessage &) {
                           ReceiveMessage(connection);
                           started.Open();
                           // The reply waits until the close has closed this
                           // client's session (its connection is then lost).
                           for (int i = 0; i < 2000 && (QueryHandle(connection).qwFlags & KT_COMMS_FLAG_LOST) == 0;
                                ++i) {
                               _ThreadSleep(5);
                           }
                           replyStatus = SendReply(connection, 3101, "late");
                           return KT_OK;
                       }),
              KT_OK);
    CommsConnection *idle = nullptr;
    CommsConnection *busy = nullptr;
    ASSERT_EQ(Connect(address_.c_str(), &idle), KT_OK);
    ASSERT_EQ(Connect(address_.c_str(), &busy), KT_OK);
    ASSERT_EQ(Transact(idle, 3000, "before"), KT_OK);

    // Closed with the other sessions: tells when the handler may go on.
    PlainSocket watcher(port_);
    ASSERT_TRUE(watcher.ok());

    std::atomic<StatusCode> busyStatus{KT_OK};
    std::thread transaction([&] { busyStatus = Transact(busy, 3100, "wait"); });
    ASSERT_TRUE(started.Wait());
    std::thread closer([&] { EXPECT_EQ(Close(server_), KT_OK); });
    EXPECT_TRUE(watcher.WaitClosed());
    closer.join();
    transaction.join();
    EXPECT_EQ(busyStatus.load(), KT_ERR_COMMS_LOST);
    EXPECT_EQ(replyStatus.load(), KT_ERR_COMMS_LOST);
    EXPECT_EQ(Transact(idle, 3000, "after"), KT_ERR_COMMS_LOST);
    EXPECT_NE(QueryHandle(idle).qwFlags & KT_COMMS_FLAG_LOST, 0u);
}

// Poll errors in a row stop only that server: the library and its other
// users go on.
TEST_F(TcpServerThreadsTest, RepeatedPollErrorsStopOnlyTheServer) {
    AppLogCapture log;
    StartTcpServer();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // No descriptor may be polled now: every poll fails (EINVAL).
    rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    bool stopped = false;
    for (int i = 0; i < 1000 && !stopped; ++i) {
        stopped = !log.LinesStarting("KTComms TCP server stopped after repeated errors from poll():").empty();
        if (!stopped) _ThreadSleep(10);
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_TRUE(stopped);
    EXPECT_GT(LibraryCount(), 0u);

    CommsConnection *local = nullptr;
    ASSERT_EQ(StartServer("KTLOCAL:stillalive", &local), KT_OK);
    ASSERT_EQ(Register(local, 3000, 3000, &Echo), KT_OK);
    CommsConnection *client = nullptr;
    ASSERT_EQ(Connect("KTLOCAL:stillalive", &client), KT_OK);
    EXPECT_EQ(Transact(client, 3000, "alive"), KT_OK);
    EXPECT_EQ(Close(server_), KT_OK);
}

// A loopback socket bound to a free port; listening with a full backlog
// when asked (connects then get no answer).
struct QuietPort {
    explicit QuietPort(bool listenFull) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            return;
        }
        port = ntohs(address.sin_port);
        // A backlog of 0 takes one connection; later ones get no answer.
        if (listenFull && listen(fd, 0) == 0) filler = std::make_unique<PlainSocket>(port);
    }
    ~QuietPort() { close(fd); }
    std::string Address() const { return "KTTCPIP:127.0.0.1:" + std::to_string(port); }

    int fd = -1;
    uint16_t port = 0;
    std::unique_ptr<PlainSocket> filler;
};

// Connects that fail give -2458: nobody listens on the port, or nothing
// answers within the connect time-out.
TEST_F(TcpServerThreadsTest, FailedConnectsGiveLost) {
    for (bool listenFull : {false, true}) {
        QuietPort quiet(listenFull);
        ASSERT_NE(quiet.port, 0);
        CommsConnection *client = nullptr;
        EXPECT_EQ(Connect(quiet.Address().c_str(), &client, 0, 300), KT_ERR_COMMS_LOST) << listenFull;
        EXPECT_EQ(client, nullptr);
    }
}

// A listening socket of this test that plays a server's part, answering a
// client's request with the bytes of a script.
class FakeServer {
public:
    FakeServer() {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listen_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(listen_, 4) != 0 ||
            getsockname(listen_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~FakeServer() {
        if (thread_.joinable()) thread_.join();
        if (peer_ >= 0) close(peer_);
        if (listen_ >= 0) close(listen_);
    }

    std::string Address() const { return "KTTCPIP:127.0.0.1:" + std::to_string(port_); }

    // Accepts one client and runs the script in a thread of its own.
    void Serve(std::function<void(FakeServer &)> script) {
        thread_ = std::thread([this, script] {
            pollfd entry{listen_, POLLIN, 0};
            if (poll(&entry, 1, 10000) <= 0) return;
            peer_ = accept(listen_, nullptr, nullptr);
            if (peer_ >= 0) script(*this);
        });
    }

    std::string Read(size_t n) {
        std::string bytes;
        while (bytes.size() < n) {
            pollfd entry{peer_, POLLIN, 0};
            if (poll(&entry, 1, 10000) <= 0) break;
            char buffer[1024];
            const ssize_t got = recv(peer_, buffer, n - bytes.size() < sizeof buffer ? n - bytes.size() : sizeof buffer, 0);
            if (got <= 0) break;
            bytes.append(buffer, static_cast<size_t>(got));
        }
        return bytes;
    }
    void Send(const std::string &bytes) { send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Waits for the script's end.
    void Finish() {
        if (thread_.joinable()) thread_.join();
    }
    void CloseClient() { shutdown(peer_, SHUT_RDWR); }

private:
    int listen_ = -1;
    int peer_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

// What a client makes of answers that no sound server gives: the
// transaction ends at once with the status shown, never by its time-out.
TEST_F(TcpServerThreadsTest, ClientAnswersFromAFakeServer) {
    const std::string request = DataFrame(0, 3000, "req");
    const std::string acked = Byte(16) + U16(0);
    struct Case {
        const char *name;
        std::function<void(FakeServer &)> script;
        StatusCode status;
        std::vector<std::string> replies;
    };
    const Case cases[] = {
        {"reported twice",
         [&](FakeServer &s) {
             s.Send(Byte(kFrameBadChecksum) + U16(0));
             EXPECT_EQ(s.Read(request.size()), request) << "resent";
             s.Send(Byte(kFrameBadChecksum) + U16(0));
         },
         KT_ERR_COMMS_LOST,
         {}},
        {"oversized payload",
         [&](FakeServer &s) { s.Send(Byte(kFrameData) + U16(0) + U32(512001 + 19) + U32(0) + U32(3001) + U32(0)); },
         KT_ERR_COMMS_LOST,
         {}},
        {"bytes that start no frame", [&](FakeServer &s) { s.Send("HTTP/1.0 400\r\n"); }, KT_ERR_COMMS_LOST, {}},
        {"refusal", [&](FakeServer &s) { s.Send(acked + Byte(kFrameRefusal)); }, KT_ERR_COMMS_REFUSED, {}},
        {"service ids and large ids are not replies",
         [&](FakeServer &s) {
             s.Send(acked + DataFrame(0, 2, std::string(8, 'a')) + DataFrame(1, 100000, "large") +
                    DataFrame(2, 3001, "reply") + StatusFrame(3, 77));
         },
         77,
         {"reply"}},
        {"final status just before the close",
         [&](FakeServer &s) {
             s.Send(acked + StatusFrame(0, 5));
             s.CloseClient();
         },
         5,
         {}},
    };
    for (const Case &c : cases) {
        FakeServer server;
        CommsConnection *client = nullptr;
        ASSERT_EQ(Connect(server.Address().c_str(), &client, 20000), KT_OK) << c.name;
        server.Serve([&](FakeServer &s) {
            EXPECT_EQ(s.Read(request.size()), request) << c.name;
            c.script(s);
        });
        std::vector<std::string> replies;
        EXPECT_EQ(Transact(client, 3000, "req",
                           [&](CommsConnection *connection) {
                               if (connection != nullptr) replies.push_back(ReceiveMessage(connection).sBody);
                           }),
                  c.status)
            << c.name;
        EXPECT_EQ(replies, c.replies) << c.name;
        server.Finish();
        if (c.status != KT_ERR_COMMS_LOST && c.status != KT_ERR_COMMS_REFUSED) {
            server.CloseClient();
            EXPECT_EQ(Transact(client, 3000, "next"), KT_ERR_COMMS_LOST) << c.name;
        }
        EXPECT_EQ(Close(client), KT_OK);
    }
}

}  // namespace
}  // namespace kt::test
