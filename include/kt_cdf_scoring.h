/* The scoring and recognition settings of a country: element arrays and lists, scoring rules, postcode and PO box recognition formats, cache options and element exclusions.
 * Every function takes the CountryData handle first and checks neither the
 * handle nor array indexes unless it says so. The settings exist only in a
 * handle created with the verification settings (KTCDF_Create flags 0x100).
 * No function takes a lock: readers may run in several threads while no
 * reset, add, set or exclusion runs on the same handle or layout.
 *
 * Lists (counts through a u64 out-parameter): a list that was never loaded
 * counts 0 and resets to 0; a get past the end gives -1040
 * (KT_ERR_INDEX_PAST_END), locked-record reads -1001 with their own text.
 * Arrays (counts returned as u32): the index must be below the count. */
#ifndef KT_CDF_SCORING_H
#define KT_CDF_SCORING_H

#include <stddef.h>
#include <stdint.h>

#include "kt_base.h"
#include "kt_countrydata.h"
#include "kt_ini.h"
#include "kt_list.h"
#include "kt_lld.h"

KT_BEGIN_DECLS

struct FormatSpec;

/* An entry of an equivalence rule (16 bytes): the element and its value. */
typedef struct KTCDFEquivEntry {
    OLT tElement;
    int32_t iValue;
} KTCDFEquivEntry;

/* Equivalence rule kinds (KTCDF_GetEquivRuleInfo). */
#define KT_CDF_EQUIV_UNDEFINED     0u
#define KT_CDF_EQUIV_OLT           1u
#define KT_CDF_EQUIV_OLT_EXCLUSIVE 2u

/* ---- Word lists read directly into a 256-byte buffer ------------------------
 * Count: writes the number of entries, gives 0. Reset: empties the list,
 * gives 0. Get: copies entry index into psBuffer, which must hold 256 bytes;
 * past the end an empty text and -1040. Add: adds the text (cut to 255
 * characters; an equal entry is not added twice); the list's status.
 * NonDepartementWords, KeywordsToExpand, FrenchPrepositionForms (an entry
 * matches a text that begins with it as a whole word), RetentionExclusionWords,
 * SubPremOrdinals, OrdinalSuffixMappings, PremisePatterns. */
KT_API StatusCode KTCDF_NonDeptWordCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_NonDeptWordReset(CountryData *ptCountry);
KT_API StatusCode KTCDF_GetNonDeptWord(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer);
KT_API StatusCode KTCDF_AddNonDeptWord(CountryData *ptCountry, const char *psText);
KT_API StatusCode KTCDF_KeywordsToExpandCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_KeywordsToExpandReset(CountryData *ptCountry);
KT_API StatusCode KTCDF_GetKeywordToExpand(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer);
KT_API StatusCode KTCDF_AddKeywordToExpand(CountryData *ptCountry, const char *psText);
KT_API StatusCode KTCDF_FrenchPrepositionFormsCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_FrenchPrepositionFormsReset(CountryData *ptCountry);
KT_API StatusCode KTCDF_GetFrenchPrepositionForms(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer);
KT_API StatusCode KTCDF_AddFrenchPrepositionForms(CountryData *ptCountry, const char *psText);
KT_API StatusCode KTCDF_RetentionExclusionWordsCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_RetentionExclusionWordsReset(CountryData *ptCountry);
KT_API StatusCode KTCDF_GetRetentionExclusionWords(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer);
KT_API StatusCode KTCDF_AddRetentionExclusionWords(CountryData *ptCountry, const char *psText);
KT_API StatusCode KTCDF_SubPremOrdinalsCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_SubPremOrdinalsReset(CountryData *ptCountry);
KT_API StatusCode KTCDF_GetSubPremOrdinal(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer);
KT_API StatusCode KTCDF_AddSubPremOrdinal(CountryData *ptCountry, const char *psText);
KT_API StatusCode KTCDF_OrdinalSuffixMappingsCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_OrdinalSuffixMappingsReset(CountryData *ptCountry);
KT_API StatusCode KTCDF_GetOrdinalSuffixMapping(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer);
KT_API StatusCode KTCDF_AddOrdinalSuffixMapping(CountryData *ptCountry, const char *psText);
KT_API StatusCode KTCDF_PremPatternCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_PremPatternReset(CountryData *ptCountry);
KT_API StatusCode KTCDF_GetPremPattern(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer);
KT_API StatusCode KTCDF_AddPremPattern(CountryData *ptCountry, const char *psText);

/* ---- Element lists ---------------------------------------------------------
 * Count: writes the number of elements, gives 0. Get: copies element index
 * into *ptElement; -1040 past the end (the element then untouched). */
KT_API StatusCode KTCDF_DontScoreCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_GetDontScore(CountryData *ptCountry, uint64_t qwIndex, OLT *ptElement);
KT_API StatusCode KTCDF_DontScoreStreetCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_GetDontScoreStreet(CountryData *ptCountry, uint64_t qwIndex, OLT *ptElement);
KT_API StatusCode KTCDF_DontScorePartPremCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_DontScorePartPrem(CountryData *ptCountry, uint64_t qwIndex, OLT *ptElement);
KT_API StatusCode KTCDF_DontScorePartStreetCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_DontScorePartStreet(CountryData *ptCountry, uint64_t qwIndex, OLT *ptElement);
KT_API StatusCode KTCDF_DontScorePartPlaceCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_DontScorePartPlace(CountryData *ptCountry, uint64_t qwIndex, OLT *ptElement);
KT_API StatusCode KTCDF_PremMismtchDontHitScCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_PremMismatchDontHitScore(CountryData *ptCountry, uint64_t qwIndex, OLT *ptElement);
KT_API StatusCode KTCDF_GenMismatchDontCountCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_GenMismatchDontCount(CountryData *ptCountry, uint64_t qwIndex, OLT *ptElement);
KT_API StatusCode KTCDF_SmallStringExactCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_SmallStringExact(CountryData *ptCountry, uint64_t qwIndex, OLT *ptElement);
/* ScoreAbbreviations and ScoreSkipWords: the resets empty the list (0);
 * the adds append the comma-separated elements of the text (each cut to
 * three characters) and stop at the first that names no object with -3701
 * "CDF: Abbreviated score list invalid" or "CDF: Score skip item is
 * invalid" (elements added before it stay). */
KT_API StatusCode KTCDF_ScoreAbbrevCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_GetScoreAbbrev(CountryData *ptCountry, uint64_t qwIndex, OLT *ptElement);
KT_API StatusCode KTCDF_RestScoreAbbrev(CountryData *ptCountry);
KT_API StatusCode KTCDF_AddScoreAbbrev(CountryData *ptCountry, const char *psText);
KT_API StatusCode KTCDF_ScoreSkipWordCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_GetScoreSkipWord(CountryData *ptCountry, uint64_t qwIndex, OLT *ptElement);
KT_API StatusCode KTCDF_RestScoreSkipWords(CountryData *ptCountry);
KT_API StatusCode KTCDF_AddScoreSkipWord(CountryData *ptCountry, const char *psText);

/* ScoreObjectOrder: object codes in written order (-1040 past the end).
 * KTCDF_SetScoreObjectOrder empties the list and, for a non-empty text,
 * appends the codes of its comma-separated object letters; -3701 "CDF:
 * Invalid object score order" at the first unknown letter. */
KT_API StatusCode KTCDF_ScoreObjectOrderCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_ScoreObjectOrder(CountryData *ptCountry, uint64_t qwIndex, uint32_t *pdwObject);
KT_API StatusCode KTCDF_SetScoreObjectOrder(CountryData *ptCountry, const char *psText);

/* ScorePreferredOrder: pairs of elements (-1040 past the end). */
KT_API StatusCode KTCDF_PreferredScoreOrderCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_PreferredScoreOrder(CountryData *ptCountry, uint64_t qwIndex, OLT *ptFirst, OLT *ptSecond);

/* Private aliases: bCertified 1 selects ScorePrivateAliases, 0
 * NonCertScorePrivateAliases. The add parses "element:flags" (-3701 "CDF:
 * Score private alias invalid"). The flags get writes the flags of the first
 * entry whose object, level and item equal *ptElement and gives 0; when none
 * does *piFlags is left as it was. */
KT_API StatusCode KTCDF_ScorePrivateAliasCount(CountryData *ptCountry, int bCertified, uint64_t *pqwCount);
KT_API StatusCode KTCDF_ScorePrivateAliasElement(CountryData *ptCountry, int bCertified, uint64_t qwIndex,
                                                 OLT *ptElement);
KT_API StatusCode KTCDF_ResetScorePrivAlias(CountryData *ptCountry, int bCertified);
KT_API StatusCode KTCDF_AddScorePrivateAlias(CountryData *ptCountry, const char *psText, int bCertified);
KT_API StatusCode KTCDF_ScorePrivateAliasFlags(CountryData *ptCountry, int bCertified, const OLT *ptElement,
                                               int32_t *piFlags);

/* SearchPartialPostcodes: element, start and end position (-1040 past the
 * end, outputs untouched). The add parses "element:start:end" (-3701 with
 * the reason). */
KT_API StatusCode KTCDF_SearchPartialPcodeCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_GetSearchPartialPostcode(CountryData *ptCountry, uint64_t qwIndex, OLT *ptElement,
                                                 int32_t *piStart, int32_t *piEnd);
KT_API StatusCode KTCDF_ResetSearchPartialPcodes(CountryData *ptCountry);
KT_API StatusCode KTCDF_AddSearchPartialPostcode(CountryData *ptCountry, const char *psText);

/* ---- Recognition formats and scoring records --------------------------------
 * Texts are copied cut to the buffer size less one and terminated. */

/* PostcodeFormat%lu: all outputs are cleared first; past the end -1001
 * "CDF: Unable to lock postcode format". */
KT_API StatusCode KTCDF_GetPostcodeFormatCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_GetPostcodeFormat(CountryData *ptCountry, uint64_t qwIndex, char *psPattern,
                                          size_t nPatternSize, char *psLength, size_t nLengthSize,
                                          uint32_t *pdwSubstitutions, uint32_t *pdwMistakes,
                                          uint32_t *pdwMarkerLength, char *psElement, size_t nElementSize,
                                          char *psOutput, size_t nOutputSize, uint32_t *pbCertified,
                                          uint32_t *pbNonCertified, uint32_t *pbMerge);
/* POBoxFormat%lu: past the end -1001 "CDF: Unable to lock POBox format",
 * outputs untouched. */
KT_API StatusCode KTCDF_GetPOBoxFormatCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_GetPOBoxFormat(CountryData *ptCountry, uint64_t qwIndex, char *psDescriptor,
                                       size_t nDescriptorSize, char *psPattern, size_t nPatternSize,
                                       char *psElement, size_t nElementSize, uint32_t *pbAll, uint32_t *pbCTS,
                                       uint32_t *pbOptionalNumber);
/* PostcodeAlphaSubs and PostcodeNumericSubs: past the end -1001. */
KT_API StatusCode KTCDF_GetPostcodeAlphaSubCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_GetPostcodeAlphaSub(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer,
                                            size_t nSize);
KT_API StatusCode KTCDF_GetPostcodeNumSubCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_GetPostcodeNumSub(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer, size_t nSize);
/* ScoreWeighting: the element text, the value list text, the number of
 * values and the weight; past the end 0 with the outputs untouched. */
KT_API StatusCode KTCDF_ScoreWeightCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_GetScoreWeight(CountryData *ptCountry, uint64_t qwIndex, char *psElement,
                                       size_t nElementSize, char *psItems, size_t nItemsSize,
                                       uint32_t *pdwItemCount, int32_t *piWeight);
/* ScoreCombinedTags: the target tag and its number of source tags; source
 * tag qwSource of entry qwIndex. Past the end 0 with the outputs untouched. */
KT_API StatusCode KTCDF_ScoreCombTagsCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_GetScoreCombTagsTarget(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer,
                                               size_t nSize, uint64_t *pqwSourceCount);
KT_API StatusCode KTCDF_GetScoreCombTagsSource(CountryData *ptCountry, uint64_t qwIndex, uint64_t qwSource,
                                               char *psBuffer, size_t nSize);
/* PremiseRetention%d: pattern, output, split switch, capture, left-addition
 * switch and element; past the end -1001 "Unable to lock premise retention
 * list". */
KT_API StatusCode KTCDF_GetPremiseRetentionCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_GetPremiseRetention(CountryData *ptCountry, uint64_t qwIndex, char *psPattern,
                                            size_t nPatternSize, char *psOutput, size_t nOutputSize,
                                            uint32_t *pbSplit, char *psCapture, size_t nCaptureSize,
                                            int32_t *pbAddLeft, OLT *ptElement);

/* ---- Equivalence rules -------------------------------------------------------
 * Up to 16 rule slots (dwRule 0 to 15), each a kind and a list of entries.
 * GetEquivRule: -1001 "CDF: Unable to obtain equiv rule" past the end of the
 * slot or for an emptied slot. SetEquivRuleCount: below the rule count,
 * empties slots dwCount up to the rule count less one (kind 0); the rule
 * count itself is never lowered; gives 0. SetEquivRule: the rule text
 * "OLT" or "OLT_EXCLUSIVE", its entries "element,value" read from the
 * continuation lines of hIni's current key (psSection is not used to find
 * them); -3701 for a slot above 15 or behind an empty slot, or an entry
 * without a comma; -1001 without memory. */
KT_API StatusCode KTCDF_GetEquivRuleCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_GetEquivRuleInfo(CountryData *ptCountry, uint32_t dwRule, uint64_t *pqwEntries,
                                         uint32_t *pdwKind);
KT_API StatusCode KTCDF_GetEquivRule(CountryData *ptCountry, uint32_t dwRule, uint64_t qwEntry,
                                     KTCDFEquivEntry *ptEntry);
KT_API StatusCode KTCDF_SetEquivRuleCount(CountryData *ptCountry, uint32_t dwCount);
KT_API StatusCode KTCDF_SetEquivRule(CountryData *ptCountry, uint32_t dwRule, const char *psText, HINI hIni,
                                     const char *psSection);

/* ---- Values -------------------------------------------------------------- */
/* ScoreCombined: bit n for object code n. */
KT_API StatusCode KTCDF_GetScoreCombinedBitmap(CountryData *ptCountry, uint64_t *pqwValue);
KT_API void KTCDF_SetScoreCombinedBitmap(CountryData *ptCountry, uint64_t qwValue);
/* PostcodeScanAllTokensExact. */
KT_API StatusCode KTCDF_GetPostcodeScanAllTokens(CountryData *ptCountry, uint32_t *pdwValue);
/* SieveScoreGeneric. */
KT_API uint32_t KTCDF_GetSieveGenericScore(CountryData *ptCountry);
KT_API void KTCDF_SetSieveGenericScore(CountryData *ptCountry, uint32_t dwValue);
/* PostcodeSpacing, cut to nSize - 1 characters; gives 0. */
KT_API StatusCode KTCDF_GetPostcodeSpacers(CountryData *ptCountry, char *psBuffer, size_t nSize);
/* A text beginning with 'R', 'S' or 'E' gives the first, second or third
 * NameToleranceLevels value; any other text the number it reads as. 0. */
KT_API StatusCode KTCDF_GetNameTolerance(CountryData *ptCountry, const char *psText, int32_t *piValue);

/* ---- Cache options ----------------------------------------------------------
 * chMode 'D', 'R' or 'A' (either case) selects that block, any other
 * character the N block. KTCDF_CacheMorvaneDictionary: dwDictionary must be
 * below KTCDF_MorvaneDictionaryCount; 0xffff means all levels.
 * KTCDF_LoadCacheOptions reads CacheOptions from section psSection of hIni
 * and, when present and non-empty, replaces all four blocks; -3701 "CDF :
 * CacheOptions syntax incorrect" or -1001. */
KT_API uint32_t KTCDF_CacheDatastore(CountryData *ptCountry, char chMode);
KT_API uint32_t KTCDF_CacheDatastoreLevels(CountryData *ptCountry, char chMode);
KT_API uint32_t KTCDF_CacheSieveIndex(CountryData *ptCountry, char chMode);
KT_API uint32_t KTCDF_CacheMorvaneIndex(CountryData *ptCountry, char chMode);
KT_API uint32_t KTCDF_MorvaneDictionaryCount(CountryData *ptCountry, char chMode);
KT_API uint32_t KTCDF_CacheMorvaneDictionary(CountryData *ptCountry, uint32_t dwDictionary, char chMode);
KT_API uint32_t KTCDF_CacheMorvaneDataArea(CountryData *ptCountry, char chMode);
KT_API StatusCode KTCDF_LoadCacheOptions(CountryData *ptCountry, HINI hIni, const char *psSection);

/* ---- Element arrays -----------------------------------------------------------
 * Count: the number of elements. Get: copies element dwIndex (below the
 * count). Set: frees the array and, for a non-empty text, builds it from
 * the comma-separated elements of the text up to the first field that
 * names no object; -1001 "CDF: failed to alloc textual elements". */
KT_API uint32_t KTCDF_TextualElementCount(CountryData *ptCountry);
KT_API void KTCDF_GetTextualElement(CountryData *ptCountry, uint32_t dwIndex, OLT *ptElement);
KT_API uint32_t KTCDF_NoPartialScanElementCount(CountryData *ptCountry);
KT_API void KTCDF_GetNoPartialScanElement(CountryData *ptCountry, uint32_t dwIndex, OLT *ptElement);
KT_API uint32_t KTCDF_ScoreNumMatchAlwaysCount(CountryData *ptCountry);
KT_API void KTCDF_GetScoreNumMatchAlways(CountryData *ptCountry, uint32_t dwIndex, OLT *ptElement);
KT_API uint32_t KTCDF_ScoreCountMappedCount(CountryData *ptCountry);
KT_API void KTCDF_GetScoreCountMapped(CountryData *ptCountry, uint32_t dwIndex, OLT *ptElement);
KT_API uint32_t KTCDF_ScoreCountUnmappedCount(CountryData *ptCountry);
KT_API void KTCDF_GetScoreCountUnmapped(CountryData *ptCountry, uint32_t dwIndex, OLT *ptElement);
KT_API uint32_t KTCDF_InputBasedPafEquivCount(CountryData *ptCountry);
KT_API void KTCDF_GetInputBasedPafEquiv(CountryData *ptCountry, uint32_t dwIndex, OLT *ptElement);
KT_API uint32_t KTCDF_StrictSubAliasCount(CountryData *ptCountry);
KT_API void KTCDF_GetStrictSubAlias(CountryData *ptCountry, uint32_t dwIndex, OLT *ptElement);
KT_API StatusCode KTCDF_SetStrictSubAlias(CountryData *ptCountry, const char *psText);
KT_API uint32_t KTCDF_DontMaskCount(CountryData *ptCountry);
KT_API void KTCDF_GetDontMask(CountryData *ptCountry, uint32_t dwIndex, OLT *ptElement);
KT_API StatusCode KTCDF_SetDontMaskList(CountryData *ptCountry, const char *psText);
KT_API uint32_t KTCDF_CheckNumericsCount(CountryData *ptCountry);
KT_API void KTCDF_GetCheckUnmatchedNums(CountryData *ptCountry, uint32_t dwIndex, OLT *ptElement);
KT_API StatusCode KTCDF_SetCheckUnmatchedNums(CountryData *ptCountry, const char *psText);
KT_API uint32_t KTCDF_CheckSubItemOrderCount(CountryData *ptCountry);
KT_API void KTCDF_GetCheckSubItemOrder(CountryData *ptCountry, uint32_t dwIndex, OLT *ptElement);
KT_API StatusCode KTCDF_SetCheckSubItemOrder(CountryData *ptCountry, const char *psText);
KT_API uint32_t KTCDF_SpecialOrgCount(CountryData *ptCountry);
KT_API void KTCDF_GetSpecialOrg(CountryData *ptCountry, uint32_t dwIndex, OLT *ptElement);
KT_API uint32_t KTCDF_SubItemDistancesCount(CountryData *ptCountry);
KT_API void KTCDF_GetSubItemDistance(CountryData *ptCountry, uint32_t dwIndex, OLT *ptElement);
KT_API StatusCode KTCDF_SetSubItemDistances(CountryData *ptCountry, const char *psText);
KT_API uint32_t KTCDF_DontScorePoorLeafCount(CountryData *ptCountry);
KT_API void KTCDF_GetDontScorePoorLeaf(CountryData *ptCountry, uint32_t dwIndex, OLT *ptElement);
KT_API StatusCode KTCDF_SetDontScorePoorLeaf(CountryData *ptCountry, const char *psText);
KT_API uint32_t KTCDF_GenderMatchCount(CountryData *ptCountry);
KT_API void KTCDF_GetGenderMatch(CountryData *ptCountry, uint32_t dwIndex, OLT *ptElement);
KT_API uint32_t KTCDF_InputAbbrevCount(CountryData *ptCountry);
KT_API void KTCDF_GetInputAbbrev(CountryData *ptCountry, uint32_t dwIndex, OLT *ptElement);
KT_API uint32_t KTCDF_PAFAbbrevCount(CountryData *ptCountry);
KT_API void KTCDF_GetPAFAbbrev(CountryData *ptCountry, uint32_t dwIndex, OLT *ptElement);
KT_API uint32_t KTCDF_ScoreContinueCount(CountryData *ptCountry);
KT_API void KTCDF_GetScoreContinue(CountryData *ptCountry, uint32_t dwIndex, OLT *ptElement);

/* ScoreSortReverse: pairs of elements (index below the count). */
KT_API uint32_t KTCDF_ScoreSortReverseCount(CountryData *ptCountry);
KT_API void KTCDF_ScoreSortReverse(CountryData *ptCountry, uint32_t dwIndex, OLT *ptFirst, OLT *ptSecond);

/* ---- Rule arrays (index below the count) ------------------------------------- */
/* ScoreRestrictPos: the two elements, side (1 Left, 0 Right), the two
 * answers (1 Yes, 0 No) and the number. The add parses one line (-3701
 * "CDF: Invalid score restriction", -1001); the reset frees all rules. */
KT_API uint32_t KTCDF_ScoreRestrictCount(CountryData *ptCountry);
KT_API void KTCDF_GetScoreRestrict(CountryData *ptCountry, uint32_t dwIndex, OLT *ptFirst, OLT *ptSecond,
                                   uint32_t *pdwSide, uint32_t *pdwFirstAnswer, uint32_t *pdwSecondAnswer,
                                   int32_t *piNumber);
KT_API void KTCDF_ResetScoreRestrict(CountryData *ptCountry);
KT_API StatusCode KTCDF_AddScoreRestrict(CountryData *ptCountry, const char *psText);
/* ScoreRestrictPosOrder: at most 12 object codes. The add replaces them by
 * the object codes of the text's elements (-1001 "CDF: Unable to parse
 * restriction order object type." for an element without object; count 0). */
KT_API uint32_t KTCDF_ScoreRestrictOrderCount(CountryData *ptCountry);
KT_API void KTCDF_GetScoreRestrictOrder(CountryData *ptCountry, uint32_t dwIndex, uint32_t *pdwObject);
KT_API void KTCDF_ResetScoreRestrictOrder(CountryData *ptCountry);
KT_API StatusCode KTCDF_AddScoreRestrictOrder(CountryData *ptCountry, const char *psText);
/* UnusedTextInsertion: three elements and two numbers. */
KT_API uint32_t KTCDF_UnusedTextInsertCount(CountryData *ptCountry);
KT_API void KTCDF_GetUnusedTextInsert(CountryData *ptCountry, uint32_t dwIndex, OLT *ptA, OLT *ptB, OLT *ptC,
                                      int32_t *piFirst, int32_t *piSecond);
/* ConflictOverrides: at most 16; the flag (1) and two elements. */
KT_API uint32_t KTCDF_ConflictOverrideCount(CountryData *ptCountry);
KT_API void KTCDF_GetConflictOverride(CountryData *ptCountry, uint32_t dwIndex, uint32_t *pdwFlag, OLT *ptFirst,
                                      OLT *ptSecond);
/* RetainUnused: side (-1 L, 1 R, else 0), elements a and b, two numbers,
 * element c and the 64-bit third number. */
KT_API uint32_t KTCDF_UnusedRetainCount(CountryData *ptCountry);
KT_API void KTCDF_GetUnusedRetainRule(CountryData *ptCountry, uint32_t dwIndex, int32_t *piSide, OLT *ptA,
                                      OLT *ptB, int32_t *piFirst, int32_t *piSecond, OLT *ptC, int64_t *piThird);
/* ScanStopwords: the element, the number and the stop text (cut to nSize
 * - 1 characters). */
KT_API uint32_t KTCDF_ScanStopwordsCount(CountryData *ptCountry);
KT_API void KTCDF_GetScanStopword(CountryData *ptCountry, uint32_t dwIndex, OLT *ptElement, int32_t *piNumber,
                                  char *psBuffer, size_t nSize);
/* ScoreStrictSingleEquivs: element and value. The add parses one line
 * (-3701 "CDF: ScoreStrictSingleEquivs invalid", -1001); the reset frees
 * all. */
KT_API uint32_t KTCDF_ScoreSingleEquivsCount(CountryData *ptCountry);
KT_API void KTCDF_GetScoreSingleEquivs(CountryData *ptCountry, uint32_t dwIndex, OLT *ptElement,
                                       int32_t *piValue);
KT_API StatusCode KTCDF_AddScoreSingleEquivs(CountryData *ptCountry, const char *psText);
KT_API void KTCDF_ResetScoreSingleEquivs(CountryData *ptCountry);
/* Afnor32Communes: the addresses (valid until KTCDF_Delete) of the full
 * commune name and of its 32-character form. */
KT_API uint32_t KTCDF_GetAfnor32CommuneCount(CountryData *ptCountry);
KT_API void KTCDF_GetAfnor32Commune(CountryData *ptCountry, uint32_t dwIndex, const char **ppsFull,
                                    const char **ppsShort);

/* ---- Element exclusions (BGXExcludeItem) ----------------------------------------
 * A rule is selected when the bit of its target object code is set in
 * qwMask, or when its target is "ALL". Layout elements named explicitly in
 * a line (KT_FMT_ELEM_EXPLICIT) are never excluded.
 * ApplyExclusions: for each selected rule and each layout element of the
 * rule's element, removes one matching element from the address.
 * ApplyBatchExclusions: removes the matching layout elements from the
 * layout. GetBatchExclusionString: the selected rules' specifiers, each
 * followed by a blank, as many whole ones as fit in nSize - 1 characters;
 * always terminated (nothing written for nSize 0). All give 0. */
KT_API StatusCode KTCDF_ApplyExclusions(CountryData *ptCountry, struct FormatSpec *ptSpec, LLD *ptAddress,
                                        uint64_t qwMask);
KT_API StatusCode KTCDF_ApplyBatchExclusions(CountryData *ptCountry, struct FormatSpec *ptSpec, uint64_t qwMask);
KT_API StatusCode KTCDF_GetBatchExclusionString(CountryData *ptCountry, uint64_t qwMask, char *psBuffer,
                                                size_t nSize);

KT_END_DECLS

#endif
