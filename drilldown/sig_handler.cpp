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
#include "messaging/comms_calls.h"

namespace kt::sig {
namespace {

constexpr uint32_t kSigHandlerRegisterVersion = 4;
constexpr uint64_t kSigHandlerServiceGroup = 3;
constexpr const char *kSigHandlerServiceName = "Sieve API";

// Reads the whole open body. A body the layer could not have carried, or
// one that cannot be held, is consumed unread and refused.
StatusCode SigHandlerReadBody(CommsConnection *connection, uint64_t length, std::vector<uint8_t> *body) {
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
        return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating receive buffer", 1);
    }
    return kt::comms::ReceiveBody(connection, body->data(), length);
}

// Message 1: the body is the 8-byte address of the descriptor to fill.
StatusCode SigHandlerDescribe(const std::vector<uint8_t> &body) {
    if (body.size() != sizeof(uint64_t)) return KT_ERR_COMMS_BAD_VALUE;
    uint64_t address = 0;
    for (size_t i = 0; i < sizeof address; ++i) address |= static_cast<uint64_t>(body[i]) << (8 * i);
    auto *descriptor = reinterpret_cast<CommsServiceDescriptor *>(static_cast<uintptr_t>(address));
    if (descriptor == nullptr) return KT_ERR_COMMS_BAD_VALUE;
    descriptor->qwKey = kSigHandlerServiceGroup;
    descriptor->psName = kSigHandlerServiceName;
    descriptor->qwValueCount = 0;
    descriptor->pptValues = nullptr;
    return KT_OK;
}

StatusCode SigHandlerServe(CommsConnection *connection) {
    uint64_t length = 0;
    uint32_t id = 0;
    uint32_t version = 0;
    StatusCode status = kt::comms::ReceiveBody(connection, nullptr, 0, &length, &id, &version);
    if (status != KT_OK) return status;
    std::vector<uint8_t> body;
    status = SigHandlerReadBody(connection, length, &body);
    if (status != KT_OK) return status;
    if (version > KT_SIG_MSG_VERSION) return KT_ERR_COMMS_BAD_VERSION;
    switch (id) {
    case KT_COMMS_MSG_DESCRIBE: return SigHandlerDescribe(body);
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
