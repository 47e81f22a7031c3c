// The filter block accessors (count, reset, get, add) and
// KTCDF_PreprocessWords, the one-pass word substitution that the
// dictionary search applies to its terms.
#include "countrydata/words/cdf_prep.h"
#include "countrydata/cdf_record.h"
#include "countrydata/words/cdf_words.h"
#include "kt_cdf_words.h"
#include "kt_status_countrydata.h"
#include "kt_string.h"

namespace {

// A nonzero search flag decides alone, so certified 1 with search 1 gives the search block. The
// result is a reference into the country's own table, which is why the reset can act through it.
kt::cdf::FilterBlock &FilterAccessBlock(CountryData *cd, int certified, int search) {
    using namespace kt::cdf;
    return cd->tWords.atFilters[search != 0      ? kFiltersSearch
                                : certified != 0 ? kFiltersCertified
                                                 : kFiltersNonCertified];
}

}  // namespace

// Search is passed as 0, so the count of the search block cannot be had here.
extern "C" KT_API StatusCode KTCDF_FilterCount(CountryData *ptCountry, int bCertified, uint64_t *pqwCount) {
    *pqwCount = FilterAccessBlock(ptCountry, bCertified, 0).qwCount;
    return KT_OK;
}

extern "C" KT_API StatusCode KTCDF_FilterReset(CountryData *ptCountry, int bCertified, int bSearch) {
    // Only the count goes to zero; the record array is neither freed nor cleared, and
    // KTCDF_GetFilter then refuses every index.
    FilterAccessBlock(ptCountry, bCertified, bSearch).qwCount = 0;
    return KT_OK;
}

// Either text output may be null, but the four numeric outputs are written without a check and
// must be valid.
extern "C" KT_API StatusCode KTCDF_GetFilter(CountryData *ptCountry, int bCertified, int bSearch, uint64_t qwIndex,
                                             char *psReplacement, size_t nReplacementSize, char *psWord,
                                             size_t nWordSize, uint32_t *pdwObject, uint32_t *pdwLevelMask,
                                             uint32_t *pdwItemMask, uint64_t *pqwFlags) {
    const kt::cdf::FilterBlock &block = FilterAccessBlock(ptCountry, bCertified, bSearch);
    // Valid indexes run from 0 to qwCount - 1; on refusal no output has been touched yet.
    if (qwIndex >= block.qwCount) return KT_ERR_CDF_FILTER;
    const kt::cdf::FilterRecord &record = block.ptRecords[qwIndex];
    if (psReplacement != nullptr) KTStrCpyMax(psReplacement, record.sReplacement, nReplacementSize);
    if (psWord != nullptr) KTStrCpyMax(psWord, record.sWord, nWordSize);
    *pdwObject = record.dwObject;
    *pdwLevelMask = record.dwLevelMask;
    *pdwItemMask = record.dwItemMask;
    *pqwFlags = record.qwFlags;
    return KT_OK;
}

extern "C" KT_API StatusCode KTCDF_AddFilters(CountryData *ptCountry, int bCertified, int bSearch, HINI hIni,
                                              const char *psSection, const char *psKey) {
    // The reader picks the certified block before the search block; the
    // accessors pick the search block first.
    return kt::cdf::AddFilters(ptCountry, bSearch != 0 ? 0 : bCertified, bSearch, nullptr, hIni, psSection, psKey);
}

// Input kind 0 makes every filter depend on ptElements: CheckTypeValid must find an element with
// the filter's object, level and item. With dwElementCount 0 nothing is replaced and psOutput is
// just the trimmed input. The pass works on its own copy, so psOutput may be psInput.
extern "C" KT_API StatusCode KTCDF_PreprocessWords(CountryData *ptCountry, const char *psInput, char *psOutput,
                                                   size_t nSize, uint32_t dwElementCount, const OLT *ptElements) {
    using namespace kt::cdf;
    const FilterBlock &block = ptCountry->tWords.atFilters[kFiltersCertified];
    return PerformWordSubstitutions(ptCountry, psInput, psOutput, nullptr, nullptr, block.ptRecords, block.qwCount,
                                    nSize, 0, kPrepNone, dwElementCount, ptElements, nullptr, nullptr, nullptr,
                                    nullptr);
}
