// Code 1, KTHsv_WriteIni: sets one key of the server configuration file to
// a value and its continuation lines, or deletes it with its continuation
// lines (a count of 0).
#include "housekeeping/house_internal.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "kt_status_house.h"
#include "kt_status_kernel.h"

// Request fields of code 1 (the places of code 0).
using namespace kt::house::ini_key_field;
using kt::house::RequestText;

extern "C" KT_API void KTHsv_WriteIni(HouseRequest *ptRequest) {
    kt::house::ClearResults(static_cast<HouseInstance *>(ptRequest->pvInstance));

    IniEnv *env = nullptr;
    char name[KT_PATH_SIZE];
    StatusCode status = kt::house::OpenServerConfiguration(&env, name, 0);
    // Option 0x20: a file that does not open is written from an empty text.
    if (status != KT_OK && env != nullptr && (ptRequest->aSlot[kOptions] & KT_HOUSE_OPT_EMPTY_OK) != 0) {
        status = KTIniOpenEx(env, nullptr);
    }

    if (status == KT_OK) {
        KTIniModeEx(env, KT_INI_EXACT_SECTIONS | KT_INI_PLAIN_KEY);
        KTIniKeyPrefixEx(env, RequestText(ptRequest, kPrefix));
        const char *section = kt::house::RequestIniSection(ptRequest);
        const char *key = RequestText(ptRequest, kKey);
        const auto count = static_cast<uint32_t>(ptRequest->aSlot[kCount]);
        const auto *const *values = reinterpret_cast<const char *const *>(ptRequest->aSlot[kValues]);
        if (key == nullptr || key[0] == '\0' || (count != 0 && values == nullptr)) {
            // Nothing that names what to write: refused, the file untouched.
            status = KT_ERR_HOUSE_REFUSED;
        } else if (count == 0) {
            status = KTIniSetStrEx(env, section, key, nullptr);
        } else {
            status = KTIniSetStrEx(env, section, key, values[0] != nullptr ? values[0] : "");
            for (uint32_t i = 1; status == KT_OK && i < count; ++i) {
                status = KTIniSetNextEx(env, values[i] != nullptr ? values[i] : "");
            }
        }
        KTIniKeyPrefixEx(env, nullptr);
        if (status == KT_OK) status = KTIniSaveEx(env, name);
    }
    kt::house::CloseServerConfiguration(&env);
    ptRequest->iStatus = status;
}
