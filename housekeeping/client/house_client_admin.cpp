// The requests that change the server: saving an ini environment over the
// server configuration (code 9), releasing its lock (10) and forcing the
// reset of every connection's data (17). Their answer is a status alone.
#include "housekeeping/client/house_client.h"
#include "kt_status_kernel.h"

using namespace kt::house::client;

namespace {

// A transaction whose only answer is its final status; a reply that comes
// all the same goes to the instance's results.
StatusCode StatusOnly(HouseClientInstance *instance, uint32_t id, const void *body, size_t length) {
    HclReplyContext context = ReplyContext(ReplyKind::kStringList, instance, instance, false);
    return HclTransact(instance, id, body, length, &context);
}

}  // namespace

// Field 0: the environment to send. A missing environment is refused as the
// engine refuses to save one (the server would otherwise save an empty
// file over its configuration).
extern "C" KT_API void KTHcl_WriteIniEnv(HouseRequest *ptRequest) {
    HouseClientInstance *instance = BeginRequest(ptRequest);
    if (instance == nullptr) return;
    auto env = FieldPointer<IniEnv>(ptRequest, 0);
    if (env == nullptr) {
        ptRequest->iStatus = KT_ERR_FILE_NOT_FOUND;
        return;
    }
    ClientBody body;
    StatusCode status = BuildWriteIniEnvBody(instance, env, &body);
    if (status == KT_OK) status = StatusOnly(instance, kMsgWriteIniEnv, body.data(), body.size());
    ptRequest->iStatus = status;
}

extern "C" KT_API void KTHcl_ReleaseIniEnv(HouseRequest *ptRequest) {
    // The body is one byte that the server does not read.
    static const uint8_t kBody[] = {'Z'};
    HouseClientInstance *instance = BeginRequest(ptRequest);
    if (instance == nullptr) return;
    ptRequest->iStatus = StatusOnly(instance, kMsgReleaseIniEnv, kBody, sizeof kBody);
}

extern "C" KT_API void KTHcl_ForceServerIOReset(HouseRequest *ptRequest) {
    HouseClientInstance *instance = BeginRequest(ptRequest);
    if (instance == nullptr) return;
    ptRequest->iStatus = StatusOnly(instance, kMsgForceServerIOReset, nullptr, 0);
}
