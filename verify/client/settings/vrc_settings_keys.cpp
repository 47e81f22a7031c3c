// The key steps of CreateSettings: search mode, time limit, tracing,
// certified mode, search level, suppression dates, country switches and
// matching switches, each with its default and value mapping.
#include "verify/client/settings/vrc_settings_keys.h"

#include "kt_cdf_scoring.h"
#include "kt_cdf_settings.h"
#include "kt_date.h"
#include "kt_general.h"
#include "kt_status_verify.h"
#include "kt_string.h"
#include "kt_verify_client.h"

namespace kt::vrc {
namespace {

// Turns ini texts into the numbers and flags of the settings record, reading through the two
// sources held by SettingsScope. The steps depend on each other through the record:
// ReadLayoutPlainKeys sets the search mode, which the search, date, country and matching steps
// test, and ReadSearchKeys sets bCertification, which the AUS switches test. Those two must
// therefore run before the steps that use their results. Interactive mode skips many keys and uses
// fixed or derived values instead. Steps that can fail return a status, and what they wrote before
// the failure stays in the record.
constexpr size_t kValueSize = 256;

// Expects an upper-case letter, as SettingsSource::Letter delivers it. An empty value arrives as
// NUL and falls to the default, like the default letter A.
uint32_t CleaningActionOf(char letter) {
    switch (letter) {
        case 'N': return KT_VRC_CLEAN_NONE;
        case 'C':
        case 'P': return KT_VRC_CLEAN_CORRECT;
        case 'U': return KT_VRC_CLEAN_UPDATE;
        case 'E': return KT_VRC_CLEAN_RETAIN_INPUT;
        case 'D': return KT_VRC_CLEAN_DEDUPE;
        case 'S': return KT_VRC_CLEAN_SUPPRESS;
        default: return KT_VRC_CLEAN_ALL;
    }
}

bool Suppressing(const SettingsScope &scope) {
    return scope.Batch() && scope.settings.dwCleaningAction == KT_VRC_CLEAN_SUPPRESS;
}

// Today when the text holds no complete day, month and year.
StatusCode ReadMailingDate(const SettingsScope &scope) {
    char text[kValueSize];
    scope.layout.Text("MailingDate", "", text, sizeof text);
    // Zeroed first, so a part that ExtractDate does not set reads as 0 and leads to today's date.
    CalendarDate date{};
    ExtractDate(&date, text);
    if (date.dwDay == 0 || date.dwMonth == 0 || date.dwYear == 0) return KTDateTodayEx(&scope.settings.tMailingDate);
    scope.settings.tMailingDate = date;
    return KT_OK;
}

// D, M or Y and a number; empty: two months; another letter: nothing.
void ReadBereavementPeriod(const SettingsScope &scope) {
    char text[kValueSize];
    scope.layout.Text("BereavementPeriod", "", text, sizeof text);
    VerifySettings &s = scope.settings;
    if (text[0] == '\0') {
        s.dwBereavementMonths = 2;
        return;
    }
    // The number starts behind the letter: D30 gives 30 days and leaves months and years
    // untouched. A bare 6 has the digit in the letter's place, matches no case and sets nothing,
    // not even the two-month default.
    const auto value = static_cast<uint32_t>(KTStrVal(text + 1, nullptr));
    switch (gachAnsiUpperCase[static_cast<unsigned char>(text[0])]) {
        case 'D': s.dwBereavementDays = value; break;
        case 'M': s.dwBereavementMonths = value; break;
        case 'Y': s.dwBereavementYears = value; break;
        default: break;
    }
}

// AUS. FormatSecondaryInfo is not read in certified mode with search mode 3;
// when given and false it also switches secondary information off.
void ReadAustraliaSwitches(const SettingsScope &scope) {
    VerifySettings &s = scope.settings;
    // Outside certified mode the key is not read and the field keeps its zero.
    if (s.bCertification != 0) s.bDIDMatchesFull = scope.layout.YesNo("DIDMatchesFull", 0);
    SecInfoResources *resources = s.ptSecInfoResources;
    if (resources != nullptr && !(s.bCertification != 0 && s.dwCleaningAction == KT_VRC_CLEAN_ALL)) {
        char text[kValueSize];
        // The null default makes a missing key return 0, which keeps it apart from a key given as
        // false: a missing key changes neither flag, while a false one also sets
        // bSecondaryInfoOff.
        if (scope.defaults.Text("FormatSecondaryInfo", nullptr, text, sizeof text) != 0) {
            resources->bFormatSecondaryInfo = KTStrBool(text) != 0 ? 1 : 0;
            if (resources->bFormatSecondaryInfo == 0) resources->bSecondaryInfoOff = 1;
        }
    }
    s.bAMASTest = scope.defaults.YesNo("AMASTest", 0);
    s.bRetainBorderingLocality = scope.defaults.YesNo("RetainBorderingLocality", 0);
}

// USA. DPV and compatibility formatting exclude each other in batch
// cleaning; the other keys are still read and the step then fails.
StatusCode ReadUsaSwitches(const SettingsScope &scope) {
    VerifySettings &s = scope.settings;
    StatusCode status = KT_OK;
    if (scope.Batch()) {
        s.bCompatibilityFormatting = scope.layout.YesNo("CompatibilityFormatting", 0);
        s.bDPV = scope.layout.YesNo("DPV", 0);
        if (s.bCompatibilityFormatting != 0 && s.bDPV != 0) {
            // The status is kept rather than returned here, so the reads below still run before
            // the caller sees the failure.
            status = _ErrorSignal(KT_ERR_VRC_DPV_COMPATIBILITY,
                                  "VRC: DPV and Tessary Compatibility Formatting cannot both be enabled", 1);
        }
        s.bLLK = scope.layout.YesNo("LLK", 0);
    } else {
        // Interactive mode has the value KT_VRC_CLEAN_ALL only when VerifyInputRetain is off, so
        // that key decides compatibility formatting here. DPV is not read in this branch, so the
        // two cannot clash.
        s.bCompatibilityFormatting = s.dwCleaningAction == KT_VRC_CLEAN_ALL ? 1 : 0;
    }
    s.bCASSTest = scope.defaults.YesNo("CASSTest", 0);
    if (scope.Batch()) {
        s.bDPVCheck = scope.defaults.YesNo("DPVCheck", 1);
        // An opaque name for the engine; nothing is loaded by it here.
        scope.defaults.Text("DPVLibName", "dpv7.dll", s.sDPVLibName, sizeof s.sDPVLibName);
    }
    return status;
}

}  // namespace

bool SettingsScope::IsCountry(const char *psCode) const { return _StrICmp(psDataId, psCode) == 0; }

void ReadLayoutPlainKeys(const SettingsScope &scope) {
    VerifySettings &s = scope.settings;
    // Interactive mode knows just two search modes and leaves the time limit and bPostcodeInPlace
    // as they were, 0 in a fresh record.
    if (scope.bInteractive) {
        s.dwCleaningAction =
            scope.layout.YesNo("VerifyInputRetain", 1) != 0 ? KT_VRC_CLEAN_RETAIN_INPUT : KT_VRC_CLEAN_ALL;
        return;
    }
    s.iBatchTimeout = scope.layout.Number("BatchTimeout", 5000);
    s.bPostcodeInPlace = scope.layout.YesNo("PostcodeInPlace", 1);
    s.dwCleaningAction = CleaningActionOf(scope.layout.Letter("CleaningAction", "A"));
}

void ReadSettingsPlainKeys(const SettingsScope &scope) {
    VerifySettings &s = scope.settings;
    // The trace switch is the process's: sessions that open while others
    // search write it only when they change it.
    const auto tracing = static_cast<uint32_t>(scope.defaults.Number("BatchTrace", gdwTracing));
    // A missing BatchTrace key returns the current mask as its own default, so nothing is written.
    if (tracing != gdwTracing) gdwTracing = tracing;
    s.bHandleExceptions = scope.defaults.YesNo("HandleExceptions", 1);
    switch (scope.defaults.Letter("RuleEval", "")) {
        case 'E': s.dwRuleEval = 1; break;
        case 'L': s.dwRuleEval = 2; break;
        default: s.dwRuleEval = 0; break;
    }
}

void ReadSearchKeys(const SettingsScope &scope) {
    VerifySettings &s = scope.settings;
    if (s.dwCleaningAction == KT_VRC_CLEAN_DEDUPE) s.bPartPostcodeScan = scope.defaults.YesNo("PartPostcodeScan", 0);
    s.dwNonCertifiedMode = KTCDF_NonCertifiedMode(scope.ptCountry);
    // Without a non-certified mode in the country data, certification is forced on and the
    // Certification key is not consulted.
    if (s.dwNonCertifiedMode == 0) {
        s.bCertification = 1;
    } else if (scope.bInteractive) {
        // Interactive verification reads only the key behind the data id.
        scope.layout.LookupPrefixed();
        s.bCertification = scope.layout.YesNo("Certification", scope.IsCountry("USA") ? 0 : 1);
        // Puts the plain key back beside the prefixed one; without this, the later layout reads in
        // interactive mode would miss keys written without the data id.
        scope.layout.LookupBoth(scope.psDataId);
    } else {
        s.bCertification = scope.layout.YesNo("Certification", 1);
    }
    if (scope.bInteractive) {
        s.dwSearchLevel = 1;
    } else {
        // Letter keeps the first character only, so the default Full becomes F, matches no case
        // and gives level 1.
        switch (scope.layout.Letter("SearchLevel", "Full")) {
            case 'V': s.dwSearchLevel = 0; break;
            case 'E': s.dwSearchLevel = 2; break;
            default: s.dwSearchLevel = 1; break;
        }
    }
}

StatusCode ReadToleranceAndDates(const SettingsScope &scope) {
    char text[kValueSize];
    scope.layout.Text("NamesTolerance", "Standard", text, sizeof text);
    int32_t tolerance = 0;
    // The country data translates the tolerance name into its number. An error returns before
    // dwNamesTolerance is written and before the suppression dates are read.
    StatusCode status = KTCDF_GetNameTolerance(scope.ptCountry, text, &tolerance);
    if (status != KT_OK) return status;
    scope.settings.dwNamesTolerance = static_cast<uint32_t>(tolerance);
    if (!Suppressing(scope)) return KT_OK;
    status = ReadMailingDate(scope);
    // A failed mailing date leaves the bereavement fields untouched.
    if (status == KT_OK) ReadBereavementPeriod(scope);
    return status;
}

StatusCode ReadCountrySwitches(const SettingsScope &scope) {
    VerifySettings &s = scope.settings;
    if (scope.IsCountry("FRX")) s.bDowngradeBlankLine1 = scope.layout.YesNo("DowngradeBlankLine1", 1);
    if (scope.IsCountry("AUS")) ReadAustraliaSwitches(scope);
    uint32_t retainPremisesDefault = 1;
    // For these two data sets FormatSecondaryInfo only supplies the default: set to no, it turns
    // RetainPremises off unless that key is given itself.
    if (scope.IsCountry("SGP") || scope.IsCountry("SGF")) {
        retainPremisesDefault = scope.defaults.YesNo("FormatSecondaryInfo", 1);
    }
    s.bRetainPremises = scope.defaults.YesNo("RetainPremises", retainPremisesDefault);
    s.bRetainRanges = scope.defaults.YesNo("RetainRanges", 1);
    // Comes last because it can fail; the retain keys above are then already in the record.
    return scope.IsCountry("USA") ? ReadUsaSwitches(scope) : KT_OK;
}

void ReadMatchingKeys(const SettingsScope &scope) {
    VerifySettings &s = scope.settings;
    const SettingsSource &d = scope.defaults;
    s.bFormatCareOf = d.YesNo("FormatCareOf", 1);
    switch (d.Letter("RetainPremise", "A")) {
        case 'N': s.dwRetainPremise = 0; break;
        case 'D': s.dwRetainPremise = 1; break;
        case 'S': s.dwRetainPremise = 2; break;
        default: s.dwRetainPremise = 3; break;
    }
    s.bEnhancedShunt = d.YesNo("EnhancedShunt", 1);
    s.bEnhancePartSpent = d.YesNo("EnhancePartSpent", 0);
    // Deduplication switches this on by default, other search modes leave it off; a given key
    // overrides either.
    s.bSpecialOrgMatching = d.YesNo("SpecialOrgMatching", s.dwCleaningAction == KT_VRC_CLEAN_DEDUPE ? 1 : 0);
}

void ReadCacheLevel(const SettingsScope &scope) {
    // Room for one character and the NUL. Unlike Letter, this read keeps the case of the
    // character, so d and D stay different values.
    char text[2] = {};
    scope.layout.Text("CacheLevel", "D", text, sizeof text);
    scope.settings.chCacheLevel = text[0] != '\0' ? text[0] : 'D';
}

}  // namespace kt::vrc
