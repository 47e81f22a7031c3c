// The handler of the Overlay glue: opens each request, reads its body whole
// (refused requests too, so that nothing is left to be taken for the next
// one) and routes it to its message function; and the start of the glue on
// a messaging server.
#include <new>
#include <vector>

#include "kt_comms.h"
#include "kt_general.h"
#include "kt_overlay_glue.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "kernel/log/kt_data_corrupt.h"
#include "messaging/comms_calls.h"
#include "messaging/glue_calls.h"
#include "overlay/glue/dcp_glue.h"

namespace kt::overlay::glue {

namespace {

using namespace kt::overlay::dcp;

constexpr uint32_t kRegisterVersion = 4;

struct OpenedRequest {
    StatusCode status = KT_OK;
    uint32_t id = 0;
    uint32_t version = 0;
    uint64_t length = 0;  // KT_COMMS_EMPTY_BODY for an empty body
};

// Code 4 with no buffer: the request's id, version and length.
OpenedRequest OpenRequest(CommsConnection *connection) {
    OpenedRequest opened;
    opened.status = kt::comms::ReceiveBody(connection, nullptr, 0, &opened.length, &opened.id, &opened.version);
    return opened;
}

// Reads the whole body as code 4 reported its length. A body the layer
// could not have carried, or one that cannot be held, is consumed unread
// and refused.
StatusCode ReadBody(CommsConnection *connection, uint64_t length, std::vector<uint8_t> *body) {
    body->clear();
    if (length == 0) return KT_OK;
    if (length == KT_COMMS_EMPTY_BODY) return kt::comms::ReceiveBody(connection, nullptr, KT_COMMS_EMPTY_BODY);
    if (length >= KT_COMMS_MAX_BODY) {
        kt::comms::ReceiveBody(connection, nullptr, length);
        return kt::DataCorrupt(KT_ERR_DCP_NO_GLUE, "body too large");
    }
    try {
        body->resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc &) {
        kt::comms::ReceiveBody(connection, nullptr, length);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "DS2: Unable to allocate message buffer", 1);
    }
    return kt::comms::ReceiveBody(connection, body->data(), length);
}

StatusCode Route(CommsConnection *connection, const OpenedRequest &opened, const std::vector<uint8_t> &body) {
    switch (opened.id) {
    case kMsgInitialise: return InitialiseMessage(connection);
    case kMsgCreate: return CreateMessage(connection, body);
    case kMsgDestroy: return DestroyMessage(connection, body);
    case kMsgList: return ListMessage(connection, opened.version, body);
    case kMsgOpenSet: return OpenSetMessage(connection, body);
    case kMsgCloseSet: return CloseSetMessage(connection, body);
    case kMsgLookup: return LookupMessage(connection, opened.version, body);
    case kMsgInitList: return InitListMessage(connection, opened.version, body);
    default: return KT_ERR_COMMS_NOT_SERVED;
    }
}

StatusCode Serve(CommsConnection *connection) {
    const OpenedRequest opened = OpenRequest(connection);
    if (opened.status != KT_OK && opened.status != KT_ERR_COMMS_READ_TOO_LONG) return opened.status;
    // Service messages come on the server handle; the layer removes what a
    // handler leaves unread of them.
    if (opened.id < kGlueLowestId || opened.id > kGlueHighestId) return KT_ERR_COMMS_NOT_SERVED;
    std::vector<uint8_t> body;
    const StatusCode status = ReadBody(connection, opened.length, &body);
    if (status != KT_OK) return status;
    return Route(connection, opened, body);
}

}  // namespace

StatusCode SendGlueReply(CommsConnection *connection, uint32_t id, const std::vector<uint8_t> &body) {
    return kt::comms::GlueSend(connection, id, body.data(), body.size(), kReplyVersion);
}

StatusCode OverlayGlueHandler(CommsConnection *connection) {
    // No exception leaves a messaging handler.
    try {
        return Serve(connection);
    } catch (...) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "DS2: Unable to allocate Overlay glue", 1);
    }
}

}  // namespace kt::overlay::glue

extern "C" KT_API StatusCode KTOverlayServerGlue(CommsConnection *ptServer) {
    CommsRequest request = kt::comms::CommsBlock(KT_COMMS_REGISTER, kt::overlay::glue::kRegisterVersion);
    request.aSlot[0] = kt::comms::Slot(ptServer);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(&kt::overlay::glue::OverlayGlueHandler);
    request.aSlot[2] = kt::overlay::dcp::kGlueLowestId;
    request.aSlot[3] = kt::overlay::dcp::kGlueHighestId;
    return KTComms(&request);
}
