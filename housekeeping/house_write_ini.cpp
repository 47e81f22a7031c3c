// Code 1, KTHsv_WriteIni: sets one key of the server configuration file to
// a value and its continuation lines, or deletes it with its continuation
// lines (a count of 0).
#include <cstring>

#include "housekeeping/house_internal.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "kt_status_house.h"
#include "kt_status_kernel.h"

// Request fields of code 1 (the places of code 0).
using namespace kt::house::ini_key_field;
using kt::house::RequestText;

namespace {

// Whether a text stays what it is once written into its line of the file:
// a line break would end the line (and start a key or a section of the
// writer's choosing), a '=' in a key would end the key and a ']' in a
// section name the header. NULL stands for an empty text.
bool StaysInItsLine(const char *text, const char *alsoRefused) {
    if (text == nullptr) return true;
    for (const char *c = text; *c != '\0'; ++c) {
        if (*c == '\n' || *c == '\r' || std::strchr(alsoRefused, *c) != nullptr) return false;
    }
    return true;
}

bool RequestStaysInItsLines(const HouseRequest *request, const char *section, const char *key, uint32_t count,
                            const char *const *values) {
    if (!StaysInItsLine(section, "]") || !StaysInItsLine(key, "=") ||
        !StaysInItsLine(RequestText(request, kPrefix), "=")) {
        return false;
    }
    // A value or continuation line longer than a line the engine reads
    // back would be read cut.
    for (uint32_t i = 0; i < count; ++i) {
        if (!StaysInItsLine(values[i], "") ||
            (values[i] != nullptr && std::strlen(values[i]) >= kt::house::kIniLineSize)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" KT_API void KTHsv_WriteIni(HouseRequest *ptRequest) {
    kt::house::ClearResults(static_cast<HouseInstance *>(ptRequest->pvInstance));

    kt::house::ConfigurationWriteScope writing;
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
        if (key == nullptr || key[0] == '\0' || (count != 0 && values == nullptr) ||
            !RequestStaysInItsLines(ptRequest, section, key, count, values)) {
            // Nothing that names what to write, or a text that would not
            // read back as written: refused, the file untouched.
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
