// A configuration's overrides of the country data, applied while the
// verification settings are created: numbers, result rules, switches,
// scoring lists, filters, equivalences and word lists written into the
// session's CountryData through its setters (so that the initialise request
// carries them), the character sets of the settings record, and the
// punctuation that accepted user entries use, registered with the country
// data as substitutes of themselves. Builds on the country data setters and
// the verification support library (ProcessUserChars).
#pragma once

#include <cstddef>

#include "kt_base.h"
#include "kt_ini.h"

struct VRCInstance;

namespace kt::vrc {

// Every override key is read from hSettings, section psSection, under the
// lookup mode the caller has set (the data id as key prefix). Each returns
// 0 or the first failing country data status, unchanged.

// CloseSuppress: a value of 0 or more replaces the data set's value.
StatusCode ApplyCloseSuppressOverride(VRCInstance *ptInstance, HINI hSettings, const char *psSection);
// MorvaneThreshold and CertMorvaneThreshold (batch cleaning only).
StatusCode ApplyThresholdOverrides(VRCInstance *ptInstance, HINI hSettings, const char *psSection);
// The prefixed keys: country close-match numbers, result rules, scoring
// switches and lists, equivalence rules, filters, equivalences, word lists
// and cache options. Punctuation of accepted word entries is appended to
// psUserChars (nUserCharsSize bytes, terminated).
StatusCode ApplyPrefixedOverrides(VRCInstance *ptInstance, HINI hSettings, const char *psSection, char *psUserChars,
                                  size_t nUserCharsSize);
// The character-set keys over the record's RangeItems, FlatUnitItems and
// InputElementSeperators (already copied from the data set), then every
// character of psUserChars registered as its own substitute, in order.
StatusCode ApplyCharacterSetOverrides(VRCInstance *ptInstance, HINI hSettings, const char *psSection,
                                      char *psUserChars, size_t nUserCharsSize);

// Checks a user-given word entry (psEntry, nEntrySize bytes, terminated):
// letters (by their ASCII form), blanks, the punctuation set
// % & ( ) + ' - . / : ; @ \ ^ _ | ~ # and, with bAllowDigits, digits and
// commas. Any other character refuses the entry: 0, nothing changed.
// Accepted: the entry's diacritics are removed in place (at most 255
// characters and nEntrySize - 1 kept), each punctuation character it uses
// and psUserChars lacks is appended to psUserChars (nUserCharsSize bytes;
// nothing noted for 0), and 1 is returned.
int ProcessUserString(char *psUserChars, size_t nUserCharsSize, char *psEntry, size_t nEntrySize,
                      bool bAllowDigits);

}  // namespace kt::vrc
