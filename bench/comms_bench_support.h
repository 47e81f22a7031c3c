// What the messaging benchmarks share: the library started once
// (bench_library.h), the echo handler (reads a 200-byte request, answers
// with a 2,000-byte reply), the reply reader and the timed loop of round
// trips.
#ifndef KT_BENCH_COMMS_BENCH_SUPPORT_H
#define KT_BENCH_COMMS_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_library.h"
#include "kt_comms.h"
#include "kt_general.h"
#include "kt_status_comms.h"

namespace kt::bench {

constexpr uint32_t kRequestId = 3000;
constexpr uint32_t kReplyId = 3001;
constexpr size_t kRequestSize = 200;
constexpr size_t kReplySize = 2000;

inline StatusCode Run(CommsRequest &request, uint32_t version, uint32_t function) {
    request.qwSize = sizeof request;
    request.dwVersion = version;
    request.dwFunction = function;
    return KTComms(&request);
}

inline uint64_t Field(const void *pointer) { return reinterpret_cast<uint64_t>(pointer); }

// Reads the request whole and answers with the reply body; the layer's
// service messages (the description at registration) are not served.
inline StatusCode EchoHandler(CommsConnection *connection) {
    uint8_t body[kRequestSize];
    CommsRequest request{};
    request.aSlot[1] = Field(connection);
    if (Run(request, 1, KT_COMMS_RECEIVE) != KT_OK) return static_cast<StatusCode>(request.iStatus);
    if (request.aSlot[2] != kRequestId) return KT_ERR_COMMS_NOT_SERVED;
    request.aSlot[3] = request.aSlot[0];
    request.aSlot[4] = Field(body);
    if (request.aSlot[3] > sizeof body) return KT_ERR_COMMS_READ_TOO_LONG;
    if (Run(request, 1, KT_COMMS_RECEIVE) != KT_OK) return static_cast<StatusCode>(request.iStatus);

    static const std::vector<uint8_t> reply(kReplySize, 0x5a);
    CommsRequest send{};
    send.aSlot[0] = Field(connection);
    send.aSlot[3] = kReplyId;
    send.aSlot[4] = reply.size();
    send.aSlot[5] = Field(reply.data());
    send.aSlot[6] = KT_COMMS_SEND_ONLY;
    return Run(send, 1, KT_COMMS_TRANSACT);
}

// The reply callback: reads the reply into the buffer given as its datum.
inline void ReadReply(CommsConnection *connection, void *datum) {
    if (connection == nullptr) return;
    auto *buffer = static_cast<std::vector<uint8_t> *>(datum);
    CommsRequest request{};
    request.aSlot[1] = Field(connection);
    if (Run(request, 1, KT_COMMS_RECEIVE) != KT_OK || request.aSlot[0] > buffer->size()) return;
    request.aSlot[3] = request.aSlot[0];
    request.aSlot[4] = Field(buffer->data());
    Run(request, 1, KT_COMMS_RECEIVE);
}

inline void Close(CommsConnection *handle) {
    CommsRequest close{};
    close.aSlot[0] = Field(handle);
    Run(close, 1, KT_COMMS_CLOSE);
}

// Starts a server on the address with four workers, serving inline or not,
// and registers the echo handler; null when it does not start.
inline CommsConnection *StartEchoServer(const char *address, bool inlineServing) {
    CommsConnection *server = nullptr;
    CommsRequest start{};
    start.aSlot[0] = Field(&server);
    start.aSlot[1] = Field(address);
    start.aSlot[2] = 4u | (uint64_t{1000} << 32);  // 4 workers, 1000 clients
    start.aSlot[3] = 1000u | (uint64_t{inlineServing ? 1u : 0u} << 32);
    if (!BenchLibrary::Started() || Run(start, 4, KT_COMMS_START_SERVER) != KT_OK) return nullptr;
    CommsRequest reg{};
    reg.aSlot[0] = Field(server);
    reg.aSlot[1] = Field(reinterpret_cast<void *>(&EchoHandler));
    reg.aSlot[2] = kRequestId;
    reg.aSlot[3] = kRequestId;
    if (Run(reg, 5, KT_COMMS_REGISTER) != KT_OK) {
        Close(server);
        return nullptr;
    }
    return server;
}

inline CommsConnection *Connect(const char *address) {
    CommsConnection *client = nullptr;
    CommsRequest connect{};
    connect.aSlot[0] = Field(&client);
    connect.aSlot[1] = Field(address);
    return Run(connect, 4, KT_COMMS_CONNECT) == KT_OK ? client : nullptr;
}

// One transaction: the request out, the reply read into replyBody.
inline StatusCode RoundTrip(CommsConnection *client, const std::vector<uint8_t> &requestBody,
                            std::vector<uint8_t> &replyBody) {
    CommsRequest transact{};
    transact.aSlot[0] = Field(client);
    transact.aSlot[1] = Field(reinterpret_cast<void *>(&ReadReply));
    transact.aSlot[2] = Field(&replyBody);
    transact.aSlot[3] = kRequestId;
    transact.aSlot[4] = requestBody.size();
    transact.aSlot[5] = Field(requestBody.data());
    return Run(transact, 1, KT_COMMS_TRANSACT);
}

// The timed loop: one transaction per iteration. One round trip before it
// starts the server's worker thread (and, over TCP, has the connection
// accepted), as the yardsticks start their echo threads untimed.
inline void TimeRoundTrips(benchmark::State &state, CommsConnection *client) {
    std::vector<uint8_t> requestBody(kRequestSize, 0xa5);
    std::vector<uint8_t> replyBody(kReplySize);
    if (RoundTrip(client, requestBody, replyBody) != KT_OK) {
        state.SkipWithError("first transaction failed");
        return;
    }
    for (auto _ : state) {
        if (RoundTrip(client, requestBody, replyBody) != KT_OK) {
            state.SkipWithError("transaction failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t{kRequestSize + kReplySize});
}

// A whole benchmark: an echo server on the address, one client connected
// to the address that clientAddress gives for the running server, the
// timed loop, then both closed.
template <typename ClientAddress>
void TimeEchoServer(benchmark::State &state, const char *serverAddress, bool inlineServing,
                    ClientAddress clientAddress) {
    CommsConnection *server = StartEchoServer(serverAddress, inlineServing);
    if (server == nullptr) {
        state.SkipWithError("server did not start");
        return;
    }
    const std::string address = clientAddress(server);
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

}  // namespace kt::bench

#endif
