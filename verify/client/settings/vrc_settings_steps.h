// The parts of CreateSettings that build owned structures of the
// verification settings from a key or from the country data: the forced
// word conversions, the AUS secondary-information lists, the premise
// retention rules with their work buffers and the premise patterns.
// Each leaves what it built in the record (for DestroySettings) also when
// it fails.
#pragma once

#include "kt_countrydata.h"
#include "verify/client/settings/vrc_settings.h"
#include "verify/client/settings/vrc_settings_lookup.h"

namespace kt::vrc {

// ForceConversion from the source: per line (the value and its continuation
// lines up to the first empty one) a target followed by source words, one
// entry "source\0target\0" per source word. 0 or -1001.
StatusCode ReadForceConversion(VerifySettings &settings, const SettingsSource &source);

// Creates ptSecInfoResources with the two word lists of the data set's
// secondary-information definitions (FormatSecondaryInfo as given).
// 0, -1001, or the status of a list or country data call (the lists are
// then deleted).
StatusCode BuildSecInfoResources(VerifySettings &settings, CountryData *ptCountry, uint32_t bFormatSecondaryInfo);

// Copies the premise retention rules and sizes the capture and sub-token
// buffers. 0, -1001 or a country data status.
StatusCode CopyPremiseRetention(VerifySettings &settings, CountryData *ptCountry);

// The premise patterns as 96-byte texts. 0, -1001 or a country data status.
StatusCode CopyPremisePatterns(VerifySettings &settings, CountryData *ptCountry);

}  // namespace kt::vrc
