// Helpers shared by the administration codes of KTComms (describe, get and
// set values, reset broadcast, limits): reading the request, the result
// arrays of a requesting connection, and the walk that sends the body-less
// service messages 98 and 99 once per connection.
#pragma once

#include "messaging/comms_connection.h"

namespace kt::comms::admin {

// The low 32 bits of a request slot that carries a 32-bit field (or two).
constexpr uint64_t kLowHalf = 0xffffffffu;

// Request fields shared by the administration codes.
enum AdminField : size_t {
    kFieldServer = 0,
    kFieldRequester = 1,  // codes 9, 10, 21
    kFieldKey = 2,        // codes 9, 10, 21
    kFieldSelector = 3,   // codes 9, 10, 21
};

// The layer's own values (key 0) by selector.
enum LayerSelector : uint64_t {
    kSelConnections = 0,
    kSelApis = 1,
    kSelServerReceived = 2,
    kSelServerTransmitted = 3,
    kSelClientReceived = 4,
    kSelClientTransmitted = 5,
    kSelMaxWorkers = 6,
    kSelMaxClients = 7,
    kSelResetFlags = 8,
};

// Which of a connection's three result arrays holds a kind of value.
enum ResultKind : size_t { kResultStrings = 0, kResultQuadWords = 1, kResultNumbers = 2 };

// The key that sends message 99 to every handler.
inline constexpr uint64_t kEveryHandler = 0xffffffffu;

// Sleeps between looks at a busy server handle.
inline constexpr uint32_t kGetValuesWaitMs = 420;
inline constexpr uint32_t kAdminWaitMs = 1000;

// Leaves status in the request and gives it back.
inline StatusCode Finish(CommsRequest *request, StatusCode status) {
    request->iStatus = status;
    return status;
}

// Field i of the request as a pointer.
template <typename T>
T *FieldPointer(const CommsRequest *request, size_t i) {
    return reinterpret_cast<T *>(static_cast<uintptr_t>(request->aSlot[i]));
}

// The server handle of the request, or nullptr when field 0 holds no server
// handle.
inline CommsConnection *RequestServer(const CommsRequest *request) {
    CommsConnection *server = FieldPointer<CommsConnection>(request, kFieldServer);
    return server != nullptr && IsServer(server) ? server : nullptr;
}

// Resizes a result array to count values. Values beyond the new size are
// cleared first; new values start cleared; 0 frees the block. Gives
// KT_ERR_NO_MEMORY, with the array as it was, when it cannot grow.
StatusCode ResizeResults(CommsResultArray *array, uint64_t count);

// Sends the body-less service message id to handler on behalf of one
// connection: the message goes into the server handle's ring, the
// connection's attached values are placed on the server handle for the call
// (code 6 on the server handle reaches them), the handler runs with no lock
// held and its result goes to *answer, the server's own attached values are
// put back and what is left in the ring is discarded. The caller has made
// the server handle busy and holds the server's lock on entry and on
// return (it is released, however often held, while the handler runs and
// the attached values move). Gives 0, or the ring's failure with no
// handler called.
StatusCode CallForConnection(CommsConnection *server, CommsHandler handler, uint32_t id,
                             CommsConnection *connection, StatusCode *answer);

// Code 9, key 0, selector 8: asks every handler with a service key, with
// message 98, about each connection of the server other than the requester
// and those being closed, and fills results with one number per listed
// connection (the running count; id the connection id). *count gets the
// number of values filled. Gives the last handler's answer (with
// KT_ERR_COMMS_NOT_SERVED as 0), KT_ERR_COMMS_ADMIN_RUNNING while another
// broadcast or list runs, or KT_ERR_NO_MEMORY (nothing filled).
StatusCode ListResetFlags(CommsConnection *server, const CommsConnection *requester, CommsResultArray *results,
                          uint64_t *count);

// The connection that now follows connection in the server's list, or
// nullptr when the list ends there or connection is no longer in it. The
// caller holds the server's lock.
CommsConnection *NextInWalk(const CommsConnection *server, const CommsConnection *connection);

}  // namespace kt::comms::admin
