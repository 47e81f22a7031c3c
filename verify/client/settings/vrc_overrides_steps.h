// The pieces of the configuration overrides of the country data: what each
// family of keys reads besides its keys, the reading of a key's lines, and
// the families in the order ApplyPrefixedOverrides runs them.
#pragma once

#include <cstddef>

#include "kt_countrydata.h"
#include "verify/client/settings/vrc_settings.h"
#include "verify/client/settings/vrc_settings_lookup.h"

namespace kt::vrc {

// A value line of an override key: at most 1023 characters.
constexpr size_t kOverrideLineSize = 1024;

struct OverrideScope {
    CountryData *ptCountry;
    const SettingsSource &source;   // D, under the caller's lookup mode
    const VerifySettings &settings; // search mode and certified mode as read so far
    bool bFrench;                   // data id FRX: the French keys apply
    char *psUserChars;              // punctuation of accepted entries
    size_t nUserCharsSize;

    // Plain filters and equivalences act on the certified lists unless the
    // data set has a non-certified mode.
    bool NonCertifiedModeExists() const { return settings.dwNonCertifiedMode != 0; }
};

// Calls add for the line and each continuation line after it, stopping at
// the first failure. skipEmpty: empty lines are passed over; otherwise the
// first empty line ends the reading. line holds the key's value on entry
// (kOverrideLineSize bytes) and is overwritten.
template <typename Add>
StatusCode ForEachOverrideLine(const SettingsSource &source, char *line, bool skipEmpty, Add add) {
    do {
        if (line[0] == '\0') {
            if (!skipEmpty) return KT_OK;
            continue;
        }
        const StatusCode status = add(line);
        if (status != KT_OK) return status;
    } while (KTIniGetNextEx(source.Ini(), line, kOverrideLineSize) != 0);
    return KT_OK;
}

// CountryCloseSuppress and Country2CloseSuppress.
void ApplyCountryCloseOverrides(const OverrideScope &scope);
// The three French numbers: TownCheckedThreshold, MinStreetScoreClose,
// MinStreetScoreExact.
void ApplyFrenchNumberOverrides(const OverrideScope &scope);
// ExactSmallStringLen.
void ApplySmallStringOverride(const OverrideScope &scope);
// The result-rule keys, each replacing one rule slot.
StatusCode ApplyRuleOverrides(const OverrideScope &scope);
// The scoring switches and lists from PlaceScan to ForcePartialEval.
StatusCode ApplyScoringOverrides(const OverrideScope &scope);
// EquivRuleCount and the keys EquivRule1, EquivRule2, ...
StatusCode ApplyEquivRuleOverrides(const OverrideScope &scope);
// The plain, certified and search filters.
StatusCode ApplyFilterOverrides(const OverrideScope &scope);
// ReplaceScoreUnfiltered, ReplaceRemovePunctuation and the partial
// postcodes.
StatusCode ApplyUnfilteredAndPartialOverrides(const OverrideScope &scope);
// The equivalences, the word lists, the French numbers in their place and
// the cache options.
StatusCode ApplyWordListOverrides(const OverrideScope &scope);

}  // namespace kt::vrc
