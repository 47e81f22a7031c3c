// Flow control of a TCP server in this process, from raw sockets: clients
// that send requests ahead and never read their replies must not keep a
// well-behaved client from a worker, and the memory their sessions grew is
// given back once they are dropped; a client that sends many requests for
// large replies plus bulky requests in one go, and reads and acknowledges
// every reply as it comes, gets every answer.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kt_status_comms.h"
#include "messaging/tcp/comms_tcp_internal.h"
#include "support/hosts/comms_fixture.h"
#include "support/hosts/loopback_socket.h"
#include "support/hosts/tcp_session_buffers.h"
#include "support/map_settings.h"
#include "support/writers/tcp_frame_bytes.h"

// Named for this file: test files share translation units.
namespace kt::test::tcp_flow {

using namespace tcp_bytes;

constexpr uint32_t kEcho = 3000;
constexpr uint32_t kEchoReply = 3001;
constexpr uint32_t kPad = 3004;        // a request whose body is dropped; answered with its status
constexpr uint32_t kLarge = 3010;      // replies with the u32 number of bytes its body asks for
constexpr uint32_t kLargeReply = 3011;
// How long a worker may wait for a client that reads nothing.
constexpr char kSendTimeoutMs[] = "3000";
constexpr char kReceiveLimit[] = "65536";
constexpr auto kDropBound = std::chrono::seconds(20);

// Polls until the condition holds; false after about ten seconds.
template <typename Condition>
bool WaitUntilTrue(Condition condition) {
    return WaitUntilEquals([&] { return condition() ? 1u : 0u; }, 1u);
}

// The bytes of a large reply: a street address repeated.
std::string LargeBody(uint32_t size) {
    static const std::string kLine = "221B BAKER STREET, LONDON NW1 6XE; ";
    std::string body;
    body.reserve(size);
    while (body.size() < size) body += kLine;
    body.resize(size);
    return body;
}

// A loopback socket with a small receive buffer, so that a client that does
// not read fills the server's side soon.
int ConnectSmallWindow(uint32_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int small = 16384;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// What a raw client read: the data frames' bodies and the final statuses.
struct Answers {
    std::vector<std::pair<uint32_t, std::string>> messages;
    std::vector<int32_t> statuses;
    bool closed = false;
};

// Takes the whole frames off the front of buffer into answers; gives the
// acknowledgements the data frames among them need.
std::string TakeFrames(std::string *buffer, Answers *answers) {
    std::string acks;
    size_t at = 0;
    auto u32 = [&](size_t p) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>((*buffer)[p + i]);
        return v;
    };
    while (at < buffer->size()) {
        const auto type = static_cast<uint8_t>((*buffer)[at]);
        const size_t left = buffer->size() - at;
        if (type == comms::tcp::kFrameData) {
            if (left < 19 || left < u32(at + 3)) break;
            const uint32_t total = u32(at + 3);
            const uint16_t sequence = static_cast<uint16_t>(static_cast<uint8_t>((*buffer)[at + 1]) |
                                                            (static_cast<uint8_t>((*buffer)[at + 2]) << 8));
            answers->messages.emplace_back(u32(at + 11), buffer->substr(at + 19, total - 19));
            acks += Ack(sequence);
            at += total;
        } else if (type == comms::tcp::kFrameStatus) {
            if (left < 7) break;
            answers->statuses.push_back(static_cast<int32_t>(u32(at + 3)));
            at += 7;
        } else if (type == comms::tcp::kFrameAck) {
            if (left < 3) break;
            at += 3;
        } else {
            ++at;  // keep-alive
        }
    }
    buffer->erase(0, at);
    return acks;
}

class TcpFlowThreadsTest : public CommsTest {
protected:
    void StartTcpServer(uint32_t workers, const char *sendTimeoutMs = kSendTimeoutMs) {
        settings_.Set("SessionSendTimeout", sendTimeoutMs);
        settings_.Set("SessionReceiveLimit", kReceiveLimit);
        ServerOptions options;
        options.bServeInline = false;
        options.dwMaxWorkers = workers;
        options.dwMaxClients = 100;
        options.dwClientCeiling = 100;
        ASSERT_EQ(StartServer("KTTCPIP:127.0.0.1:0", &server_, options), KT_OK);
        ASSERT_EQ(comms::tcp::TcpServerPort(server_, &port_), KT_OK);
        ASSERT_EQ(Register(server_, kEcho, kLarge,
                           [](CommsConnection *connection, const ReceivedMessage &) {
                               const ReceivedMessage request = ReceiveMessage(connection);
                               if (request.iStatus != KT_OK) return request.iStatus;
                               if (request.dwId == kPad) return KT_OK;
                               if (request.dwId == kLarge) {
                                   uint32_t size = 0;
                                   for (size_t i = 0; i < 4 && i < request.sBody.size(); ++i) {
                                       size |= static_cast<uint32_t>(static_cast<uint8_t>(request.sBody[i])) << (8 * i);
                                   }
                                   return SendReply(connection, kLargeReply, LargeBody(size), 1);
                               }
                               return SendReply(connection, kEchoReply, request.sBody, request.dwVersion);
                           }),
                  KT_OK);
    }

    MapSettings settings_;
    CommsConnection *server_ = nullptr;
    uint32_t port_ = 0;
};

// Three times the workers plus one clients send echo requests ahead and
// never read: each holds a worker waiting for room in its replies, until
// the send time-out drops it. A well-behaved client meanwhile gets its
// answers while the non-readers are still connected (a worker held by them
// would leave it waiting until they are dropped), and once the non-readers
// are dropped the memory their sessions grew comes back. The send time-out
// is long, so that a slow machine (sanitizers, load) still answers several
// requests before it ends; nothing here measures speed.
TEST_F(TcpFlowThreadsTest, ClientsThatNeverReadKeepNoOneFromAWorker) {
    constexpr uint32_t kWorkers = 1;
    constexpr char kLongSendTimeoutMs[] = "12000";
    constexpr uint64_t kPatientReplyMs = 10000;
    constexpr auto kLongDropBound = std::chrono::seconds(40);
    ASSERT_NO_FATAL_FAILURE(StartTcpServer(kWorkers, kLongSendTimeoutMs));

    std::atomic<int> nonReaders{0};
    std::atomic<int> kept{0};
    std::vector<std::thread> bad;
    for (uint32_t k = 0; k < 3 * kWorkers + 1; ++k) {
        ++nonReaders;
        bad.emplace_back([&, k] {
            const std::string body(200000, static_cast<char>('a' + k));
            const int fd = ConnectSmallWindow(port_);
            if (fd >= 0) {
                const auto deadline = std::chrono::steady_clock::now() + kLongDropBound;
                uint16_t sequence = 0;
                while (SendWholeBefore(fd, DataFrame(sequence++, kEcho, body, 3), deadline)) {
                }
                if (std::chrono::steady_clock::now() >= deadline) ++kept;
                close(fd);
            }
            --nonReaders;
        });
    }

    CommsConnection *connection = nullptr;
    ASSERT_EQ(Connect(("KTTCPIP:127.0.0.1:" + std::to_string(port_)).c_str(), &connection, kPatientReplyMs), KT_OK);
    std::vector<std::string> failures;
    size_t served = 0;
    size_t servedWhileHeld = 0;
    for (int n = 0; (nonReaders > 0 || n < 5) && failures.size() < 3; ++n) {
        const std::string body = "request " + std::to_string(n) + ": 10 DOWNING STREET, LONDON SW1A 2AA";
        std::string reply;
        const StatusCode status = Transact(connection, kEcho, body, [&](CommsConnection *c) {
            if (c != nullptr) reply = ReceiveMessage(c).sBody;
        });
        if (status != KT_OK || reply != body) {
            failures.push_back(body + ": status " + std::to_string(status));
        } else {
            ++served;
            if (nonReaders > 0) ++servedWhileHeld;
        }
    }
    Close(connection);
    for (std::thread &thread : bad) thread.join();
    for (const std::string &failure : failures) ADD_FAILURE() << failure;
    EXPECT_GE(served, 5u);
    EXPECT_GE(servedWhileHeld, 3u) << "the well-behaved client waited for the non-readers to be dropped";
    EXPECT_EQ(kept, 0) << "a client that never reads was not dropped";
    // Their sessions grew their reply buffers to the unacknowledged-reply
    // cap; once closed, the records on the free list hold no more than new.
    EXPECT_TRUE(WaitUntilTrue([&] { return FreeSessionExcessBytes(server_) == 0; }))
        << FreeSessionExcessBytes(server_) << " bytes beyond the start sizes held by closed sessions";
}

// Twenty requests for 250,000-byte replies and bulky requests beyond the
// receive limit, sent in one go; the client reads every reply as it comes
// and acknowledges it (the acknowledgements queue behind the requests).
// The replies outgrow what may wait unacknowledged, so the server must read
// on to the acknowledgements: every request gets its answer.
TEST_F(TcpFlowThreadsTest, ClientReadingEveryReplyGetsAllAnswersWhenItSentMoreThanTheLimit) {
    ASSERT_NO_FATAL_FAILURE(StartTcpServer(2));
    constexpr int kLargeCount = 20;
    constexpr uint32_t kLargeSize = 250000;
    constexpr int kPadCount = 2;
    std::string out;
    uint16_t sequence = 0;
    for (int n = 0; n < kLargeCount; ++n) out += DataFrame(sequence++, kLarge, U32(kLargeSize), 1);
    for (int n = 0; n < kPadCount; ++n) out += DataFrame(sequence++, kPad, std::string(50000, 'p'), 1);

    const int fd = ConnectLoopback(port_);
    ASSERT_GE(fd, 0);
    Answers answers;
    std::string in;
    size_t sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + kDropBound;
    char chunk[65536];
    while (answers.statuses.size() < static_cast<size_t>(kLargeCount + kPadCount) && !answers.closed &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, static_cast<short>(POLLIN | (sent < out.size() ? POLLOUT : 0)), 0};
        if (poll(&entry, 1, 50) <= 0) continue;
        if ((entry.revents & POLLOUT) != 0) {
            const ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) sent += static_cast<size_t>(n);
        }
        if ((entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) answers.closed = true;
            if (n > 0) {
                in.append(chunk, static_cast<size_t>(n));
                // Acknowledgements go behind every request still unsent.
                out += TakeFrames(&in, &answers);
            }
        }
    }
    close(fd);
    EXPECT_FALSE(answers.closed) << "dropped after " << answers.statuses.size() << " answers";
    ASSERT_EQ(answers.statuses.size(), static_cast<size_t>(kLargeCount + kPadCount));
    for (int32_t status : answers.statuses) EXPECT_EQ(status, KT_OK);
    ASSERT_EQ(answers.messages.size(), static_cast<size_t>(kLargeCount));
    const std::string expected = LargeBody(kLargeSize);
    for (const auto &message : answers.messages) {
        EXPECT_EQ(message.first, kLargeReply);
        EXPECT_TRUE(message.second == expected) << "a reply of " << message.second.size() << " bytes";
    }
}

// A client that reads its large replies slowly but without a pause, taking
// far longer in all than the send time-out, through a small receive window:
// every byte it takes is progress, so it is never dropped.
TEST_F(TcpFlowThreadsTest, SlowButSteadyReaderIsNeverDropped) {
    ASSERT_NO_FATAL_FAILURE(StartTcpServer(2, "300"));
    // More than may wait unacknowledged: the handler waits for room too.
    constexpr int kLargeCount = 18;
    constexpr uint32_t kLargeSize = 250000;
    std::string requests;
    for (int n = 0; n < kLargeCount; ++n) requests += DataFrame(static_cast<uint16_t>(n), kLarge, U32(kLargeSize), 1);
    const int fd = ConnectSmallWindow(port_);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, requests.data(), requests.size()));
    Answers answers;
    std::string in;
    const auto deadline = std::chrono::steady_clock::now() + kDropBound;
    char chunk[32768];
    while (answers.statuses.size() < static_cast<size_t>(kLargeCount) && !answers.closed &&
           std::chrono::steady_clock::now() < deadline) {
        // At most 3.2 MB a second: the whole takes many send time-outs.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 50) <= 0) continue;
        const ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) answers.closed = true;
        if (n > 0) {
            in.append(chunk, static_cast<size_t>(n));
            const std::string acks = TakeFrames(&in, &answers);
            if (!acks.empty() && !SendAll(fd, acks.data(), acks.size())) answers.closed = true;
        }
    }
    close(fd);
    EXPECT_FALSE(answers.closed) << "dropped after " << answers.statuses.size() << " answers";
    EXPECT_EQ(answers.statuses, std::vector<int32_t>(kLargeCount, KT_OK));
    ASSERT_EQ(answers.messages.size(), static_cast<size_t>(kLargeCount));
    const std::string expected = LargeBody(kLargeSize);
    for (const auto &message : answers.messages) EXPECT_TRUE(message.second == expected);
}

}  // namespace kt::test::tcp_flow
