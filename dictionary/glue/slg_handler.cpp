// The single-line search glue: its table for the glue skeleton (2200, 2201
// and the describe message, each body read whole before the version check)
// and its start on a server.
#include <vector>

#include "dictionary/glue/slg_messages_glue.h"
#include "kt_general.h"
#include "kt_single_line.h"
#include "messaging/glue_calls.h"
#include "messaging/glue_skeleton.h"

namespace kt::slg {
namespace {

using kt::comms::GlueMessage;

constexpr kt::comms::GlueRoute kSlgRoutes[] = {
    {KT_SL_MSG_INIT, [](CommsConnection *c, const GlueMessage &m) { return InitialiseMessage(c, m.body); }},
    {KT_SL_MSG_SEARCH, [](CommsConnection *c, const GlueMessage &m) { return SearchMessage(c, m.version, m.body); }},
};

constexpr kt::comms::GlueTable kSlgTable{
    .registerVersion = 4,
    .firstId = KT_SL_MSG_FIRST,
    .lastId = KT_SL_MSG_LAST,
    .serviceGroup = 9,
    .serviceName = "Morvane API",
    .newestVersion = KT_SL_MSG_VERSION,
    .memoryText = "MVG: unable to allocate message data",
    .failureText = "MVG: unable to allocate search data",
    .refusedBody = kt::comms::GlueBodyRead::kWhole,
    .routes = kSlgRoutes,
};

StatusCode SlgHandlerEntry(CommsConnection *connection) { return kt::comms::GlueServe(connection, kSlgTable); }

}  // namespace

StatusCode SendToClient(CommsConnection *connection, uint32_t id, const void *body, uint64_t length) {
    return kt::comms::GlueSend(connection, id, body, length, KT_SL_MSG_VERSION);
}

}  // namespace kt::slg

extern "C" KT_API StatusCode KTMorvaneServerGlue(CommsConnection *ptServer) {
    return kt::comms::GlueRegister(ptServer, kt::slg::kSlgTable, &kt::slg::SlgHandlerEntry);
}
