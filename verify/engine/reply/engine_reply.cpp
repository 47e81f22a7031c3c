// The reply block of an engine instance and what travels to the client
// while a search runs: the block's growth, the reply in pieces, progress
// texts and the poll that notices a client's stop.
#include <cstring>

#include "kt_comms.h"
#include "kt_engine_log.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_verify_client.h"
#include "kt_vireon_glue.h"
#include "messaging/comms_calls.h"
#include "messaging/glue_calls.h"
#include "verify/engine/glue/engine_glue.h"

namespace kt::engine {
namespace {

// The message version of everything the glue sends.
constexpr uint32_t kReplyMessageVersion = 0;
// The smallest block the reply grows to.
constexpr uint64_t kReplyMinimumCapacity = 2048;

}  // namespace

void ResetSearchState(SearchState *state) {
    if (state != nullptr) *state = SearchState{};
}

StatusCode CheckReturnBlock(EngineInstance *instance, uint64_t n) {
    ReturnBlock &block = instance->reply;
    if (n > UINT64_MAX - block.used) return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to extend data block", 1);
    const uint64_t needed = block.used + n;
    if (needed <= block.capacity && block.data != nullptr) return KT_OK;
    // Growing at least twofold keeps a reply written in many small pieces
    // from reallocating on every write.
    uint64_t grown = block.capacity > UINT64_MAX / 2 ? UINT64_MAX : block.capacity * 2;
    if (grown < kReplyMinimumCapacity) grown = kReplyMinimumCapacity;
    if (grown < needed) grown = needed;
    void *data = _ReAllocFixed(block.data, 0, grown);
    if (data == nullptr && grown != needed) {
        grown = needed;
        data = _ReAllocFixed(block.data, 0, grown);
    }
    if (data == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to extend data block", 1);
    block.data = static_cast<uint8_t *>(data);
    block.capacity = grown;
    return KT_OK;
}

StatusCode CommsTransaction(CommsConnection *connection, uint32_t messageId, const void *body, uint64_t length,
                            uint32_t flags) {
    if ((flags & KT_COMMS_SEND_ONLY) == 0) return KT_OK;
    return kt::comms::GlueSend(connection, messageId, body, length, kReplyMessageVersion);
}

StatusCode SendReturnBlock(CommsConnection *connection, EngineInstance *instance) {
    const uint8_t *data = instance->reply.data;
    uint64_t left = instance->reply.used;
    if (left == 0 || data == nullptr) return KT_OK;
    while (left > KT_VRG_REPLY_PIECE) {
        const StatusCode status =
            CommsTransaction(connection, KT_VRG_MSG_REPLY_PIECE, data, KT_VRG_REPLY_PIECE, KT_COMMS_SEND_ONLY);
        if (status != KT_OK) return _ErrorSignal(status, "VOV: Failed to send reply", 0);
        data += KT_VRG_REPLY_PIECE;
        left -= KT_VRG_REPLY_PIECE;
    }
    const StatusCode status = CommsTransaction(connection, KT_VRG_MSG_REPLY_LAST, data, left, KT_COMMS_SEND_ONLY);
    if (status != KT_OK) return _ErrorSignal(status, "VOV: Failed to send reply", 0);
    return KT_OK;
}

StatusCode ReportProgress(EngineInstance *instance, const char *text, uint32_t messageId) {
    if (instance->search.terminated != 0) return KT_OK;
    const char *body = text != nullptr ? text : "";
    const StatusCode status = CommsTransaction(instance->connection, messageId, body, std::strlen(body) + 1,
                                               KT_COMMS_SEND_ONLY);
    if (status != KT_OK) return _ErrorSignal(status, "VOV: Failed to send progress", 0);
    // A failed poll is no error: the search goes on.
    if (kt::comms::TakeStop(instance->connection) == KT_OK) {
        instance->search.terminated = 1;
        if ((gdwTracing & 0x1u) != 0 && instance->log != nullptr)
            WriteLogging(instance->log, "[Termination request received]\n");
    }
    return KT_OK;
}

}  // namespace kt::engine
