// Messaging round trips over TCP on loopback: a client sends a 200-byte
// request and its handler answers with a 2,000-byte reply, served by a
// worker thread of a TCP server that runs in this process. The in-process
// figures of the same exchange are in comms_bench.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kt_comms.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "messaging/comms_tcp_internal.h"

namespace {

constexpr uint32_t kRequestId = 3000;
constexpr uint32_t kReplyId = 3001;
constexpr size_t kRequestSize = 200;
constexpr size_t kReplySize = 2000;

struct Library {
    Library() {
        ok = KTBeginLibrary("ktbench", "1.00", ":1 :1.0", KT_APPMODE_INI_OPTIONAL | KT_APPMODE_NO_LOG_FILE, nullptr,
                            nullptr) == KT_OK;
    }
    ~Library() {
        while (gwLibCount > 0) KTEndLibrary(0);
    }
    bool ok = false;
};
const Library gLibrary;

StatusCode Run(CommsRequest &request, uint32_t version, uint32_t function) {
    request.qwSize = sizeof request;
    request.dwVersion = version;
    request.dwFunction = function;
    return KTComms(&request);
}

uint64_t Field(const void *pointer) { return reinterpret_cast<uint64_t>(pointer); }

// Reads the request whole and answers with the reply body.
StatusCode EchoHandler(CommsConnection *connection) {
    uint8_t body[kRequestSize];
    CommsRequest request{};
    request.aSlot[1] = Field(connection);
    if (Run(request, 1, KT_COMMS_RECEIVE) != KT_OK) return static_cast<StatusCode>(request.iStatus);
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

void ReadReply(CommsConnection *connection, void *datum) {
    if (connection == nullptr) return;
    auto *buffer = static_cast<std::vector<uint8_t> *>(datum);
    CommsRequest request{};
    request.aSlot[1] = Field(connection);
    if (Run(request, 1, KT_COMMS_RECEIVE) != KT_OK || request.aSlot[0] > buffer->size()) return;
    request.aSlot[3] = request.aSlot[0];
    request.aSlot[4] = Field(buffer->data());
    Run(request, 1, KT_COMMS_RECEIVE);
}

void Close(CommsConnection *handle) {
    CommsRequest close{};
    close.aSlot[0] = Field(handle);
    Run(close, 1, KT_COMMS_CLOSE);
}

void BM_TcpLoopback(benchmark::State &state) {
    CommsConnection *server = nullptr;
    const char *serverAddress = "KTTCPIP:127.0.0.1:0";
    CommsRequest start{};
    start.aSlot[0] = Field(&server);
    start.aSlot[1] = Field(serverAddress);
    start.aSlot[2] = 4u | (uint64_t{1000} << 32);  // 4 workers, 1000 clients
    start.aSlot[3] = 1000u;
    if (!gLibrary.ok || Run(start, 4, KT_COMMS_START_SERVER) != KT_OK) {
        state.SkipWithError("server did not start");
        return;
    }
    CommsRequest reg{};
    reg.aSlot[0] = Field(server);
    reg.aSlot[1] = Field(reinterpret_cast<void *>(&EchoHandler));
    reg.aSlot[2] = kRequestId;
    reg.aSlot[3] = kRequestId;
    Run(reg, 5, KT_COMMS_REGISTER);

    uint32_t port = 0;
    kt::comms::tcp::TcpServerPort(server, &port);
    const std::string address = "KTTCPIP:127.0.0.1:" + std::to_string(port);
    CommsConnection *client = nullptr;
    CommsRequest connect{};
    connect.aSlot[0] = Field(&client);
    connect.aSlot[1] = Field(address.c_str());
    if (Run(connect, 4, KT_COMMS_CONNECT) != KT_OK) {
        state.SkipWithError("client did not connect");
        Close(server);
        return;
    }

    std::vector<uint8_t> requestBody(kRequestSize, 0xa5);
    std::vector<uint8_t> replyBody(kReplySize);
    for (auto _ : state) {
        CommsRequest transact{};
        transact.aSlot[0] = Field(client);
        transact.aSlot[1] = Field(reinterpret_cast<void *>(&ReadReply));
        transact.aSlot[2] = Field(&replyBody);
        transact.aSlot[3] = kRequestId;
        transact.aSlot[4] = requestBody.size();
        transact.aSlot[5] = Field(requestBody.data());
        if (Run(transact, 1, KT_COMMS_TRANSACT) != KT_OK) {
            state.SkipWithError("transaction failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t{kRequestSize + kReplySize});
    Close(client);
    Close(server);
}

}  // namespace

BENCHMARK(BM_TcpLoopback)->UseRealTime();
