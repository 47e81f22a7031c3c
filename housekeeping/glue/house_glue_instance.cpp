// The glue instance of a connection: made by the first request that needs
// it, attached to the connection under the key HousekeepingGlueDestroy and
// destroyed with the connection; and its housekeeping instance handed to
// the other server glues.
#include "housekeeping/glue/house_glue.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_house.h"
#include "kt_status_kernel.h"

namespace {

constexpr uint32_t kAttachedVersion = 4;
constexpr uint32_t kHouseVersion = 5;

// Code 6 on the connection under the glue's key: reads the attached value
// (value NULL) or attaches one.
StatusCode AttachedGlue(CommsConnection *connection, HousekeepingGlueInstance *value,
                        HousekeepingGlueInstance **current) {
    CommsRequest request{};
    request.qwSize = sizeof request;
    request.dwVersion = kAttachedVersion;
    request.dwFunction = KT_COMMS_ATTACHED_VALUE;
    request.aSlot[0] = reinterpret_cast<uintptr_t>(connection);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(&HousekeepingGlueDestroy);
    request.aSlot[2] = reinterpret_cast<uintptr_t>(value);
    const StatusCode status = KTComms(&request);
    if (current != nullptr) {
        *current = status == KT_OK ? reinterpret_cast<HousekeepingGlueInstance *>(request.aSlot[2]) : nullptr;
    }
    return status;
}

}  // namespace

void HousekeepingGlueDestroy(void *value) {
    auto *glue = static_cast<HousekeepingGlueInstance *>(value);
    if (glue == nullptr) return;
    if (glue->ptHouse != nullptr) {
        HouseRequest request = kt::house::glue::GlueHouseRequest(KT_HOUSE_DESTROY, kHouseVersion, glue->ptHouse);
        KTHouseAccess(&request);
    }
    KTFreeFixed(glue->tReply.pbyData);
    KTFreeFixed(glue);
}

StatusCode GetOrCreateGlueInstance(CommsConnection *connection, HousekeepingGlueInstance **out) {
    *out = nullptr;
    HousekeepingGlueInstance *glue = nullptr;
    StatusCode status = AttachedGlue(connection, nullptr, &glue);
    if (status != KT_OK) return status;
    if (glue != nullptr) {
        *out = glue;
        return KT_OK;
    }
    glue = static_cast<HousekeepingGlueInstance *>(_AllocFixed(KT_ALLOC_ZERO, sizeof *glue));
    if (glue == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to allocate glue instance", 1);
    glue->ptConnection = connection;
    // Code 6 takes the address at which the new instance is stored.
    HouseRequest prepare = kt::house::glue::GlueHouseRequest(KT_HOUSE_PREPARE, kHouseVersion, nullptr);
    prepare.pvInstance = &glue->ptHouse;
    status = KTHouseAccess(&prepare);
    if (status == KT_OK) status = AttachedGlue(connection, glue, nullptr);
    if (status != KT_OK) {
        // Not attached: nothing else would free it.
        HousekeepingGlueDestroy(glue);
        return status;
    }
    *out = glue;
    return KT_OK;
}

extern "C" KT_API StatusCode KTHsg_GetServerInstance(CommsConnection *ptConnection, HouseInstance **pptInstance) {
    if (pptInstance == nullptr) return KT_ERR_HOUSE_NO_INSTANCE;
    *pptInstance = nullptr;
    HousekeepingGlueInstance *glue = nullptr;
    const StatusCode status = AttachedGlue(ptConnection, nullptr, &glue);
    if (status != KT_OK) return status;
    if (glue == nullptr) return _ErrorSignal(KT_ERR_HOUSE_NO_INSTANCE, nullptr, 1);
    *pptInstance = glue->ptHouse;
    return KT_OK;
}
