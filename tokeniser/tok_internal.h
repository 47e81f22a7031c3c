// The tokeniser's internal record and the operations its files share: the
// TokeniserInstance, parsing and token edits, input line specifications,
// the shared country list, country spotting, postcode settings and format
// matching. Depends on the kernel, the country data and the formatting
// core through their public headers only.
#ifndef KT_TOKENISER_TOK_INTERNAL_H
#define KT_TOKENISER_TOK_INTERNAL_H

#include "kt_cdf_scoring.h"
#include "kt_cdf_us.h"
#include "kt_countrydata.h"
#include "kt_engine_log.h"
#include "kt_format.h"
#include "kt_resource.h"
#include "kt_tokeniser.h"

// The process-wide country list (its records are the country file's).
struct CountryList;

// The instance of KTTOKAccess: created by code 1, freed by code 2; owns
// everything hung on it. The section texts are the caller's and must
// outlive the instance.
struct TokeniserInstance {
    CountryList     *ptCountryList;      // acquired at open, released at close
    TokenisedAddress tAddress;           // the last tokenising
    HINI             hLineSpecIni;
    const char      *psLineSpecSection;
    HINI             hSettingsIni;       // euro postcode, postcode and PO box keys
    const char      *psSettingsSection;
    InputLineSpec    tGenericSpec;       // as read, never resolved
    InputLineSpec    atLineSpecs[KT_TOK_COUNTRY_COUNT];  // resolved per EngineCountry on first use
    PostcodeSetting  atSettings[KT_TOK_COUNTRY_COUNT];   // made per EngineCountry on first use
    char             sEuroSeparators[KT_TOK_EURO_SEPARATORS_SIZE];
    uint32_t         dwEuroRestrict;
    CountryData     *ptCountryData;      // not owned
    uint32_t         dwCountry;          // the caller's EngineCountry
    KTCDFResources  *ptWordResources;    // the country data's word-resource handles
    EngineLog       *ptEngineLog;        // may be NULL
    uint32_t         dwCertified;
    uint32_t         adwPremiseLines[3]; // FRX: input lines (from 1, 0 none) of the premise items
    HLIST            hFrxPremiseSuffixes; // FRX: the country data's premise suffixes, copied when the
                                          // postcode settings are first built; NULL otherwise
    char           **ppsExtra;           // extra strings, KT_TOK_TEXT_SIZE bytes each
    uint32_t         dwExtraCount;
    uint32_t         dwExtraCapacity;
};

namespace kt::tokeniser {

// ---- Parsing and token edits (tok_parse*.cpp, tok_token*.cpp) --------------

// Normalises one part: leading double quotes, blanks and tabs skipped,
// every double quote left out, blanks trimmed at both ends; psOut holds
// KT_TOK_TEXT_SIZE bytes. True when a character other than a double quote
// is a letter or a digit (after the ASCII fold).
bool NormalisePart(const char *psPart, char *psOut);

// The element order: object, then level, then item, each compared as a
// signed difference.
bool ElementBefore(const OLT &a, const OLT &b);
bool ElementEquals(const OLT &a, const OLT &b);
// The mask bit of an object (object modulo 64).
uint64_t ElementBit(uint32_t dwObject);
// Sorts stably in the element order; a sorted list is left untouched.
void SortElements(OLT *ptList, uint32_t dwCount);
uint64_t MaskOf(const OLT *ptList, uint32_t dwCount);
// Clears what both parses set before they start (not the token slots).
void ClearParseResults(TokenisedAddress &a);

// ---- Keyword lists (tok_keyword_list.cpp) ------------------------------------

// ScanKeywordList for one entry of a list (an entry copied out of the
// country data): 1 when the text begins with the entry's keyword in the
// column, with the same outputs and word-end test; else 0.
int ScanKeywordEntry(const char *psEntry, uint32_t dwColumn, const char *psText, uint32_t *pdwMarkers,
                     uint32_t *pdwLength, uint32_t dwDigitEnds);

// ---- Component (tok_component.cpp) ------------------------------------------

// Registers the component, opens "TOKText" and links its text providers;
// run by every open (registering again changes nothing).
void RegisterTokeniser();
// The module "TOKText" (the element object names by object code).
ResModuleHandle TokTextModule();

}  // namespace kt::tokeniser

// Parses the text into the address under the resolved specification (NULL:
// no specification); always 0.
StatusCode TOKFullParse(TokenisedAddress *ptAddress, const InputLineSpec *ptSpec, const char *psText,
                        uint32_t dwKeepParts);
// The light parse of spotting; always 0.
StatusCode TOKInitialParse(TokenisedAddress *ptAddress, const InputLineSpec *ptSpec, const char *psText);
// Sets the token's list of the kind (KT_TOK_KIND_ENGINE or other: fixed) to
// the set's elements, sorted (at most KT_TOK_MAX_ELEMENTS kept), and
// clears the other list; 0.
StatusCode SetToken(Token *ptToken, uint32_t dwKind, const ElementSet *ptSet);
// Splits token i at position p of its normalised text; *pdwDone 1 when it
// split. SplitToken checks that a letter or digit lies behind p.
StatusCode SplitToken(TokenisedAddress *ptAddress, uint32_t dwIndex, uint32_t dwPosition, uint32_t dwKind,
                      const ElementSet *ptFirst, const ElementSet *ptSecond, uint32_t *pdwDone);
StatusCode SplitTokenEx(TokenisedAddress *ptAddress, uint32_t dwIndex, uint32_t dwPosition, uint32_t dwKind,
                        const ElementSet *ptFirst, const ElementSet *ptSecond, uint32_t *pdwDone,
                        uint32_t dwCheck);
// Moves token i of the instance's address to the end; 0.
StatusCode SwapToken(TokeniserInstance *ptInstance, uint32_t dwIndex);

// Element lists (sorted by object, level, item).
int TOKFindElement(const OLT *ptList, uint32_t dwCount, const OLT *ptElement, uint32_t *pdwIndex);
// Inserts into a list allocated with the kernel's allocator (grown by one);
// 0 or -1001 with the list unchanged.
StatusCode TOKInsertElement(OLT **pptList, uint32_t *pdwCount, uint64_t *pqwMask, const OLT *ptElement);
void TOKRemoveElement(OLT *ptList, uint32_t *pdwCount, uint64_t *pqwMask, const OLT *ptElement);
void TOKInsertTokenElements(OLT *ptList, uint32_t dwCapacity, uint32_t *pdwCount, uint64_t *pqwMask,
                            const OLT *ptElements, uint32_t dwCount);
// Replaces every generic engine element of every token by the concrete
// elements of the instance's country data that it covers.
void ExpandGenericEngineElements(TokeniserInstance *ptInstance);
void TOKPopulateElementArray(CountryData *ptCountry, OLT *ptList, uint32_t dwCapacity, uint32_t *pdwCount,
                             uint32_t dwObjectMask, uint32_t dwLevelMask, uint32_t dwItemMask);
// Copies the text keeping the first character of every run of white space;
// the destination holds at least as many bytes as the source.
void TOKStripDuplicateSpaces(const char *psSource, char *psDestination);
// Appends the text (at most 95 characters) as the next extra string; 0 or -1001.
StatusCode TOKAddExtraString(TokeniserInstance *ptInstance, const char *psText);

// Reads EuroPostcodeSeperators (default "- ", at most 15 characters and
// nSize - 1) and EuroPostcodeRestrict (default true) with ini mode 0.
StatusCode TOKReadEuroSettings(HINI hIni, const char *psSection, uint32_t *pdwRestrict, char *psSeparators,
                               size_t nSize);

// ---- Input line specifications and recreation (tok_linespec*.cpp,
// tok_recreate*.cpp) -----------------------------------------------------------

StatusCode TOKCreateInputLineSpec(InputLineSpec *ptSpec, HINI hIni, const char *psSection);
StatusCode TOKResolveInputSpec(TokeniserInstance *ptInstance, uint32_t dwEngineCountry);
// Frees the specification's element arrays and lines and zeroes it.
void DestroySpec(InputLineSpec *ptSpec);
StatusCode TOKApplyExclusions(TokeniserInstance *ptInstance, CountryData *ptCountry, struct FormatSpec *ptLayout,
                              LLD *ptElements);
StatusCode UsaSpecInfo(TokeniserInstance *ptInstance, uint32_t *pdw1, uint32_t *pdw2, uint32_t *pdw3,
                       uint32_t *pdw4, uint32_t *pdw5, uint32_t *pdw6, uint32_t *pdw7);
StatusCode RecreateAddress(TokeniserInstance *ptInstance, FormattedAddress **pptAddress, uint32_t dwUsePostcode,
                           const char *psPostcode, uint32_t dwWritePostcode);
// Function code 15: the user texts of the generic specification's lines.
// The array and each text are allocated with _AllocFixed; TOKDestroyInputSpec
// frees them with KTFreeFixed.
StatusCode TOKInputLineTexts(TokeniserInstance *ptInstance, TokInputTextsRequest *ptRequest);

// ---- Country list and spotting (tok_country_file*.cpp, tok_spot*.cpp) -----

// Acquires the shared country list (loaded on first use); 0 with the list,
// or the status with *pptList NULL.
StatusCode TOKAcquireCountryList(CountryList **pptList);
// Gives one use of the list back; the last release frees it.
StatusCode TOKReleaseCountryList(CountryList *ptList);
StatusCode SpotCountry(TokenisedAddress *ptAddress, const PostcodeSetting *ptSettings, uint32_t dwCurrentCountry,
                       const InputLineSpec *ptSpec, CountryList *ptList, HLIST hConflicts, EngineLog *ptLog,
                       const char *psEuroSeparators, uint32_t dwEuroRestrict, uint32_t dwTokenising);
// Function code 49: spotting without an instance.
StatusCode TOKSpotWithoutInstance(TokSpotRequest *ptRequest);

// ---- Postcode and PO box settings, format matching ------------------------

// Build the settings of the instance's current country; on failure the
// settings are destroyed and the status returned.
StatusCode CreatePostcodeSettings(TokeniserInstance *ptInstance, PostcodeSetting *ptSetting);
StatusCode CreatePOBoxSettings(TokeniserInstance *ptInstance, PostcodeSetting *ptSetting);
void DestroyPostcodeSetting(PostcodeSetting *ptSetting);
void DestroyPOBoxSetting(PostcodeSetting *ptSetting);
// Matches the pattern at the start of the text (see the pattern grammar in
// tok_format_match*.cpp). ptInstance, pdwMistakes and pdwClean may be NULL;
// pdwMarker may be NULL when dwMarkerLength is 0.
StatusCode FormatMatch(const TokeniserInstance *ptInstance, const PostcodeSetting *ptSetting, const char *psText,
                       const char *psPattern, uint32_t dwMarkerLength, uint32_t dwMaxSubstitutions,
                       uint32_t *pdwMistakes, uint32_t dwMaxMistakes, uint32_t *pdwMatched, uint32_t *pdwMarker,
                       uint32_t *pdwLength, uint32_t *pdwClean, uint32_t dwMerged);

// ---- Operations that come with later work (tok_stubs_later.cpp) ----------

StatusCode SplitPostcode(TokeniserInstance *ptInstance);
StatusCode SplitPOBox(TokeniserInstance *ptInstance);
StatusCode GBRPreProcess(TokeniserInstance *ptInstance, void *pvArgument);
StatusCode DNKPreProcess(TokeniserInstance *ptInstance);
StatusCode SGPPreProcess(TokeniserInstance *ptInstance);
StatusCode USAPreProcess(TokeniserInstance *ptInstance);
StatusCode FRAPreProcess(TokeniserInstance *ptInstance);
StatusCode FRXPremSplit(TokeniserInstance *ptInstance);

#endif
