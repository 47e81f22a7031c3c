// The creation core of a CountryData handle: registration, allocation, the
// patches and mode of the CDF environment, and the identity read before any
// loader runs.
#include "countrydata/cdf_create.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "countrydata/cdf_component.h"
#include "countrydata/cdf_key_index.h"
#include "countrydata/cdf_load.h"
#include "countrydata/cdf_model.h"
#include "countrydata/cdf_patch.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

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


// Both forms of creation: with loadModel the loading sequence runs while
// the environment and its index are at hand (a data id), or the generic
// model is built (none).
StatusCode CreateHandle(CountryData **out, HINI cdf, const char *dataId, const char *language, uint64_t flags,
                        void *connection, bool loadModel) {
    *out = nullptr;
    RegisterCountryData();
    void *block = _AllocFixed(KT_ALLOC_ZERO, sizeof(CountryData));
    if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to lock specification", 1);
    CountryData *cd = new (block) CountryData{};
    cd->pvConnection = connection;
    cd->qwCreateFlags = flags;
    cd->dwDataLanguage = static_cast<uint32_t>(kDefaultDataLanguage);

    StatusCode status = KT_OK;
    if (dataId != nullptr && dataId[0] != '\0') {
        KTStrCpyMax(cd->sDataId, dataId, sizeof cd->sDataId);
        status = PrepareEnvironment(cd, cdf, language, flags);
        if (status == KT_OK && loadModel) status = LoadCountryModel(cd, cdf);
        ReleaseEnvironment(cd);
    } else if (loadModel) {
        status = CreateGenericCDF(cd);
    }
    if (status != KT_OK) {
        _ErrorSignal(status, cd->sDataId, 0);
        KTCDF_Delete(cd);
        return status;
    }
    *out = cd;
    return KT_OK;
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

}  // namespace kt::cdf
