// Messaging round trips in one process: a client sends a 200-byte request
// and its handler answers with a 2,000-byte reply, served inline in the
// client's thread or by a worker thread of the server. The yardstick in the
// same program is the plainest exchange of the same sizes between two
// threads: one mutex, one condition variable per direction, the request and
// the reply copied through shared buffers.
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "comms_bench_support.h"

namespace {

using namespace kt::bench;

void RoundTrips(benchmark::State &state, bool inlineServing, const char *address) {
    TimeEchoServer(state, address, inlineServing, [address](CommsConnection *) { return std::string(address); });
}

void BM_InProcessInline(benchmark::State &state) { RoundTrips(state, true, "KTLOCAL:benchinline"); }
void BM_InProcessWorker(benchmark::State &state) { RoundTrips(state, false, "KTLOCAL:benchworker"); }

// ---- The yardstick: a plain mutex/condition-variable ping-pong -------------

// The exchange between the client and the echo thread: a request waits
// while hasRequest is set, a reply while hasReply is set.
struct PingPong {
    std::mutex lock;
    std::condition_variable requestReady;
    std::condition_variable replyReady;
    bool hasRequest = false;
    bool hasReply = false;
    bool stop = false;
    uint8_t request[kRequestSize];
    uint8_t reply[kReplySize];
};

// The echo thread: takes each request out of the shared buffer and puts the
// reply in, until told to stop.
void PingPongEcho(PingPong *exchange) {
    uint8_t request[kRequestSize];
    static const std::vector<uint8_t> reply(kReplySize, 0x5a);
    std::unique_lock<std::mutex> hold(exchange->lock);
    for (;;) {
        exchange->requestReady.wait(hold, [exchange] { return exchange->hasRequest || exchange->stop; });
        if (exchange->stop) return;
        std::memcpy(request, exchange->request, sizeof request);
        exchange->hasRequest = false;
        std::memcpy(exchange->reply, reply.data(), reply.size());
        exchange->hasReply = true;
        exchange->replyReady.notify_one();
    }
}

void BM_PlainPingPong(benchmark::State &state) {
    PingPong exchange;
    std::thread echo(&PingPongEcho, &exchange);
    std::vector<uint8_t> requestBody(kRequestSize, 0xa5);
    std::vector<uint8_t> replyBody(kReplySize);
    for (auto _ : state) {
        std::unique_lock<std::mutex> hold(exchange.lock);
        std::memcpy(exchange.request, requestBody.data(), requestBody.size());
        exchange.hasRequest = true;
        exchange.requestReady.notify_one();
        exchange.replyReady.wait(hold, [&exchange] { return exchange.hasReply; });
        std::memcpy(replyBody.data(), exchange.reply, replyBody.size());
        exchange.hasReply = false;
    }
    {
        std::lock_guard<std::mutex> hold(exchange.lock);
        exchange.stop = true;
    }
    exchange.requestReady.notify_one();
    echo.join();
    benchmark::DoNotOptimize(replyBody.data());
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t{kRequestSize + kReplySize});
}

}  // namespace

BENCHMARK(BM_InProcessInline);
BENCHMARK(BM_InProcessWorker)->UseRealTime();
BENCHMARK(BM_PlainPingPong)->UseRealTime();
