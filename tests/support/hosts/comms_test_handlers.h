// Handler pieces that the test servers share (the TCP server process of the
// remote-serving tests and the TCP session fuzz target): a guard that keeps
// exceptions inside the server's threads, and a raw-stream handler that
// answers lines.
#pragma once

#include <cstdint>
#include <string>

#include "kt_comms.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "messaging/tcp/comms_tcp_internal.h"
#include "support/hosts/comms_calls.h"

namespace kt::test {

// A handler runs in the server's threads: no exception may leave it.
template <CommsHandler Handler>
StatusCode Guarded(CommsConnection *connection) {
    try {
        return Handler(connection);
    } catch (...) {
        return KT_ERR_NO_MEMORY;
    }
}

// Raw handler (2601-2700): a stream that starts with "ping" is answered
// "pong\n" from the probe and not claimed; another is claimed at its first
// line end and answered "RAW:" and the line as id 2650, a line starting with
// "quit" closing the session.
inline StatusCode RawLineHandler(CommsConnection *connection) {
    using namespace kt::comms::tcp;
    CommsRequest request = CommsBlock(KT_COMMS_RAW_DETAILS, 1);
    request.aSlot[0] = AsSlot(connection);
    if (KTComms(&request) != KT_OK) return KT_ERR_COMMS_NOT_SERVED;
    const auto id = static_cast<uint32_t>(request.aSlot[1]);
    const std::string data(reinterpret_cast<const char *>(request.aSlot[2]), request.aSlot[3]);
    if (id == kRawFirstChunk || id == kRawFurtherChunk) {
        if (data.rfind("ping", 0) == 0) {
            auto send = reinterpret_cast<CommsRawSendFn>(request.aSlot[6]);
            if (send != nullptr) send(reinterpret_cast<void *>(request.aSlot[7]), "pong\n", 5);
            return KT_ERR_COMMS_NOT_SERVED;
        }
        return data.find('\n') != std::string::npos ? kProbeClaim : kProbeMore;
    }
    if (id != kRawStreamId) return KT_ERR_COMMS_NOT_SERVED;
    const StatusCode status = SendReply(connection, 2650, "RAW:" + data);
    if (status != KT_OK) return status;
    return data.rfind("quit", 0) == 0 ? kRawCloseSession : KT_OK;
}

}  // namespace kt::test
