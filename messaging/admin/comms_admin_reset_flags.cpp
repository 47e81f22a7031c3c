// Code 9, key 0, selector 8: the connections that some handler holds a reset
// flag for. Every registered glue with a service key is asked with message
// 98 about every other connection of the server.
#include "kt_comms.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "messaging/admin/comms_admin_shared.h"

namespace kt::comms::admin {

namespace {

// The ids of the listed connections, in the order of the walk.
struct ListedIds {
    uint64_t *pqwIds = nullptr;
    uint64_t qwCount = 0;
    uint64_t qwCapacity = 0;

    ListedIds() = default;
    ListedIds(const ListedIds &) = delete;
    ListedIds &operator=(const ListedIds &) = delete;
    ~ListedIds() { KTFreeFixed(pqwIds); }

    StatusCode Append(uint64_t id) {
        if (qwCount == qwCapacity) {
            uint64_t capacity = qwCapacity == 0 ? 8 : qwCapacity * 2;
            auto *ids = static_cast<uint64_t *>(_ReAllocFixed(pqwIds, 0, capacity * sizeof(uint64_t)));
            if (ids == nullptr) return KT_ERR_NO_MEMORY;
            pqwIds = ids;
            qwCapacity = capacity;
        }
        pqwIds[qwCount++] = id;
        return KT_OK;
    }
};

// Asks every handler with a service key about one connection. *listed is
// set when one answers other than 0 and KT_ERR_COMMS_NOT_SERVED; *last gets
// the last answer (KT_ERR_COMMS_NOT_SERVED as 0). The server's lock is held
// once; it is released while waiting for the server handle and while a
// handler runs.
StatusCode AskHandlers(CommsConnection *server, CommsConnection *connection, bool *listed, StatusCode *last) {
    for (CommsHandlerNode *node = server->ptHandlers; node != nullptr; node = node->ptNext) {
        if (node->tService.qwKey == 0) continue;
        while (LoadState(server) != kIdle) SleepUnlocked(&server->tLock, kAdminWaitMs);
        StoreState(server, kBusy);
        StatusCode answer = KT_OK;
        StatusCode status = CallForConnection(server, node->pfnHandler, KT_COMMS_MSG_QUERY_RESET, connection, &answer);
        StoreState(server, kIdle);
        if (status != KT_OK) return status;
        if (answer == KT_ERR_COMMS_NOT_SERVED) answer = KT_OK;
        if (answer != KT_OK) *listed = true;
        *last = answer;
    }
    return KT_OK;
}

// Walks the server's connections other than the requester and those being
// closed; the walk goes on with the connection that follows the current one
// when it is done. The server's lock is held once.
StatusCode WalkConnections(CommsConnection *server, const CommsConnection *requester, ListedIds *ids,
                           StatusCode *last) {
    CommsConnection *connection = server->ptNextConnection;
    while (connection != nullptr) {
        if (connection != requester && LoadState(connection) != kClosing) {
            bool listed = false;
            StatusCode status = AskHandlers(server, connection, &listed, last);
            if (status == KT_OK && listed) status = ids->Append(connection->qwConnectionId);
            if (status != KT_OK) return status;
        }
        connection = NextInWalk(server, connection);
    }
    return KT_OK;
}

}  // namespace

StatusCode ListResetFlags(CommsConnection *server, const CommsConnection *requester, CommsResultArray *results,
                          uint64_t *count) {
    *count = 0;
    _LockGrab(&server->tLock);
    if (server->dwAdminBusy != 0) {
        _LockRelease(&server->tLock);
        return KT_ERR_COMMS_ADMIN_RUNNING;
    }
    server->dwAdminBusy = 1;
    ListedIds ids;
    StatusCode last = KT_OK;
    StatusCode status = WalkConnections(server, requester, &ids, &last);
    if (status == KT_OK) status = ResizeResults(results, ids.qwCount);
    if (status == KT_OK) {
        for (uint64_t i = 0; i < ids.qwCount; ++i) {
            ACCVal_SetNumber(&results->ptValues[i], i + 1, ids.pqwIds[i], KT_ACCVAL_TRANSIENT, KT_ACCVAL_DELETABLE);
        }
        *count = ids.qwCount;
        status = last;
    }
    server->dwAdminBusy = 0;
    _LockRelease(&server->tLock);
    return status;
}

}  // namespace kt::comms::admin
