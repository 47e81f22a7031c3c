// The drill-down glue: its table for the glue skeleton (1200, 1201, 1204
// and the describe message, each body read whole before the version check)
// and its start on a server.
#include "drilldown/sig_flows.h"
#include "drilldown/sig_instance.h"
#include "kt_general.h"
#include "kt_sieve_glue.h"
#include "messaging/glue_skeleton.h"

namespace kt::sig {
namespace {

using kt::comms::GlueMessage;

constexpr kt::comms::GlueRoute kSigRoutes[] = {
    {KT_SIG_MSG_OPEN,
     [](CommsConnection *c, const GlueMessage &m) { return OpenMessage(c, m.version, m.body.data(), m.body.size()); }},
    {KT_SIG_MSG_SEARCH,
     [](CommsConnection *c, const GlueMessage &m) { return SearchMessage(c, m.body.data(), m.body.size()); }},
    {KT_SIG_MSG_STEP,
     [](CommsConnection *c, const GlueMessage &m) { return StepMessage(c, m.body.data(), m.body.size()); }},
};

constexpr kt::comms::GlueTable kSigTable{
    .registerVersion = 4,
    .firstId = KT_SIG_MSG_FIRST,
    .lastId = KT_SIG_MSG_LAST,
    .serviceGroup = 3,
    .serviceName = "Sieve API",
    .newestVersion = KT_SIG_MSG_VERSION,
    .memoryText = "allocating receive buffer",
    .failureText = "Couldn't allocate comms buffer",
    .refusedBody = kt::comms::GlueBodyRead::kWhole,
    .routes = kSigRoutes,
};

StatusCode SigHandlerEntry(CommsConnection *connection) { return kt::comms::GlueServe(connection, kSigTable); }

}  // namespace
}  // namespace kt::sig

extern "C" KT_API StatusCode KTSieveServerGlue(CommsConnection *ptServer) {
    return kt::comms::GlueRegister(ptServer, kt::sig::kSigTable, &kt::sig::SigHandlerEntry);
}
