// A handler's reply on a TCP server must not depend on the server loop
// being free to send it. The loop also runs the raw-stream probes of other
// clients, which may take their time; while one does, a handler on a worker
// that has sent a reply and keeps working (or closes its connection) must
// still have its reply reach its client, as it did when every reply left
// at once from the handler's own thread.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "kt_status_comms.h"
#include "messaging/tcp/comms_tcp_internal.h"
#include "support/hosts/comms_calls.h"
#include "support/hosts/comms_fixture.h"
#include "support/hosts/loopback_socket.h"
#include "support/writers/tcp_frame_bytes.h"

namespace kt::test {
namespace {

using namespace tcp_bytes;

constexpr uint32_t kParkedRequestId = 3320;
constexpr uint32_t kParkedReplyId = 3321;
constexpr uint64_t kParkedRawLowest = 2601;
constexpr uint64_t kParkedRawHighest = 2700;

// The probe of a raw client that sends "park" keeps the server loop (its
// caller) until the test lets it go; anything else is not served.
Gate *g_parkedLoop = nullptr;
Gate *g_parkedRelease = nullptr;
std::atomic<int> g_parkedProbes{0};

StatusCode ParkingRawHandler(CommsConnection *connection) {
    CommsRequest request = CommsBlock(KT_COMMS_RAW_DETAILS);
    request.aSlot[0] = AsSlot(connection);
    if (KTComms(&request) != KT_OK) return KT_ERR_COMMS_NOT_SERVED;
    const auto id = static_cast<uint32_t>(request.aSlot[1]);
    const std::string data(reinterpret_cast<const char *>(request.aSlot[2]), request.aSlot[3]);
    if (id != comms::tcp::kRawFirstChunk && id != comms::tcp::kRawFurtherChunk) return KT_ERR_COMMS_NOT_SERVED;
    if (data.find("park") == std::string::npos || g_parkedProbes.fetch_add(1) != 0) return KT_ERR_COMMS_NOT_SERVED;
    if (g_parkedLoop != nullptr) g_parkedLoop->Open();
    // Kept past the client's own wait for its reply, so that the loop is
    // still busy when the client gives up.
    if (g_parkedRelease != nullptr && !g_parkedRelease->Wait()) g_parkedRelease->Wait();
    return comms::tcp::kProbeMore;
}

// Reads from a plain socket until size bytes have come or the peer closes;
// bounded by the fixture's wait limit.
std::string ParkedReadUpTo(int fd, size_t size) {
    return ReceiveUpTo(fd, size, static_cast<int>(std::chrono::milliseconds(kWaitLimit).count()));
}

// What the handler does after its reply: keeps working until the test lets
// it end, or closes its own connection and ends.
struct ParkedCase {
    const char *name;
    bool closes;
};

constexpr ParkedCase kParkedCases[] = {
    {"handler keeps working after its reply", false},
    {"handler closes its connection after its reply", true},
};

// Opens the gates that the handler and the probe may still wait on, also
// when a check ends the case early.
struct ParkedGatesOpener {
    Gate *aptGates[3];
    ~ParkedGatesOpener() {
        for (Gate *gate : aptGates) gate->Open();
    }
};

class TcpHeldReplyProbeThreadsTest : public CommsTest {};

TEST_F(TcpHeldReplyProbeThreadsTest, AReplyReachesItsClientWhileTheLoopServesAnotherClientsProbe) {
    for (const ParkedCase &c : kParkedCases) {
        SCOPED_TRACE(c.name);
        Gate started;
        Gate proceed;
        Gate sent;
        Gate finish;
        Gate parked;
        Gate release;
        g_parkedLoop = &parked;
        g_parkedRelease = &release;
        g_parkedProbes = 0;
        const ParkedGatesOpener opener{{&proceed, &finish, &release}};

        ServerOptions options;
        options.bServeInline = false;
        options.dwMaxWorkers = 2;
        CommsConnection *server = nullptr;
        ASSERT_EQ(StartServer("KTTCPIP:127.0.0.1:0", &server, options), KT_OK);
        const bool closes = c.closes;
        ASSERT_EQ(Register(server, kParkedRequestId, kParkedRequestId,
                           [&](CommsConnection *connection, const ReceivedMessage &) -> StatusCode {
                               const ReceivedMessage request = ReceiveMessage(connection);
                               if (request.iStatus != KT_OK) return request.iStatus;
                               started.Open();
                               proceed.Wait();
                               const StatusCode status = SendReply(connection, kParkedReplyId, "while parked");
                               if (closes) CloseRaw(connection);
                               sent.Open();
                               if (!closes) finish.Wait();
                               return status;
                           }),
                  KT_OK);
        CommsRequest registration = CommsBlock(KT_COMMS_REGISTER, 5);
        registration.aSlot[0] = AsSlot(server);
        registration.aSlot[1] = reinterpret_cast<uintptr_t>(&ParkingRawHandler);
        registration.aSlot[2] = kParkedRawLowest;
        registration.aSlot[3] = kParkedRawHighest;
        registration.aSlot[4] = 32;
        ASSERT_EQ(KTComms(&registration), KT_OK);
        uint32_t port = 0;
        ASSERT_EQ(comms::tcp::TcpServerPort(server, &port), KT_OK);

        // The framed client's request is being served...
        const int framed = ConnectLoopback(port);
        ASSERT_GE(framed, 0);
        const std::string request = DataFrame(0, kParkedRequestId, "go");
        ASSERT_TRUE(SendAll(framed, request.data(), request.size()));
        EXPECT_TRUE(started.Wait());
        // ...when a raw client's probe keeps the server loop.
        const int raw = ConnectLoopback(port);
        ASSERT_GE(raw, 0);
        ASSERT_TRUE(SendAll(raw, "park", 4));
        EXPECT_TRUE(parked.Wait());

        // The handler replies now: the reply (with the acknowledgement of
        // the request before it) reaches the client while the loop is busy.
        proceed.Open();
        EXPECT_TRUE(sent.Wait());
        const std::string expected = Ack(0) + DataFrame(0, kParkedReplyId, "while parked");
        EXPECT_EQ(ParkedReadUpTo(framed, expected.size()), expected);

        release.Open();
        finish.Open();
        close(raw);
        close(framed);
        EXPECT_EQ(Close(server), KT_OK);
        g_parkedLoop = nullptr;
        g_parkedRelease = nullptr;
    }
}

}  // namespace
}  // namespace kt::test
