// A client transaction on the instance's connection and its reply
// handler: each reply is opened, read whole and parsed by its id into the
// target that the request gave.
#include "housekeeping/client/house_client.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"

namespace kt::house::client {

namespace {

// The out-of-memory detail of a reply's body block.
const char *MemoryDetail(ReplyKind kind) {
    switch (kind) {
        case ReplyKind::kDataSetInfo:
        case ReplyKind::kBulkInfo: return nullptr;
        default: return "Couldn't allocate return buffer";
    }
}

StatusCode ParseReply(HclReplyContext *context, ReplyKind kind, const uint8_t *body, size_t length) {
    switch (kind) {
        case ReplyKind::kStringList: return UnpackStringList(context->ptInstance, body, length, 0);
        case ReplyKind::kCountryList: return UnpackStringList(context->ptInstance, body, length, kResultArrays);
        case ReplyKind::kIniEnv: return HclIniEnvReply(body, length, static_cast<IniCacheInfo *>(context->pvTarget));
        case ReplyKind::kDataSetInfo: {
            ReplyReader reader(body, length);
            return UnpackDataSetInfo(reader, static_cast<ClientDataSetInfo *>(context->pvTarget));
        }
        case ReplyKind::kBulkInfo:
            return HclBulkInfoReply(body, length, static_cast<HouseRequest *>(context->pvTarget));
    }
    return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "reply of no known kind");
}

// One reply: its status (0, the receive's failure, a malformed body, or
// out of memory).
StatusCode HandleReply(CommsConnection *connection, HclReplyContext *context) {
    uint64_t length = 0;
    uint32_t id = 0;
    StatusCode status = ReceiveBody(connection, nullptr, 0, &length, &id);
    if (status != KT_OK) return status;
    ++context->dwReplies;
    const ReplyKind kind = ReplyKindOf(id);
    // The id chooses what the body is written into: a reply of another
    // kind than the request expects would write into the wrong record.
    if (kind != context->eExpected) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "reply of another kind");
    if (length == KT_COMMS_EMPTY_BODY) length = 0;
    uint8_t *body = nullptr;
    if (length > 0) {
        body = static_cast<uint8_t *>(_AllocFixed(0, length));
        if (body == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, MemoryDetail(kind), 1);
        status = ReceiveBody(connection, body, length, nullptr, nullptr);
    }
    if (status == KT_OK) status = ParseReply(context, kind, body, static_cast<size_t>(length));
    KTFreeFixed(body);
    return status;
}

}  // namespace

ReplyKind ReplyKindOf(uint32_t replyId) {
    switch (replyId) {
        case kReplyCountryList: return ReplyKind::kCountryList;
        case kReplyReadIniEnv: return ReplyKind::kIniEnv;
        case kReplyDataSetInfoA: return ReplyKind::kDataSetInfo;
        case kReplyDataSetBulkInfo: return ReplyKind::kBulkInfo;
        default: return ReplyKind::kStringList;
    }
}

void HclReplyHandler(CommsConnection *connection, void *datum) {
    auto *context = static_cast<HclReplyContext *>(datum);
    // Called without a connection only before wait steps (not asked for).
    if (connection == nullptr || context == nullptr) return;
    const StatusCode status = HandleReply(connection, context);
    if (status != KT_OK && context->iStatus == KT_OK) context->iStatus = status;
}

StatusCode HclTransact(HouseClientInstance *instance, uint32_t id, const void *body, size_t length,
                       HclReplyContext *context) {
    CommsRequest request = CommsBlock(KT_COMMS_TRANSACT);
    request.aSlot[0] = Slot(instance->ptConnection);
    request.aSlot[1] = context != nullptr ? reinterpret_cast<uintptr_t>(&HclReplyHandler) : 0;
    request.aSlot[2] = Slot(context);
    request.aSlot[3] = id;
    request.aSlot[4] = length;
    request.aSlot[5] = Slot(body);
    request.aSlot[6] = 0;
    request.aSlot[7] = kMessageVersion;
    const StatusCode status = KTComms(&request);
    if (status != KT_OK || context == nullptr) return status;
    if (context->iStatus != KT_OK) return context->iStatus;
    // The server answered success without the reply that carries the
    // results: nothing was filled in.
    if (context->bReplyRequired && context->dwReplies == 0) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "no reply");
    return KT_OK;
}

}  // namespace kt::house::client
