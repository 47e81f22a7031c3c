// The Overlay glue: its table for the glue skeleton (1601 to 1608, each body
// read whole; no message version refused, no describe answered) and its
// start on a messaging server.
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kt_comms.h"
#include "kt_general.h"
#include "kt_overlay_glue.h"
#include "kt_status_comms.h"
#include "messaging/glue_calls.h"
#include "messaging/glue_skeleton.h"
#include "overlay/glue/dcp_glue.h"

namespace kt::overlay::glue {

namespace {

using namespace kt::overlay::dcp;
using kt::comms::GlueMessage;

constexpr const char *kDcpMemoryText = "DS2: Unable to allocate message buffer";

// A request opens even when the layer reports that the opening read asked
// for more than the message holds.
StatusCode DcpOpened(StatusCode status) { return status == KT_ERR_COMMS_READ_TOO_LONG ? KT_OK : status; }

// An id no route serves. Service messages (outside the range) come on the
// server handle and are refused at once: the layer removes what a handler
// leaves unread of them. Any other is refused after its body is read whole.
StatusCode DcpUnknown(CommsConnection *connection, const GlueMessage &message) {
    if (message.id < kGlueLowestId || message.id > kGlueHighestId) return KT_ERR_COMMS_NOT_SERVED;
    kt::Vector<uint8_t> body;
    const StatusCode status = kt::comms::GlueReadBody(connection, message.length, &body, kDcpMemoryText);
    return status != KT_OK ? status : KT_ERR_COMMS_NOT_SERVED;
}

constexpr kt::comms::GlueRoute kDcpRoutes[] = {
    {kMsgInitialise, [](CommsConnection *c, const GlueMessage &) { return InitialiseMessage(c); }},
    {kMsgCreate, [](CommsConnection *c, const GlueMessage &m) { return CreateMessage(c, m.body); }},
    {kMsgDestroy, [](CommsConnection *c, const GlueMessage &m) { return DestroyMessage(c, m.body); }},
    {kMsgList, [](CommsConnection *c, const GlueMessage &m) { return ListMessage(c, m.version, m.body); }},
    {kMsgOpenSet, [](CommsConnection *c, const GlueMessage &m) { return OpenSetMessage(c, m.body); }},
    {kMsgCloseSet, [](CommsConnection *c, const GlueMessage &m) { return CloseSetMessage(c, m.body); }},
    {kMsgLookup, [](CommsConnection *c, const GlueMessage &m) { return LookupMessage(c, m.version, m.body); }},
    {kMsgInitList, [](CommsConnection *c, const GlueMessage &m) { return InitListMessage(c, m.version, m.body); }},
};

constexpr kt::comms::GlueTable kDcpTable{
    .registerVersion = 4,
    .firstId = kGlueLowestId,
    .lastId = kGlueHighestId,
    .memoryText = kDcpMemoryText,
    .failureText = "DS2: Unable to allocate Overlay glue",
    .routes = kDcpRoutes,
    .opened = &DcpOpened,
    .unknown = &DcpUnknown,
};

}  // namespace

StatusCode SendGlueReply(CommsConnection *connection, uint32_t id, const kt::WireVector<uint8_t> &body) {
    return kt::comms::GlueSend(connection, id, body.data(), body.size(), kReplyVersion);
}

StatusCode OverlayGlueHandler(CommsConnection *connection) { return kt::comms::GlueServe(connection, kDcpTable); }

}  // namespace kt::overlay::glue

extern "C" KT_API StatusCode KTOverlayServerGlue(CommsConnection *ptServer) {
    return kt::comms::GlueRegister(ptServer, kt::overlay::glue::kDcpTable, &kt::overlay::glue::OverlayGlueHandler);
}
