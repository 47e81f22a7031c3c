// The reply side of the verification engine plugin's transactions: the
// callback that receives each message of a running 2802 or 2803
// transaction, joins the reply chunks and rebuilds the matches, watches the
// overall time limit on progress messages and passes the engine's log texts
// on; and the transaction call itself.
#include <cstring>

#include "kernel/log/kt_no_memory.h"
#include "kt_engine_log.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_thread.h"
#include "kt_vireon_glue.h"
#include "messaging/comms_calls.h"
#include "verify/client/vrc_entry.h"
#include "verify/client/vrc_seams.h"

namespace kt::vrc {

uint64_t g_vrcClockAheadMs = 0;

namespace {

constexpr uint32_t kMessageAbort = 0;
constexpr char kAbortBody[] = "ABORT";  // sent with its NUL: 6 bytes

// The capacity that holds needed bytes: at least double the current one,
// so that a reply joined from many chunks is copied O(log n) times.
uint64_t GrownCapacity(uint64_t current, uint64_t needed) {
    const uint64_t doubled = current > UINT64_MAX / 2 ? UINT64_MAX : current * 2;
    return needed > doubled ? needed : doubled;
}

// Makes *buffer hold at least needed bytes; contents kept. False when
// memory runs out (buffer unchanged).
bool EnsureCapacity(uint8_t **buffer, uint64_t *capacity, uint64_t needed) {
    if (needed <= *capacity) return true;
    const uint64_t grown = GrownCapacity(*capacity, needed);
    void *block = _ReAllocFixed(*buffer, 0, grown);
    if (block == nullptr) return false;
    *buffer = static_cast<uint8_t *>(block);
    *capacity = grown;
    return true;
}

StatusCode AppendChunk(VRCInstance &instance, const uint8_t *body, uint64_t length) {
    if (length > UINT64_MAX - instance.qwChunkLength ||
        !EnsureCapacity(&instance.pbyChunks, &instance.qwChunkCapacity, instance.qwChunkLength + length))
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Unable to save return buffer", 1);
    std::memcpy(instance.pbyChunks + instance.qwChunkLength, body, length);
    instance.qwChunkLength += length;
    return KT_OK;
}

// A progress message after the overall time limit: one 'K' match marked
// with the time-out, and the engine told to stop.
StatusCode CheckOverallTime(VRCInstance &instance, CommsConnection *connection) {
    const int64_t limit = instance.tSettings.iBatchTimeout;
    if (limit == 0) return KT_OK;
    const uint64_t elapsed = KTTickCount() - instance.tSearch.qwStartTick + g_vrcClockAheadMs;
    // A negative limit has always passed.
    if (limit > 0 && elapsed <= static_cast<uint64_t>(limit)) return KT_OK;
    if ((gdwTracing & KT_VRC_TRACE_SEARCH) != 0) LogPrintEnc(instance.ptEngineLog, "\nOverall search timeout\n\n");
    // Only one record is to remain: any further ones are released first.
    while (instance.tSearch.qwMatchCount > 1) VRCDestroyMatch(&instance, instance.tSearch.qwMatchCount - 1);
    const StatusCode status = VRCAddMatch(&instance, 1);
    if (status != KT_OK) return status;
    VRCMatch &match = instance.tSearch.ptMatches[0];
    match.aqwInfo[0] = kVrcInfoSearchTimeout;
    match.dwTypeLetter = kVrcTypeNoSearch;
    CommsRequest request = comms::CommsBlock(KT_COMMS_TRANSACT);
    request.aSlot[0] = comms::Slot(connection);
    request.aSlot[3] = kMessageAbort;
    request.aSlot[4] = sizeof kAbortBody;
    request.aSlot[5] = comms::Slot(kAbortBody);
    return KTComms(&request);
}

StatusCode TakeReply(VRCInstance &instance, CommsConnection *connection) {
    uint64_t length = 0;
    uint32_t id = 0;
    StatusCode status = comms::ReceiveBody(connection, nullptr, 0, &length, &id);
    if (status != KT_OK) return status;
    if (length == KT_COMMS_EMPTY_BODY) return comms::ReceiveBody(connection, nullptr, KT_COMMS_EMPTY_BODY);
    if (length == 0) return KT_OK;
    // One byte more than the body: a log text is passed on terminated.
    if (!EnsureCapacity(&instance.pbyReceive, &instance.qwReceiveSize, length + 1))
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Unable to reallocate return buffer", 1);
    status = comms::ReceiveBody(connection, instance.pbyReceive, length);
    if (status != KT_OK) return status;
    instance.pbyReceive[length] = 0;
    switch (id) {
    case KT_VRG_MSG_REPLY_PIECE: return AppendChunk(instance, instance.pbyReceive, length);
    case KT_VRG_MSG_REPLY_LAST:
        status = AppendChunk(instance, instance.pbyReceive, length);
        if (status != KT_OK) return status;
        return RebuildReturnableAddress(&instance, instance.pbyChunks, instance.qwChunkLength);
    case KT_VRG_MSG_PROGRESS: return CheckOverallTime(instance, connection);
    case KT_VRG_MSG_START: instance.tSearch.qwStartTick = KTTickCount(); return KT_OK;
    case KT_VRG_MSG_ZIP_REPLY: return RebuildDTSDataPositions(&instance, instance.pbyReceive, length);
    case KT_VRG_MSG_LOG:
        LogPrintEnc(instance.ptEngineLog, reinterpret_cast<const char *>(instance.pbyReceive));
        return KT_OK;
    default: return KT_OK;
    }
}

}  // namespace

void OnEngineReply(CommsConnection *ptConnection, void *pvInstance) {
    auto *instance = static_cast<VRCInstance *>(pvInstance);
    if (ptConnection == nullptr || instance == nullptr) return;
    StatusCode status;
    status = kt::NoExceptionStatus([&] { return TakeReply(*instance, ptConnection); });
    if (status >= 0) return;
    _ErrorSignal(status, "VRC: Error in client callback", 1);
    // The messaging layer does not act on it: the search returns the first.
    if (instance->tSearch.iCallbackStatus == KT_OK) instance->tSearch.iCallbackStatus = status;
}

StatusCode TransactWithEngine(VRCInstance *ptInstance, uint32_t dwMessageId, const void *pvBody, uint64_t qwLength) {
    CommsRequest request = comms::CommsBlock(KT_COMMS_TRANSACT);
    request.aSlot[0] = comms::Slot(ptInstance->ptConnection);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(&OnEngineReply);
    request.aSlot[2] = comms::Slot(ptInstance);
    request.aSlot[3] = dwMessageId;
    request.aSlot[4] = qwLength;
    request.aSlot[5] = comms::Slot(pvBody);
    request.aSlot[6] = 0;
    request.aSlot[7] = 0;
    return KTComms(&request);
}

}  // namespace kt::vrc
