// The number overrides (close-match suppression, Morvane thresholds, small
// string length, the French thresholds) and the result-rule keys.
#include <cstdint>
#include <cstring>

#include "kt_cdf_settings.h"
#include "kt_string.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/settings/vrc_overrides.h"
#include "verify/client/settings/vrc_overrides_steps.h"

namespace kt::vrc {
namespace {

// The key's number, or -1 when it is missing; a negative number keeps the
// data set's value.
int64_t OverrideNumber(const SettingsSource &source, const char *key) { return source.Number(key, -1); }

// A number for the setters that take 32 bits: held to their range rather
// than wrapped.
uint32_t Held32(int64_t value) { return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value); }

template <typename Set>
void ApplyNumber(const SettingsSource &source, const char *key, Set set) {
    const int64_t value = OverrideNumber(source, key);
    if (value >= 0) set(value);
}

// One rule key: its slot and whether an empty value clears the slot.
struct RuleKey {
    const char *key;
    uint32_t slot;
    bool emptyClears;
    bool french;
};

constexpr RuleKey kRuleKeys[] = {
    {"Essential", 0, false, false},
    {"FlagClose", 2, false, false},
    {"Preferred", 1, false, false},
    {"StreetFail", 3, true, false},
    {"MatchFail", 4, true, false},
    {"CertFail", 5, true, false},
    {"AveConfTryPartial", 10, true, false},
    {"LowConfTryPartial", 11, true, false},
    {"PartStopAtPremise", 12, true, false},
    {"PartStopAtStreet", 13, true, false},
    {"PartStopAtPlace", 14, true, false},
    {"ReliableAddress", 15, false, true},
    {"ReliableAddressTownChecked", 16, false, true},
    {"ReliableAddressCodeUnique", 20, false, true},
    {"SpecialPostcode", 17, false, true},
    {"PreferredCodeUnique", 19, false, true},
};

// Joins the continuation lines of a rule: while the text ends with a
// backslash, the backslash goes and the next line is appended (the whole
// rule cut to the buffer).
void JoinRuleLines(const SettingsSource &source, char *rule) {
    size_t length = std::strlen(rule);
    while (length > 0 && rule[length - 1] == '\\') {
        rule[--length] = '\0';
        char next[kOverrideLineSize];
        if (KTIniGetNextEx(source.Ini(), next, sizeof next) == 0) break;
        KTStrCatMax(rule, next, kOverrideLineSize);
        length = std::strlen(rule);
    }
}

}  // namespace

StatusCode ApplyCloseSuppressOverride(VRCInstance *ptInstance, HINI hSettings, const char *psSection) {
    const SettingsSource source(hSettings, psSection);
    CountryData *cd = ptInstance->ptCountryData;
    ApplyNumber(source, "CloseSuppress", [cd](int64_t value) { KTCDF_SetCloseSupp(cd, value); });
    return KT_OK;
}

StatusCode ApplyThresholdOverrides(VRCInstance *ptInstance, HINI hSettings, const char *psSection) {
    if (ptInstance->bInteractive != 0) return KT_OK;
    const SettingsSource source(hSettings, psSection);
    CountryData *cd = ptInstance->ptCountryData;
    const bool nonCertified = ptInstance->tSettings.dwNonCertifiedMode != 0;
    // Without a non-certified mode the plain key is the certified threshold.
    ApplyNumber(source, "MorvaneThreshold",
                [cd, nonCertified](int64_t value) { KTCDF_SetMorvaneThreshold(cd, nonCertified ? 0 : 1, value); });
    if (nonCertified) {
        ApplyNumber(source, "CertMorvaneThreshold", [cd](int64_t value) { KTCDF_SetMorvaneThreshold(cd, 1, value); });
    }
    return KT_OK;
}

void ApplyCountryCloseOverrides(const OverrideScope &scope) {
    CountryData *cd = scope.ptCountry;
    ApplyNumber(scope.source, "CountryCloseSuppress", [cd](int64_t value) { KTCDF_SetExtCloseSupp(cd, value); });
    ApplyNumber(scope.source, "Country2CloseSuppress", [cd](int64_t value) { KTCDF_SetExt2CloseSupp(cd, value); });
}

void ApplySmallStringOverride(const OverrideScope &scope) {
    CountryData *cd = scope.ptCountry;
    ApplyNumber(scope.source, "ExactSmallStringLen",
                [cd](int64_t value) { KTCDF_SetSmallStringLength(cd, Held32(value)); });
}

void ApplyFrenchNumberOverrides(const OverrideScope &scope) {
    if (!scope.bFrench) return;
    CountryData *cd = scope.ptCountry;
    ApplyNumber(scope.source, "TownCheckedThreshold",
                [cd](int64_t value) { KTCDF_SetTownCheckedThreshold(cd, Held32(value)); });
    ApplyNumber(scope.source, "MinStreetScoreClose",
                [cd](int64_t value) { KTCDF_SetMinStreetScoreClose(cd, Held32(value)); });
    ApplyNumber(scope.source, "MinStreetScoreExact",
                [cd](int64_t value) { KTCDF_SetMinStreetScoreExact(cd, Held32(value)); });
}

StatusCode ApplyRuleOverrides(const OverrideScope &scope) {
    for (const RuleKey &rule : kRuleKeys) {
        if (rule.french && !scope.bFrench) continue;
        char text[kOverrideLineSize];
        if (scope.source.Text(rule.key, nullptr, text, sizeof text) == 0) continue;
        JoinRuleLines(scope.source, text);
        if (text[0] == '\0' && !rule.emptyClears) continue;
        const StatusCode status = KTCDF_SetPriorities(scope.ptCountry, text, rule.slot);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace kt::vrc
