// Messaging round trips in one process: a client sends a 200-byte request
// and its handler answers with a 2,000-byte reply, served inline in the
// client's thread or by a worker thread of the server.
#include "comms_bench_support.h"

namespace {

using namespace kt::bench;

void RoundTrips(benchmark::State &state, bool inlineServing, const char *address) {
    CommsConnection *server = StartEchoServer(address, inlineServing);
    if (server == nullptr) {
        state.SkipWithError("server did not start");
        return;
    }
    CommsConnection *client = Connect(address);
    if (client == nullptr) {
        state.SkipWithError("client did not connect");
        Close(server);
        return;
    }
    TimeRoundTrips(state, client);
    Close(client);
    Close(server);
}

void BM_InProcessInline(benchmark::State &state) { RoundTrips(state, true, "KTLOCAL:benchinline"); }
void BM_InProcessWorker(benchmark::State &state) { RoundTrips(state, false, "KTLOCAL:benchworker"); }

}  // namespace

BENCHMARK(BM_InProcessInline);
BENCHMARK(BM_InProcessWorker)->UseRealTime();
