// The scoring and recognition settings of a CountryData handle: element
// arrays and lists, scan stop words, cache options, French word lists,
// score weightings, tags, tolerances, private aliases and orders, the
// postcode and PO box recognition formats, and the scoring rules (premise
// retention, equivalence rules, restrictions, exclusions, overrides). The
// settings loader (LoadBatchSpecials) calls the step loaders below in its
// order; each returns 0 or its first failing status, and what was read
// before a failure stays on the handle.
#pragma once

#include <cstdint>

#include "countrydata/scoring/cdf_scoring_records.h"
#include "kt_base.h"
#include "kt_ini.h"
#include "kt_list.h"

struct CountryData;

namespace kt::cdf {

// ScanTextualElements, ScanNoPartialElements, ScanStopwords, CacheOptions.
StatusCode LoadScanSettings(CountryData *cd, HINI cdf, const char *section);
// DontScore, DontScoreStreet, DontScorePartial, PremMismatchDontHitScore,
// CheckUnmatchedNumerics, GenericMismatchDontCount.
StatusCode LoadDontScoreSettings(CountryData *cd, HINI cdf, const char *section);
// The postcode recognition settings, then the PO box formats.
StatusCode LoadRecognitionSettings(CountryData *cd, HINI cdf, const char *section);
// NonDepartementWords, KeywordsToExpand, SubPremOrdinals,
// OrdinalSuffixMappings, FrenchPrepositionForms, RetentionExclusionWords
// (the caller reads them for the FRX country code only).
StatusCode LoadFrenchWordLists(CountryData *cd, HINI cdf, const char *section);
// ScoreCombined, ScoreWeighting, NameToleranceLevels, ScoreCombinedTags,
// ScoreAbbreviations, ScoreSkipWords, ScoreObjectOrder.
StatusCode LoadScoreListSettings(CountryData *cd, HINI cdf, const char *section);
// ScorePrivateAliases and NonCertScorePrivateAliases.
StatusCode CreatePrivateAliasAllowed(CountryData *cd, HINI cdf, const char *section);
// ScoreExactSmallStrings.
StatusCode CreateExactSmallStrings(CountryData *cd, HINI cdf, const char *section);
// ScorePreferredOrder.
StatusCode CreatePreferredScrOdr(CountryData *cd, HINI cdf, const char *section);
// The scoring rules and element tables.
StatusCode CreateBatchSpecifics(CountryData *cd, HINI cdf, const char *section);

// Frees everything of the scoring block and leaves it zeroed.
void DeleteScoringBlock(CountryData *cd);

// The parsers that the loaders and the setters share. Each returns 0 or
// its failing status (signalled); what was stored before a failure stays.

// Appends the elements of a comma-separated text to the array; stops
// without error at the first field that is no element. -1001 "CDF: failed
// to alloc textual elements" when the array cannot grow (array and count
// as they were).
StatusCode CreateElementList(const char *text, ElementArray *array);
// Frees the array and sets its count to 0.
void ClearElementArray(ElementArray *array);

// Adds the elements of a comma-separated text (each field cut to three
// characters) to a unique element list; a field without object code ends
// with -3701 and failureText.
StatusCode AddElementFields(HLIST list, const char *text, const char *failureText);

// Builds equivalence rule slot from the rule text and the continuation
// lines of the ini environment's current key (the key whose value the
// rule text is). -3701 for a slot above 15 or behind an undefined slot or
// for an entry line without a comma; -1001 when the list cannot be made.
StatusCode ParseEquivRule(CountryData *cd, uint32_t slot, const char *ruleText, HINI cdf);
// One ScoreRestrictPos line, appended; -3701 or -1001.
StatusCode ParseScoreRestrict(CountryData *cd, const char *text);
// Replaces the ScoreRestrictPosOrder codes (at most 12); -1001 for an
// element without object code (count 0).
StatusCode ParseScoreRestrictOrder(CountryData *cd, const char *text);
// One ScoreStrictSingleEquivs line, appended; -3701 or -1001.
StatusCode ParseScoreSingleEquivs(CountryData *cd, const char *text);
// One SearchPartialPostcodes line "element:start:end", added once; -3701.
StatusCode ParseSearchPartialPostcode(CountryData *cd, const char *text);
// One private alias line "element:flags" into the certified (1) or the
// non-certified (0) list; -3701 "CDF: Score private alias invalid".
StatusCode ParseScorePrivateAlias(CountryData *cd, const char *text, int certified);
// Appends the object codes of a comma-separated text (the first letter of
// each field) to ScoreObjectOrder; -3701 "CDF: Invalid object score order".
StatusCode ParseScoreObjectOrder(CountryData *cd, const char *text);
// CacheOptions of the section: when present and non-empty, replaces the
// four blocks; -3701 "CDF : CacheOptions syntax incorrect" or -1001.
StatusCode LoadCacheOptions(CountryData *cd, HINI cdf, const char *section);
// Frees the four dictionary level arrays and clears the four blocks.
void DeleteCacheOptions(CountryData *cd);
// The compare function of FrenchPrepositionForms: 0 when the key begins
// with the entry as a whole word.
int WordCmp(const void *key, const void *entry, void *user);

}  // namespace kt::cdf
