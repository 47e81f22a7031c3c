// A TCP server started with the smallest start block, or with its limits
// left 0, serves clients with the documented defaults (30 workers, 65535
// clients and ceiling), and the close of a TCP server returns whatever its
// clients are doing: idle, in the middle of a request that runs until the
// client stops it, never reading the replies of theirs, waiting for a
// worker, or half-way through a frame. A close that does not return ends
// the test program (a generous bound, so that CI does not hang).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "kt_status_comms.h"
#include "kt_thread.h"
#include "messaging/comms_calls.h"
#include "messaging/tcp/comms_tcp_internal.h"
#include "support/hosts/comms_fixture.h"
#include "support/hosts/loopback_socket.h"
#include "support/writers/tcp_frame_bytes.h"

// Named for this file: test files share translation units.
namespace kt::test::tcp_close {

using namespace tcp_bytes;

constexpr uint32_t kEcho = 3000;
constexpr uint32_t kEchoReply = 3001;
constexpr uint32_t kUntilStopped = 3002;  // runs until the client stops it
constexpr uint32_t kFlood = 3003;         // replies until its client is gone
constexpr uint32_t kFloodReply = 3004;

// Runs a close in a thread of its own; a close that does not return within
// the fixture's wait limit ends the program with a failure.
template <typename CloseFn>
StatusCode CloseWithinLimit(CloseFn close) {
    StatusCode status = KT_ERR_COMMS_BUSY_CLOSE;
    Counter closed;
    std::thread closer([&] {
        status = close();
        closed.Add();
    });
    if (!closed.WaitFor(1)) {
        ADD_FAILURE() << "the server's close did not return";
        std::abort();
    }
    closer.join();
    return status;
}

// Code 19 read back: maximum workers, maximum clients, client ceiling.
struct Limits {
    uint32_t workers = 0;
    uint32_t clients = 0;
    uint32_t ceiling = 0;
};

Limits ReadLimits(CommsConnection *server) {
    CommsRequest request = CommsBlock(KT_COMMS_LIMITS);
    request.aSlot[0] = AsSlot(server);
    EXPECT_EQ(KTComms(&request), KT_OK);
    return Limits{static_cast<uint32_t>(request.aSlot[1]), static_cast<uint32_t>(request.aSlot[1] >> 32),
                  static_cast<uint32_t>(request.aSlot[2])};
}

struct StartCase {
    const char *name;
    uint32_t version;
    uint32_t workers;  // as given in the block
    uint32_t clients;
    uint32_t ceiling;
    Limits expected;
};

// Version 1 reads the maximum workers, not the clients or the ceiling.
const StartCase kStartCases[] = {
    {"version 1 with its fields 0", 1, 0, 0, 0, {30, 65535, 65535}},
    {"version 1 with workers given", 1, 2, 7, 9, {2, 65535, 65535}},
    {"version 2 with every limit 0", 2, 0, 0, 0, {30, 65535, 65535}},
    {"version 4 with workers 0", 4, 0, 8, 64, {30, 8, 64}},
};

class TcpServerCloseThreadsTest : public CommsTest {
protected:
    void StartTcpServer(uint32_t version, uint32_t workers, uint32_t clients = 0, uint32_t ceiling = 0) {
        ServerOptions options;
        options.dwVersion = version;
        options.dwMaxWorkers = workers;
        options.dwMaxClients = clients;
        options.dwClientCeiling = ceiling;
        options.bServeInline = false;
        ASSERT_EQ(StartServer("KTTCPIP:127.0.0.1:0", &server_, options), KT_OK);
        ASSERT_EQ(comms::tcp::TcpServerPort(server_, &port_), KT_OK);
        address_ = "KTTCPIP:127.0.0.1:" + std::to_string(port_);
        ASSERT_EQ(Register(server_, kEcho, kEcho,
                           [](CommsConnection *connection, const ReceivedMessage &) {
                               const ReceivedMessage request = ReceiveMessage(connection);
                               if (request.iStatus != KT_OK) return request.iStatus;
                               return SendReply(connection, kEchoReply, request.sBody);
                           }),
                  KT_OK);
    }

    StatusCode CloseServer() {
        return CloseWithinLimit([this] { return Close(server_); });
    }

    CommsConnection *server_ = nullptr;
    uint32_t port_ = 0;
    std::string address_;
};

TEST_F(TcpServerCloseThreadsTest, LimitsLeftOutTakeTheirDefaultsAndServeClients) {
    for (const StartCase &c : kStartCases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartTcpServer(c.version, c.workers, c.clients, c.ceiling));
        const Limits limits = ReadLimits(server_);
        EXPECT_EQ(limits.workers, c.expected.workers);
        EXPECT_EQ(limits.clients, c.expected.clients);
        EXPECT_EQ(limits.ceiling, c.expected.ceiling);

        // Four clients at once, each with two requests.
        const std::vector<std::string> towns = {"10 DOWNING STREET, LONDON SW1A 2AA", "1 HIGH STREET, OXFORD",
                                                "12 HIGH STREET, LONDON E1 1AA", "5 DALSTON LANE, LONDON"};
        std::vector<std::string> failures(towns.size());
        std::vector<std::thread> clients;
        for (size_t n = 0; n < towns.size(); ++n) {
            clients.emplace_back([&, n] {
                CommsConnection *client = nullptr;
                if (Connect(address_.c_str(), &client, 20000) != KT_OK) {
                    failures[n] = "no connection";
                    return;
                }
                for (int r = 0; r < 2 && failures[n].empty(); ++r) {
                    std::string reply;
                    const StatusCode status = Transact(client, kEcho, towns[n], [&](CommsConnection *c) {
                        if (c != nullptr) reply = ReceiveMessage(c).sBody;
                    });
                    if (status != KT_OK || reply != towns[n]) failures[n] = "status " + std::to_string(status);
                }
                Close(client);
            });
        }
        for (std::thread &client : clients) client.join();
        for (size_t n = 0; n < towns.size(); ++n) EXPECT_EQ(failures[n], "") << towns[n];
        EXPECT_EQ(CloseServer(), KT_OK);
    }
}

TEST_F(TcpServerCloseThreadsTest, CloseReturnsWhateverTheClientsDo) {
    // One worker: a request sent while it runs waits in the queue.
    ASSERT_NO_FATAL_FAILURE(StartTcpServer(1, 1));
    Gate flooding;
    Gate running;
    ASSERT_EQ(Register(server_, kUntilStopped, kFlood,
                       [&](CommsConnection *connection, const ReceivedMessage &opened) {
                           const ReceivedMessage request = ReceiveMessage(connection);
                           if (request.iStatus != KT_OK) return request.iStatus;
                           if (opened.dwId == kUntilStopped) {
                               // A long search: it polls for its client's stop.
                               running.Open();
                               while (comms::TakeStop(connection) != KT_OK) _ThreadSleep(1);
                               return KT_OK;
                           }
                           const std::string reply(200000, 'R');
                           for (int sent = 0; SendReply(connection, kFloodReply, reply) == KT_OK; ++sent) {
                               if (sent == 2) flooding.Open();
                           }
                           return KT_OK;
                       }),
              KT_OK);

    // Idle, after one answer.
    CommsConnection *idle = nullptr;
    ASSERT_EQ(Connect(address_.c_str(), &idle, 60000), KT_OK);
    ASSERT_EQ(Transact(idle, kEcho, "221B BAKER STREET"), KT_OK);

    // Never reads: its replies fill the server's buffers for it.
    const int neverReads = ConnectLoopback(port_);
    ASSERT_GE(neverReads, 0);
    const std::string flood = DataFrame(0, kFlood, "every address", 1);
    ASSERT_TRUE(SendAll(neverReads, flood.data(), flood.size()));
    ASSERT_TRUE(flooding.Wait());

    // In the middle of a request that runs until stopped, and never stops it.
    CommsConnection *searching = nullptr;
    ASSERT_EQ(Connect(address_.c_str(), &searching, 60000), KT_OK);
    StatusCode searchStatus = KT_OK;
    std::thread search([&] { searchStatus = Transact(searching, kUntilStopped, "LONDON*"); });
    ASSERT_TRUE(running.Wait());

    // Waiting for the worker that the search holds.
    CommsConnection *waiting = nullptr;
    ASSERT_EQ(Connect(address_.c_str(), &waiting, 60000), KT_OK);
    StatusCode waitingStatus = KT_OK;
    std::thread queued([&] { waitingStatus = Transact(waiting, kEcho, "1 HIGH STREET, OXFORD"); });

    // Half a frame, the rest never sent.
    const int halfFrame = ConnectLoopback(port_);
    ASSERT_GE(halfFrame, 0);
    const std::string frame = DataFrame(0, kEcho, "12 HIGH STREET", 1);
    ASSERT_TRUE(SendAll(halfFrame, frame.data(), frame.size() / 2));

    EXPECT_EQ(CloseServer(), KT_OK);
    search.join();
    queued.join();
    EXPECT_EQ(searchStatus, KT_ERR_COMMS_LOST);
    EXPECT_EQ(waitingStatus, KT_ERR_COMMS_LOST);
    EXPECT_EQ(Transact(idle, kEcho, "221B BAKER STREET"), KT_ERR_COMMS_LOST);
    // The raw clients find their connections closed.
    for (int fd : {neverReads, halfFrame}) {
        char byte = 0;
        while (AwaitReadable(fd, static_cast<int>(kWaitLimit.count()) * 1000) > 0 && ReceiveSome(fd, &byte, 1, 0) > 0) {
        }
        EXPECT_LE(ReceiveSome(fd, &byte, 1, MSG_DONTWAIT), 0);
        close(fd);
    }
}

}  // namespace kt::test::tcp_close
