// KTCDF_RemoveWords: the pre-processing of one input component before it
// is matched (certified or non-certified filters, search filters,
// punctuation removal, PO box words).
#include <cstring>

#include "countrydata/words/cdf_prep.h"
#include "countrydata/cdf_record.h"
#include "countrydata/settings/cdf_settings.h"
#include "kt_cdf_words.h"
#include "kt_string.h"

namespace {

// Copies text without its leading and trailing blanks, cut to size - 1
// characters.
void RemoveWordsCopyTrimmed(char *destination, const char *text, size_t size) {
    // Without this, size - 1 below would wrap and the cut would not limit the copy.
    if (size == 0) return;
    while (*text == ' ') ++text;
    size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == ' ') --length;
    if (length > size - 1) length = size - 1;
    // memmove lets the destination overlap the text.
    std::memmove(destination, text, length);
    destination[length] = '\0';
}

}  // namespace

// The local text passes through the steps in order: filters, optional punctuation removal, PO box
// recognition. psText and psRemainder are written only at the end, so a failing pass leaves both
// as they were. The candidate mask, count and array are both input and output.
extern "C" KT_API StatusCode KTCDF_RemoveWords(CountryData *ptCountry, int bCertified, char *psText,
                                               char *psSearchText, char *psRemainder, char *psInputCopy, size_t nSize,
                                               uint64_t qwInputKind, uint64_t *pqwCandidateMask,
                                               uint32_t *pdwCandidateCount, OLT *ptCandidates, uint32_t *pdwObject,
                                               uint32_t *pdwLevelMask, uint32_t *pdwItemMask, uint32_t *pdwPOBoxIndex,
                                               KTCDFSubstitutionList *ptSubstitutions) {
    using namespace kt::cdf;
    *pdwObject = *pdwLevelMask = *pdwItemMask = *pdwPOBoxIndex = kPrepNone;
    // Taken first, because psText is overwritten at the end.
    if (psInputCopy != nullptr) RemoveWordsCopyTrimmed(psInputCopy, psText, nSize);

    const FilterBlock &block = ptCountry->tWords.atFilters[bCertified != 0 ? kFiltersCertified : kFiltersNonCertified];
    char text[kPrepTextSize];
    char normalised[kPrepTextSize];
    char remainder[kPrepTextSize];
    StatusCode status = PerformWordSubstitutions(
        ptCountry, psText, text, normalised, remainder, block.ptRecords, block.qwCount, sizeof text, qwInputKind,
        *pqwCandidateMask, *pdwCandidateCount, ptCandidates, pdwObject, pdwLevelMask, pdwItemMask, ptSubstitutions);
    if (status != KT_OK) return status;

    if (psSearchText != nullptr) {
        const FilterBlock &search = ptCountry->tWords.atFilters[kFiltersSearch];
        char searched[kPrepTextSize];
        // Runs on the text the first pass has already substituted, and its replacements reach only
        // psSearchText. The null list keeps ptSubstitutions to the first pass, and the object and
        // masks are set here only if that pass left the object unset.
        status = PerformWordSubstitutions(ptCountry, text, nullptr, searched, nullptr, search.ptRecords, search.qwCount,
                                          sizeof searched, qwInputKind, *pqwCandidateMask, *pdwCandidateCount,
                                          ptCandidates, pdwObject, pdwLevelMask, pdwItemMask, nullptr);
        if (status != KT_OK) return status;
        KTStrCpyMax(psSearchText, searched, nSize);
    }
    // Comes after the search pass, which therefore sees the punctuation, and before ProcessPOBox,
    // which sees the normalised text.
    if (ptCountry->tSettings.bRemovePunctuation != 0) std::memcpy(text, normalised, sizeof text);

    const uint64_t mask = *pqwCandidateMask;
    // A mask of 0 places no restriction on the object; otherwise bit 5 (0x20) must be set.
    if (std::strcmp(ptCountry->sLongISOCode, "FRX") != 0 && (mask == 0 || (mask & kPrepPOBoxBit) != 0)) {
        uint32_t index = kPrepNone;
        uint32_t typeMask = kPrepNone;
        int bareName = 0;
        int bareAlias = 0;
        // On a match text keeps only what follows the name: with a name "PO BOX", "PO Box 012"
        // becomes "12".
        ProcessPOBox(ptCountry, text, &index, &typeMask, &bareName, &bareAlias);
        if (index != kPrepNone &&
            (mask == 0 ||
             CheckTypeValid(kPrepObjectPOBox, 1, typeMask, mask, *pdwCandidateCount, ptCandidates) != 0)) {
            *pdwObject = kPrepObjectPOBox;
            *pdwLevelMask = 1;
            *pdwItemMask = typeMask;
            *pdwPOBoxIndex = index;
            // Replaces the remainder left by the filter pass when nothing followed a name that is
            // not plain.
            if (bareName != 0 || bareAlias != 0) KTStrCpyMax(remainder, "-#", sizeof remainder);
            if (mask != 0) ValidPOBoxTypesOnly(typeMask, pqwCandidateMask, pdwCandidateCount, ptCandidates);
        }
    }
    KTStrCpyMax(psRemainder, remainder, nSize);
    KTStrCpyMax(psText, text, nSize);
    return KT_OK;
}
