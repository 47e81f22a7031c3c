// The glue's start on a messaging server and its message handler: opens
// each message, routes 2802, 2803, 2804 and the messaging layer's describe
// request, and refuses every other id after taking its body.
#include <vector>

#include "kt_general.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_vireon_glue.h"
#include "kt_vrh_text.h"
#include "kt_vru.h"
#include "messaging/comms_calls.h"
#include "messaging/glue_calls.h"
#include "verify/engine/glue/engine_glue.h"

namespace kt::engine {
namespace {

constexpr uint64_t kGlueServiceGroup = 13;
constexpr const char *kGlueServiceName = "Vireon API";

// Message 1: the body is the address of the descriptor to fill.
StatusCode HandleIdentify(CommsConnection *connection, uint64_t length) {
    std::vector<uint8_t> body;
    const StatusCode status = kt::comms::GlueReadBody(connection, length, &body, "Couldn't allocate comms buffer");
    if (status != KT_OK) return status;
    return kt::comms::GlueDescribe(body, kGlueServiceGroup, kGlueServiceName);
}

StatusCode GlueServe(CommsConnection *connection) {
    uint64_t length = 0;
    uint32_t id = 0;
    const StatusCode status = kt::comms::ReceiveBody(connection, nullptr, 0, &length, &id);
    if (status != KT_OK) return status;
    switch (id) {
    case KT_COMMS_MSG_DESCRIBE: return HandleIdentify(connection, length);
    case KT_VRG_MSG_INITIALISE: return HandleInitialise(connection, length);
    case KT_VRG_MSG_SEARCH:
    case KT_VRG_MSG_ZIP_TO_DTS: {
        // Without an initialised instance the request is refused here, its
        // body taken, so that nothing of it is left for the next message.
        EngineInstance *instance = nullptr;
        const StatusCode found = GetEngineInstance(connection, &instance);
        if (found != KT_OK) {
            ReceiveMessageBody(connection, nullptr, length);
            return found;
        }
        return id == KT_VRG_MSG_SEARCH ? HandleSearch(connection, length) : HandleZipToDTS(connection, length);
    }
    default:
        // Taken and dropped, so that nothing of it is left for the next message.
        ReceiveMessageBody(connection, nullptr, length);
        return KT_ERR_COMMS_NOT_SERVED;
    }
}

StatusCode GlueMessageHandler(CommsConnection *connection) {
    // No exception leaves a messaging handler.
    try {
        return GlueServe(connection);
    } catch (...) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Out of memory", 1);
    }
}

}  // namespace

StatusCode ReceiveMessageBody(CommsConnection *connection, void *buffer, uint64_t length) {
    return kt::comms::ReceiveBody(connection, buffer, length);
}

}  // namespace kt::engine

extern "C" KT_API StatusCode KTVireonServerGlue(CommsConnection *ptServer) {
    KTRegisterLibrary("KTVRGLD", "1.00", ":55.27 :1.59.1.45.2.18=+");
    VRHInit();
    VRURequest start;
    VRUBuildInitialise(&start, ptServer);
    const StatusCode status = KTVRUAccess(&start);
    if (status != KT_OK) return status;
    CommsRequest request = kt::comms::CommsBlock(KT_COMMS_REGISTER);
    request.aSlot[0] = kt::comms::Slot(ptServer);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(&kt::engine::GlueMessageHandler);
    request.aSlot[2] = KT_VRG_MSG_FIRST;
    request.aSlot[3] = KT_VRG_MSG_LAST;
    return KTComms(&request);
}

extern "C" KT_API void KTVRGLD_ResourceDummy(void) {}
