// The server configuration file "ktxserve.ini": finding and opening it
// (program directory, else the directory named by KTXSERVE), the Locked key
// that administrators hold in the file itself, and the ini blocks of data
// files that an instance keeps.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "housekeeping/house_internal.h"
#include "kt_dataset.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "kt_memory.h"
#include "kt_status_house.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace {

constexpr const char *kServerName = "ktxserve";
constexpr const char *kServerExt = "ini";
constexpr const char *kDefaultSection = "KTDefault";
constexpr const char *kLockedKey = "Locked";
// The detail of a failure to open the file is cut to 300 characters.
constexpr size_t kDetailSize = 301;

// Opens name into env; on failure the environment is closed again.
StatusCode OpenInto(IniEnv *env, const char *name) {
    const StatusCode status = KTIniOpenEx(env, name);
    if (status != KT_OK) KTIniCloseEx(env);
    return status;
}

// Rewrites Locked in the file as the lock flags ask, or refuses with -8502
// when it already has the value asked for and no force is given. The
// environment holds the file as it now is on return. The file is read again
// under the configuration's write lock, so that two administrators asking
// at once do not both get the lock, and replaced whole, so that no reader
// finds it empty or cut.
StatusCode RewriteLocked(IniEnv *env, const char *name, uint32_t lockFlags) {
    kt::house::ConfigurationWriteScope writing;
    KTIniCloseEx(env);
    StatusCode status = OpenInto(env, name);
    if (status != KT_OK) return status;
    const bool wanted = (lockFlags & kt::house::kLockValue) != 0;
    const bool locked = KTIniGetBoolEx(env, kDefaultSection, kLockedKey, 0) != 0;
    if (locked == wanted && (lockFlags & kt::house::kLockForce) == 0) {
        return _ErrorSignal(KT_ERR_HOUSE_LOCK_STATE, "", 1);
    }
    status = KTIniSetBoolEx(env, kDefaultSection, kLockedKey, wanted ? 1 : 0);
    if (status == KT_OK) status = KTIniSaveEx(env, name);
    if (status != KT_OK) {
        KTIniCloseEx(env);
        OpenInto(env, name);  // what the file holds, its status not taken
    }
    return status;
}

}  // namespace

namespace kt::house {

StatusCode OpenServerConfiguration(IniEnv **env, char *name, uint32_t lockFlags) {
    name[0] = '\0';
    *env = static_cast<IniEnv *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(IniEnv)));
    if (*env == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating server INI environment", 1);
    IniEnv *ini = *env;

    KTCreateFileName(name, gsProgDir, kServerName, kServerExt);
    StatusCode status = OpenInto(ini, name);
    if (status == KT_ERR_FILE_NOT_FOUND) {
        // KTXSERVE names the directory (the home directory when unset); the
        // name keeps no extension, which every open and save adds.
        KTCreateFileName(name, std::getenv("KTXSERVE"), kServerName, nullptr);
        status = OpenInto(ini, name);
    }
    if (status == KT_OK && (lockFlags & kLockOperation) != 0) status = RewriteLocked(ini, name, lockFlags);
    if (status != KT_OK) {
        char detail[kDetailSize];
        std::snprintf(detail, sizeof detail, "Error opening server configuration file %s",
                      name[0] != '\0' ? name : "(memory)");
        _ErrorSignal(status, detail, 1);
    }
    return status;
}

void CloseServerConfiguration(IniEnv **env) {
    if (env == nullptr || *env == nullptr) return;
    KTIniCloseEx(*env);
    KTFreeFixed(*env);
    *env = nullptr;
}

StatusCode LoadDataFileIni(HouseInstance *instance, const char *name) {
    if (name == nullptr) name = "";
    char fullName[KT_PATH_SIZE];
    KTCreateFileName(fullName, nullptr, name, nullptr);
    if (instance->ptDataFileIni != nullptr && instance->sDataFileName[0] != '\0' &&
        _StrICmp(fullName, instance->sDataFileName) == 0) {
        return KT_OK;
    }
    instance->sDataFileName[0] = '\0';
    int file = -1;
    StatusCode status = KTFileOpen(nullptr, nullptr, name, nullptr, 0, &file);
    if (status != KT_OK) return _ErrorSignal(status, "Data file read error", 0);
    if (instance->ptDataFileIni != nullptr) {
        KTIniCloseEx(instance->ptDataFileIni);
        KTFreeFixed(instance->ptDataFileIni);
    }
    instance->ptDataFileIni = static_cast<IniEnv *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(IniEnv)));
    if (instance->ptDataFileIni == nullptr) {
        status = _ErrorSignal(KT_ERR_NO_MEMORY, "Data file INI environment", 1);
    } else {
        status = KTFileLoadIniEx(instance->ptDataFileIni, name, file, nullptr);
        if (status == KT_OK) KTStrCpyMax(instance->sDataFileName, fullName, sizeof instance->sDataFileName);
    }
    KTFileClose(file);
    return status;
}

}  // namespace kt::house
