// The handler of the single-line search glue: opens each message, reads its
// body whole (refused messages too, so nothing is left to be taken for the
// next one), checks the message version and routes 2200, 2201 and the
// messaging layer's describe request; and the start of the glue on a server.
#include <new>
#include <vector>

#include "dictionary/slg_messages_glue.h"
#include "kt_general.h"
#include "kt_single_line.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "messaging/comms_calls.h"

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

// Reads the whole open body. A body the layer could not have carried, or
// one that cannot be held, is consumed unread and refused.
StatusCode SlgHandlerReadBody(CommsConnection *connection, uint64_t length, std::vector<uint8_t> *body) {
    body->clear();
    if (length == 0) return KT_OK;
    if (length == KT_COMMS_EMPTY_BODY) return kt::comms::ReceiveBody(connection, nullptr, KT_COMMS_EMPTY_BODY);
    if (length >= KT_COMMS_MAX_BODY) {
        kt::comms::ReceiveBody(connection, nullptr, length);
        return KT_ERR_COMMS_TOO_LARGE;
    }
    try {
        body->resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc &) {
        kt::comms::ReceiveBody(connection, nullptr, length);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "MVG: unable to allocate message data", 1);
    }
    return kt::comms::ReceiveBody(connection, body->data(), length);
}

// Message 1: the body is the 8-byte address of the descriptor to fill.
StatusCode SlgHandlerDescribe(const std::vector<uint8_t> &body) {
    if (body.size() != sizeof(uint64_t)) return KT_ERR_COMMS_BAD_VALUE;
    uint64_t address = 0;
    for (size_t i = 0; i < sizeof address; ++i) address |= static_cast<uint64_t>(body[i]) << (8 * i);
    auto *descriptor = reinterpret_cast<CommsServiceDescriptor *>(static_cast<uintptr_t>(address));
    if (descriptor == nullptr) return KT_ERR_COMMS_BAD_VALUE;
    descriptor->qwKey = kSlgHandlerServiceGroup;
    descriptor->psName = kSlgHandlerServiceName;
    descriptor->qwValueCount = 0;
    descriptor->pptValues = nullptr;
    return KT_OK;
}

StatusCode SlgHandlerServe(CommsConnection *connection) {
    SlgHandlerOpened opened;
    opened.status = kt::comms::ReceiveBody(connection, nullptr, 0, &opened.length, &opened.id, &opened.version);
    if (opened.status != KT_OK) return opened.status;
    std::vector<uint8_t> body;
    const StatusCode status = SlgHandlerReadBody(connection, opened.length, &body);
    if (status != KT_OK) return status;
    if (opened.version > KT_SL_MSG_VERSION) return KT_ERR_COMMS_BAD_VERSION;
    switch (opened.id) {
    case KT_COMMS_MSG_DESCRIBE: return SlgHandlerDescribe(body);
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
    CommsRequest request = kt::comms::CommsBlock(KT_COMMS_TRANSACT);
    request.aSlot[0] = kt::comms::Slot(connection);
    request.aSlot[3] = id;
    request.aSlot[4] = length;
    request.aSlot[5] = kt::comms::Slot(body);
    request.aSlot[6] = KT_COMMS_SEND_ONLY;
    request.aSlot[7] = KT_SL_MSG_VERSION;
    return KTComms(&request);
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
