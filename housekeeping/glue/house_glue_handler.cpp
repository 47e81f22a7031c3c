// The handler of the housekeeping glue: opens each request, checks its
// message version and routes it to its message function, or the service
// messages 1, 2 and 3 to the administration fields.
#include <new>

#include "housekeeping/glue/house_glue.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"

namespace kt::house::glue {

namespace {

constexpr uint64_t kHandlerErrorMode = 7;

struct OpenedRequest {
    StatusCode iStatus;
    uint32_t dwId;
    uint32_t dwVersion;
    uint64_t qwLength;  // KT_COMMS_EMPTY_BODY for an empty body
};

CommsRequest ReceiveBlock(CommsConnection *connection, uint64_t size) {
    CommsRequest request{};
    request.qwSize = sizeof request;
    request.dwVersion = 4;
    request.dwFunction = KT_COMMS_RECEIVE;
    request.aSlot[1] = reinterpret_cast<uintptr_t>(connection);
    request.aSlot[3] = size;
    return request;
}

// Code 4 with no buffer and size 0: the request's id, version and length.
OpenedRequest OpenRequest(CommsConnection *connection) {
    CommsRequest request = ReceiveBlock(connection, 0);
    OpenedRequest opened{};
    opened.iStatus = KTComms(&request);
    opened.qwLength = request.aSlot[0];
    opened.dwId = static_cast<uint32_t>(request.aSlot[2]);
    opened.dwVersion = static_cast<uint32_t>(request.aSlot[6]);
    return opened;
}

// A request that is not served is consumed whole all the same: what a
// handler leaves unread would be taken as the beginning of the next request.
StatusCode Refuse(CommsConnection *connection, const OpenedRequest &opened, StatusCode status) {
    if (opened.qwLength != 0) {
        CommsRequest request = ReceiveBlock(connection, opened.qwLength);
        KTComms(&request);
    }
    return status;
}

StatusCode Route(CommsConnection *connection, const OpenedRequest &opened) {
    const uint64_t length = opened.qwLength;
    switch (opened.dwId) {
    // Service messages: the layer sends them on the server handle and
    // removes what a handler does not read.
    case KT_COMMS_MSG_DESCRIBE: return GlueReportFields(connection, length);
    case KT_COMMS_MSG_GET_VALUES: return GlueGetValue(connection, length);
    case KT_COMMS_MSG_SET_VALUE: return GlueSetValue(connection, length);
    case KT_COMMS_MSG_SET_VALUE_EX:
    case KT_COMMS_MSG_QUERY_RESET:
    case KT_COMMS_MSG_RESET: return KT_ERR_COMMS_NOT_SERVED;
    case kMsgReadIni: return ReadIniMessage(connection, length);
    case kMsgMatchFiles: return MatchFilesMessage(connection, length);
    case kMsgCountryList: return CountryListMessage(connection, length);
    case kMsgIsCountryValid: return IsCountryValidMessage(connection, length);
    case kMsgWriteIni: return WriteIniMessage(connection, length);
    case kMsgDataSetInfo:
    case kMsgDataSetInfoA: return DataSetInfoMessage(connection, length, opened.dwId);
    case kMsgReadIniEnv: return ReadIniEnvMessage(connection, length);
    case kMsgWriteIniEnv: return WriteIniEnvMessage(connection, length);
    case kMsgReleaseIniEnv: return ReleaseIniEnvMessage(connection, length);
    case kMsgDataSetBulkInfo: return DataSetBulkInfoMessage(connection, length);
    case kMsgForceServerIOReset: return ForceServerIOResetMessage(connection, length);
    default: return Refuse(connection, opened, KT_ERR_COMMS_NOT_SERVED);
    }
}

StatusCode Serve(CommsConnection *connection) {
    const OpenedRequest opened = OpenRequest(connection);
    _ErrorModeSet(kHandlerErrorMode);
    if (opened.iStatus != KT_OK) return opened.iStatus;
    if (opened.dwId >= kGlueLowestId && opened.dwVersion != kMessageVersion) {
        return Refuse(connection, opened, kt::DataCorrupt(KT_ERR_COMMS_BAD_VERSION, "message version"));
    }
    return Route(connection, opened);
}

}  // namespace

}  // namespace kt::house::glue

StatusCode HousekeepingGlueHandler(CommsConnection *connection) {
    // No exception leaves a messaging handler.
    try {
        return kt::house::glue::Serve(connection);
    } catch (...) {
        return KT_ERR_NO_MEMORY;
    }
}
