// Code 2, KTHsv_MatchFiles: the names of the directory entries matching a
// file specification (relative to the program directory), or the drives.
// kt-build: own-unit
#include "housekeeping/house_internal.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_house.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace {

// Request fields of code 2.
constexpr int kSpec = 0;
constexpr int kFlags = 1;
constexpr int kCount = 2;
constexpr int kNames = 3;

// Listing flag that asks for the drives.
constexpr uint64_t kListDrives = 0x10000;

constexpr const char *kFailure = "Failed to allocate file name";

// Adds a listed name; the listing goes on after a failure, whose status is
// the first kept.
void Collect(HouseInstance *instance, const char *name, StatusCode *status) {
    const StatusCode added = kt::house::AddResult(instance, name, kFailure);
    if (*status == KT_OK) *status = added;
}

}  // namespace

extern "C" KT_API void KTHsv_MatchFiles(HouseRequest *ptRequest) {
    ptRequest->aSlot[kCount] = 0;
    ptRequest->aSlot[kNames] = 0;
    auto *instance = static_cast<HouseInstance *>(ptRequest->pvInstance);
    if (instance == nullptr) {
        ptRequest->iStatus = KT_ERR_HOUSE_NO_INSTANCE;
        return;
    }
    kt::house::ClearResults(instance);
    StatusCode status = KT_OK;
    const uint64_t flags = ptRequest->aSlot[kFlags];
    char name[KT_PATH_SIZE];
    if ((flags & kListDrives) != 0) {
        KTStartDriveList(static_cast<uint32_t>(flags));
        while (KTNextDriveList(name) != 0) Collect(instance, name, &status);
        KTEndDriveList();
    } else {
        const char *given = reinterpret_cast<const char *>(ptRequest->aSlot[kSpec]);
        if (given == nullptr) given = "";
        char spec[KT_PATH_SIZE];
        if (KTCreateFileName(spec, gsProgDir, given, nullptr) != KT_OK) KTStrCpyMax(spec, given, sizeof spec);
        // The listing holds the directory lock until its end, also when its
        // start fails (a missing directory lists nothing).
        KTStartDirList(spec, static_cast<uint32_t>(flags));
        while (KTNextDirList(name) != 0) Collect(instance, name, &status);
        KTEndDirList();
    }
    ptRequest->aSlot[kCount] = instance->dwResultCount;
    ptRequest->aSlot[kNames] = reinterpret_cast<uint64_t>(instance->ppsResults);
    ptRequest->iStatus = status;
}
