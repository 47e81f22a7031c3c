// What every server glue does with its connection beside its own messages.
#include "kernel/log/kt_data_corrupt.h"
#include "messaging/glue_calls.h"

#include "kt_general.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "messaging/comms_calls.h"

namespace kt::comms {

StatusCode GlueAttachedValue(CommsConnection *connection, void (*destroy)(void *), void *value, void **current) {
    CommsRequest request = CommsBlock(KT_COMMS_ATTACHED_VALUE);
    request.aSlot[0] = Slot(connection);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(destroy);
    request.aSlot[2] = Slot(value);
    const StatusCode status = KTComms(&request);
    // Slot 2 carries value in and the attached value out, so after a failure it is not read and
    // the caller gets nullptr.
    if (current != nullptr) *current = status == KT_OK ? reinterpret_cast<void *>(request.aSlot[2]) : nullptr;
    return status;
}

void GlueSkipBody(CommsConnection *connection, uint64_t length) {
    // GlueServeMessage opens a message by calling ReceiveBody with length 0, so a zero length must
    // not reach that call from here.
    if (length != 0) ReceiveBody(connection, nullptr, length);
}

StatusCode GlueReadBodyInto(CommsConnection *connection, uint64_t length, void *(*hold)(void *owner, uint64_t size),
                            void *owner, const char *memoryText) {
    if (length == 0) return KT_OK;
    // The empty-body marker is tested before the size limit and handed on as it is, without
    // calling hold.
    if (length == KT_COMMS_EMPTY_BODY) return ReceiveBody(connection, nullptr, KT_COMMS_EMPTY_BODY);
    // The limit itself is refused too. The status of the discarding read is dropped, so the caller
    // sees the reason for the refusal.
    if (length >= KT_COMMS_MAX_BODY) {
        ReceiveBody(connection, nullptr, length);
        return KT_ERR_COMMS_TOO_LARGE;
    }
    void *block = hold(owner, length);
    if (block == nullptr) {
        ReceiveBody(connection, nullptr, length);
        return _ErrorSignal(KT_ERR_NO_MEMORY, memoryText, 1);
    }
    return ReceiveBody(connection, block, length);
}

StatusCode GlueDescribe(std::span<const uint8_t> body, uint64_t group, const char *name) {
    if (body.size() != sizeof(uint64_t)) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "descriptor body of the wrong size");
    uint64_t address = 0;
    // The lowest byte comes first: 0x34, 0x12 and six zero bytes give 0x1234.
    for (size_t i = 0; i < sizeof address; ++i) address |= static_cast<uint64_t>(body[i]) << (8 * i);
    auto *descriptor = reinterpret_cast<CommsServiceDescriptor *>(static_cast<uintptr_t>(address));
    if (descriptor == nullptr) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "descriptor body without an address");
    // The writes go straight through the received address, so it must be valid in this process.
    descriptor->qwKey = group;
    // Only the pointer is stored, so name must outlive every use of the descriptor.
    descriptor->psName = name;
    descriptor->qwValueCount = 0;
    descriptor->pptValues = nullptr;
    return KT_OK;
}

// Uses the same slots as LogTransaction, but with the send-only flag fixed. The result is the
// status of KTComms.
StatusCode GlueSend(CommsConnection *connection, uint32_t id, const void *body, uint64_t length, uint32_t version) {
    CommsRequest request = CommsBlock(KT_COMMS_TRANSACT);
    request.aSlot[0] = Slot(connection);
    request.aSlot[3] = id;
    request.aSlot[4] = length;
    request.aSlot[5] = Slot(body);
    request.aSlot[6] = KT_COMMS_SEND_ONLY;
    request.aSlot[7] = version;
    return KTComms(&request);
}

}  // namespace kt::comms
