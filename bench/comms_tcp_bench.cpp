// Messaging round trips over TCP on loopback: a client sends a 200-byte
// request and its handler answers with a 2,000-byte reply, served by a
// worker thread of a TCP server that runs in this process. The in-process
// figures of the same exchange are in comms_bench.
#include <string>

#include "comms_bench_support.h"
#include "messaging/comms_tcp_internal.h"

namespace {

using namespace kt::bench;

void BM_TcpLoopback(benchmark::State &state) {
    CommsConnection *server = StartEchoServer("KTTCPIP:127.0.0.1:0", false);
    if (server == nullptr) {
        state.SkipWithError("server did not start");
        return;
    }
    uint32_t port = 0;
    kt::comms::tcp::TcpServerPort(server, &port);
    const std::string address = "KTTCPIP:127.0.0.1:" + std::to_string(port);
    CommsConnection *client = Connect(address.c_str());
    if (client == nullptr) {
        state.SkipWithError("client did not connect");
        Close(server);
        return;
    }
    TimeRoundTrips(state, client);
    Close(client);
    Close(server);
}

}  // namespace

BENCHMARK(BM_TcpLoopback)->UseRealTime();
