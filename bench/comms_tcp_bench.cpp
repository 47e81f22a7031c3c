// Messaging round trips over TCP on loopback: a client sends a 200-byte
// request and its handler answers with a 2,000-byte reply, served by a
// worker thread of a TCP server that runs in this process. The in-process
// figures of the same exchange are in comms_bench.
#include <string>

#include "comms_bench_support.h"
#include "messaging/comms_tcp_internal.h"

namespace {

using namespace kt::bench;

// The server listens on a port of its own choice; the client connects to it.
std::string ServerPortAddress(CommsConnection *server) {
    uint32_t port = 0;
    kt::comms::tcp::TcpServerPort(server, &port);
    return "KTTCPIP:127.0.0.1:" + std::to_string(port);
}

void BM_TcpLoopback(benchmark::State &state) {
    TimeEchoServer(state, "KTTCPIP:127.0.0.1:0", false, &ServerPortAddress);
}

}  // namespace

BENCHMARK(BM_TcpLoopback)->UseRealTime();
