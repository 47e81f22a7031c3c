// ReadIniList and WriteIniList: codes 0 and 1 on an instance for internal
// callers, with the section given and no key prefix or options.
#include "housekeeping/house_internal.h"

namespace kt::house {

namespace {

// Request fields of codes 0 and 1.
constexpr int kSection = 1;
constexpr int kKey = 3;
constexpr int kCount = 5;
constexpr int kValues = 6;

// The request version of internal calls.
constexpr uint32_t kVersion = 5;

HouseRequest MakeRequest(uint32_t function, HouseInstance *instance, const char *section, const char *key) {
    HouseRequest request{};
    request.qwSize = sizeof request;
    request.dwVersion = kVersion;
    request.dwFunction = function;
    request.pvInstance = instance;
    request.aSlot[kSection] = reinterpret_cast<uint64_t>(section);
    request.aSlot[kKey] = reinterpret_cast<uint64_t>(key);
    return request;
}

}  // namespace

StatusCode ReadIniList(HouseInstance *instance, const char *section, const char *key, uint32_t *count,
                       char ***values) {
    HouseRequest request = MakeRequest(KT_HOUSE_READ_INI, instance, section, key);
    KTHsv_ReadIni(&request);
    if (count != nullptr) *count = static_cast<uint32_t>(request.aSlot[kCount]);
    if (values != nullptr) *values = reinterpret_cast<char **>(request.aSlot[kValues]);
    return static_cast<StatusCode>(request.iStatus);
}

StatusCode WriteIniList(HouseInstance *instance, const char *section, const char *key, uint32_t count,
                        const char *const *values) {
    HouseRequest request = MakeRequest(KT_HOUSE_WRITE_INI, instance, section, key);
    request.aSlot[kCount] = count;
    request.aSlot[kValues] = reinterpret_cast<uint64_t>(values);
    KTHsv_WriteIni(&request);
    return static_cast<StatusCode>(request.iStatus);
}

}  // namespace kt::house
