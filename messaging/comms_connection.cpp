// Messaging connections: the transport table, making and freeing the record
// behind a handle, choosing its transport by the address prefix and calling
// the transport's operations.
#include <cstring>

#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_string.h"
#include "messaging/comms_connection.h"

namespace kt::comms {

// Searched in this order; a prefix is compared over its own length,
// ignoring case.
const CommsTransport gatCommsTransports[] = {
    {"KTLOCAL:", &LocalTransport},
    {"KTTCPIP:", &TcpTransport},
    {"KTAPPC:", nullptr},
    {"KTMQ:", nullptr},
    {"KTSPX:", nullptr},
};
const size_t gnCommsTransports = sizeof gatCommsTransports / sizeof gatCommsTransports[0];

bool IsServer(const CommsConnection *connection) { return connection->ptServer == connection; }

bool IsServerSide(const CommsConnection *connection) {
    return connection->ptServer != nullptr && connection->ptServer != connection;
}

bool IsClient(const CommsConnection *connection) { return connection->ptServer == nullptr; }

bool IsRawStream(const CommsConnection *connection) { return connection->tRaw.ptHandlerNode != nullptr; }

CommsConnection *CreateConnection() {
    auto *connection = static_cast<CommsConnection *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(CommsConnection)));
    if (connection == nullptr) return nullptr;
    std::memset(connection, 0, sizeof *connection);
    connection->dwMaxClients = kDefaultClientLimit;
    connection->dwClientCeiling = kDefaultClientLimit;
    connection->dwQueueLocal = 1;
    AuditFrameworkInitialise(&connection->tAudit);
    _LowLockCreate(&connection->tLock);
    _LockGrab(&connection->tLock);
    return connection;
}

// Frees the connection and everything it owns: its address, its transport
// datum (operation 108), its ring, its attached values (each destroyed by
// its key), its handler nodes (their descriptors when the handler gave a
// key, then their de-init callbacks) and its administration data. The
// caller has unlinked it from every list; a lock the caller still holds on
// it is released first. Callbacks run with no messaging lock held.
void DestroyConnection(CommsConnection *connection) {
    if (connection == nullptr) return;
    UnlockAll(&connection->tLock);
    _LowLockDelete(&connection->tLock);
    KTFreeFixed(connection->psAddress);
    connection->psAddress = nullptr;
    if (connection->ptTransport != nullptr && connection->ptTransport->pfnHandler != nullptr) {
        connection->ptTransport->pfnHandler(kOpRelease, connection);
    }
    RingFree(&connection->tRing);
    for (CommsAttachedValue *node = connection->ptAttached; node != nullptr;) {
        CommsAttachedValue *next = node->ptNext;
        if (node->pfnKey != nullptr && node->pvValue != nullptr) node->pfnKey(node->pvValue);
        KTFreeFixed(node);
        node = next;
    }
    connection->ptAttached = nullptr;
    for (CommsHandlerNode *node = connection->ptHandlers; node != nullptr;) {
        CommsHandlerNode *next = node->ptNext;
        CommsServiceDescriptor &service = node->tService;
        if (service.qwKey != 0 && service.pptValues != nullptr) {
            for (uint64_t i = 0; i < service.qwValueCount; ++i) KTFreeFixed(service.pptValues[i]);
            KTFreeFixed(service.pptValues);
        }
        if (node->pfnDeInit != nullptr) node->pfnDeInit(node->pvDeInitDatum);
        KTFreeFixed(node);
        node = next;
    }
    connection->ptHandlers = nullptr;
    AdminFreeConnectionData(connection);
    KTFreeFixed(connection);
}

StatusCode SelectTransport(CommsConnection *connection, const char *address) {
    if (address == nullptr) return KT_ERR_COMMS_BAD_ADDRESS;
    for (size_t i = 0; i < gnCommsTransports; ++i) {
        const CommsTransport &row = gatCommsTransports[i];
        const size_t prefixLength = std::strlen(row.psPrefix);
        if (_StrNICmp(address, row.psPrefix, prefixLength) != 0) continue;
        if (row.pfnHandler == nullptr) return KT_ERR_COMMS_NO_TRANSPORT;
        const char *rest = address + prefixLength;
        const size_t restLength = std::strlen(rest);
        auto *copy = static_cast<char *>(_AllocFixed(0, restLength + 1));
        if (copy == nullptr) return KT_ERR_COMMS_BAD_ADDRESS;
        std::memcpy(copy, rest, restLength + 1);
        connection->psAddress = copy;
        connection->ptTransport = &row;
        const StatusCode status = row.pfnHandler(kOpInitialise, connection);
        if (status != KT_OK) {
            // Not initialised: nothing for operation 108 to release.
            KTFreeFixed(connection->psAddress);
            connection->psAddress = nullptr;
            connection->ptTransport = nullptr;
        }
        return status;
    }
    return KT_ERR_COMMS_BAD_ADDRESS;
}

StatusCode CallTransport(CommsConnection *connection, uint32_t op) {
    const CommsTransport *transport = connection->ptTransport;
    if (transport == nullptr || transport->pfnHandler == nullptr) return KT_ERR_COMMS_HANDLE_UNBOUND;
    return transport->pfnHandler(op, connection);
}

}  // namespace kt::comms
