// Code 11: broadcasts a reset (message 99) to the handlers of a server, once
// for each of its connections. It is called from a handler of message 3 or
// 4, while the server handle is busy.
#include "kt_comms.h"
#include "kt_status_comms.h"
#include "messaging/admin/comms_admin_shared.h"

namespace kt::comms {

namespace {

enum ResetField : size_t { kFieldResetKey = 1 };


// Sends message 99 to handler for every connection of the server; the walk
// goes on with the connection that follows the current one when the handler
// returns. The server's lock is held once.
StatusCode ResetEveryConnection(CommsConnection *server, CommsHandler handler) {
    CommsConnection *connection = server->ptNextConnection;
    while (connection != nullptr) {
        StatusCode answer = KT_OK;  // the handler's answer does not matter
        StatusCode status = admin::CallForConnection(server, handler, KT_COMMS_MSG_RESET, connection, &answer);
        if (status != KT_OK) return status;
        connection = admin::NextInWalk(server, connection);
    }
    return KT_OK;
}

}  // namespace

// Fields: 0 server; 1 u32 key (0xffffffff: every handler). Gives 0, or
// KT_ERR_COMMS_ADMIN_RUNNING when another broadcast or list runs or the
// server handle is not busy; a reset message that cannot be queued ends the
// broadcast with the ring's failure.
StatusCode AdminBroadcastReset(CommsRequest *request) {
    CommsConnection *server = admin::RequestServer(request);
    if (server == nullptr) return admin::Finish(request, KT_ERR_COMMS_NEED_SERVER);
    uint64_t key = request->aSlot[kFieldResetKey] & admin::kLowHalf;

    _LockGrab(&server->tLock);
    if (server->dwAdminBusy != 0 || LoadState(server) != kBusy) {
        _LockRelease(&server->tLock);
        return admin::Finish(request, KT_ERR_COMMS_ADMIN_RUNNING);
    }
    server->dwAdminBusy = 1;
    StatusCode status = KT_OK;
    for (CommsHandlerNode *node = server->ptHandlers; node != nullptr && status == KT_OK; node = node->ptNext) {
        if (key == admin::kEveryHandler || node->tService.qwKey == key) {
            status = ResetEveryConnection(server, node->pfnHandler);
        }
    }
    server->dwAdminBusy = 0;
    _LockRelease(&server->tLock);
    return admin::Finish(request, status);
}

}  // namespace kt::comms
