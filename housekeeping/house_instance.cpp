// Server instances: code 6 makes one (after checking that the server
// configuration file opens), code 5 frees it with everything it holds.
#include "housekeeping/house_internal.h"
#include "kt_dataset.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "kt_memory.h"
#include "kt_status_house.h"
#include "kt_status_kernel.h"

namespace kt::house {

StatusCode PrepareInstance(HouseInstance **out) {
    *out = nullptr;
    auto *instance = static_cast<HouseInstance *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(HouseInstance)));
    if (instance == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to allocate housekeeping instance", 1);
    IniEnv *env = nullptr;
    char name[KT_PATH_SIZE];
    const StatusCode status = OpenServerConfiguration(&env, name, 0);
    CloseServerConfiguration(&env);
    if (status != KT_OK) {
        KTFreeFixed(instance);
        return status;
    }
    *out = instance;
    return KT_OK;
}

void DestroyInstance(HouseInstance *instance) {
    if (instance == nullptr) return;
    if (instance->ptDataFileIni != nullptr) {
        KTIniCloseEx(instance->ptDataFileIni);
        KTFreeFixed(instance->ptDataFileIni);
        instance->ptDataFileIni = nullptr;
    }
    KTDataSetDelete(instance->ptDataSet);
    instance->ptDataSet = nullptr;
    ClearResults(instance);
    KTFreeFixed(instance);
}

}  // namespace kt::house

// The instance place holds the address at which the new instance (or NULL)
// is stored.
extern "C" KT_API void KTHsv_PrepareInstance(HouseRequest *ptRequest) {
    auto **place = static_cast<HouseInstance **>(ptRequest->pvInstance);
    HouseInstance *instance = nullptr;
    StatusCode status = kt::house::PrepareInstance(&instance);
    if (place != nullptr) {
        *place = instance;
    } else if (instance != nullptr) {
        // Nowhere to put it: the caller could never free it.
        kt::house::DestroyInstance(instance);
        status = KT_ERR_HOUSE_NO_INSTANCE;
    }
    ptRequest->iStatus = status;
}

extern "C" KT_API void KTHsv_DestroyHouse(HouseRequest *ptRequest) {
    kt::house::DestroyInstance(static_cast<HouseInstance *>(ptRequest->pvInstance));
    ptRequest->pvInstance = nullptr;
    ptRequest->iStatus = KT_OK;
}
