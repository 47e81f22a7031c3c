// The framework's two message functions on a session's connection: one
// transaction of the framework's family (message version 2, with the
// caller's reply callback when it gives one) and the read of the message
// being handled.
#include "capture/uf_comms.h"
#include "kt_comms.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "messaging/comms_calls.h"

namespace kt::capture {

namespace {

constexpr uint32_t kMessagesVersion = 2;
// The framework's message family, and id 0: the cancel that a progress
// reply's callback sends inside a running transaction. Every other id
// (the administration messages among them) comes only from the messaging
// layer itself.
constexpr uint32_t kMessagesLowestId = 2000;
constexpr uint32_t kMessagesHighestId = 2054;
constexpr uint32_t kMessagesCancelId = 0;

bool MessagesIdAllowed(uint32_t id) {
    return id == kMessagesCancelId || (id >= kMessagesLowestId && id <= kMessagesHighestId);
}

}  // namespace

StatusCode UFTransaction(UFRequest *, CommsConnection *connection, uint32_t messageId, const void *body,
                         uint64_t length, uint32_t flags, CommsReplyCallback replyCallback, void *datum) {
    if (!MessagesIdAllowed(messageId)) {
        return _ErrorSignal(KT_ERR_COMMS_NOT_SERVED, "Not a framework message", 1);
    }
    CommsRequest request = kt::comms::CommsBlock(KT_COMMS_TRANSACT);
    request.aSlot[0] = kt::comms::Slot(connection);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(replyCallback);
    request.aSlot[2] = kt::comms::Slot(datum);
    request.aSlot[3] = messageId;
    request.aSlot[4] = length;
    request.aSlot[5] = kt::comms::Slot(body);
    request.aSlot[6] = flags;
    request.aSlot[7] = kMessagesVersion;
    return KTComms(&request);
}

// With a buffer: reads up to size bytes of the open message's body and
// answers the status. Without one: answers the body's length (0 for an
// empty body) or, when the message cannot be opened, the negative status.
StatusCode ReceiveUFData(UFRequest *, CommsConnection *connection, void *buffer, uint64_t size) {
    uint64_t length = 0;
    const StatusCode status = kt::comms::ReceiveBody(connection, buffer, buffer != nullptr ? size : 0, &length);
    if (buffer != nullptr || status != KT_OK) return status;
    if (length == KT_COMMS_EMPTY_BODY) return 0;
    if (length >= KT_COMMS_MAX_BODY) return _ErrorSignal(KT_ERR_COMMS_TOO_LARGE, "Framework message body", 1);
    return static_cast<StatusCode>(length);
}

}  // namespace kt::capture
