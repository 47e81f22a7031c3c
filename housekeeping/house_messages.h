// The housekeeping messages as both ends know them, the glue (server) and
// the client: the message version, the ids of the requests and of their
// replies, and the KTComms calls both ends make to receive a body. house_glue.h
// and house_client.h take them into their namespaces.
#pragma once

#include <cstdint>

#include "kt_comms.h"
#include "messaging/comms_calls.h"

namespace kt::house::messages {

// The KTComms calls both ends make (messaging/comms_calls.h).
constexpr uint32_t kCommsVersion = kt::comms::kCallVersion;
using kt::comms::CommsBlock;
using kt::comms::ReceiveBody;
using kt::comms::Slot;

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
