// Pick-list settings: the objects always shown in pick lists, the picklist
// configuration and name display, mergeable place levels, the premise and
// sub-premise sorting switches; with their accessors and reload functions.
// kt-build: own-unit
#include <cstdio>

#include "countrydata/cdf_lookup.h"
#include "countrydata/prompts/cdf_prompts.h"
#include "countrydata/cdf_record.h"
#include "countrydata/model/cdf_specifier.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

// Applied when the key is missing or empty; the loop in LoadPicklistInfo then marks the three
// objects P, B and O.
constexpr const char *kDefaultForced = "P,B,O";
// Lies outside the two valid values 0 and 1, so a key that is absent can be told from one set to
// 0.
constexpr long kUnsetConfiguration = 2;
constexpr size_t kKeySize = 64;

}  // namespace

// A repeated call overwrites the scalar settings, but entries of adwForceInPicklist are only set
// here, so objects forced by an earlier load stay forced.
StatusCode LoadPicklistInfo(CountryData *cd, HINI cdf, const char *section) {
    PromptBlock *prompts = &cd->tPrompts;
    char forced[256];
    if (GetCDFStr(cd, cdf, section, "ForceInPicklist", "", forced, sizeof forced, 0) == 0 || forced[0] == '\0') {
        KTStrCpyMax(forced, kDefaultForced, sizeof forced);
    }
    // Tries each character as an object letter instead of splitting at commas; a character whose
    // code falls outside the table is skipped by the bounds check.
    for (const char *p = forced; *p != '\0'; ++p) {
        const uint32_t object = ParseObjectCode(p);
        if (object < kObjectCodeCount) prompts->adwForceInPicklist[object] = 1;
    }
    const long configuration = GetCDFLong(cd, cdf, section, "PicklistConfiguration", 0, 0);
    // Any value other than 1 counts as 0.
    prompts->dwPicklistConfiguration = configuration == 1 ? 1 : 0;
    // The default depends on the configuration stored just above, so that must be read first:
    // without the key, configuration 1 gives 2 and configuration 0 gives 1.
    prompts->dwPicklistNameDisplay = static_cast<uint32_t>(
        GetCDFLong(cd, cdf, section, "PicklistNameDisplay", prompts->dwPicklistConfiguration != 0 ? 2 : 1, 0));
    const long mergeable = GetCDFLong(cd, cdf, section, "MergeablePlaceLevels", 0, 0);
    prompts->dwMergeablePlaceLevels = mergeable != 0 ? static_cast<uint32_t>(mergeable) : kNone;
    prompts->bSortPremisesByLevelCount = GetCDFBool(cd, cdf, section, "SortPremisesByLevelCount", 0, 0) != 0 ? 1 : 0;
    return KT_OK;
}

// The prefixed key wins over the plain one; when neither is found, the flag keeps its earlier
// value.
StatusCode LoadSortSubPremisesToTop(CountryData *cd, HINI cdf, const char *section, const char *prefix) {
    char key[kKeySize];
    std::snprintf(key, sizeof key, "%sSubPremisesFirst", prefix != nullptr ? prefix : "");
    char value[16];
    if (GetCDFStr(cd, cdf, section, key, "", value, sizeof value, 0) != 0 ||
        GetCDFStr(cd, cdf, section, "SubPremisesFirst", "", value, sizeof value, 0) != 0) {
        cd->tPrompts.bSubPremisesFirst = KTStrBool(value) != 0 ? 1 : 0;
    }
    return KT_OK;
}

}  // namespace kt::cdf

// An object code past the table yields 0 instead of an out-of-bounds read.
extern "C" KT_API uint32_t KTCDF_ShowInPicklists(CountryData *ptCountry, uint32_t dwObject) {
    return dwObject < kt::cdf::kObjectCodeCount ? ptCountry->tPrompts.adwForceInPicklist[dwObject] : 0;
}

extern "C" KT_API uint32_t KTCDF_GetPicklistConfiguration(CountryData *ptCountry) {
    return ptCountry->tPrompts.dwPicklistConfiguration;
}

extern "C" KT_API uint32_t KTCDF_GetPicklistNameDisplay(CountryData *ptCountry) {
    return ptCountry->tPrompts.dwPicklistNameDisplay;
}

extern "C" KT_API uint32_t KTCDF_SortPremisesByLevelCount(CountryData *ptCountry) {
    return ptCountry->tPrompts.bSortPremisesByLevelCount;
}

extern "C" KT_API uint32_t KTCDF_SortSubPremisesToTop(CountryData *ptCountry) {
    return ptCountry->tPrompts.bSubPremisesFirst;
}

// Returns the value last read, even when it is not stored: with both keys absent the result is 2
// and the setting stays as it was. The name display is not derived again from the new
// configuration.
extern "C" KT_API long KTCDF_SetPicklistConfiguration(CountryData *ptCountry, HINI hIni, const char *psSection,
                                                      const char *psPrefix) {
    char key[kt::cdf::kKeySize];
    std::snprintf(key, sizeof key, "%sPicklistConfiguration", psPrefix != nullptr ? psPrefix : "");
    long value = kt::cdf::GetCDFLong(ptCountry, hIni, psSection, key, kt::cdf::kUnsetConfiguration, 0);
    // Not only an absent prefixed key falls back to the plain one, but also an invalid value such
    // as 5.
    if (value != 0 && value != 1) {
        value = kt::cdf::GetCDFLong(ptCountry, hIni, psSection, "PicklistConfiguration",
                                    kt::cdf::kUnsetConfiguration, 0);
    }
    if (value == 0 || value == 1) ptCountry->tPrompts.dwPicklistConfiguration = static_cast<uint32_t>(value);
    return value;
}

extern "C" KT_API StatusCode KTCDF_LoadSortSubPremisesToTop(CountryData *ptCountry, HINI hIni,
                                                             const char *psSection, const char *psPrefix) {
    return kt::cdf::LoadSortSubPremisesToTop(ptCountry, hIni, psSection, psPrefix);
}
