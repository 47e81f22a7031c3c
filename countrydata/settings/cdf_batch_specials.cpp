// The verification settings loader: its gate on the creation flags and
// the fixed order in which the settings, lists, US resources and scoring
// settings are read. The first failing step ends the load; what was read
// stays on the handle, which the caller deletes.
#include "countrydata/settings/cdf_batch_specials.h"

#include "countrydata/scoring/cdf_scoring.h"
#include "countrydata/settings/cdf_settings.h"
#include "countrydata/settings/cdf_settings_load.h"
#include "countrydata/words/cdf_us.h"
#include "kt_countrydata.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

using SettingsStep = StatusCode (*)(CountryData *, HINI, const char *);

bool IsSettingsBaseCountry(const CountryData *cd, const char *code) { return _StrICmp(cd->sCountryCode, code) == 0; }

// The US resources, for the USA country code only.
StatusCode LoadUSStep(CountryData *cd, HINI cdf, const char *section) {
    return IsSettingsBaseCountry(cd, "USA") ? CreateUSResources(cd, cdf, section) : KT_OK;
}

// NonDepartementWords and the other French word lists with the French
// thresholds, for the FRX country code only.
StatusCode LoadFrenchStep(CountryData *cd, HINI cdf, const char *section) {
    if (!IsSettingsBaseCountry(cd, "FRX")) return KT_OK;
    LoadFrenchThresholds(cd, cdf, section);
    return LoadFrenchWordLists(cd, cdf, section);
}

StatusCode LoadPostcodeSwitchStep(CountryData *cd, HINI cdf, const char *section) {
    LoadPostcodeSwitches(cd, cdf, section);
    return KT_OK;
}

StatusCode LoadSmallStringStep(CountryData *cd, HINI cdf, const char *section) {
    LoadSmallStringLength(cd, cdf, section);
    return CreateExactSmallStrings(cd, cdf, section);
}

// The steps gated by KT_CDF_CREATE_VERIFY, in their order.
constexpr SettingsStep kVerificationSteps[] = {
    &LoadMatchingSwitches,         // associations, scans, suppression, Morvane
    &LoadResultRules,              // the result rules but RangeScan
    &LoadScoreCodes,               // PreferredAddress, AdjustScore, RangeMatching
    &LoadRangeScanRule,            // RangeScan with the "N" range code
    &LoadPunctuationSettings,      // filter switches, RetainPunctuation
    &LoadLocators,
    &LoadEquivalences,
    &LoadInputRestrictions,
    &LoadSingleInputLineElements,
    &LoadItemConstraints,
    &LoadMistakeChecks,
    &LoadParsingWordLists,         // word lists, the AFNOR layout, PostcodeRegex, CareOf
    &LoadStageScripts,
    &LoadUSStep,
    &LoadScanSettings,
    &LoadDontScoreSettings,
    &LoadRecognitionSettings,
    &LoadFrenchStep,
    &LoadScoreListSettings,
    &LoadPostcodeSwitchStep,
    &CreatePrivateAliasAllowed,
    &LoadSmallStringStep,
    &CreatePreferredScrOdr,
    &CreateBatchSpecifics,
};

}  // namespace

StatusCode LoadBatchSpecials(CountryData *cd, HINI cdf, const char *section) {
    if (section == nullptr) section = "";
    StatusCode status = KT_OK;
    if ((cd->qwCreateFlags & KT_CDF_CREATE_VERIFY) != 0) {
        for (SettingsStep step : kVerificationSteps) {
            status = step(cd, cdf, section);
            if (status != KT_OK) return status;
        }
    }
    if ((cd->qwCreateFlags & KT_CDF_CREATE_VERIFY_ALT) != 0) status = LoadGroupAndSingleInputs(cd, cdf, section);
    return status;
}

}  // namespace kt::cdf
