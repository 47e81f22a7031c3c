// The key steps of CreateSettings: each reads its keys from the layout
// environment L and the settings environment D into the record, in the
// order the steps give, under the lookup mode the caller has set.
#pragma once

#include "kt_countrydata.h"
#include "verify/client/settings/vrc_settings.h"
#include "verify/client/settings/vrc_settings_lookup.h"

namespace kt::vrc {

// What the key steps read besides the keys.
struct SettingsScope {
    VerifySettings &settings;
    CountryData *ptCountry;
    const SettingsSource &layout;    // L
    const SettingsSource &defaults;  // D
    const char *psDataId;            // three-letter code of the data set
    bool bInteractive;               // engine 5

    bool Batch() const { return !bInteractive; }
    // The data id is one of the codes (compared ignoring case).
    bool IsCountry(const char *psCode) const;
};

// The code of the data set the session opened, else the base data id: the
// data id of the settings keys.
const char *DataIdOf(const VRCInstance &instance);

// Plain keys of L: BatchTimeout, PostcodeInPlace, the search mode.
void ReadLayoutPlainKeys(const SettingsScope &scope);
// Plain keys of D: BatchTrace (the process's trace mask), HandleExceptions,
// RuleEval.
void ReadSettingsPlainKeys(const SettingsScope &scope);
// PartPostcodeScan, NonCertifiedMode and Certification, SearchLevel.
void ReadSearchKeys(const SettingsScope &scope);
// NamesTolerance; for batch suppression the mailing date and bereavement
// period. 0 or the status of the country data or date call.
StatusCode ReadToleranceAndDates(const SettingsScope &scope);
// The country switches. 0, or -4343 for USA batch cleaning with DPV and
// compatibility formatting (after the remaining USA keys were read).
StatusCode ReadCountrySwitches(const SettingsScope &scope);
// FormatCareOf, RetainPremise, EnhancedShunt, EnhancePartSpent,
// SpecialOrgMatching (the keys of the step between its two overrides).
void ReadMatchingKeys(const SettingsScope &scope);
// CacheLevel.
void ReadCacheLevel(const SettingsScope &scope);

}  // namespace kt::vrc
