// The in-process transport ("KTLOCAL:"): a process-wide registry of named
// servers, and peers that hand each message straight into the other's ring.
//
// A client connection and the server-side connection made for it point at
// each other through their transport datum. The link is only changed with
// both locks held, so a thread that holds one of them can rely on the peer
// being alive; taking the peer's lock follows the global lock order
// (LockSecond), so two peers that send or close at once cannot deadlock.
#include <cstring>

#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "messaging/comms_connection.h"

namespace kt::comms {

namespace {

constexpr size_t kServerNameSize = 20;  // at most 19 significant characters

struct RegistryEntry {
    RegistryEntry *ptNext;
    char sName[kServerNameSize];
    CommsConnection *ptServer;
};

// The registry, newest first. Its lock exists from load, so that no first
// user has to create it while another may be doing the same. The use count
// tells how many in-process server and client handles exist; it is counted
// without the registry lock, which a handle being set up (its own lock held)
// must not take: the registry lock comes before every connection's.
RecursiveLock g_registryLock = {1, PTHREAD_MUTEX_INITIALIZER, 0, 0};
RegistryEntry *g_registry = nullptr;
uint32_t g_registryUsers = 0;

CommsConnection *Peer(const CommsConnection *connection) {
    return static_cast<CommsConnection *>(connection->pvTransportDatum);
}

// Tries of a busy peer lock that only give up the processor before the
// back-off turns into 1 ms sleeps.
constexpr uint32_t kPeerYieldTries = 64;
constexpr uint32_t kPeerBackOffMs = 1;

// With connection's lock held once by the caller, takes its peer's lock too
// and gives the peer (nullptr, only connection locked, when there is none).
// When the peer's lock can only be tried and is busy, connection's lock is
// given up for a moment and the peer looked up again (the peer is only
// known alive while connection's lock is held). The peer's lock is held
// only briefly (never across a handler, a callback or a wait), so the
// moment is a yield of the processor, which lets a holder that shares it
// finish; a 1 ms sleep between every try would stall a round trip for a
// millisecond each time a reply met the client inside its own lock. Only a
// lock that stays busy through many yields falls back to sleeping.
CommsConnection *LockWithPeer(CommsConnection *connection) {
    for (uint32_t tries = 0;; ++tries) {
        CommsConnection *peer = Peer(connection);
        if (peer == nullptr) return nullptr;
        if (LockSecond(connection, peer)) return peer;
        SleepUnlocked(&connection->tLock, tries < kPeerYieldTries ? 0 : kPeerBackOffMs);
    }
}

StatusCode Initialise(CommsConnection *connection) {
    __atomic_add_fetch(&g_registryUsers, 1, __ATOMIC_RELAXED);
    connection->pvTransportDatum = nullptr;
    return KT_OK;
}

// Registers the server under its name (its address without the prefix, cut
// to 19 characters).
StatusCode StartServing(CommsConnection *server) {
    char name[kServerNameSize];
    KTStrCpyMax(name, server->psAddress, sizeof name);
    StatusCode status = KT_OK;
    _LockGrab(&g_registryLock);
    for (RegistryEntry *entry = g_registry; entry != nullptr; entry = entry->ptNext) {
        if (_StrICmp(entry->sName, name) == 0) {
            status = KT_ERR_COMMS_SERVER_EXISTS;
            break;
        }
    }
    if (status == KT_OK) {
        auto *entry = static_cast<RegistryEntry *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(RegistryEntry)));
        if (entry == nullptr) {
            status = KT_ERR_NO_MEMORY;
        } else {
            std::memcpy(entry->sName, name, sizeof name);
            entry->ptServer = server;
            entry->ptNext = g_registry;
            g_registry = entry;
        }
    }
    _LockRelease(&g_registryLock);
    return status;
}

// Joins a client to the server registered under its address: the server
// makes a server-side connection for it and the two become peers. The
// registry lock is held throughout, so the server cannot stop meanwhile.
StatusCode ConnectClient(CommsConnection *client) {
    _LockGrab(&g_registryLock);
    RegistryEntry *entry = g_registry;
    while (entry != nullptr && _StrICmp(entry->sName, client->psAddress) != 0) entry = entry->ptNext;
    if (entry == nullptr) {
        _LockRelease(&g_registryLock);
        return KT_ERR_COMMS_NO_SERVER;
    }
    CommsConnection *serverSide = nullptr;
    const StatusCode status = AcceptConnection(entry->ptServer, &serverSide, &client->ptReplyEvent);
    if (status != KT_OK) {
        _LockRelease(&g_registryLock);
        return status;
    }
    // Nobody else knows the client yet: its fields are set under the new
    // connection's lock alone, whose release publishes them.
    serverSide->pvTransportDatum = client;
    client->pvTransportDatum = serverSide;
    ClearFlags(client, KT_COMMS_FLAG_UNJOINED);
    SetFlags(client, KT_COMMS_FLAG_CONNECTED);
    _LockRelease(&serverSide->tLock);
    _LockRelease(&g_registryLock);
    return KT_OK;
}

// Marks a connection lost: the loss status and the lost flag. The caller
// holds its lock. A close that ends an open transaction has already given
// the connection its own status, which the loss does not replace.
void MarkLost(CommsConnection *connection) {
    if (connection->iLastStatus != KT_ERR_COMMS_BUSY_CLOSE) connection->iLastStatus = KT_ERR_COMMS_LOST;
    SetFlags(connection, KT_COMMS_FLAG_LOST);
}

// Marks the peer of a closing connection lost and wakes a transaction of the
// peer that sleeps on its reply event. (The closing connection's own
// transaction is woken by the close, which decides its status.)
void MarkPeerLost(CommsConnection *peer) {
    MarkLost(peer);
    if (peer->ptReplyEvent != nullptr) _EventSet(peer->ptReplyEvent);
}

// Unlinks a connection from its peer, both marked lost; a server-side peer
// is reaped (freed at once when idle). A connection without peer (a server
// handle, or one whose peer has gone) takes its server out of the registry
// when it is one.
StatusCode Close(CommsConnection *connection) {
    _LockGrab(&connection->tLock);
    CommsConnection *peer = LockWithPeer(connection);
    if (peer != nullptr) {
        // Only a server-side peer is reaped here; a client peer may be freed
        // by its owner as soon as its lock is released. The pin comes before
        // the loss, which would let any reaping free the peer at once.
        const bool reapPeer = IsServerSide(peer);
        if (reapPeer) PinConnection(peer);
        connection->pvTransportDatum = nullptr;
        peer->pvTransportDatum = nullptr;
        MarkPeerLost(peer);
        _LockRelease(&peer->tLock);
        MarkLost(connection);
        _LockRelease(&connection->tLock);
        if (reapPeer) UnpinAndReap(peer);
        return KT_OK;
    }
    _LockRelease(&connection->tLock);
    _LockGrab(&g_registryLock);
    for (RegistryEntry **link = &g_registry; *link != nullptr; link = &(*link)->ptNext) {
        if ((*link)->ptServer == connection) {
            RegistryEntry *entry = *link;
            *link = entry->ptNext;
            KTFreeFixed(entry);
            break;
        }
    }
    _LockRelease(&g_registryLock);
    return KT_OK;
}

// Hands the connection's outgoing message to its peer's ring. Without a
// joined, live peer nothing is sent and the connection's last status is the
// result. A server-side peer is pinned until MessageArrived has dealt with
// the message.
StatusCode Send(CommsConnection *connection) {
    _LockGrab(&connection->tLock);
    const uint64_t flags = LoadFlags(connection);
    if (Peer(connection) == nullptr || (flags & KT_COMMS_FLAG_CONNECTED) == 0 || (flags & KT_COMMS_FLAG_LOST) != 0) {
        const StatusCode status = static_cast<StatusCode>(connection->iLastStatus);
        _LockRelease(&connection->tLock);
        return status;
    }
    CommsConnection *peer = LockWithPeer(connection);
    if (peer == nullptr) {
        // The peer went while the lock was given up for a moment.
        const StatusCode status = static_cast<StatusCode>(connection->iLastStatus);
        _LockRelease(&connection->tLock);
        return status;
    }
    uint32_t id = 0;
    uint32_t version = 0;
    const void *body = nullptr;
    uint64_t length = 0;
    TakeOutgoingMessage(connection, &id, &version, &body, &length);
    const StatusCode status = DeliverMessage(peer, body, length, id, version);
    const bool pinned = IsServerSide(peer);
    if (pinned) PinConnection(peer);
    _LockRelease(&peer->tLock);
    _LockRelease(&connection->tLock);
    if (status == KT_OK) MessageArrived(peer);
    if (pinned) UnpinAndReap(peer);
    return status;
}

StatusCode Wait(CommsConnection *connection) {
    if (connection->ptReplyEvent != nullptr) _EventWait(connection->ptReplyEvent);
    return KT_OK;
}

// Ends the peer's transaction with this connection's last status.
StatusCode FinalStatus(CommsConnection *connection) {
    _LockGrab(&connection->tLock);
    CommsConnection *peer = LockWithPeer(connection);
    if (peer != nullptr) {
        ClearFlags(peer, KT_COMMS_FLAG_TRANSACTION);
        peer->iLastStatus = connection->iLastStatus;
        if (peer->ptReplyEvent != nullptr) _EventSet(peer->ptReplyEvent);
        _LockRelease(&peer->tLock);
    }
    _LockRelease(&connection->tLock);
    return KT_OK;
}

// Counts a server or client handle out of the registry's users.
StatusCode Release(CommsConnection *connection) {
    if (!IsServerSide(connection)) __atomic_sub_fetch(&g_registryUsers, 1, __ATOMIC_RELAXED);
    return KT_OK;
}

}  // namespace

StatusCode LocalTransport(uint32_t op, CommsConnection *connection) {
    switch (op) {
    case kOpInitialise: return Initialise(connection);
    case kOpStartServer: return StartServing(connection);
    case kOpConnect: return ConnectClient(connection);
    case kOpClose: return Close(connection);
    case kOpQuery: return KT_OK;
    case kOpSend: return Send(connection);
    case kOpWait: return Wait(connection);
    case kOpFinalStatus: return FinalStatus(connection);
    case kOpRelease: return Release(connection);
    default: return KT_ERR_COMMS_UNSUPPORTED;
    }
}

}  // namespace kt::comms
