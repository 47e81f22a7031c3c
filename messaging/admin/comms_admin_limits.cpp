// Code 19: reads or sets a server's limits (maximum workers, maximum
// clients, client ceiling).
#include "kt_status_comms.h"
#include "messaging/admin/comms_admin_shared.h"

namespace kt::comms {

namespace {

enum LimitsField : size_t { kFieldWorkersClients = 1, kFieldCeiling = 2 };


// A non-zero value sets the limit; 0 gives back the current one.
void SetOrRead(uint32_t *limit, uint32_t *value) {
    if (*value != 0) {
        *limit = *value;
    } else {
        *value = *limit;
    }
}

}  // namespace

// Fields: 0 server; 1 maximum workers (low half) and maximum clients (high
// half); 2 client ceiling. The maximum threads of a server are its maximum
// workers + 1.
StatusCode AdminLimits(CommsRequest *request) {
    CommsConnection *server = admin::RequestServer(request);
    if (server == nullptr) return admin::Finish(request, KT_ERR_COMMS_NEED_SERVER);
    uint64_t both = request->aSlot[kFieldWorkersClients];
    auto workers = static_cast<uint32_t>(both & admin::kLowHalf);
    auto clients = static_cast<uint32_t>(both >> 32);
    auto ceiling = static_cast<uint32_t>(request->aSlot[kFieldCeiling] & admin::kLowHalf);

    _LockGrab(&server->tLock);
    if (workers != 0) {
        server->dwMaxThreads = workers + 1;
    } else {
        workers = server->dwMaxThreads - 1;
    }
    SetOrRead(&server->dwMaxClients, &clients);
    SetOrRead(&server->dwClientCeiling, &ceiling);
    _LockRelease(&server->tLock);

    request->aSlot[kFieldWorkersClients] = static_cast<uint64_t>(clients) << 32 | workers;
    request->aSlot[kFieldCeiling] = ceiling;
    return admin::Finish(request, KT_OK);
}

}  // namespace kt::comms
