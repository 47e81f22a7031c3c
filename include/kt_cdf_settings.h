/* The verification settings of a country: switches, thresholds and result-rule texts, word lists, equivalences, element restrictions and the batch settings that steer the verification engine.
 * Every function takes the CountryData handle first and checks neither the
 * handle nor array indexes unless it says so. The settings exist when the
 * handle was created with KT_CDF_CREATE_VERIFY (the group and single inputs
 * with KT_CDF_CREATE_VERIFY_ALT); a list that was not loaded counts as
 * empty and a get from it gives -1040. No function takes a lock: readers
 * may run together while nothing changes the same handle. */
#ifndef KT_CDF_SETTINGS_H
#define KT_CDF_SETTINGS_H

#include "kt_base.h"
#include "kt_countrydata.h"
#include "kt_ini.h"
#include "kt_list.h"
#include "kt_lld.h"

KT_BEGIN_DECLS

/* ---- Text lists --------------------------------------------------------------
 * Count writes the number of entries (0 result); Reset empties the list (0
 * result); Get copies entry qwIndex (0-based) into the buffer, cut to
 * nSize - 1 characters and terminated: 0, or -1040 with the buffer left as
 * it was when the index is not below the count; Add appends the text (cut
 * to 255 characters) and gives the list's status. */
KT_API StatusCode KTCDF_StreetDescCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_StreetDescReset(CountryData *ptCountry);
KT_API StatusCode KTCDF_GetStreetDesc(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer, size_t nSize);
KT_API StatusCode KTCDF_AddStreetDesc(CountryData *ptCountry, const char *psText);
KT_API StatusCode KTCDF_StreetPrepCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_StreetPrepReset(CountryData *ptCountry);
KT_API StatusCode KTCDF_GetStreetPrep(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer, size_t nSize);
KT_API StatusCode KTCDF_AddStreetPrep(CountryData *ptCountry, const char *psText);
KT_API StatusCode KTCDF_CleanStreetResCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_CleanStreetResReset(CountryData *ptCountry);
KT_API StatusCode KTCDF_GetCleanStreetRes(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer, size_t nSize);
KT_API StatusCode KTCDF_AddCleanStreetRes(CountryData *ptCountry, const char *psText);
KT_API StatusCode KTCDF_PremiseCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_PremiseReset(CountryData *ptCountry);
KT_API StatusCode KTCDF_GetPremise(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer, size_t nSize);
KT_API StatusCode KTCDF_AddPremise(CountryData *ptCountry, const char *psText);
KT_API StatusCode KTCDF_PremiseSuffixCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_PremiseSuffixReset(CountryData *ptCountry);
KT_API StatusCode KTCDF_GetPremiseSuffix(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer, size_t nSize);
KT_API StatusCode KTCDF_AddPremiseSuffix(CountryData *ptCountry, const char *psText);
KT_API StatusCode KTCDF_SurnamePrefixCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_SurnamePrefixReset(CountryData *ptCountry);
KT_API StatusCode KTCDF_GetSurnamePrefix(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer, size_t nSize);
KT_API StatusCode KTCDF_AddSurnamePrefix(CountryData *ptCountry, const char *psText);
KT_API StatusCode KTCDF_NamePostfixesCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_NamePostfixesReset(CountryData *ptCountry);
KT_API StatusCode KTCDF_GetNamePostfix(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer, size_t nSize);
KT_API StatusCode KTCDF_AddNamePostfix(CountryData *ptCountry, const char *psText);
KT_API StatusCode KTCDF_CareOfCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_CareOfReset(CountryData *ptCountry);
KT_API StatusCode KTCDF_GetCareOf(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer, size_t nSize);
KT_API StatusCode KTCDF_AddCareOf(CountryData *ptCountry, const char *psText);
/* The five French lists live in the resources block (KTCDFResources). */
KT_API StatusCode KTCDF_LieuDitDescCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_LieuDitDescReset(CountryData *ptCountry);
KT_API StatusCode KTCDF_GetLieuDitDesc(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer, size_t nSize);
KT_API StatusCode KTCDF_AddLieuDitDesc(CountryData *ptCountry, const char *psText);
KT_API StatusCode KTCDF_IndustrialAreaCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_IndustrialAreaReset(CountryData *ptCountry);
KT_API StatusCode KTCDF_GetIndustrialArea(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer, size_t nSize);
KT_API StatusCode KTCDF_AddIndustrialArea(CountryData *ptCountry, const char *psText);
KT_API StatusCode KTCDF_NonPAFDescCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_NonPAFDescReset(CountryData *ptCountry);
KT_API StatusCode KTCDF_GetNonPAFDesc(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer, size_t nSize);
KT_API StatusCode KTCDF_AddNonPAFDesc(CountryData *ptCountry, const char *psText);
KT_API StatusCode KTCDF_Line2SubPremKeywordCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_Line2SubPremKeywordReset(CountryData *ptCountry);
KT_API StatusCode KTCDF_GetLine2SubPremKeyword(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer,
                                               size_t nSize);
KT_API StatusCode KTCDF_AddLine2SubPremKeyword(CountryData *ptCountry, const char *psText);
KT_API StatusCode KTCDF_Line3SubPremKeywordCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_Line3SubPremKeywordReset(CountryData *ptCountry);
KT_API StatusCode KTCDF_GetLine3SubPremKeyword(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer,
                                               size_t nSize);
KT_API StatusCode KTCDF_AddLine3SubPremKeyword(CountryData *ptCountry, const char *psText);
/* Read-only lists: SecondaryInfo, the "GroupIn%d" and "SingleIn%d" values,
 * and the InputElementRestriction members equal to their own head. */
KT_API StatusCode KTCDF_SecondaryInfoCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_GetSecondaryInfo(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer, size_t nSize);
KT_API StatusCode KTCDF_GroupInputCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_GetGroupInput(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer, size_t nSize);
KT_API StatusCode KTCDF_SingleInputCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_GetSingleInput(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer, size_t nSize);
KT_API StatusCode KTCDF_SingleSelectElementCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_GetSingleSelectElement(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer,
                                               size_t nSize);

/* The equivalence texts as the text lists above: iCertified not 0 selects
 * Equivalences, 0 NonCertEquivalences. */
KT_API StatusCode KTCDF_EquivalenceCount(CountryData *ptCountry, int iCertified, uint64_t *pqwCount);
KT_API StatusCode KTCDF_EquivalenceReset(CountryData *ptCountry, int iCertified);
KT_API StatusCode KTCDF_GetEquivalence(CountryData *ptCountry, int iCertified, uint64_t qwIndex, char *psBuffer,
                                       size_t nSize);
KT_API StatusCode KTCDF_AddEquivalence(CountryData *ptCountry, int iCertified, const char *psText);

/* Titles with their gender letter ('F', 'M' or 'A' for any). GetTitle
 * copies the title as the text lists do and writes the gender; past the end
 * -1040 with both outputs untouched. AddTitle takes "title[,gender]": the
 * title up to the first comma (at most 255 characters), the gender 'F' or
 * 'M' when that upper-case letter follows the comma, else 'A'. */
KT_API StatusCode KTCDF_TitleCount(CountryData *ptCountry, uint64_t *pqwCount);
KT_API StatusCode KTCDF_TitleReset(CountryData *ptCountry);
KT_API StatusCode KTCDF_GetTitle(CountryData *ptCountry, uint64_t qwIndex, char *psBuffer, char *pchGender,
                                 size_t nSize);
KT_API StatusCode KTCDF_AddTitle(CountryData *ptCountry, const char *psText);

/* ---- Element restrictions and single-line elements --------------------------- */

/* The number of members of the InputElementRestriction head named psName
 * (cut to 255 characters, compared exactly); 0 for a name that is no head.
 * Result 0. */
KT_API StatusCode KTCDF_GetInputRestrictionCount(CountryData *ptCountry, const char *psName, uint64_t *pqwCount);
/* Copies member qwIndex of the head psName into psBuffer, which must hold
 * 256 bytes; the buffer is emptied first. 0 (also with an empty buffer
 * when no restriction is loaded at all), or -1040 for a name that is no
 * head or an index past its members. */
KT_API StatusCode KTCDF_GetInputRestriction(CountryData *ptCountry, const char *psName, uint64_t qwIndex,
                                            char *psBuffer);
/* 1 when the text is a SingleInputLineElement item (exact, case-sensitive),
 * else 0. */
KT_API int KTCDF_IsSingleInputLineElement(CountryData *ptCountry, const char *psText);

/* Adds {low byte of iCharacter, psText cut to 15 characters} to the
 * RetainPunctuation substitutes (sorted by character; a character already
 * present is not added again). The list's status. */
KT_API StatusCode KTCDF_AddSubstitute(CountryData *ptCountry, int iCharacter, const char *psText);

/* ---- Postcode patterns (PostcodeRegex) ---------------------------------------- */

KT_API StatusCode KTCDF_YGrepRegexCount(CountryData *ptCountry, uint64_t *pqwCount);
/* Copies the pattern and the element text ("OLT:" line; empty when none) of
 * entry qwIndex, each cut to its size - 1 and terminated. Past the end
 * -1001 "CDF: Unable to lock YGrep list", outputs untouched. */
KT_API StatusCode KTCDF_GetYGrepRegex(CountryData *ptCountry, uint64_t qwIndex, char *psPattern, size_t nPatternSize,
                                      char *psElement, size_t nElementSize);

/* ---- Values --------------------------------------------------------------------
 * Setters store the value as given. The iCertified argument selects the plain
 * key (not 0) or its NonCert form (0). */
KT_API uint32_t KTCDF_GetNumberAssociation(CountryData *ptCountry); /* 2 F, 1 P, else 0 */
KT_API uint32_t KTCDF_GetStreetAssociation(CountryData *ptCountry); /* 1 F, 2 P, else 0 */
KT_API uint32_t KTCDF_NonCertifiedMode(CountryData *ptCountry);
KT_API void KTCDF_SetPlaceScan(CountryData *ptCountry, uint32_t dwValue);
KT_API void KTCDF_SetTokenScore(CountryData *ptCountry, uint32_t dwValue);
KT_API int64_t KTCDF_GetCloseSupp(CountryData *ptCountry);
KT_API void KTCDF_SetCloseSupp(CountryData *ptCountry, int64_t iValue);
KT_API int64_t KTCDF_GetExtCloseSupp(CountryData *ptCountry);
KT_API void KTCDF_SetExtCloseSupp(CountryData *ptCountry, int64_t iValue);
KT_API int64_t KTCDF_GetExt2CloseSupp(CountryData *ptCountry);
KT_API void KTCDF_SetExt2CloseSupp(CountryData *ptCountry, int64_t iValue);
KT_API int64_t KTCDF_GetPremPartCloseSupp(CountryData *ptCountry);
KT_API void KTCDF_SetPremPartCloseSupp(CountryData *ptCountry, int64_t iValue);
KT_API int64_t KTCDF_GetStreetPartCloseSupp(CountryData *ptCountry);
KT_API void KTCDF_SetStreetPartCloseSupp(CountryData *ptCountry, int64_t iValue);
KT_API int64_t KTCDF_GetPlacePartCloseSupp(CountryData *ptCountry);
KT_API void KTCDF_SetPlacePartCloseSupp(CountryData *ptCountry, int64_t iValue);
KT_API void KTCDF_SetMorvaneThreshold(CountryData *ptCountry, int iCertified, int64_t iValue);
KT_API void KTCDF_SetMorvaneConsiderAll(CountryData *ptCountry, int iCertified, uint32_t dwValue);
KT_API void KTCDF_SetMorvaneMinProcess(CountryData *ptCountry, int iCertified, uint32_t dwValue);
KT_API uint32_t KTCDF_GetMorvanePostcodeAsPlace(CountryData *ptCountry);
KT_API uint32_t KTCDF_AllowInputRangeRetention(CountryData *ptCountry);
/* The next five write the value and return 0. */
KT_API StatusCode KTCDF_GetPostcodeScanning(CountryData *ptCountry, uint32_t *pdwValue);
KT_API StatusCode KTCDF_GetPostcodeFindMultiples(CountryData *ptCountry, uint32_t *pdwValue);
KT_API StatusCode KTCDF_GetAllowNullMatches(CountryData *ptCountry, uint32_t *pdwValue);
KT_API void KTCDF_SetAllowNullMatches(CountryData *ptCountry, uint32_t dwValue);
KT_API StatusCode KTCDF_GetForcePartialEval(CountryData *ptCountry, uint32_t *pdwValue);
KT_API void KTCDF_SetForcePartialEval(CountryData *ptCountry, uint32_t dwValue);
KT_API StatusCode KTCDF_GetGenMismatchLevel(CountryData *ptCountry, uint64_t *pqwValue);
KT_API uint32_t KTCDF_SmallStringLength(CountryData *ptCountry); /* ScoreExactSmallStringLength */
KT_API void KTCDF_SetSmallStringLength(CountryData *ptCountry, uint32_t dwValue);
KT_API uint32_t KTCDF_GetScoreUnfiltered(CountryData *ptCountry);
KT_API void KTCDF_SetScoreUnfiltered(CountryData *ptCountry, uint32_t dwValue);
KT_API uint32_t KTCDF_GetRemovePunctuation(CountryData *ptCountry);
KT_API void KTCDF_SetRemovePunctuation(CountryData *ptCountry, uint32_t dwValue);
/* The French thresholds (0 unless the country code is FRX). */
KT_API void KTCDF_GetTownCheckedThreshold(CountryData *ptCountry, uint32_t *pdwValue);
KT_API void KTCDF_SetTownCheckedThreshold(CountryData *ptCountry, uint32_t dwValue);
KT_API void KTCDF_GetMinStreetScoreClose(CountryData *ptCountry, uint32_t *pdwValue);
KT_API void KTCDF_SetMinStreetScoreClose(CountryData *ptCountry, uint32_t dwValue);
KT_API void KTCDF_GetMinStreetScoreExact(CountryData *ptCountry, uint32_t *pdwValue);
KT_API void KTCDF_SetMinStreetScoreExact(CountryData *ptCountry, uint32_t dwValue);
/* RangeItems and ScoreSkipChars (at most 7 characters each), copied cut to
 * nSize - 1 characters and terminated. The setter keeps 7 characters. */
KT_API void KTCDF_GetRangeItems(CountryData *ptCountry, char *psBuffer, size_t nSize);
KT_API void KTCDF_GetScoreSkipChars(CountryData *ptCountry, char *psBuffer, size_t nSize);
KT_API void KTCDF_SetScoreSkipChars(CountryData *ptCountry, const char *psText);

/* ---- Result rules ---------------------------------------------------------------
 * Slots 0 to 20: Essential, Preferred, FlagClose, StreetFail, MatchFail,
 * TestFail, StreetExact, StreetTypeCheck, POBoxCheck, RangeScan,
 * AveConfTryPartial, LowConfTryPartial, PartStopAtPremise, PartStopAtStreet,
 * PartStopAtPlace, ReliableAddress, ReliableAddressTownChecked,
 * SpecialPostcode, NameMatch, PreferredCodeUnique, ReliableAddressCodeUnique.
 * SetPriorities replaces the slot's text with a copy of psText: 0, -1001
 * "Allocating priorities" (the old text stays), or -1040 for a slot above
 * 20. GetPriorityRule copies the slot's text cut to nSize - 1 characters,
 * or an empty text when the slot is unset or above 20. */
KT_API StatusCode KTCDF_SetPriorities(CountryData *ptCountry, const char *psText, uint32_t dwSlot);
KT_API void KTCDF_GetPriorityRule(CountryData *ptCountry, uint32_t dwSlot, char *psBuffer, size_t nSize);

/* ---- Batch settings ------------------------------------------------------------
 * Delivers the settings of the verification engine for certified (not 0:
 * the plain keys; 0: the NonCert keys) and search mode dwMode (0 V, 1 F,
 * 2 E): the switches and bit sets, the item constraints of that side and
 * the mistake checks (arrays owned by the handle, not copied), the Morvane
 * threshold of that side, and the stage-script lines. The script variables
 * are appended to *phScriptVars; for each Engines line whose SearchModes
 * line names the mode (every line when there is no SearchModes line) its
 * lines of Engines, Terms, TermFilters, EditDistance, NecessaryTerms,
 * TermsNotPresent, StopAt, MinTerms and StoppingConfidence are appended to
 * the nine lists that follow, which the caller created as text lists and
 * owns. *pqwEngineLineCount is the number of engine lines delivered.
 * pvReserved is neither read nor written. 0, or the first failing status
 * of the list functions (-1040 when a key has fewer lines than Engines);
 * the lists then hold what was copied before it. */
KT_API StatusCode KTCDF_GetBatchSettings(
    CountryData *ptCountry, int iCertified, uint32_t dwMode, int32_t *piFiltersAsEquivalences, int32_t *piPlaceScan,
    int32_t *piTokenScore, int32_t *piPreferredAddress, uint64_t *pqwAdjustScore, uint64_t *pqwRangeMatching,
    void *pvReserved, int32_t *piItemConstraintCount, const KTCDFItemConstraint **pptItemConstraints,
    int32_t *piFlagMistakeCount, const KTCDFMistakeCheck **pptFlagMistakes, int32_t *piPrioritisePostcode,
    int32_t *piHighResPostcode, uint64_t *pqwThreshold, uint64_t *pqwEngineLineCount, uint64_t *pqwScriptVarCount,
    HLIST *phScriptVars, HLIST *phEngines, HLIST *phTerms, HLIST *phTermFilters, HLIST *phEditDistances,
    HLIST *phNecessaryTerms, HLIST *phTermsNotPresent, HLIST *phStopAt, HLIST *phMinTerms,
    HLIST *phStoppingConfidences);

KT_END_DECLS

#endif
