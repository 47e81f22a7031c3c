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

#include "kt_base.h"
#include "kt_ini.h"
#include "kt_list.h"

struct CountryData;

namespace kt::cdf {

// The block's part of the CountryData record (zeroed at creation).
struct ScoringBlock {
    uint32_t dwUnused;
};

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

}  // namespace kt::cdf
