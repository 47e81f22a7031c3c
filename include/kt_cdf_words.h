/* Input word pre-processing of a country: word substitution by the filter blocks, PO box words, postcode templates, and the filter block accessors.
 * Every function takes the CountryData handle first and checks neither the
 * handle nor array indexes unless it says so. */
#ifndef KT_CDF_WORDS_H
#define KT_CDF_WORDS_H

#include "kt_base.h"
#include "kt_countrydata.h"
#include "kt_ini.h"
#include "kt_list.h"
#include "kt_lld.h"

KT_BEGIN_DECLS

/* ---- Word substitution ------------------------------------------------------ */

/* One applied substitution: the text that was replaced (as it stood when
 * the filter matched), the start and length of its replacement in the final
 * text, and the position in the input where the replaced text began. */
typedef struct KTCDFSubstitution {
    char sText[256];
    uint32_t dwStart;
    uint32_t dwInputPosition;
    uint32_t dwLength;
} KTCDFSubstitution;

/* The substitutions of one or more calls, owned by the caller: a zeroed
 * record is an empty list. KTCDF_RemoveWords appends and grows the entry
 * array by 10 entries at a time with _ReAllocFixed; the owner frees
 * ptEntries with KTFreeFixed. */
typedef struct KTCDFSubstitutionList {
    uint32_t dwCount;
    uint32_t dwCapacity;
    KTCDFSubstitution *ptEntries;
} KTCDFSubstitutionList;

/* "None" of the object, level mask, item mask and PO box index outputs. */
#define KT_CDF_WORDS_NONE 0xffffu

/* Normalises one input component with the country's filters.
 * - The four outputs *pdwObject, *pdwLevelMask, *pdwItemMask and
 *   *pdwPOBoxIndex are set to 0xffff first; the first filter that replaces
 *   a word gives its object and masks; a recognised PO box name gives
 *   object 5, level mask 1, its type mask and its index.
 * - psText (in and out, nSize bytes): the component; on success it receives
 *   the substituted text (its punctuation-normalised form when the setting
 *   RemovePunctuation is on), or what follows a PO box name.
 * - psSearchText (nSize bytes, or NULL): the substituted text after a pass of
 *   the search filters, punctuation-normalised and without diacritics.
 * - psRemainder (nSize bytes): the input text that no filter replaced,
 *   trimmed, punctuation-normalised and without diacritics; "-#" when the
 *   component is a PO box name alone.
 * - psInputCopy (nSize bytes, or NULL): the input, trimmed.
 * - qwInputKind: 0 applies no filter unless the candidates allow it; 64
 *   applies place filters only; other values apply any filter (person
 *   filters only when the candidates allow them).
 * - *pqwCandidateMask (bit n: object n; 0 for none), *pdwCandidateCount and
 *   ptCandidates: the elements the component may be. When a PO box name is
 *   recognised against a non-empty mask, the candidates are reduced in
 *   place to the PO box elements of its type and the mask becomes 0x20, or
 *   0 when none remains.
 * - ptSubstitutions (or NULL): each substitution is appended.
 * Texts are worked on with at most 255 characters. Returns 0, or -1001 when
 * the substitution list cannot grow (psText then keeps the input). */
KT_API StatusCode KTCDF_RemoveWords(CountryData *ptCountry, int bCertified, char *psText, char *psSearchText,
                                    char *psRemainder, char *psInputCopy, size_t nSize, uint64_t qwInputKind,
                                    uint64_t *pqwCandidateMask, uint32_t *pdwCandidateCount, OLT *ptCandidates,
                                    uint32_t *pdwObject, uint32_t *pdwLevelMask, uint32_t *pdwItemMask,
                                    uint32_t *pdwPOBoxIndex, KTCDFSubstitutionList *ptSubstitutions);

/* One pass of the certified filters over psInput into psOutput (nSize
 * bytes; it may be psInput itself), applying those filters whose element
 * is one of the dwElementCount elements; no element applies none. Returns
 * 0. */
KT_API StatusCode KTCDF_PreprocessWords(CountryData *ptCountry, const char *psInput, char *psOutput, size_t nSize,
                                        uint32_t dwElementCount, const OLT *ptElements);

/* 1 when psInput (after leading blanks) begins with a postcode written by
 * one of the SpotPostcode templates, else 0. The postcode as the template
 * writes it goes into psOutput (NULL for none; at most nSize - 1
 * characters); *pbIncomplete (or NULL) is 1 when the input ended inside the
 * template or the postcode had to be cut back to its last blank;
 * *ppsRest (or NULL) receives the position in psInput after the postcode.
 * An input of blanks alone is no postcode. */
KT_API int KTCDF_IsPostcode(CountryData *ptCountry, const char *psInput, char *psOutput, size_t nSize,
                            int *pbIncomplete, const char **ppsRest);

/* Copies psInput into psOutput (nSize bytes, at most nSize - 1 characters):
 * a character of the RetainPunctuation list becomes its substitute text;
 * otherwise blanks before the ItemSeparator character are dropped, a
 * punctuation character at the very start is dropped, and the character is
 * written (in upper case when CapitaliseFilter is on). Trailing blanks are
 * removed. */
KT_API void CleanInputString(CountryData *ptCountry, const char *psInput, char *psOutput, size_t nSize);

/* Reverses psText in place; gives its length. */
KT_API size_t ReverseString(char *psText);

/* ---- Filter blocks ------------------------------------------------------------ */

/* The number of records of the certified (bCertified 1) or non-certified
 * filter block into *pqwCount. Returns 0. */
KT_API StatusCode KTCDF_FilterCount(CountryData *ptCountry, int bCertified, uint64_t *pqwCount);

/* Empties the search block (bSearch not 0), else the certified or
 * non-certified block; the records stay allocated for later adds. Returns 0. */
KT_API StatusCode KTCDF_FilterReset(CountryData *ptCountry, int bCertified, int bSearch);

/* Record qwIndex of the search block (bSearch not 0), else of the certified
 * or non-certified block: the replacement and the word (each copied when its
 * buffer is not NULL, cut to its size), the object code, level mask, item
 * mask and position flags. -3710, reported nowhere and with no output
 * written, when qwIndex is not below the block's count. */
KT_API StatusCode KTCDF_GetFilter(CountryData *ptCountry, int bCertified, int bSearch, uint64_t qwIndex,
                                  char *psReplacement, size_t nReplacementSize, char *psWord, size_t nWordSize,
                                  uint32_t *pdwObject, uint32_t *pdwLevelMask, uint32_t *pdwItemMask,
                                  uint64_t *pqwFlags);

/* Adds the filter lines of psKey (and its continuation lines) in psSection
 * of hIni (an empty section: the country data lookup over hIni) to the
 * search block (bSearch not 0), else the certified or non-certified block,
 * and sorts the block again. 0, or the reader's status: -3705, -3706,
 * -1001. */
KT_API StatusCode KTCDF_AddFilters(CountryData *ptCountry, int bCertified, int bSearch, HINI hIni,
                                   const char *psSection, const char *psKey);

KT_END_DECLS

#endif
