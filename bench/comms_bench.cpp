// Messaging round trips in one process: a client sends a 200-byte request
// and its handler answers with a 2,000-byte reply, served inline in the
// client's thread or by a worker thread of the server.
#include "comms_bench_support.h"

namespace {

using namespace kt::bench;

void RoundTrips(benchmark::State &state, bool inlineServing, const char *address) {
    TimeEchoServer(state, address, inlineServing, [address](CommsConnection *) { return std::string(address); });
}

void BM_InProcessInline(benchmark::State &state) { RoundTrips(state, true, "KTLOCAL:benchinline"); }
void BM_InProcessWorker(benchmark::State &state) { RoundTrips(state, false, "KTLOCAL:benchworker"); }

}  // namespace

BENCHMARK(BM_InProcessInline);
BENCHMARK(BM_InProcessWorker)->UseRealTime();
