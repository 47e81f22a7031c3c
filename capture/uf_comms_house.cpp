// The session's housekeeping client and the server configuration it reads:
// the client ini cache record of the server configuration (tServerIniCache,
// its kind and server address made by Open), the client (hHouse) prepared
// on the session's connection, and the configuration received into the
// record.
#include "capture/uf_comms.h"
#include "kt_general.h"
#include "kt_house.h"
#include "kt_house_client.h"
#include "kt_ini_cache.h"

namespace kt::capture {

namespace {

constexpr uint32_t kHouseApiVersion = 4;

HouseRequest HouseApiBlock(uint32_t code, void *instance) {
    HouseRequest request{};
    request.qwSize = sizeof request;
    request.dwVersion = kHouseApiVersion;
    request.dwFunction = code;
    request.pvInstance = instance;
    return request;
}

void HouseApiDestroyClient(UFInstance *session) {
    if (session->hHouse == nullptr) return;
    HouseRequest destroy = HouseApiBlock(KT_HOUSE_DESTROY, session->hHouse);
    KTHouse(&destroy);
    session->hHouse = nullptr;
}

}  // namespace

// Opens the cache record, prepares the client on hComms and reads the server
// configuration (flags are the read's options) into the record. On failure
// nothing stays open: no client, the record closed.
StatusCode UFOpenHousekeepingAPI(UFInstance *session, uint32_t flags) {
    StatusCode status = KTIniCacheOpen(&session->tServerIniCache, nullptr);
    if (status == KT_OK) {
        // The client may be put into hHouse even when the prepare fails; the
        // failure path destroys it then.
        HouseRequest prepare = HouseApiBlock(KT_HOUSE_PREPARE_HOUSE, &session->hHouse);
        prepare.aSlot[0] = reinterpret_cast<uintptr_t>(session->hComms);
        status = KTHouse(&prepare);
    }
    if (status == KT_OK) {
        HouseRequest read = HouseApiBlock(KT_HOUSE_READ_INI_ENV, session->hHouse);
        read.aSlot[0] = flags;
        read.aSlot[1] = 0;
        read.aSlot[2] = reinterpret_cast<uintptr_t>(&session->tServerIniCache);
        status = KTHouse(&read);
        if (status != KT_OK) _ErrorSignal(status, "Open Server Configuration file", 0);
    }
    if (status != KT_OK) {
        HouseApiDestroyClient(session);
        KTIniCacheClose(&session->tServerIniCache);
    }
    return status;
}

void UFCloseHousekeepingAPI(UFInstance *session) {
    HouseApiDestroyClient(session);
    KTIniCacheClose(&session->tServerIniCache);
}

}  // namespace kt::capture
