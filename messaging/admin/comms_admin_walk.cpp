// The walk over a server's connections that the reset messages use: one
// body-less service message per connection, with that connection's attached
// values visible on the server handle while the handler runs.
#include "messaging/admin/comms_admin_shared.h"

namespace kt::comms::admin {

namespace {

// Code 6 adds nodes at the head of a list and never unlinks them: nodes that
// the handler added on the server handle while the connection's list was
// placed there lie in front of the placed head. They belong to the
// connection and are moved onto its list. Both locks are held.
void TakeBackAddedValues(CommsConnection *server, CommsConnection *connection, CommsAttachedValue *placed) {
    CommsAttachedValue *added = server->ptAttached;
    if (added == placed) return;
    CommsAttachedValue *last = added;
    while (last->ptNext != placed && last->ptNext != nullptr) last = last->ptNext;
    last->ptNext = connection->ptAttached;
    connection->ptAttached = added;
}

}  // namespace

StatusCode CallForConnection(CommsConnection *server, CommsHandler handler, uint32_t id,
                             CommsConnection *connection, StatusCode *answer) {
    StatusCode status = RingPut(&server->tRing, id, 0, nullptr, 0);
    if (status != KT_OK) return status;
    const int32_t depth = UnlockAll(&server->tLock);

    LockPair(server, connection);
    CommsAttachedValue *own = server->ptAttached;
    CommsAttachedValue *placed = connection->ptAttached;
    server->ptAttached = placed;
    UnlockPair(server, connection);

    *answer = handler(server);

    LockPair(server, connection);
    TakeBackAddedValues(server, connection, placed);
    server->ptAttached = own;
    UnlockPair(server, connection);

    Relock(&server->tLock, depth);
    RingDiscardAll(&server->tRing);
    return KT_OK;
}

CommsConnection *NextInWalk(const CommsConnection *server, const CommsConnection *connection) {
    for (CommsConnection *listed = server->ptNextConnection; listed != nullptr; listed = listed->ptNextConnection) {
        if (listed == connection) return listed->ptNextConnection;
    }
    return nullptr;
}

}  // namespace kt::comms::admin
