// The glue's table for the glue skeleton and its start on a messaging
// server: 2802, 2803 and 2804 take their bodies themselves (a search and a
// ZIP request only on a connection whose instance is initialised, else
// refused with their bodies taken), the describe message is answered by the
// skeleton, every other id is refused after its body is taken. No message
// version is refused.
#include "kt_general.h"
#include "kt_vireon_glue.h"
#include "kt_vrh_text.h"
#include "kt_vru.h"
#include "messaging/comms_calls.h"
#include "messaging/glue_skeleton.h"
#include "verify/engine/glue/engine_glue.h"

namespace kt::engine {
namespace {

using kt::comms::GlueBodyRead;
using kt::comms::GlueMessage;

StatusCode GlueInitialisedInstance(CommsConnection *connection, void **instance) {
    EngineInstance *found = nullptr;
    const StatusCode status = GetEngineInstance(connection, &found);
    *instance = found;
    return status;
}

constexpr kt::comms::GlueRoute kGlueRoutes[] = {
    {KT_VRG_MSG_INITIALISE, [](CommsConnection *c, const GlueMessage &m) { return HandleInitialise(c, m.length); },
     GlueBodyRead::kByFunction},
    {KT_VRG_MSG_SEARCH, [](CommsConnection *c, const GlueMessage &m) { return HandleSearch(c, m.length); },
     GlueBodyRead::kByFunction, true},
    {KT_VRG_MSG_ZIP_TO_DTS, [](CommsConnection *c, const GlueMessage &m) { return HandleZipToDTS(c, m.length); },
     GlueBodyRead::kByFunction, true},
};

constexpr kt::comms::GlueTable kGlueTable{
    .firstId = KT_VRG_MSG_FIRST,
    .lastId = KT_VRG_MSG_LAST,
    .serviceGroup = 13,
    .serviceName = "Vireon API",
    .memoryText = "Couldn't allocate comms buffer",
    .failureText = "VOV: Out of memory",
    .refusedBody = GlueBodyRead::kByFunction,
    .routes = kGlueRoutes,
    .findInstance = &GlueInitialisedInstance,
};

StatusCode GlueMessageHandler(CommsConnection *connection) { return kt::comms::GlueServe(connection, kGlueTable); }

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
    return kt::comms::GlueRegister(ptServer, kt::engine::kGlueTable, &kt::engine::GlueMessageHandler);
}

extern "C" KT_API void KTVRGLD_ResourceDummy(void) {}
