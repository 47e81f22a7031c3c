// The handler of the drill-down glue: opens each message, reads its body
// whole (refused messages too, so nothing is left to be taken for the next
// one), checks the message version and routes 1200, 1201, 1204 and the
// messaging layer's describe request; and the start of the glue on a
// server.
#include <new>
#include <vector>

#include "drilldown/sig_flows.h"
#include "drilldown/sig_instance.h"
#include "kt_general.h"
#include "kt_sieve_glue.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kernel/log/kt_data_corrupt.h"
#include "messaging/comms_calls.h"
#include "messaging/glue_calls.h"

namespace kt::sig {
namespace {

constexpr uint32_t kSigHandlerRegisterVersion = 4;
constexpr uint64_t kSigHandlerServiceGroup = 3;
constexpr const char *kSigHandlerServiceName = "Sieve API";


StatusCode SigHandlerServe(CommsConnection *connection) {
    uint64_t length = 0;
    uint32_t id = 0;
    uint32_t version = 0;
    StatusCode status = kt::comms::ReceiveBody(connection, nullptr, 0, &length, &id, &version);
    if (status != KT_OK) return status;
    std::vector<uint8_t> body;
    status = kt::comms::GlueReadBody(connection, length, &body, "allocating receive buffer");
    if (status != KT_OK) return status;
    if (version > KT_SIG_MSG_VERSION) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VERSION, "message version");
    switch (id) {
    case KT_COMMS_MSG_DESCRIBE:
        return kt::comms::GlueDescribe(body, kSigHandlerServiceGroup, kSigHandlerServiceName);
    case KT_SIG_MSG_OPEN: return OpenMessage(connection, version, body.data(), body.size());
    case KT_SIG_MSG_SEARCH: return SearchMessage(connection, body.data(), body.size());
    case KT_SIG_MSG_STEP: return StepMessage(connection, body.data(), body.size());
    default: return KT_ERR_COMMS_NOT_SERVED;
    }
}

StatusCode SigHandlerEntry(CommsConnection *connection) {
    // No exception leaves a messaging handler.
    try {
        return SigHandlerServe(connection);
    } catch (...) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't allocate comms buffer", 1);
    }
}

}  // namespace
}  // namespace kt::sig

extern "C" KT_API StatusCode KTSieveServerGlue(CommsConnection *ptServer) {
    CommsRequest request = kt::comms::CommsBlock(KT_COMMS_REGISTER, kt::sig::kSigHandlerRegisterVersion);
    request.aSlot[0] = kt::comms::Slot(ptServer);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(&kt::sig::SigHandlerEntry);
    request.aSlot[2] = KT_SIG_MSG_FIRST;
    request.aSlot[3] = KT_SIG_MSG_LAST;
    return KTComms(&request);
}
