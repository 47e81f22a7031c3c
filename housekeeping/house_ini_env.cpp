// Codes 8, 9 and 10: the server configuration file (or a data file's ini
// block) handed out as an ini environment, optionally locked for update
// through its Locked key; a changed environment saved back; the lock
// released.
#include "housekeeping/house_internal.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "kt_status_house.h"
#include "kt_status_kernel.h"

namespace {

// Request fields of code 8.
constexpr int kFileName = 0;
constexpr int kOptions = 1;
constexpr int kOutEnv = 2;
// Request field of code 9.
constexpr int kEnvToSave = 0;

}  // namespace

extern "C" KT_API void KTHsv_ReadIniEnv(HouseRequest *ptRequest) {
    ptRequest->aSlot[kOutEnv] = 0;
    const uint64_t options = ptRequest->aSlot[kOptions];
    StatusCode status;
    if ((options & KT_HOUSE_OPT_DATA_FILE) != 0) {
        auto *instance = static_cast<HouseInstance *>(ptRequest->pvInstance);
        if (instance == nullptr) {
            status = KT_ERR_HOUSE_NO_INSTANCE;
        } else {
            status = kt::house::LoadDataFileIni(instance, reinterpret_cast<const char *>(ptRequest->aSlot[kFileName]));
            // The environment stays the instance's.
            if (status == KT_OK) ptRequest->aSlot[kOutEnv] = reinterpret_cast<uint64_t>(instance->ptDataFileIni);
        }
    } else {
        uint32_t lockFlags = 0;
        if ((options & KT_HOUSE_OPT_LOCK) != 0) {
            lockFlags = kt::house::kLockOperation | kt::house::kLockValue;
            if ((options & KT_HOUSE_OPT_FORCE) != 0) lockFlags |= kt::house::kLockForce;
        }
        IniEnv *env = nullptr;
        char name[KT_PATH_SIZE];
        status = kt::house::OpenServerConfiguration(&env, name, lockFlags);
        if (status == KT_OK) {
            // The caller owns it and closes and frees it.
            ptRequest->aSlot[kOutEnv] = reinterpret_cast<uint64_t>(env);
        } else {
            kt::house::CloseServerConfiguration(&env);
        }
    }
    ptRequest->iStatus = status;
}

extern "C" KT_API void KTHsv_WriteIniEnv(HouseRequest *ptRequest) {
    kt::house::ConfigurationWriteScope writing;
    IniEnv *env = nullptr;
    char name[KT_PATH_SIZE];
    StatusCode status = kt::house::OpenServerConfiguration(&env, name, 0);
    kt::house::CloseServerConfiguration(&env);
    // The caller's text is saved as it is, its Locked value included.
    if (status == KT_OK) status = KTIniSaveEx(reinterpret_cast<HINI>(ptRequest->aSlot[kEnvToSave]), name);
    ptRequest->iStatus = status;
}

extern "C" KT_API void KTHsv_ReleaseIniEnv(HouseRequest *ptRequest) {
    IniEnv *env = nullptr;
    char name[KT_PATH_SIZE];
    const StatusCode status =
        kt::house::OpenServerConfiguration(&env, name, kt::house::kLockOperation | kt::house::kLockForce);
    kt::house::CloseServerConfiguration(&env);
    ptRequest->iStatus = status;
}
