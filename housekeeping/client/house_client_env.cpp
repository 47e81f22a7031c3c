// Reading an ini environment (code 8) through the client ini cache: the
// request lists the keys of the environments that the cache holds for the
// info's group, so that the server sends only its key when one of them is
// current; the reply handler then takes the cached sections.
#include "housekeeping/client/house_client.h"
#include "kt_status_house.h"

using namespace kt::house::client;

// Fields: 0 options (KT_HOUSE_OPT_DATA_FILE and the lock options); 1 data
// set name (with KT_HOUSE_OPT_DATA_FILE); 2 the IniCacheInfo, opened with
// KTIniCacheOpen, that receives the environment.
extern "C" KT_API void KTHcl_ReadIniEnv(HouseRequest *ptRequest) {
    HouseClientInstance *instance = BeginRequest(ptRequest);
    if (instance == nullptr) return;
    auto *info = FieldPointer<IniCacheInfo>(ptRequest, 2);
    if (info == nullptr) {
        // No record to receive the environment: the request is not sent.
        ptRequest->iStatus = KT_ERR_HOUSE_NO_INSTANCE;
        return;
    }
    const auto options = static_cast<uint32_t>(ptRequest->aSlot[0]);
    // The group's cached environments stay in the cache until the reply
    // is handled.
    StatusCode status = SecureAuxiliaryCacheList(info);
    if (status != KT_OK) {
        ptRequest->iStatus = status;
        return;
    }
    {
        ClientBody body;
        status = BuildReadIniEnvBody(options, info->hAuxKeys, FieldPointer<const char>(ptRequest, 1), &body);
        if (status == KT_OK) {
            HclReplyContext context = ReplyContext(ReplyKind::kIniEnv, instance, info);
            status = HclTransact(instance, kMsgReadIniEnv, body.data(), body.size(), &context);
        }
    }
    ReleaseAuxiliaryCacheList(info);
    ptRequest->iStatus = status;
}
