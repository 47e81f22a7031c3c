// The handler of the single-line search glue: opens each message, reads its
// body whole (refused messages too, so nothing is left to be taken for the
// next one), checks the message version and routes 2200, 2201 and the
// messaging layer's describe request; and the start of the glue on a server.
#include <new>
#include <vector>

#include "dictionary/glue/slg_messages_glue.h"
#include "kt_general.h"
#include "kt_single_line.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kernel/log/kt_data_corrupt.h"
#include "messaging/comms_calls.h"
#include "messaging/glue_calls.h"

namespace kt::slg {
namespace {

constexpr uint32_t kSlgHandlerRegisterVersion = 4;
constexpr uint64_t kSlgHandlerServiceGroup = 9;
constexpr const char *kSlgHandlerServiceName = "Morvane API";

struct SlgHandlerOpened {
    StatusCode status = KT_OK;
    uint32_t id = 0;
    uint32_t version = 0;
    uint64_t length = 0;  // KT_COMMS_EMPTY_BODY for an empty body
};


StatusCode SlgHandlerServe(CommsConnection *connection) {
    SlgHandlerOpened opened;
    opened.status = kt::comms::ReceiveBody(connection, nullptr, 0, &opened.length, &opened.id, &opened.version);
    if (opened.status != KT_OK) return opened.status;
    std::vector<uint8_t> body;
    const StatusCode status =
        kt::comms::GlueReadBody(connection, opened.length, &body, "MVG: unable to allocate message data");
    if (status != KT_OK) return status;
    if (opened.version > KT_SL_MSG_VERSION) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VERSION, "message version");
    switch (opened.id) {
    case KT_COMMS_MSG_DESCRIBE:
        return kt::comms::GlueDescribe(body, kSlgHandlerServiceGroup, kSlgHandlerServiceName);
    case KT_SL_MSG_INIT: return InitialiseMessage(connection, body);
    case KT_SL_MSG_SEARCH: return SearchMessage(connection, opened.version, body);
    default: return KT_ERR_COMMS_NOT_SERVED;
    }
}

StatusCode SlgHandlerEntry(CommsConnection *connection) {
    // No exception leaves a messaging handler.
    try {
        return SlgHandlerServe(connection);
    } catch (...) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "MVG: unable to allocate search data", 1);
    }
}

}  // namespace

StatusCode SendToClient(CommsConnection *connection, uint32_t id, const void *body, uint64_t length) {
    return kt::comms::GlueSend(connection, id, body, length, KT_SL_MSG_VERSION);
}

}  // namespace kt::slg

extern "C" KT_API StatusCode KTMorvaneServerGlue(CommsConnection *ptServer) {
    CommsRequest request = kt::comms::CommsBlock(KT_COMMS_REGISTER, kt::slg::kSlgHandlerRegisterVersion);
    request.aSlot[0] = kt::comms::Slot(ptServer);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(&kt::slg::SlgHandlerEntry);
    request.aSlot[2] = KT_SL_MSG_FIRST;
    request.aSlot[3] = KT_SL_MSG_LAST;
    return KTComms(&request);
}
