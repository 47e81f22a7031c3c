// The creation core of a CountryData handle: registration, allocation, the
// patches and mode of the CDF environment, and the identity read before any
// loader runs; and KTCDF_Create's path around it (housekeeping, the
// verification settings, the default layout).
#include "countrydata/cdf_create.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "countrydata/settings/cdf_batch_specials.h"
#include "countrydata/cdf_component.h"
#include "countrydata/cdf_house.h"
#include "countrydata/cdf_key_index.h"
#include "countrydata/cdf_load.h"
#include "countrydata/model/cdf_model.h"
#include "countrydata/cdf_patch.h"
#include "countrydata/layouts/fmt_spec.h"
#include "kt_format.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr uint64_t kCreateVerificationSettings = KT_CDF_CREATE_VERIFY | KT_CDF_CREATE_VERIFY_ALT;

// The caller's language unless it names none of its own.
// The language is cut to its three digits before it is compared, so that a
// longer text cannot pass as a language of its own.
void KeepCallerLanguage(CountryData *cd, const char *language) {
    if (language == nullptr) return;
    char cut[sizeof cd->sCallerLanguage];
    KTStrCpyMax(cut, language, sizeof cut);
    if (std::strcmp(cut, "044") == 0 || std::strcmp(cut, "001") == 0) return;
    KTStrCpyMax(cd->sCallerLanguage, cut, sizeof cd->sCallerLanguage);
}

// Steps on the CDF environment before any loader reads it.
StatusCode PrepareEnvironment(CountryData *cd, HINI cdf, const char *language, uint64_t flags) {
    if (cdf == nullptr) {
        char detail[80];
        std::snprintf(detail, sizeof detail, "Check configuration entry for data ID : %s", cd->sDataId);
        return _ErrorSignal(KT_ERR_CDF_CONFIG_ENTRY, detail, 1);
    }
    StatusCode status = PatchCDF(cdf, cd->sDataId);
    if (status != KT_OK) return status;
    KTIniModeEx(cdf, KT_INI_NO_DEFAULT | KT_INI_EXACT_SECTIONS);
    KTIniKeyPrefixEx(cdf, nullptr);

    KeepCallerLanguage(cd, language);
    cd->dwDataLanguage = static_cast<uint32_t>(KTIniGetLongEx(cdf, cd->sDataId, "DataLanguage", kDefaultDataLanguage));
    cd->bCallerLanguageOff = (flags & KT_CDF_CREATE_NO_CALLER_LANGUAGE) != 0 ? 1 : 0;
    cd->bLayoutOption = (flags & KT_CDF_CREATE_LAYOUT_OPTION) != 0 ? 1 : 0;
    KTIniGetStrEx(cdf, cd->sDataId, "CountryCode", "", cd->sCountryCode, sizeof cd->sCountryCode);
    if (cd->sCountryCode[0] == '\0') KTStrCpyMax(cd->sCountryCode, cd->sDataId, sizeof cd->sCountryCode);

    status = BuildKeyIndex(cdf, &cd->ptKeyIndex);
    if (status != KT_OK) return status;
    cd->hCdf = cdf;
    return KT_OK;
}

// The environment stays its owner's: the handle forgets it and its index.
void ReleaseEnvironment(CountryData *cd) {
    cd->ptKeyIndex = DeleteKeyIndex(cd->ptKeyIndex);
    cd->hCdf = nullptr;
}

// Registers the component and allocates the zeroed handle with the
// connection and flags.
StatusCode NewHandle(CountryData **out, uint64_t flags, void *connection) {
    RegisterCountryData();
    void *block = _AllocFixed(KT_ALLOC_ZERO, sizeof(CountryData));
    if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to lock specification", 1);
    CountryData *cd = new (block) CountryData{};
    cd->pvConnection = connection;
    cd->qwCreateFlags = flags;
    cd->dwDataLanguage = static_cast<uint32_t>(kDefaultDataLanguage);
    *out = cd;
    return KT_OK;
}

// A failed creation: the status again at level 0 with the data id, and the
// half-built handle freed.
StatusCode FailCreation(CountryData *cd, StatusCode status) {
    _ErrorSignal(status, cd->sDataId, 0);
    KTCDF_Delete(cd);
    return status;
}

bool HasDataId(const char *dataId) { return dataId != nullptr && dataId[0] != '\0'; }

// Both forms of creation over an environment of the caller: with loadModel
// the loading sequence runs while the environment and its index are at
// hand (a data id), or the generic model is built (none).
StatusCode CreateHandle(CountryData **out, HINI cdf, const char *dataId, const char *language, uint64_t flags,
                        void *connection, bool loadModel) {
    *out = nullptr;
    CountryData *cd = nullptr;
    StatusCode status = NewHandle(&cd, flags, connection);
    if (status != KT_OK) return status;
    if (HasDataId(dataId)) {
        KTStrCpyMax(cd->sDataId, dataId, sizeof cd->sDataId);
        status = PrepareEnvironment(cd, cdf, language, flags);
        if (status == KT_OK && loadModel) status = LoadCountryModel(cd, cdf);
        ReleaseEnvironment(cd);
    } else if (loadModel) {
        status = CreateGenericCDF(cd);
    }
    if (status != KT_OK) return FailCreation(cd, status);
    *out = cd;
    return KT_OK;
}

// The default layout: the country data's own unnamed layout keys, with the
// caller's language (at most 3 characters) as key prefix. A country data
// without one (no AddressLineCount, or CountryBase leaving this country
// out) fails with -3804.
StatusCode CreateDefaultLayout(CountryData *cd, HINI cdf, const char *language, FormatSpec **layout) {
    char prefix[kLanguageSize] = "";
    if (language != nullptr) KTStrCpyMax(prefix, language, sizeof prefix);
    StatusCode status = _Format_CreateSpec(layout, cd, cdf, "", prefix);
    if (status == KT_OK && *layout == nullptr) {
        status = _ErrorSignal(KT_ERR_FMT_NO_SPEC, "Unable to create CDF specfication", 1);
    }
    return status;
}

// Everything that is read from the CDF environment while housekeeping
// holds it.
StatusCode LoadFromEnvironment(CountryData *cd, HINI cdf, const char *language, uint64_t flags,
                               FormatSpec **layout) {
    StatusCode status = PrepareEnvironment(cd, cdf, language, flags);
    if (status == KT_OK) status = LoadCountryModel(cd, cdf);
    if (status == KT_OK && (flags & kCreateVerificationSettings) != 0) status = LoadBatchSpecials(cd, cdf, "");
    if (status == KT_OK) status = CreateDefaultLayout(cd, cdf, language, layout);
    ReleaseEnvironment(cd);
    return status;
}

}  // namespace

StatusCode CreateCountryData(CountryData **out, HINI cdf, const char *dataId, const char *language, uint64_t flags,
                             void *connection) {
    return CreateHandle(out, cdf, dataId, language, flags, connection, true);
}

StatusCode CreateCountryHandle(CountryData **out, HINI cdf, const char *dataId, const char *language, uint64_t flags,
                               void *connection) {
    return CreateHandle(out, cdf, dataId, language, flags, connection, false);
}

StatusCode CreateFromDataSet(CountryData **out, FormatSpec **layout, void *connection, const char *dataId,
                             const char *language, uint64_t flags) {
    *out = nullptr;
    *layout = nullptr;
    CountryData *cd = nullptr;
    StatusCode status = NewHandle(&cd, flags, connection);
    if (status != KT_OK) return status;
    if (HasDataId(dataId)) {
        KTStrCpyMax(cd->sDataId, dataId, sizeof cd->sDataId);
        status = OpenHousekeepingAPI(cd, cd->sDataId);
        if (status == KT_OK) status = LoadFromEnvironment(cd, &cd->tCdfCache.tEnv, language, flags, layout);
        // Released whether or not the handle was built; a failing release
        // leaves the handle as good as it was.
        CloseHousekeepingAPI(cd);
    } else {
        status = CreateGenericCDF(cd);
    }
    if (status != KT_OK) {
        *layout = KTFormat_DeleteSpec(*layout);
        return FailCreation(cd, status);
    }
    *out = cd;
    return KT_OK;
}

}  // namespace kt::cdf
