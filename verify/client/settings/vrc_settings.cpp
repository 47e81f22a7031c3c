// CreateSettings and DestroySettings: the order of the settings steps, the
// choice of the layout environment L and the settings environment D, the
// values copied from the country data, and the release of everything the
// steps hang on the record.
#include "verify/client/settings/vrc_settings.h"

#include <cstring>

#include "kt_cdf_settings.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_string.h"
#include "verify/client/vrc_codes.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/settings/vrc_item_names.h"
#include "verify/client/settings/vrc_overrides.h"
#include "verify/client/vrc_element_sets.h"
#include "verify/client/settings/vrc_resources.h"
#include "verify/client/vrc_seams.h"
#include "verify/client/settings/vrc_suppression.h"
#include "verify/client/settings/vrc_settings_keys.h"
#include "verify/client/settings/vrc_settings_steps.h"

namespace kt::vrc {
namespace {

constexpr size_t kLanguageSize = 32;
constexpr size_t kUserCharsSize = 96;  // at most 95 user punctuation characters
constexpr const char *kDefaultSection = "KTDefault";

// Object codes of the element sets, in the order they are built.
constexpr uint32_t kOrganisationObject = 2, kPremiseObject = 0, kPlaceObject = 6,
                   kPOBoxObject = 5, kStreetObject = 3, kPersonObject = 11;

// Step 1: a batch-cleaning instance over country data without a data
// language checks the item names of the address model.
StatusCode CheckModel(const VRCInstance &instance, const char *dataId) {
    char language[kLanguageSize] = {};
    const StatusCode status = KTCDF_GetDataLanguage(instance.ptCountryData, language, sizeof language);
    if (status != KT_OK || instance.bInteractive != 0 || language[0] != '\0') return status;
    return CheckItemNames(instance.ptCountryData, instance.dwEngineCountry, dataId);
}

// Step 13: the data set's values after the overrides.
void CopyCountryValues(VerifySettings &s, CountryData *cd, const SettingsScope &scope) {
    s.iCloseSupp = KTCDF_GetCloseSupp(cd);
    s.iExtCloseSupp = KTCDF_GetExtCloseSupp(cd);
    s.iExt2CloseSupp = KTCDF_GetExt2CloseSupp(cd);
    s.iPremPartCloseSupp = KTCDF_GetPremPartCloseSupp(cd);
    s.iStreetPartCloseSupp = KTCDF_GetStreetPartCloseSupp(cd);
    s.iPlacePartCloseSupp = KTCDF_GetPlacePartCloseSupp(cd);
    s.dwNumberAssociation = KTCDF_GetNumberAssociation(cd);
    s.dwStreetAssociation = KTCDF_GetStreetAssociation(cd);
    KTCDF_GetRangeItems(cd, s.sDataRangeItems, sizeof s.sDataRangeItems);
    std::memcpy(s.sRangeItems, s.sDataRangeItems, sizeof s.sRangeItems);
    if (scope.IsCountry("AUS")) {
        KTStrCpyMax(s.sFlatUnitItems, "/", sizeof s.sFlatUnitItems);
        KTStrCpyMax(s.sInputElementSeperators, ";_", sizeof s.sInputElementSeperators);
    }
    if (scope.IsCountry("USA")) {
        // An opaque name for the engine; the client never opens it.
        scope.defaults.Text("StandardizedOutputFile", "", s.sStandardizedOutputFile, sizeof s.sStandardizedOutputFile);
    }
}

// Step 14: the seven element sets.
StatusCode BuildElementSets(VerifySettings &s, const VRCInstance &instance) {
    const struct {
        uint32_t *count;
        OLT **elems;
        uint32_t object;
    } sets[] = {
        {&s.dwPostcodeElemCount, &s.ptPostcodeElems, kPostcodeObject},
        {&s.dwOrganisationElemCount, &s.ptOrganisationElems, kOrganisationObject},
        {&s.dwPremiseElemCount, &s.ptPremiseElems, kPremiseObject},
        {&s.dwPlaceElemCount, &s.ptPlaceElems, kPlaceObject},
        {&s.dwPOBoxElemCount, &s.ptPOBoxElems, kPOBoxObject},
        {&s.dwStreetElemCount, &s.ptStreetElems, kStreetObject},
        {&s.dwPersonElemCount, &s.ptPersonElems, kPersonObject},
    };
    for (const auto &set : sets) {
        const StatusCode status =
            SetCountryElems(instance.ptCountryData, instance.dwEngineCountry, set.count, set.elems, set.object);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// Steps 3 to 18 (step 1 done, step 2 the sources given).
StatusCode RunSteps(VRCInstance &instance, const SettingsScope &scope) {
    VerifySettings &s = instance.tSettings;
    CountryData *cd = instance.ptCountryData;
    const SettingsSource &l = scope.layout;
    const SettingsSource &d = scope.defaults;

    ReadLayoutPlainKeys(scope);
    StatusCode status = KT_OK;
    if (scope.Batch() && s.dwCleaningAction == KT_VRC_CLEAN_SUPPRESS) {
        status = CreateSuppressionSettings(&instance, d.Ini(), d.Section(), l.Ini(), l.Section());
        if (status != KT_OK) return status;
    }
    ReadSettingsPlainKeys(scope);

    l.LookupBoth(scope.psDataId);
    d.LookupBoth(scope.psDataId);
    ReadSearchKeys(scope);
    if (scope.IsCountry("AUS")) {
        status = BuildSecInfoResources(s, cd, s.dwCleaningAction == KT_VRC_CLEAN_RETAIN_INPUT ? 0 : 1);
        if (status != KT_OK) return _ErrorSignal(status, "VRC: Failed to retrieve AUS secondary info resources", 0);
    }
    status = ReadToleranceAndDates(scope);
    if (status == KT_OK) status = ReadCountrySwitches(scope);
    if (status == KT_OK) status = ApplyCloseSuppressOverride(&instance, d.Ini(), d.Section());
    if (status != KT_OK) return status;
    ReadMatchingKeys(scope);
    status = ApplyThresholdOverrides(&instance, d.Ini(), d.Section());
    if (status != KT_OK) return status;
    ReadCacheLevel(scope);
    status = ReadForceConversion(s, d);
    if (status != KT_OK) return status;

    l.LookupPrefixed();
    d.LookupPrefixed();
    if (scope.IsCountry("USA")) {
        s.bGenericInfo = d.YesNo("GenericInfo", 1);
        s.bAbbreviateCity = d.YesNo("AbbreviateCity", 0);
    }
    char userChars[kUserCharsSize] = {};
    status = ApplyPrefixedOverrides(&instance, d.Ini(), d.Section(), userChars, sizeof userChars);
    if (status != KT_OK) return status;
    CopyCountryValues(s, cd, scope);
    status = ApplyCharacterSetOverrides(&instance, d.Ini(), d.Section(), userChars, sizeof userChars);
    if (status == KT_OK) status = BuildElementSets(s, instance);
    if (status != KT_OK) return status;
    l.LookupPrefixed();
    d.LookupPrefixed();
    status = StoreResources(&s, cd);
    if (status == KT_OK) status = CopyPremiseRetention(s, cd);
    if (status == KT_OK) status = CopyPremisePatterns(s, cd);
    return status;
}

void FreeSuppressionSets(VerifySettings &s) {
    for (uint64_t i = 0; s.ptSuppressionSets != nullptr && i < s.qwSuppressionSetCount; ++i) {
        SuppressionSetEntry &set = s.ptSuppressionSets[i];
        FreeStringArray(set.ppsSubsetCodes, set.qwSubsetCount);
        FreeStringArray(set.ppsRules, set.qwRuleCount);
    }
    KTFreeFixed(s.ptSuppressionSets);
    s.ptSuppressionSets = nullptr;
    s.qwSuppressionSetCount = 0;
    KTFreeFixed(s.pqwSearchedSets);
    s.pqwSearchedSets = nullptr;
    s.qwSearchedSetCount = 0;
}

void FreeRetention(VerifySettings &s) {
    KTFreeFixed(s.ptPremiseRetention);
    s.ptPremiseRetention = nullptr;
    s.qwPremiseRetentionCount = 0;
    PremiseRetentionState &state = s.tRetentionState;
    FreeStringArray(state.ppsCaptures, state.dwCaptureCount);
    KTFreeFixed(state.ptSubTokenElements);
    KTFreeFixed(state.pdwSubTokenKinds);
    FreeStringArray(state.ppsSubTokenTexts, state.dwSubTokenCapacity);
    state = PremiseRetentionState{};
}

}  // namespace

// The code of the data set the session opened (it tells, for instance, the
// names data sets of a country from its address data set); the base data
// id when the host gave none.
const char *DataIdOf(const VRCInstance &instance) {
    const char *code = instance.psCountryCode;
    return code != nullptr && code[0] != '\0' ? code : instance.sDataId;
}

StatusCode CreateSettings(VRCInstance *ptInstance) {
    VRCInstance &instance = *ptInstance;
    const char *dataId = DataIdOf(instance);
    StatusCode status = CheckModel(instance, dataId);
    if (status != KT_OK) return status;

    // L: the separate layout environment when there is one, else the
    // session's; D: the session's, in section KTDefault beside a separate
    // layout environment.
    const bool separate = instance.hSettingsIni != nullptr;
    const SettingsSource layout(separate ? instance.hSettingsIni : instance.hIni, instance.psSection);
    const SettingsSource defaults(instance.hIni, separate ? kDefaultSection : instance.psSection);
    layout.LookupPlain();
    defaults.LookupPlain();
    const SettingsScope scope{instance.tSettings, instance.ptCountryData, layout, defaults, dataId,
                              instance.bInteractive != 0};
    status = RunSteps(instance, scope);
    // Both environments are left in mode 0 (the data id as key prefix once
    // it was set), also when a step failed.
    layout.LookupPrefixed();
    defaults.LookupPrefixed();
    return status;
}

void DestroySettings(VerifySettings *ptSettings) {
    VerifySettings &s = *ptSettings;
    DestroyResourceLists(&s.ptResourceLists);
    OLT **elementSets[] = {&s.ptPostcodeElems, &s.ptOrganisationElems, &s.ptPremiseElems, &s.ptPlaceElems,
                           &s.ptPOBoxElems,    &s.ptStreetElems,       &s.ptPersonElems};
    for (OLT **set : elementSets) {
        KTFreeFixed(*set);
        *set = nullptr;
    }
    s.dwPostcodeElemCount = s.dwOrganisationElemCount = s.dwPremiseElemCount = s.dwPlaceElemCount = 0;
    s.dwPOBoxElemCount = s.dwStreetElemCount = s.dwPersonElemCount = 0;
    FreeRetention(s);
    FreeStringArray(s.ppsPremisePatterns, s.dwPremisePatternCount);
    s.ppsPremisePatterns = nullptr;
    s.dwPremisePatternCount = 0;
    FreeStringArray(s.ppsForceConversion, s.dwForceConversionCount);
    s.ppsForceConversion = nullptr;
    s.dwForceConversionCount = 0;
    FreeSuppressionSets(s);
    if (s.ptSecInfoResources != nullptr) {
        KTListDelete(s.ptSecInfoResources->tLists.hFullList);
        KTListDelete(s.ptSecInfoResources->tLists.hCompleteList);
        KTFreeFixed(s.ptSecInfoResources);
        s.ptSecInfoResources = nullptr;
    }
}

}  // namespace kt::vrc
