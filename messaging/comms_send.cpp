// Moving message bytes: what a transport delivers into a ring and takes as
// the outgoing message (with the byte counts), receiving with code 4, and
// the sends of a server or server-side connection with codes 5 and 17.
#include "kt_status_comms.h"
#include "messaging/comms_calls.h"
#include "messaging/comms_connection.h"

namespace kt::comms {

namespace {

enum ReceiveField : size_t {
    kFieldLengthOut = 0,
    kFieldHandle = 1,
    kFieldIdOut = 2,
    kFieldSize = 3,
    kFieldBuffer = 4,
    kFieldVersionOut = 6,
};

// Adds length to a connection's count and, for a server-side connection,
// to its server's. The counts are atomic words (CommsByteTotal), so no lock
// is taken: a server's count is added to by every session it serves, and
// its lock would make them all wait on one another for every message. A
// reader (the administration codes, under the server's lock) sees each
// count whole; one taken while messages move may hold some of them and not
// others, as it could when the lock ordered them, and once the traffic has
// stopped every count is exact.
void Count(CommsConnection *connection, CommsByteTotal CommsConnection::*total, uint64_t length) {
    TotalAdd(&(connection->*total), length);
    if (IsServerSide(connection)) TotalAdd(&(connection->ptServer->*total), length);
}

}  // namespace

StatusCode DeliverMessage(CommsConnection *connection, const void *body, uint64_t length, uint32_t id,
                          uint32_t version) {
    if (length >= KT_COMMS_MAX_BODY) return KT_ERR_COMMS_TOO_LARGE;
    const StatusCode status = RingPut(&connection->tRing, id, version, body, length);
    if (status != KT_OK) return status;
    if (id != 0) StorePending(connection, 1);
    Count(connection, &CommsConnection::tReceived, length);
    return KT_OK;
}

void TakeOutgoingMessage(CommsConnection *connection, uint32_t *id, uint32_t *version, const void **body,
                         uint64_t *length) {
    *id = connection->dwOutId;
    *version = connection->dwOutVersion;
    *body = connection->pvOutBody;
    *length = connection->qwOutLength;
    Count(connection, &CommsConnection::tTransmitted, connection->qwOutLength);
}

void SkipMessage(CommsRing *ring) {
    if (ring->qwOpenLeft != 0) {
        RingSkipOpen(ring);
        return;
    }
    if (!RingHasMessage(ring)) return;
    uint64_t length = 0;
    if (RingPeekLength(ring, &length) != KT_OK || length == 0) return;
    RingRead(ring, nullptr, nullptr, nullptr, length);
}

void DiscardRequest(CommsConnection *connection) {
    _LockGrab(&connection->tLock);
    SkipMessage(&connection->tRing);
    _LockRelease(&connection->tLock);
}

void DropServedRequest(CommsConnection *connection, uint64_t readsBefore) {
    _LockGrab(&connection->tLock);
    CommsRing *ring = &connection->tRing;
    if (ring->qwOpenLeft != 0) {
        RingSkipOpen(ring);
    } else if (connection->qwReadCount == readsBefore) {
        // Nothing read: the request (an empty body, which opening leaves in
        // place) is still first in the ring.
        SkipMessage(ring);
    }
    _LockRelease(&connection->tLock);
}

StatusCode TakeStop(CommsConnection *connection, uint32_t ownStopId) {
    if (connection == nullptr) return KT_ERR_COMMS_HANDLE_UNBOUND;
    _LockGrab(&connection->tLock);
    if (LoadState(connection) != kBusy) {
        _LockRelease(&connection->tLock);
        return KT_ERR_COMMS_NOT_BUSY;
    }
    // A lost connection (its client gone, or its server stopping) stops
    // the request: nobody waits for its answer, and a server's close waits
    // for its running requests.
    if (IsServerSide(connection) && (LoadFlags(connection) & KT_COMMS_FLAG_LOST) != 0) {
        _LockRelease(&connection->tLock);
        return KT_OK;
    }
    CommsRing *ring = &connection->tRing;
    uint32_t id = 0;
    bool stopped = RingNextId(ring, &id) && (id == 0 || id == ownStopId);
    if (stopped) {
        SkipMessage(ring);
        ++connection->qwReadCount;
    } else {
        // A client that sends requests ahead may send the stop behind one
        // of them: it is meant for the request running now (the ones behind
        // have not begun), so it is taken from its place and the requests
        // around it keep theirs.
        stopped = RingRemoveLaterStop(ring, ownStopId);
    }
    // A stop with an id of its own marked the connection pending on
    // arrival; with nothing else waiting no request follows it.
    if (stopped && !RingHasMessage(ring)) StorePending(connection, 0);
    _LockRelease(&connection->tLock);
    if (stopped) return KT_OK;
    if (IsServerSide(connection)) CallTransport(connection, kOpFlush);
    return KT_ERR_COMMS_NO_MESSAGE;
}

StatusCode DeliverRefusedBody(CommsConnection *connection, uint32_t id, uint32_t version) {
    const StatusCode status = RingPutRefused(&connection->tRing, id, version);
    if (status != KT_OK) return status;
    if (id != 0) StorePending(connection, 1);
    return KT_OK;
}

StatusCode Receive(CommsRequest *request) {
    auto *connection = reinterpret_cast<CommsConnection *>(static_cast<uintptr_t>(request->aSlot[kFieldHandle]));
    if (connection == nullptr) return KT_ERR_COMMS_HANDLE_UNBOUND;
    _LockGrab(&connection->tLock);
    if (LoadState(connection) != kBusy) {
        _LockRelease(&connection->tLock);
        return KT_ERR_COMMS_NOT_BUSY;
    }
    uint64_t length = 0;
    StatusCode status = RingPeekLength(&connection->tRing, &length);
    request->aSlot[kFieldLengthOut] = length;
    if (status == KT_OK && length == 0) status = KT_ERR_COMMS_NO_MESSAGE;
    if (status == KT_OK) {
        uint32_t id = 0;
        uint32_t version = 0;
        void *buffer = reinterpret_cast<void *>(static_cast<uintptr_t>(request->aSlot[kFieldBuffer]));
        const uint64_t readBefore = connection->tRing.qwRead;
        status = RingRead(&connection->tRing, &id, &version, buffer, request->aSlot[kFieldSize]);
        if (connection->tRing.qwRead != readBefore) ++connection->qwReadCount;
        request->aSlot[kFieldIdOut] = id;
        request->aSlot[kFieldVersionOut] = version;
    }
    _LockRelease(&connection->tLock);
    // A handler that finds nothing to read is about to wait for its client:
    // the transport sends what it holds back for it first (a transport that
    // holds nothing back does not know the operation).
    if (status != KT_OK && IsServerSide(connection)) CallTransport(connection, kOpFlush);
    return status;
}

StatusCode ServerSend(CommsConnection *connection, uint32_t id, uint32_t version, const void *body,
                      uint64_t length, uint32_t flags) {
    if (connection->ptTransport == nullptr) return KT_ERR_COMMS_HANDLE_UNBOUND;
    if ((flags & KT_COMMS_SEND_ONLY) == 0) return KT_OK;
    _LockGrab(&connection->tLock);
    connection->dwOutId = id;
    connection->dwOutVersion = version;
    connection->pvOutBody = body;
    connection->qwOutLength = length;
    _LockRelease(&connection->tLock);
    // A transport whose client is slow to take replies waits for room
    // itself, for a bounded time (the TCP server's send time-out).
    StatusCode status = CallTransport(connection, kOpSend);
    if (status == KT_OK && (flags & KT_COMMS_WAIT) != 0) status = CallTransport(connection, kOpWait);
    return status;
}

}  // namespace kt::comms
