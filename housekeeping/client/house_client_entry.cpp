// The housekeeping client's entry KTHouse, making and destroying client
// instances (codes 6 and 5), and clearing an instance's results.
#include "housekeeping/client/house_client.h"
#include "kernel/kt_started.h"
#include "kt_dump.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_house.h"
#include "kt_status_kernel.h"

namespace kt::house::client {

// Requests enter through KTHouse, which picks a function by code and returns the status that the
// function left in the request. Preparing makes a zeroed instance; later requests find it through
// BeginRequest, which first drops the previous request's results, so a caller must finish with
// those before starting another. Destroying frees the results, the send buffer and then the
// instance. Clearing also resets the pointers and the count, so that a second clear frees nothing
// twice.
void HclClearResults(HouseClientInstance *instance) {
    if (instance == nullptr) return;
    if (instance->ppsResults != nullptr) {
        // The texts go first, because the array holds the only pointers used to reach them here.
        for (uint32_t i = 0; i < instance->dwResultCount; ++i) KTFreeFixed(instance->ppsResults[i]);
        KTFreeFixed(instance->ppsResults);
    }
    instance->ppsResults = nullptr;
    instance->dwResultCount = 0;
    // The loop variable is a reference to the pointer, so setting it to null changes the instance
    // and not a copy.
    for (uint32_t *&values : instance->apdwResultArrays) {
        KTFreeFixed(values);
        values = nullptr;
    }
}

// A null return means that iStatus is already set and the caller has only to return. The request
// itself must not be null.
HouseClientInstance *BeginRequest(HouseRequest *request) {
    HouseClientInstance *instance = RequestInstance(request);
    if (instance == nullptr) {
        request->iStatus = KT_ERR_HOUSE_NO_INSTANCE;
        return nullptr;
    }
    HclClearResults(instance);
    return instance;
}

}  // namespace kt::house::client

using namespace kt::house::client;

namespace {

using CodeFn = void (*)(HouseRequest *);

// The function of each code; NULL for codes not served.
CodeFn FunctionOfCode(uint32_t code) {
    switch (code) {
        case KT_HOUSE_READ_INI: return &KTHcl_ReadIni;
        case KT_HOUSE_WRITE_INI: return &KTHcl_WriteIni;
        case KT_HOUSE_MATCH_FILES: return &KTHcl_MatchFiles;
        case KT_HOUSE_IS_COUNTRY_VALID: return &KTHcl_IsCountryValid;
        case KT_HOUSE_COUNTRY_LIST: return &KTHcl_CountryList;
        case KT_HOUSE_DESTROY: return &KTHcl_DestroyHouse;
        case KT_HOUSE_PREPARE_HOUSE: return &KTHcl_PrepareHouse;
        case KT_HOUSE_DATA_SET_INFO: return &KTHcl_DataSetInfo;
        case KT_HOUSE_READ_INI_ENV: return &KTHcl_ReadIniEnv;
        case KT_HOUSE_WRITE_INI_ENV: return &KTHcl_WriteIniEnv;
        case KT_HOUSE_RELEASE_INI_ENV: return &KTHcl_ReleaseIniEnv;
        case KT_HOUSE_DATA_SET_DESCRIBE: return &KTHcl_DataSetInfoA;
        case KT_HOUSE_DATA_SET_BULK: return &KTHcl_DataSetBulkInfo;
        case KT_HOUSE_FORCE_IO_RESET: return &KTHcl_ForceServerIOReset;
        default: return nullptr;
    }
}

}  // namespace

// A null request has nowhere to hold a status, so only the return value reports it. A library that
// is not started is reported before an unknown code.
extern "C" KT_API StatusCode KTHouse(HouseRequest *ptRequest) {
    if (ptRequest == nullptr) return KT_ERR_HOUSE_BAD_FUNCTION;
    if (!kt::LibraryStarted()) {
        ptRequest->iStatus = KT_ERR_HOUSE_NOT_STARTED;
    } else if (CodeFn function = FunctionOfCode(ptRequest->dwFunction); function == nullptr) {
        ptRequest->iStatus = KT_ERR_HOUSE_BAD_FUNCTION;
    } else {
        function(ptRequest);
    }
    return static_cast<StatusCode>(ptRequest->iStatus);
}

// The instance place holds the address at which the new instance is
// stored; field 0 is the caller's connection.
extern "C" KT_API void KTHcl_PrepareHouse(HouseRequest *ptRequest) {
    KTRegisterLibrary("KTHCLLD", "3.00", ":75 :1.77");
    StatusCode status = KTGeneral_RegisterResources();
    if (status != KT_OK) {
        ptRequest->iStatus = status;
        return;
    }
    auto **place = static_cast<HouseClientInstance **>(ptRequest->pvInstance);
    if (place == nullptr) {
        // Nowhere to put an instance: the caller could never free it.
        ptRequest->iStatus = KT_ERR_HOUSE_NO_INSTANCE;
        return;
    }
    *place = nullptr;
    // The zeroing is needed: HclClearResults tests and frees the pointers of a new instance on its
    // first request, before anything has set them.
    auto *instance = static_cast<HouseClientInstance *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(HouseClientInstance)));
    if (instance == nullptr) {
        ptRequest->iStatus = _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't allocate client housekeeping instance", 1);
        return;
    }
    // Only the connection's address is kept. KTHcl_DestroyHouse does not release the connection,
    // which must stay usable for as long as requests are sent through the instance.
    instance->ptConnection = reinterpret_cast<CommsConnection *>(static_cast<uintptr_t>(ptRequest->aSlot[0]));
    *place = instance;
    // The instance stays made whatever the cache answers.
    ptRequest->iStatus = ClientHouseCacheStartup();
}

// Looks the instance up directly and not through BeginRequest, so that destroying without an
// instance answers KT_OK and not an error.
extern "C" KT_API void KTHcl_DestroyHouse(HouseRequest *ptRequest) {
    HouseClientInstance *instance = RequestInstance(ptRequest);
    if (instance != nullptr) {
        HclClearResults(instance);
        FreeSendBuffer(instance);
        // Freed last, since both calls above still read the instance.
        KTFreeFixed(instance);
    }
    // Clears the pointer in this request alone; other copies that the caller holds now point to
    // freed memory.
    ptRequest->pvInstance = nullptr;
    ptRequest->iStatus = KT_OK;
}

extern "C" KT_API void KTHCLLD_ResourceDummy(void) {}
