// Placeholder step loaders of the scoring settings: nothing is read yet.
#include "countrydata/cdf_scoring.h"

namespace kt::cdf {

// Each loader returns KT_OK without touching the handle, the environment or the section, so a
// caller that stops at the first failing status passes through all of these steps and ScoringBlock
// keeps its contents.
StatusCode LoadScanSettings(CountryData *, HINI, const char *) { return KT_OK; }
StatusCode LoadDontScoreSettings(CountryData *, HINI, const char *) { return KT_OK; }
StatusCode LoadRecognitionSettings(CountryData *, HINI, const char *) { return KT_OK; }
StatusCode LoadFrenchWordLists(CountryData *, HINI, const char *) { return KT_OK; }
StatusCode LoadScoreListSettings(CountryData *, HINI, const char *) { return KT_OK; }
StatusCode CreatePrivateAliasAllowed(CountryData *, HINI, const char *) { return KT_OK; }
StatusCode CreateExactSmallStrings(CountryData *, HINI, const char *) { return KT_OK; }
StatusCode CreatePreferredScrOdr(CountryData *, HINI, const char *) { return KT_OK; }
StatusCode CreateBatchSpecifics(CountryData *, HINI, const char *) { return KT_OK; }
// Doing nothing is enough only while no loader stores owned memory in the block.
void DeleteScoringBlock(CountryData *) {}

}  // namespace kt::cdf
