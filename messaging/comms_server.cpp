// Servers: starting one (code 0), closing any handle (code 3) with the
// shutdown of a server, accepting a client's connection and reaping the
// connections that have closed.
#include <cstring>

#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "messaging/comms_connection.h"

namespace kt::comms {

namespace {

enum StartField : size_t {
    kFieldHandleOut = 0,
    kFieldAddress = 1,
    kFieldWorkersClients = 2,  // maximum workers | maximum clients (version 2)
    kFieldCeilingInline = 3,   // client ceiling (version 2) | serve inline (version 3)
    kFieldIdleTimeout = 4,     // version 4
};

constexpr uint32_t kShutdownStepMs = 100;
constexpr uint32_t kReapAdminWaitMs = 50;

uint32_t Low(uint64_t slot) { return static_cast<uint32_t>(slot); }
uint32_t High(uint64_t slot) { return static_cast<uint32_t>(slot >> 32); }

bool InUse(const CommsConnection *connection) {
    const int32_t state = LoadState(connection);
    return state == kBusy || state == kQueued || connection->dwPins != 0;
}

// Closing, or lost while idle, and pinned by nobody. The caller holds the
// server's lock.
bool Reapable(const CommsConnection *connection) {
    if (connection->dwPins != 0) return false;
    const int32_t state = LoadState(connection);
    if (state == kClosing) return true;
    return (LoadFlags(connection) & KT_COMMS_FLAG_LOST) != 0 && state != kBusy && state != kQueued;
}

}  // namespace

StatusCode StartServer(CommsRequest *request) {
    StatusCode status = RegisterComms();
    if (status != KT_OK) return status;
    CommsConnection *server = CreateConnection();
    if (server == nullptr) return KT_ERR_NO_MEMORY;
    StoreFlags(server, kFlagsSettingUp);
    const uint32_t version = request->dwVersion;
    const uint64_t workersClients = request->aSlot[kFieldWorkersClients];
    const uint64_t ceilingInline = request->aSlot[kFieldCeilingInline];
    // Clients and ceiling keep their defaults (CreateConnection) in a
    // version 1 block and where the block gives 0.
    if (version > 1 && High(workersClients) != 0) server->dwMaxClients = High(workersClients);
    if (version > 1 && Low(ceilingInline) != 0) server->dwClientCeiling = Low(ceilingInline);
    const auto *address = reinterpret_cast<const char *>(static_cast<uintptr_t>(request->aSlot[kFieldAddress]));
    status = SelectTransport(server, address);
    if (status != KT_OK) {
        DestroyConnection(server);
        return status;
    }
    StoreFlags(server, kFlagsRunningServer);
    server->ptServer = server;
    server->qwIdleTimeoutMs = version >= 4 ? request->aSlot[kFieldIdleTimeout] : 0;
    server->ptReplyEvent = nullptr;
    _EventCreate(&server->tEventA);
    _EventCreate(&server->tEventB);
    server->dwMaxThreads = MaxThreadsFor(server, Low(workersClients));
    server->dwQueueLocal = version >= 3 && High(ceilingInline) != 0 ? 0 : 1;
    _LockRelease(&server->tLock);
    status = CallTransport(server, kOpStartServer);
    if (status != KT_OK) {
        _EventDelete(&server->tEventA);
        _EventDelete(&server->tEventB);
        DestroyConnection(server);
        return status;
    }
    *reinterpret_cast<CommsConnection **>(static_cast<uintptr_t>(request->aSlot[kFieldHandleOut])) = server;
    if (server->ptTransport->pfnHandler != &LocalTransport) status = StartConsoleThread(server);
    return status;
}

StatusCode AcceptConnection(CommsConnection *server, CommsConnection **out, SyncEvent **clientEventSlot) {
    // Made before the server's lock is taken: a connection's lock comes
    // before its server's in the lock order.
    CommsConnection *connection = CreateConnection();
    if (connection == nullptr) return KT_ERR_NO_MEMORY;
    const size_t length = std::strlen(server->psAddress);
    connection->psAddress = static_cast<char *>(_AllocFixed(0, length + 1));
    if (connection->psAddress == nullptr) {
        DestroyConnection(connection);
        return KT_ERR_NO_MEMORY;
    }
    std::memcpy(connection->psAddress, server->psAddress, length + 1);
    connection->ptTransport = server->ptTransport;
    StoreFlags(connection, kFlagsServerSide);
    connection->ptReplyEvent = nullptr;
    connection->ptServer = server;
    StoreState(connection, kIdle);

    _LockGrab(&server->tLock);
    if (server->dwClientCount >= server->dwMaxClients) {
        _LockRelease(&server->tLock);
        connection->ptTransport = nullptr;  // nothing of the transport to release yet
        DestroyConnection(connection);
        return KT_ERR_COMMS_REFUSED;
    }
    connection->qwConnectionId = ++server->qwLastConnectionId;
    ++server->dwClientCount;
    connection->ptNextConnection = server->ptNextConnection;
    server->ptNextConnection = connection;
    const bool inlineServing = server->dwQueueLocal == 0;
    _LockRelease(&server->tLock);
    if (inlineServing && clientEventSlot != nullptr) *clientEventSlot = nullptr;
    *out = connection;
    return KT_OK;
}

void ReapServer(CommsConnection *server, CommsConnection *unpin) {
    CommsConnection *freed = nullptr;
    _LockGrab(&server->tLock);
    // The administration walks rely on the list staying as it is.
    while (server->dwAdminBusy != 0) SleepUnlocked(&server->tLock, kReapAdminWaitMs);
    if (unpin != nullptr && unpin->dwPins != 0) --unpin->dwPins;
    for (CommsConnection **link = &server->ptNextConnection; *link != nullptr;) {
        CommsConnection *connection = *link;
        if (Reapable(connection)) {
            *link = connection->ptNextConnection;
            connection->ptNextConnection = freed;
            freed = connection;
            if (server->dwClientCount != 0) --server->dwClientCount;
            server->dwTrimDue = 1;
        } else {
            link = &connection->ptNextConnection;
        }
    }
    _LockRelease(&server->tLock);
    // Freed without the server's lock: attached values run their destroy
    // functions.
    while (freed != nullptr) {
        CommsConnection *next = freed->ptNextConnection;
        DestroyConnection(freed);
        freed = next;
    }
}

void ReapConnections(CommsConnection *connection) {
    if (connection->ptServer != nullptr) ReapServer(connection->ptServer);
}

void ShutdownServer(CommsConnection *server) {
    _LockGrab(&server->tLock);
    SetFlags(server, KT_COMMS_FLAG_LOST);
    for (;;) {
        CommsConnection *idle = server->ptNextConnection;
        while (idle != nullptr && InUse(idle)) idle = idle->ptNextConnection;
        if (idle != nullptr) {
            // Pinned while its transport closes it without the server's lock.
            StoreState(idle, kClosing);
            ++idle->dwPins;
            _LockRelease(&server->tLock);
            CallTransport(idle, kOpClose);
            ReapServer(server, idle);
            _LockGrab(&server->tLock);
            continue;
        }
        if (server->ptNextConnection == nullptr) break;
        _EventSet(&server->tEventA);
        SleepUnlocked(&server->tLock, kShutdownStepMs);
    }
    while (server->dwActiveThreads != 0) {
        _EventSet(&server->tEventA);
        _EventSet(&server->tEventB);
        SleepUnlocked(&server->tLock, kShutdownStepMs);
    }
    _LockRelease(&server->tLock);
}

StatusCode CloseConnection(CommsConnection *connection) {
    const bool serverSide = IsServerSide(connection);
    // A server-side connection stays pinned while it closes, so that its
    // peer's close cannot reap it under this call.
    if (serverSide) PinConnection(connection);
    // Whether a transaction (or a service message) is open is taken before
    // the transport closes: the close lets an open transaction end, after
    // which its thread may still be using the handle.
    _LockGrab(&connection->tLock);
    const bool busy = !serverSide && LoadState(connection) == kBusy;
    // The open transaction ends with the close's status, whatever wakes it
    // first: the transport's loss below does not replace it.
    if (busy) connection->iLastStatus = KT_ERR_COMMS_BUSY_CLOSE;
    _LockRelease(&connection->tLock);
    StatusCode status = CallTransport(connection, kOpClose);
    if (serverSide) {
        UnpinAndReap(connection);
        return status;
    }
    const bool server = IsServer(connection);
    if (server) ShutdownServer(connection);
    if (busy) {
        // The open transaction ends with the close's status; the handle stays
        // for a later close.
        _LockGrab(&connection->tLock);
        connection->iLastStatus = KT_ERR_COMMS_BUSY_CLOSE;
        if (connection->ptReplyEvent != nullptr) _EventSet(connection->ptReplyEvent);
        _LockRelease(&connection->tLock);
        return KT_ERR_COMMS_BUSY_CLOSE;
    }
    _EventDelete(&connection->tEventA);
    if (server) _EventDelete(&connection->tEventB);
    DestroyConnection(connection);
    return status;
}

}  // namespace kt::comms
