// The KTComms calls that every glue and engine client makes: a request
// block, a pointer as a slot value, and code 4 to open a message or read
// its body.
#pragma once

#include <cstdint>

#include "kt_comms.h"

namespace kt::comms {

// The KTComms request version of the glues and clients.
constexpr uint32_t kCallVersion = 4;

inline uint64_t Slot(const void *pointer) { return reinterpret_cast<uintptr_t>(pointer); }

inline CommsRequest CommsBlock(uint32_t function, uint32_t version = kCallVersion) {
    CommsRequest request{};
    request.qwSize = sizeof request;
    request.dwVersion = version;
    request.dwFunction = function;
    return request;
}

// Code 4 on the connection: reads up to size bytes of the open message into
// the buffer (with no buffer and size 0 it opens the next message); gives
// the message's length, id and version where asked.
inline StatusCode ReceiveBody(CommsConnection *connection, void *buffer, uint64_t size, uint64_t *length = nullptr,
                              uint32_t *id = nullptr, uint32_t *version = nullptr) {
    CommsRequest request = CommsBlock(KT_COMMS_RECEIVE);
    request.aSlot[1] = Slot(connection);
    request.aSlot[3] = size;
    request.aSlot[4] = Slot(buffer);
    const StatusCode status = KTComms(&request);
    if (length != nullptr) *length = request.aSlot[0];
    if (id != nullptr) *id = static_cast<uint32_t>(request.aSlot[2]);
    if (version != nullptr) *version = static_cast<uint32_t>(request.aSlot[6]);
    return status;
}

// The stop poll of a handler whose request runs long: takes the client's
// stop when it waits next on the connection and answers KT_OK; else
// KT_ERR_COMMS_NO_MESSAGE (KT_ERR_COMMS_NOT_BUSY outside a request), after
// the transport has sent what it held back. A stop is a message of id 0
// (what a client sends inside its transaction: during a search, only its
// stop) or of ownStopId where the protocol gives the stop an id of its own.
// Any other message is the client's next request: it stays where it is and
// is served when this one ends. A stop that a client sent behind such
// requests (sending ahead) is taken too, from its place behind them: the
// requests behind the running one have not begun. On a server-side
// connection that is lost (its client gone, its server closing) it answers
// KT_OK: the request stops, as nobody waits for its answer. (comms_send.cpp)
StatusCode TakeStop(CommsConnection *connection, uint32_t ownStopId = 0);

}  // namespace kt::comms
