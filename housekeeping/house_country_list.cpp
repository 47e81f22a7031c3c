// Code 4, KTHsv_CountryList: the installed countries of InstalledCountries
// (data id and label, one per data id, in the order of first appearance)
// and, from request version 3 on, three instance limits per country from
// LimitWebInstances.
#include <cstring>
#include <string>

#include "housekeeping/house_internal.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "kt_memory.h"
#include "kt_status_house.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace {

// Request fields of code 4.
constexpr int kCount = 1;
constexpr int kCountries = 2;
constexpr int kFirstLimits = 3;  // three arrays, from version 3 on

constexpr uint32_t kLimitsVersion = 3;
constexpr size_t kIdLength = 3;
constexpr int kLimitArrays = 3;

// An entry line: more than 5 characters, the fourth a ','.
bool IsEntryLine(const char *line) { return std::strlen(line) > 5 && line[kIdLength] == ','; }

// Adds the country of one InstalledCountries line unless its data id is
// listed already (searched from the last country to the first).
StatusCode AddCountry(HouseInstance *instance, const char *line) {
    if (!IsEntryLine(line)) return KT_OK;
    char id[kIdLength + 1];
    for (size_t i = 0; i < kIdLength; ++i) id[i] = static_cast<char>(gachAnsiUpperCase[static_cast<unsigned char>(line[i])]);
    id[kIdLength] = '\0';
    for (uint32_t i = instance->dwResultCount; i > 0; --i) {
        if (std::strncmp(instance->ppsResults[i - 1], id, kIdLength) == 0) return KT_OK;
    }
    const char *label = line + kIdLength + 1;
    const char *end = std::strchr(label, ',');
    kt::String country(id);
    country.append(label, end != nullptr ? static_cast<size_t>(end - label) : std::strlen(label));
    return kt::house::AddResult(instance, country, "Failed to allocate string");
}

// Reads the three numbers of a limit rule.
void ReadLimits(const char *text, int32_t values[kLimitArrays]) {
    for (int i = 0; i < kLimitArrays; ++i) values[i] = static_cast<int32_t>(KTStrVal(text, &text));
}

// Applies one LimitWebInstances line: a star rule fills the countries that
// have no values yet; a data id rule replaces the values of the first
// country that begins with the id (ignoring case).
void ApplyLimitLine(HouseInstance *instance, const char *line) {
    int32_t values[kLimitArrays];
    int32_t **limits = instance->apiLimits;
    const uint32_t count = instance->dwResultCount;
    if (std::strlen(line) > kIdLength && line[0] == '*' && line[1] == ',') {
        ReadLimits(line + 2, values);
        for (uint32_t i = 0; i < count; ++i) {
            if (limits[0][i] == 0 && limits[1][i] == 0 && limits[2][i] == 0) {
                for (int k = 0; k < kLimitArrays; ++k) limits[k][i] = values[k];
            }
        }
    } else if (IsEntryLine(line)) {
        ReadLimits(line + kIdLength + 1, values);
        for (uint32_t i = 0; i < count; ++i) {
            if (_StrNICmp(instance->ppsResults[i], line, kIdLength) == 0) {
                for (int k = 0; k < kLimitArrays; ++k) limits[k][i] = values[k];
                break;
            }
        }
    }
}

// Reads LimitWebInstances into three new arrays that the instance keeps and
// the request is given. Nothing when the key is absent.
StatusCode ReadInstanceLimits(HINI env, HouseInstance *instance, HouseRequest *request) {
    char line[kt::house::kIniLineSize];
    if (KTIniGetStrEx(env, gsIniSection, "LimitWebInstances", nullptr, line, sizeof line) == 0) return KT_OK;
    const uint64_t size = static_cast<uint64_t>(instance->dwResultCount) * sizeof(int32_t);
    bool allocated = true;
    for (int32_t *&limits : instance->apiLimits) {
        limits = static_cast<int32_t *>(_AllocFixed(KT_ALLOC_ZERO, size));
        if (limits == nullptr) allocated = false;
    }
    if (!allocated) {
        for (int32_t *&limits : instance->apiLimits) {
            KTFreeFixed(limits);
            limits = nullptr;
        }
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to allocate memory for instance limits", 1);
    }
    for (int k = 0; k < kLimitArrays; ++k) request->aSlot[kFirstLimits + k] = reinterpret_cast<uint64_t>(instance->apiLimits[k]);
    do {
        ApplyLimitLine(instance, line);
    } while (KTIniGetNextEx(env, line, sizeof line) != 0);
    return KT_OK;
}

// The list into the request; the configuration is closed on every path.
StatusCode ListCountries(HouseInstance *instance, HouseRequest *request) {
    const bool withLimits = request->dwVersion >= kLimitsVersion;
    kt::house::ServerConfigurationScope configuration;
    char name[KT_PATH_SIZE];
    StatusCode status = configuration.Open(name, 0);
    if (status != KT_OK) return status;
    IniEnv *env = configuration.Env();
    char line[kt::house::kIniLineSize];
    if (KTIniGetStrEx(env, gsIniSection, "InstalledCountries", nullptr, line, sizeof line) != 0) {
        status = AddCountry(instance, line);
        while (status == KT_OK && KTIniGetNextEx(env, line, sizeof line) != 0) status = AddCountry(instance, line);
    }
    request->aSlot[kCount] = instance->dwResultCount;
    request->aSlot[kCountries] = reinterpret_cast<uint64_t>(instance->ppsResults);
    if (status == KT_OK && withLimits && instance->dwResultCount != 0) {
        status = ReadInstanceLimits(env, instance, request);
    }
    return status;
}

}  // namespace

// No exception leaves it: any gives -1001 (signalled as a failed copy of a
// country is), the countries listed so far handed out as on any failure.
extern "C" KT_API void KTHsv_CountryList(HouseRequest *ptRequest) {
    ptRequest->aSlot[kCount] = 0;
    ptRequest->aSlot[kCountries] = 0;
    if (ptRequest->dwVersion >= kLimitsVersion) {
        for (int k = 0; k < kLimitArrays; ++k) ptRequest->aSlot[kFirstLimits + k] = 0;
    }
    auto *instance = static_cast<HouseInstance *>(ptRequest->pvInstance);
    if (instance == nullptr) {
        ptRequest->iStatus = KT_ERR_HOUSE_NO_INSTANCE;
        return;
    }
    kt::house::ClearResults(instance);
    ptRequest->iStatus = kt::NoExceptionStatus([instance, ptRequest] { return ListCountries(instance, ptRequest); },
                                                [instance, ptRequest] {
                                                    ptRequest->aSlot[kCount] = instance->dwResultCount;
                                                    ptRequest->aSlot[kCountries] =
                                                        reinterpret_cast<uint64_t>(instance->ppsResults);
                                                    return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to allocate string", 1);
                                                });
}
