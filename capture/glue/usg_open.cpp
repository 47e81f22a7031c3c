// The framework server glue's instance and data set: the instance made by
// the first message 2000 on a connection and freed with it, the open of
// the data set that housekeeping gives for the connection, and its refresh
// at every data request.
#include <cstring>
#include <string>

#include "capture/glue/usg_glue.h"
#include "capture/uf_messages.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_house.h"
#include "kt_house_glue.h"
#include "kt_memory.h"
#include "kt_status_capture.h"
#include "kt_status_kernel.h"
#include "kt_store.h"
#include "kt_string.h"
#include "messaging/comms_calls.h"
#include "messaging/glue_calls.h"

namespace kt::capture::glue {
namespace {

// Ties one glue instance to each connection and keeps its store in step with the data set that
// housekeeping names. An open message finds or makes the instance, takes over the search settings,
// closes the store and runs the refresh. The refresh asks housekeeping for the current details and
// reopens the store if none is open or the directory has changed. The close therefore has a second
// role: by clearing hStore it forces the next refresh to open again.
constexpr uint32_t kUsgOpenDataSetGetVersion = 11;
constexpr uint32_t kUsgOpenStoreVersion = 5;

// Code 6 under the glue's key: reads the attached value (value none) or
// attaches one.
StatusCode UsgOpenAttached(CommsConnection *connection, UFGlueInstance *value, UFGlueInstance **current) {
    // Starts as null, so a call that sets nothing gives the caller a null instance. Passing a null
    // current asks for no value back, as the attach does.
    void *found = nullptr;
    const StatusCode status = kt::comms::GlueAttachedValue(connection, &UsgDestroyInstance, value,
                                                           current != nullptr ? &found : nullptr);
    if (current != nullptr) *current = static_cast<UFGlueInstance *>(found);
    return status;
}

// Reads at most the N bytes of the field, so one filled to its last byte without a terminator
// still ends there: a char[4] holding ABCD gives four characters.
template <size_t N>
kt::String UsgOpenField(const char (&field)[N]) {
    return kt::String(field, strnlen(field, N));
}

StatusCode UsgOpenGetOrCreate(CommsConnection *connection, UFGlueInstance **out) {
    *out = nullptr;
    UFGlueInstance *instance = nullptr;
    StatusCode status = UsgOpenAttached(connection, nullptr, &instance);
    if (status != KT_OK) return status;
    if (instance == nullptr) {
        // Zeroed memory matters: a null hStore makes the first close skip the store, and the
        // search starts with no arrays.
        instance = static_cast<UFGlueInstance *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(UFGlueInstance)));
        if (instance == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to allocate uf glue instance", 1);
        KTRegisterLibrary("ktusgLD", "4.00", ":139 :1.138");
        instance->hComms = connection;
        status = UsgOpenAttached(connection, instance, nullptr);
        if (status != KT_OK) {
            // Not attached: nothing else would free it.
            UsgDestroyInstance(instance);
            return status;
        }
    }
    *out = instance;
    return KT_OK;
}

}  // namespace

// The status is dropped, so a failed lookup and a connection without an instance both give null.
UFGlueInstance *UsgFindInstance(CommsConnection *connection) {
    UFGlueInstance *instance = nullptr;
    UsgOpenAttached(connection, nullptr, &instance);
    return instance;
}

void UsgDestroyInstance(void *value) {
    auto *instance = static_cast<UFGlueInstance *>(value);
    if (instance == nullptr) return;
    // The store and the search are reached through the instance, so its own memory goes last.
    UsgCloseDataSet(*instance);
    UsgFreeSearch(instance->tSearch);
    KTFreeFixed(instance);
}

// Can be called again on a closed instance. pvDataSet is left alone, as the next refresh hands it
// to housekeeping.
void UsgCloseDataSet(UFGlueInstance &instance) {
    if (instance.hStore != nullptr) {
        // Code 1 takes the address of the instance variable.
        LL2Request close{};
        close.qwSize = sizeof close;
        close.dwVersion = kUsgOpenStoreVersion;
        close.dwFunction = KT_LL2_CLOSE;
        close.pvInstance = &instance.hStore;
        KTLL2Access(&close);
    }
    instance.hStore = nullptr;
    std::memset(instance.sCountryCode, 0, sizeof instance.sCountryCode);
    std::memset(instance.sDataDir, 0, sizeof instance.sDataDir);
}

StatusCode UsgRefreshDataSet(UFGlueInstance &instance) {
    HouseInstance *house = nullptr;
    // Returns before anything is closed, so a store that is already open stays open here, unlike
    // after a failed get below.
    if (KTHsg_GetServerInstance(instance.hComms, &house) != KT_OK || house == nullptr) {
        return _ErrorSignal(KT_ERR_UF_GLUE_NO_SERVER, "", 0);
    }
    DataFileDetails details{};
    HouseRequest get{};
    get.qwSize = sizeof get;
    get.dwVersion = kUsgOpenDataSetGetVersion;
    get.dwFunction = KT_HOUSE_DATA_SET_GET;
    get.pvInstance = house;
    // Slot 0 carries the data set held so far into the call and the current one out of it.
    get.aSlot[0] = kt::comms::Slot(instance.pvDataSet);
    get.aSlot[3] = kt::comms::Slot(&details);
    StatusCode status = KTHouseAccess(&get);
    if (status != KT_OK) {
        UsgCloseDataSet(instance);
        return status;
    }
    instance.pvDataSet = reinterpret_cast<void *>(static_cast<uintptr_t>(get.aSlot[0]));
    const kt::String directory = UsgOpenField(details.sDirectory);
    // An unchanged directory keeps the open store, which spares a reopen at each data request.
    if (instance.hStore != nullptr && directory == UsgOpenField(instance.sDataDir)) return KT_OK;

    UsgCloseDataSet(instance);
    const kt::String base = UsgOpenField(details.sFileName);
    const kt::String additional = UsgOpenField(details.sOtherAds);
    // Opened into a local variable, so after a failed open the instance stays closed, with a null
    // hStore.
    void *store = nullptr;
    LL2Request open{};
    open.qwSize = sizeof open;
    open.dwVersion = kUsgOpenStoreVersion;
    open.dwFunction = KT_LL2_OPEN;
    open.pvInstance = &store;
    // The slots hold bare addresses, so the strings behind them are named locals that outlive the
    // call.
    KT_LL2_SLOT(&open, 5) = kt::comms::Slot(instance.pvDataSet);
    KT_LL2_SLOT(&open, 6) = kt::comms::Slot(base.c_str());
    KT_LL2_SLOT(&open, 7) = kt::comms::Slot(directory.c_str());
    KT_LL2_SLOT(&open, 13) = kt::comms::Slot(additional.c_str());
    KTLL2Access(&open);
    if (open.iStatus != KT_OK) return static_cast<StatusCode>(open.iStatus);
    instance.hStore = store;
    KTStrCpyMax(instance.sCountryCode, details.sDataId, sizeof instance.sCountryCode);
    // The next refresh compares the directory from housekeeping with this copy.
    KTStrCpyMax(instance.sDataDir, directory.c_str(), sizeof instance.sDataDir);
    return KT_OK;
}

StatusCode UsgOpenData(CommsConnection *connection, const uint8_t *body, uint64_t length) {
    UFGlueInstance *instance = nullptr;
    StatusCode status = UsgOpenGetOrCreate(connection, &instance);
    if (status != KT_OK) return status;

    // The data id names nothing that is opened: the store opens what
    // housekeeping gives for the connection.
    UfOpenDataBody open;
    status = DecodeUfOpenData(body, length, &open);
    if (status != KT_OK) return _ErrorSignal(status, "malformed open data message", 1);
    instance->tSearch.dwMaxMatches = open.maxMatches;
    instance->tSearch.bSkipOverlayPremise = open.skipOverlayPremise;

    // Clears hStore, so the refresh opens the store even when the directory is the same as before.
    UsgCloseDataSet(*instance);
    // Has to follow the close, which zeroes this field. A successful refresh replaces it with the
    // data id from housekeeping.
    KTStrCpyMax(instance->sCountryCode, open.dataId.c_str(), sizeof instance->sCountryCode);
    status = UsgRefreshDataSet(*instance);
    if (status != KT_OK) return _ErrorSignal(status, "Creating UF Glue", 0);
    return KT_OK;
}

}  // namespace kt::capture::glue
