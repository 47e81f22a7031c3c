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

}  // namespace kt::comms
