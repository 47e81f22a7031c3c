// The housekeeping glue's table for the glue skeleton: its message
// functions (each takes its body itself), the service messages 1, 2 and 3
// to the administration fields, and the refusal of a request of the glue's
// range whose message version is not the glue's.
#include "housekeeping/glue/house_glue.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "messaging/glue_skeleton.h"

namespace kt::house::glue {

namespace {

using kt::comms::GlueBodyRead;
using HouseMessage = kt::comms::GlueMessage;

constexpr uint64_t kHouseHandlerErrorMode = 7;

// Every request opened sets the handler's error mode, whatever the opening
// gives.
StatusCode HouseOpened(StatusCode status) {
    _ErrorModeSet(kHouseHandlerErrorMode);
    return status;
}

// The glue's own requests come in its one message version, older and newer
// alike refused; service messages are not checked.
bool HouseVersionRefused(const HouseMessage &message) {
    return message.id >= kGlueLowestId && message.version != kMessageVersion;
}

// Service messages the glue does not serve: the layer sends them on the
// server handle and removes what a handler does not read.
StatusCode HouseNotServed(CommsConnection *, const HouseMessage &) { return KT_ERR_COMMS_NOT_SERVED; }

// A message function of the glue: it takes the body itself.
template <StatusCode (*function)(CommsConnection *, uint64_t)>
constexpr kt::comms::GlueRoute HouseRoute(uint32_t id) {
    return {id, [](CommsConnection *c, const HouseMessage &m) { return function(c, m.length); },
            GlueBodyRead::kByFunction};
}

StatusCode HouseDataSetInfo(CommsConnection *connection, const HouseMessage &message) {
    return DataSetInfoMessage(connection, message.length, message.id);
}

constexpr kt::comms::GlueRoute kHouseRoutes[] = {
    HouseRoute<&GlueReportFields>(KT_COMMS_MSG_DESCRIBE),
    HouseRoute<&GlueGetValue>(KT_COMMS_MSG_GET_VALUES),
    HouseRoute<&GlueSetValue>(KT_COMMS_MSG_SET_VALUE),
    {KT_COMMS_MSG_SET_VALUE_EX, &HouseNotServed, GlueBodyRead::kByFunction},
    {KT_COMMS_MSG_QUERY_RESET, &HouseNotServed, GlueBodyRead::kByFunction},
    {KT_COMMS_MSG_RESET, &HouseNotServed, GlueBodyRead::kByFunction},
    HouseRoute<&ReadIniMessage>(kMsgReadIni),
    HouseRoute<&MatchFilesMessage>(kMsgMatchFiles),
    HouseRoute<&CountryListMessage>(kMsgCountryList),
    HouseRoute<&IsCountryValidMessage>(kMsgIsCountryValid),
    HouseRoute<&WriteIniMessage>(kMsgWriteIni),
    {kMsgDataSetInfo, &HouseDataSetInfo, GlueBodyRead::kByFunction},
    {kMsgDataSetInfoA, &HouseDataSetInfo, GlueBodyRead::kByFunction},
    HouseRoute<&ReadIniEnvMessage>(kMsgReadIniEnv),
    HouseRoute<&WriteIniEnvMessage>(kMsgWriteIniEnv),
    HouseRoute<&ReleaseIniEnvMessage>(kMsgReleaseIniEnv),
    HouseRoute<&DataSetBulkInfoMessage>(kMsgDataSetBulkInfo),
    HouseRoute<&ForceServerIOResetMessage>(kMsgForceServerIOReset),
};

// An exception caught is answered -1001, not signalled.
constexpr kt::comms::GlueTable kHouseTable{
    .registerVersion = 5,
    .firstId = kGlueLowestId,
    .lastId = kGlueHighestId,
    .refusedBody = GlueBodyRead::kByFunction,
    .routes = kHouseRoutes,
    .opened = &HouseOpened,
    .versionRefused = &HouseVersionRefused,
};

}  // namespace

StatusCode RegisterGlueHandler(CommsConnection *server, GlueServerSettings *settings) {
    return kt::comms::GlueRegister(server, kHouseTable, &HousekeepingGlueHandler, &HousekeepingGlueDeInit, settings);
}

}  // namespace kt::house::glue

StatusCode HousekeepingGlueHandler(CommsConnection *connection) {
    return kt::comms::GlueServe(connection, kt::house::glue::kHouseTable);
}
