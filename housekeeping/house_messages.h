// The housekeeping messages as both ends know them, the glue (server) and
// the client: the message version, the ids of the requests and of their
// replies, and the KTComms calls both ends make to receive a body. house_glue.h
// and house_client.h take them into their namespaces.
#pragma once

#include <cstdint>

#include "kt_comms.h"

namespace kt::house::messages {

// The KTComms request version both ends use.
constexpr uint32_t kCommsVersion = 4;

inline uint64_t Slot(const void *pointer) { return reinterpret_cast<uintptr_t>(pointer); }

inline CommsRequest CommsBlock(uint32_t function) {
    CommsRequest request{};
    request.qwSize = sizeof request;
    request.dwVersion = kCommsVersion;
    request.dwFunction = function;
    return request;
}

// Code 4 on the connection: reads up to size bytes of the open message into
// the buffer (with no buffer and size 0 it opens the next message); gives
// the message's length and id where asked.
inline StatusCode ReceiveBody(CommsConnection *connection, void *buffer, uint64_t size, uint64_t *length = nullptr,
                              uint32_t *id = nullptr) {
    CommsRequest request = CommsBlock(KT_COMMS_RECEIVE);
    request.aSlot[1] = Slot(connection);
    request.aSlot[3] = size;
    request.aSlot[4] = Slot(buffer);
    const StatusCode status = KTComms(&request);
    if (length != nullptr) *length = request.aSlot[0];
    if (id != nullptr) *id = static_cast<uint32_t>(request.aSlot[2]);
    return status;
}

// Every request of 1400 and above, and every reply, carries it.
constexpr uint32_t kMessageVersion = 3;

constexpr uint32_t kMsgReadIni = 1400;
constexpr uint32_t kMsgMatchFiles = 1401;
constexpr uint32_t kMsgCountryList = 1402;
constexpr uint32_t kMsgIsCountryValid = 1403;
constexpr uint32_t kMsgWriteIni = 1404;
constexpr uint32_t kMsgDataSetInfo = 1405;
constexpr uint32_t kMsgReadIniEnv = 1406;
constexpr uint32_t kMsgWriteIniEnv = 1407;
constexpr uint32_t kMsgReleaseIniEnv = 1408;
constexpr uint32_t kMsgDataSetInfoA = 1410;
constexpr uint32_t kMsgDataSetBulkInfo = 1412;
constexpr uint32_t kMsgForceServerIOReset = 1416;

constexpr uint32_t kReplyReadIni = 1451;
constexpr uint32_t kReplyMatchFiles = 1452;
constexpr uint32_t kReplyCountryList = 1453;
constexpr uint32_t kReplyIsCountryValid = 1454;
constexpr uint32_t kReplyDataSetInfo = 1456;
constexpr uint32_t kReplyReadIniEnv = 1457;
constexpr uint32_t kReplyDataSetInfoA = 1461;
constexpr uint32_t kReplyDataSetBulkInfo = 1463;

}  // namespace kt::house::messages
