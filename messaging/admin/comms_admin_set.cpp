// Codes 10 and 21: set or delete an administration value, the layer's own
// (key 0: the worker and client limits, closing a connection) or a
// registered glue's (messages 3 and 4).
// kt-build: own-unit
#include <cstdio>
#include <cstring>

#include "kt_comms.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "messaging/admin/comms_admin_shared.h"

namespace kt::comms {

namespace {

using namespace admin;

enum SetField : size_t {
    kFieldEntryId = 4,
    kFieldValue = 5,  // four slots
    kFieldWords12 = 9,
    kFieldWords34 = 10,
    kFieldWord5 = 11,
    kFieldWord6 = 12,  // code 21
    kFieldWord7 = 13,
    kFieldWord8 = 14,
};

// Words 6 to 8 of code 21 start with these values whatever the request holds.
constexpr uint64_t kWord6Start = 0;
constexpr uint32_t kWord7Start = 1;
constexpr uint64_t kWord8Start = 0;

constexpr char kWorkerThreadsKey[] = "WorkerThreads";
constexpr char kClientsKey[] = "CONNS";

ACCVal RequestValue(const CommsRequest *request) {
    ACCVal value;
    std::memcpy(&value, &request->aSlot[kFieldValue], sizeof(value));
    return value;
}

// Message 3 (code 10) or 4 (code 21) to the glue with the key; the words
// go back into the request after the glue has run.
StatusCode SetGlueValue(CommsRequest *request, CommsConnection *server, uint64_t key) {
    CommsHandlerNode *node = FindHandlerByKey(server, key);
    if (node == nullptr || node->tService.qwValueCount == 0) return KT_ERR_COMMS_NOT_SERVED;
    bool extended = request->dwFunction == KT_COMMS_SET_VALUE_EX;
    CommsSetValueRecord record{};
    record.qwSelector = request->aSlot[kFieldSelector];
    record.qwEntryId = request->aSlot[kFieldEntryId];
    record.tValue = RequestValue(request);
    record.dwWord1 = static_cast<uint32_t>(request->aSlot[kFieldWords12] & kLowHalf);
    record.dwWord2 = static_cast<uint32_t>(request->aSlot[kFieldWords12] >> 32);
    record.dwWord3 = static_cast<uint32_t>(request->aSlot[kFieldWords34] & kLowHalf);
    record.dwWord4 = static_cast<uint32_t>(request->aSlot[kFieldWords34] >> 32);
    record.qwWord5 = request->aSlot[kFieldWord5];
    record.ptRequester = FieldPointer<CommsConnection>(request, kFieldRequester);
    record.qwWord6 = kWord6Start;
    record.dwWord7 = kWord7Start;
    record.qwWord8 = kWord8Start;

    CommsSetValueRecord *body = &record;
    uint32_t message = extended ? KT_COMMS_MSG_SET_VALUE_EX : KT_COMMS_MSG_SET_VALUE;
    StatusCode status = CallServiceHandler(server, node->pfnHandler, message, &body, sizeof(body), kAdminWaitMs);

    request->aSlot[kFieldWords12] = static_cast<uint64_t>(record.dwWord2) << 32 | record.dwWord1;
    request->aSlot[kFieldWords34] = static_cast<uint64_t>(record.dwWord4) << 32 | record.dwWord3;
    request->aSlot[kFieldWord5] = record.qwWord5;
    if (extended) {
        request->aSlot[kFieldWord6] = record.qwWord6;
        request->aSlot[kFieldWord7] = record.dwWord7;
        request->aSlot[kFieldWord8] = record.qwWord8;
    }
    return status;
}

// Hands a changed limit to the server's settings writer, when it has one,
// so that the host can keep it.
void KeepSetting(CommsConnection *server, const char *key, uint64_t number) {
    _LockGrab(&server->tLock);
    CommsSettingsWriter writer = server->pfnSettingsWriter;
    _LockRelease(&server->tLock);
    if (writer == nullptr) return;
    char text[24];
    std::snprintf(text, sizeof(text), "%d", static_cast<int>(number));
    writer(gsIniSection, key, text);
}

// Closes the server-side connection with the given id: 0 when there is
// none, KT_ERR_COMMS_SELF_CLOSE when it is the requester, else the status
// of its close. The connection is pinned from the moment it is found, so
// that it cannot be reaped before the close reaches it.
StatusCode CloseConnectionById(CommsConnection *server, const CommsConnection *requester, uint64_t id) {
    _LockGrab(&server->tLock);
    CommsConnection *target = server->ptNextConnection;
    while (target != nullptr && target->qwConnectionId != id) target = target->ptNextConnection;
    if (target == nullptr || target == requester) {
        _LockRelease(&server->tLock);
        return target == nullptr ? KT_OK : KT_ERR_COMMS_SELF_CLOSE;
    }
    PinConnection(target);
    _LockRelease(&server->tLock);
    StatusCode status = CloseConnection(target);
    UnpinAndReap(target);
    return status;
}

StatusCode SetLayerValue(const CommsRequest *request, CommsConnection *server) {
    ACCVal value = RequestValue(request);
    uint64_t number = 0;
    switch (request->aSlot[kFieldSelector]) {
    case kSelMaxWorkers:
        ACCVal_GetNumber(&value, &number);
        _LockGrab(&server->tLock);
        server->dwMaxThreads = MaxThreadsFor(server, static_cast<uint32_t>(number));
        _LockRelease(&server->tLock);
        KeepSetting(server, kWorkerThreadsKey, number);
        return KT_OK;
    case kSelMaxClients:
        ACCVal_GetNumber(&value, &number);
        _LockGrab(&server->tLock);
        server->dwMaxClients = static_cast<uint32_t>(number);
        _LockRelease(&server->tLock);
        KeepSetting(server, kClientsKey, number);
        return KT_OK;
    case kSelConnections:
    case kSelResetFlags:
        // A blank value deletes the entry: the connection is closed.
        if (!ACCVal_IsBlank(&value)) return KT_OK;
        return CloseConnectionById(server, FieldPointer<CommsConnection>(request, kFieldRequester),
                                   request->aSlot[kFieldEntryId]);
    default: return KT_OK;
    }
}

}  // namespace

// Fields: 0 server; 1 requesting connection; 2 key; 3 selector; 4 entry id;
// 5-8 the value; 9 word 1 | word 2; 10 word 3 | word 4; 11 word 5; code 21
// also 12 word 6; 13 u32 word 7; 14 word 8. Words go to the glue and back.
StatusCode AdminSetValue(CommsRequest *request) {
    CommsConnection *server = RequestServer(request);
    if (server == nullptr) return Finish(request, KT_ERR_COMMS_NEED_SERVER);
    uint64_t key = request->aSlot[kFieldKey];
    StatusCode status = key != 0 ? SetGlueValue(request, server, key) : SetLayerValue(request, server);
    return Finish(request, status);
}

}  // namespace kt::comms
