// Code 0, KTHsv_ReadIni: one key of the server configuration file, or of the
// ini block of a data file (option 0x10), with its continuation lines, as
// the instance's result strings.
// kt-build: own-unit
#include <cstring>

#include "housekeeping/house_internal.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "kt_status_house.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace {

// Request fields of code 0.
using namespace kt::house::ini_key_field;
using kt::house::RequestText;

// A data file's section of more than this many characters falls back to
// the section named by its first three.
constexpr size_t kShortSection = 3;

// Looks the key up in the data file's short section (the first three
// characters of the section), but only when that section holds a key
// Comment. 1 when found (the lookup then being the last one).
int LookupShortSection(HINI env, const char *section, const char *key, char *value) {
    char shortSection[kShortSection + 1];
    KTStrCpyMax(shortSection, section, sizeof shortSection);
    const uint32_t mode = KTIniModeEx(env, KT_INI_PLAIN_KEY | KT_INI_NO_DEFAULT);
    char comment[kt::house::kIniLineSize];
    const int hasComment = KTIniGetStrEx(env, shortSection, "Comment", nullptr, comment, sizeof comment);
    KTIniModeEx(env, mode);
    if (hasComment == 0) return 0;
    return KTIniGetStrEx(env, shortSection, key, nullptr, value, kt::house::kIniLineSize);
}

}  // namespace

extern "C" KT_API void KTHsv_ReadIni(HouseRequest *ptRequest) {
    ptRequest->aSlot[kCount] = 0;
    ptRequest->aSlot[kValues] = 0;
    auto *instance = static_cast<HouseInstance *>(ptRequest->pvInstance);
    if (instance == nullptr) {
        ptRequest->iStatus = KT_ERR_HOUSE_NO_INSTANCE;
        return;
    }
    kt::house::ClearResults(instance);

    const bool dataFile = (ptRequest->aSlot[kOptions] & KT_HOUSE_OPT_DATA_FILE) != 0;
    IniEnv *env = nullptr;
    char name[KT_PATH_SIZE];
    StatusCode status;
    if (dataFile) {
        status = kt::house::LoadDataFileIni(instance, RequestText(ptRequest, kFileName));
        env = instance->ptDataFileIni;
    } else {
        status = kt::house::OpenServerConfiguration(&env, name, 0);
    }

    if (status == KT_OK) {
        KTIniModeEx(env, KT_INI_PLAIN_KEY);
        KTIniKeyPrefixEx(env, RequestText(ptRequest, kPrefix));
        const char *section = kt::house::RequestIniSection(ptRequest);
        const char *key = RequestText(ptRequest, kKey);
        char value[kt::house::kIniLineSize];
        int found = key != nullptr ? KTIniGetStrEx(env, section, key, nullptr, value, sizeof value) : 0;
        if (found == 0 && key != nullptr && dataFile && std::strlen(section) > kShortSection) {
            found = LookupShortSection(env, section, key, value);
        }
        if (found != 0) {
            status = kt::house::AddResult(instance, value, "Failed to allocate string");
            while (status == KT_OK && KTIniGetNextEx(env, value, sizeof value) != 0) {
                status = kt::house::AddResult(instance, value, "Failed to allocate string");
            }
        }
        ptRequest->aSlot[kCount] = instance->dwResultCount;
        ptRequest->aSlot[kValues] = reinterpret_cast<uint64_t>(instance->ppsResults);
        KTIniKeyPrefixEx(env, nullptr);
    }
    // The data file's ini stays with the instance.
    if (!dataFile) kt::house::CloseServerConfiguration(&env);
    ptRequest->iStatus = status;
}
