// The KTComms calls that tests, test servers and fuzz targets make, without
// a test framework: request blocks, reading and answering messages inside
// handlers and reply callbacks, registering handlers and closing handles.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kt_comms.h"
#include "kt_status_comms.h"

namespace kt::test {

// ---- Request blocks ---------------------------------------------------------

inline CommsRequest CommsBlock(uint32_t function, uint32_t version = 6) {
    CommsRequest request{};
    request.qwSize = sizeof request;
    request.dwVersion = version;
    request.dwFunction = function;
    return request;
}

template <typename T>
uint64_t AsSlot(T *pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

// Two u32 fields sharing one slot, the first in the low half.
inline uint64_t PackU32(uint32_t low, uint32_t high) { return low | static_cast<uint64_t>(high) << 32; }

// True for a server handle (code 14 answers only there).
inline bool IsServerHandle(CommsConnection *handle) {
    CommsRequest request = CommsBlock(KT_COMMS_CONNECTION_ID);
    request.aSlot[0] = AsSlot(handle);
    return KTComms(&request) == KT_OK;
}

// ---- Reading and answering messages (inside handlers and reply callbacks) ------

struct ReceivedMessage {
    StatusCode iStatus;
    uint32_t dwId;
    uint32_t dwVersion;
    uint64_t qwLength;  // KT_COMMS_EMPTY_BODY for an empty body
    std::string sBody;
};

// Code 4 with a size and a buffer (or none); *length receives the length
// field.
inline StatusCode ReceiveBytes(CommsConnection *handle, void *buffer, uint64_t size, uint64_t *length = nullptr,
                               uint32_t *id = nullptr, uint32_t *version = nullptr) {
    CommsRequest request = CommsBlock(KT_COMMS_RECEIVE);
    request.aSlot[1] = AsSlot(handle);
    request.aSlot[3] = size;
    request.aSlot[4] = AsSlot(buffer);
    const StatusCode status = KTComms(&request);
    if (length != nullptr) *length = request.aSlot[0];
    if (id != nullptr) *id = static_cast<uint32_t>(request.aSlot[2]);
    if (version != nullptr) *version = static_cast<uint32_t>(request.aSlot[6]);
    return status;
}

// Code 4 with size 0: opens the open or next message without reading it.
inline ReceivedMessage PeekMessage(CommsConnection *handle) {
    ReceivedMessage message{};
    message.iStatus = ReceiveBytes(handle, nullptr, 0, &message.qwLength, &message.dwId, &message.dwVersion);
    return message;
}

// Reads the open or next message whole (an empty body is consumed).
inline ReceivedMessage ReceiveMessage(CommsConnection *handle) {
    ReceivedMessage message = PeekMessage(handle);
    if (message.iStatus != KT_OK) return message;
    if (message.qwLength == KT_COMMS_EMPTY_BODY) {
        message.iStatus = ReceiveBytes(handle, nullptr, KT_COMMS_EMPTY_BODY);
        return message;
    }
    message.sBody.assign(message.qwLength, '\0');
    message.iStatus = ReceiveBytes(handle, message.sBody.data(), message.qwLength);
    return message;
}

// Code 5 (or 17 with an expected id): the raw form.
inline StatusCode SendMessage(CommsConnection *handle, uint32_t id, const void *body, uint64_t length,
                              uint32_t flags, CommsReplyCallback callback = nullptr, void *datum = nullptr,
                              uint32_t version = 0, const uint64_t *expectedId = nullptr) {
    CommsRequest request = CommsBlock(expectedId != nullptr ? KT_COMMS_TRANSACT_EXPECT : KT_COMMS_TRANSACT);
    request.aSlot[0] = AsSlot(handle);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(callback);
    request.aSlot[2] = AsSlot(datum);
    request.aSlot[3] = id;
    request.aSlot[4] = length;
    request.aSlot[5] = AsSlot(body);
    request.aSlot[6] = flags;
    request.aSlot[7] = version;
    if (expectedId != nullptr) request.aSlot[8] = *expectedId;
    return KTComms(&request);
}

// A handler's answer: code 5 with the send-only flag.
inline StatusCode SendReply(CommsConnection *handle, uint32_t id, std::string_view body, uint32_t version = 0) {
    return SendMessage(handle, id, body.data(), body.size(), KT_COMMS_SEND_ONLY, nullptr, nullptr, version);
}

// ---- Handlers and handles -------------------------------------------------------

// Code 7 (block version 5) with any handler function; rawStateSize is the
// state a raw handler (ids 2601-2700) keeps per stream.
inline StatusCode RegisterHandler(CommsConnection *server, CommsHandler handler, uint64_t lowest,
                                  uint64_t highest, CommsDeInitFn deInit = nullptr, void *deInitDatum = nullptr,
                                  uint64_t rawStateSize = 0) {
    CommsRequest request = CommsBlock(KT_COMMS_REGISTER, 5);
    request.aSlot[0] = AsSlot(server);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(handler);
    request.aSlot[2] = lowest;
    request.aSlot[3] = highest;
    request.aSlot[4] = rawStateSize;
    request.aSlot[5] = reinterpret_cast<uintptr_t>(deInit);
    request.aSlot[6] = AsSlot(deInitDatum);
    return KTComms(&request);
}

// Code 3 on any handle.
inline StatusCode CloseRaw(CommsConnection *handle) {
    CommsRequest request = CommsBlock(KT_COMMS_CLOSE);
    request.aSlot[0] = AsSlot(handle);
    return KTComms(&request);
}

}  // namespace kt::test
