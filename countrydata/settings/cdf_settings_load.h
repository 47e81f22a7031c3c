// The step loaders of the verification settings (cdf_settings.h) that
// LoadBatchSpecials runs in its fixed order. Each reads its keys from the
// CDF environment (an empty section: the country data key lookup) into the
// handle's settings or resources block and returns 0 or its first failing
// status, signalled at level 1; what was read before a failure stays.
#pragma once

#include "kt_base.h"
#include "kt_ini.h"

struct CountryData;

namespace kt::cdf {

// NumberAssociation, StreetAssociation, PlaceScan, TokenScore,
// PrioritisePostcode, HighResPostcode, RangeItems, AllowInputRangeRetention,
// the six SuppressCloseMatches forms, the Morvane settings, ScoreSkipChars,
// GenericMismatchLevel. Never fails.
StatusCode LoadMatchingSwitches(CountryData *cd, HINI cdf, const char *section);

// The result rules except RangeScan, joined over backslash continuations.
// -1001 with the slot's text when a copy cannot be allocated.
StatusCode LoadResultRules(CountryData *cd, HINI cdf, const char *section);
// RangeScan, read only when the RangeMatching set holds the "N" code.
StatusCode LoadRangeScanRule(CountryData *cd, HINI cdf, const char *section);

// PreferredAddress, AdjustScore, RangeMatching. Never fails.
StatusCode LoadScoreCodes(CountryData *cd, HINI cdf, const char *section);

// NonCertifiedMode, FiltersAsEquivalences, ScoreUnfiltered,
// RemovePunctuation, ItemSeparator, CapitaliseFilter and the
// RetainPunctuation list.
StatusCode LoadPunctuationSettings(CountryData *cd, HINI cdf, const char *section);

// Locators: -3706 for a line without a comma or a flag letter other than E
// and S (the list is then deleted), -3701 for a line without its third
// field.
StatusCode LoadLocators(CountryData *cd, HINI cdf, const char *section);
// Equivalences and NonCertEquivalences.
StatusCode LoadEquivalences(CountryData *cd, HINI cdf, const char *section);
// InputElementRestriction with the single-selection list.
StatusCode LoadInputRestrictions(CountryData *cd, HINI cdf, const char *section);
// SingleInputLineElement.
StatusCode LoadSingleInputLineElements(CountryData *cd, HINI cdf, const char *section);
// ItemConstraints and NonCertItemConstraints: -3701 for a line with fewer
// than four ':' fields.
StatusCode LoadItemConstraints(CountryData *cd, HINI cdf, const char *section);
// FlagMistakes: -3701 for a line with fewer than three ':' fields.
StatusCode LoadMistakeChecks(CountryData *cd, HINI cdf, const char *section);

// The parsing word lists from StreetDesc to CareOf, the AFNOR layout in
// their midst, PostcodeRegex.
StatusCode LoadParsingWordLists(CountryData *cd, HINI cdf, const char *section);

// The stage-script keys and their NonCert forms.
StatusCode LoadStageScripts(CountryData *cd, HINI cdf, const char *section);
// GroupInCount, GroupIn%d, SingleInCount, SingleIn%d.
StatusCode LoadGroupAndSingleInputs(CountryData *cd, HINI cdf, const char *section);

// TownCheckedThreshold, MinStreetScoreClose, MinStreetScoreExact (read for
// the FRX country only). Never fails.
void LoadFrenchThresholds(CountryData *cd, HINI cdf, const char *section);
// PostcodeScanning, PostcodeFindMultiples, AllowNullMatches,
// ForcePartialEval. Never fails.
void LoadPostcodeSwitches(CountryData *cd, HINI cdf, const char *section);
// ScoreExactSmallStringLength. Never fails.
void LoadSmallStringLength(CountryData *cd, HINI cdf, const char *section);

}  // namespace kt::cdf
