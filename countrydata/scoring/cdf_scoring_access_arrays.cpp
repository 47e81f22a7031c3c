// Accessors of the scoring values, element arrays, rule arrays, cache
// options, name tolerance levels and AFNOR commune short forms. Indexes of
// arrays are the caller's to keep below the counts.
#include <cstddef>
#include <cstring>

#include "countrydata/scoring/cdf_scoring.h"
#include "countrydata/scoring/cdf_scoring_lines.h"
#include "kt_cdf_scoring.h"

// iValue has to sit at offset 12 in a record of 16 bytes. A field added, resized or moved in front
// of it then stops the build here instead of silently shifting what code built against the old
// layout reads.
static_assert(sizeof(KTCDFEquivEntry) == 16);
static_assert(offsetof(KTCDFEquivEntry, iValue) == 12);

namespace {

using namespace kt::cdf;
using namespace kt::cdf::scoring;

// Returns a reference, so SetTable clears and fills the handle's own array and not a copy. The
// table index is used as it comes; callers in the code below pass only ElementTable constants.
ElementArray &Table(CountryData *cd, ElementTable table) { return cd->tScoring.atElements[table]; }

// Replaces the whole table, with no merge. CreateElementList appends, so the old elements have to
// go first, and they are gone whether or not the new text can be read. A null or empty text is a
// valid way to empty the table and returns KT_OK. Since the parser stops without error at a field
// that is no element, a text whose third field is none gives a table of two elements and KT_OK.
StatusCode SetTable(CountryData *cd, ElementTable table, const char *text) {
    ElementArray &array = Table(cd, table);
    ClearElementArray(&array);
    if (text == nullptr || text[0] == '\0') return KT_OK;
    const StatusCode status = CreateElementList(text, &array);
    // CreateElementList keeps what it stored before a failure. Clearing again means that a failed
    // set leaves an empty table and never half of the new one.
    if (status != KT_OK) ClearElementArray(&array);
    return status;
}

// Picks the block that the cache accessors below read. Upper and lower case are equal, so 'd' and
// 'D' both give the kCacheD block. A letter other than D, R or A, and '\0' too, falls to the
// kCacheN block, so an unknown mode is not reported to the caller.
const CacheOptionsBlock &Cache(CountryData *cd, char mode) {
    // The cast keeps a char above 127 from becoming a negative index into the table where char is
    // signed.
    switch (gachAnsiUpperCase[static_cast<unsigned char>(mode)]) {
    case 'D': return cd->tScoring.atCache[kCacheD];
    case 'R': return cd->tScoring.atCache[kCacheR];
    case 'A': return cd->tScoring.atCache[kCacheA];
    default: return cd->tScoring.atCache[kCacheN];
    }
}

}  // namespace

// Element arrays.
#define KT_SCORING_TABLE(Count, Get, Which)                                                         \
    extern "C" KT_API uint32_t Count(CountryData *cd) { return Table(cd, Which).dwCount; }           \
    extern "C" KT_API void Get(CountryData *cd, uint32_t index, OLT *element) {                     \
        *element = Table(cd, Which).ptElements[index];                                              \
    }
// The set goes through SetTable and so exchanges the full content of its table; a caller who wants
// to add one element has to pass the old ones again. Tables without a line of this macro can only
// be read through the functions here.
#define KT_SCORING_TABLE_SET(Set, Which)                                                            \
    extern "C" KT_API StatusCode Set(CountryData *cd, const char *text) { return SetTable(cd, Which, text); }

// Each get copies the element out, so the caller's copy stays good after a later set frees the
// array. The index is not compared with dwCount: with a count of 3 only 0 to 2 may be passed, and
// with a count of 0 no get may be made.
KT_SCORING_TABLE(KTCDF_TextualElementCount, KTCDF_GetTextualElement, kTableScanTextual)
KT_SCORING_TABLE(KTCDF_NoPartialScanElementCount, KTCDF_GetNoPartialScanElement, kTableScanNoPartial)
KT_SCORING_TABLE(KTCDF_ScoreNumMatchAlwaysCount, KTCDF_GetScoreNumMatchAlways, kTableScoreNumericalMatchAlways)
KT_SCORING_TABLE(KTCDF_ScoreCountMappedCount, KTCDF_GetScoreCountMapped, kTableScoreCountMappedChars)
KT_SCORING_TABLE(KTCDF_ScoreCountUnmappedCount, KTCDF_GetScoreCountUnmapped, kTableScoreCountUnmappedChars)
KT_SCORING_TABLE(KTCDF_InputBasedPafEquivCount, KTCDF_GetInputBasedPafEquiv, kTableScoreInputBasedPafEquivs)
KT_SCORING_TABLE(KTCDF_StrictSubAliasCount, KTCDF_GetStrictSubAlias, kTableScoreStrictSubitemAlias)
KT_SCORING_TABLE_SET(KTCDF_SetStrictSubAlias, kTableScoreStrictSubitemAlias)
KT_SCORING_TABLE(KTCDF_DontMaskCount, KTCDF_GetDontMask, kTableScoreDontMask)
KT_SCORING_TABLE_SET(KTCDF_SetDontMaskList, kTableScoreDontMask)
KT_SCORING_TABLE(KTCDF_CheckNumericsCount, KTCDF_GetCheckUnmatchedNums, kTableCheckUnmatchedNumerics)
KT_SCORING_TABLE_SET(KTCDF_SetCheckUnmatchedNums, kTableCheckUnmatchedNumerics)
KT_SCORING_TABLE(KTCDF_CheckSubItemOrderCount, KTCDF_GetCheckSubItemOrder, kTableCheckSubItemOrder)
KT_SCORING_TABLE_SET(KTCDF_SetCheckSubItemOrder, kTableCheckSubItemOrder)
KT_SCORING_TABLE(KTCDF_SpecialOrgCount, KTCDF_GetSpecialOrg, kTableScoreOrgSpecial)
KT_SCORING_TABLE(KTCDF_SubItemDistancesCount, KTCDF_GetSubItemDistance, kTableSubItemDistanceCount)
KT_SCORING_TABLE_SET(KTCDF_SetSubItemDistances, kTableSubItemDistanceCount)
KT_SCORING_TABLE(KTCDF_DontScorePoorLeafCount, KTCDF_GetDontScorePoorLeaf, kTableDontScorePoorLeaf)
KT_SCORING_TABLE_SET(KTCDF_SetDontScorePoorLeaf, kTableDontScorePoorLeaf)
KT_SCORING_TABLE(KTCDF_GenderMatchCount, KTCDF_GetGenderMatch, kTableGenderMatch)
KT_SCORING_TABLE(KTCDF_InputAbbrevCount, KTCDF_GetInputAbbrev, kTableScoreInputAbbreviations)
KT_SCORING_TABLE(KTCDF_PAFAbbrevCount, KTCDF_GetPAFAbbrev, kTableScorePAFAbbreviations)
KT_SCORING_TABLE(KTCDF_ScoreContinueCount, KTCDF_GetScoreContinue, kTableScoreContinue)
#undef KT_SCORING_TABLE
#undef KT_SCORING_TABLE_SET

extern "C" KT_API uint32_t KTCDF_ScoreSortReverseCount(CountryData *cd) { return cd->tScoring.tSortReverse.dwCount; }

// Writes both halves of the pair in one call, so neither pointer may be null. The order of the two
// is that of the stored pair.
extern "C" KT_API void KTCDF_ScoreSortReverse(CountryData *cd, uint32_t index, OLT *first, OLT *second) {
    const ElementPair &pair = cd->tScoring.tSortReverse.ptRecords[index];
    *first = pair.tFirst;
    *second = pair.tSecond;
}

// Rule arrays.
extern "C" KT_API uint32_t KTCDF_ScoreRestrictCount(CountryData *cd) { return cd->tScoring.tRestrictions.dwCount; }

// The caller must supply all six output pointers, as each is written without a test. The values
// are copies and do not change when the rules are later reset or extended.
extern "C" KT_API void KTCDF_GetScoreRestrict(CountryData *cd, uint32_t index, OLT *first, OLT *second,
                                              uint32_t *side, uint32_t *firstAnswer, uint32_t *secondAnswer,
                                              int32_t *number) {
    const ScoreRestriction &rule = cd->tScoring.tRestrictions.ptRecords[index];
    *first = rule.tFirst;
    *second = rule.tSecond;
    *side = rule.dwSide;
    *firstAnswer = rule.dwFirstAnswer;
    *secondAnswer = rule.dwSecondAnswer;
    *number = rule.iNumber;
}

// Needed before KTCDF_AddScoreRestrict when the rules are to be replaced, because each add appends
// to those already there.
extern "C" KT_API void KTCDF_ResetScoreRestrict(CountryData *cd) { FreeRuleArray(&cd->tScoring.tRestrictions); }

// Takes one rule line per call. The parser's status is passed on unchanged, and rules added by
// earlier calls stay when a line fails.
extern "C" KT_API StatusCode KTCDF_AddScoreRestrict(CountryData *cd, const char *text) {
    return ParseScoreRestrict(cd, text);
}

extern "C" KT_API uint32_t KTCDF_ScoreRestrictOrderCount(CountryData *cd) {
    return cd->tScoring.dwRestrictOrderCount;
}

// The codes lie in an array inside the scoring block, not in an allocated one. The index still has
// to stay below KTCDF_ScoreRestrictOrderCount, since nothing here checks it.
extern "C" KT_API void KTCDF_GetScoreRestrictOrder(CountryData *cd, uint32_t index, uint32_t *object) {
    *object = cd->tScoring.adwRestrictOrder[index];
}

extern "C" KT_API void KTCDF_ResetScoreRestrictOrder(CountryData *cd) {
    // There is nothing to free, as the array is part of the block. Codes and count are cleared
    // together, so that no old code is left behind the new count of 0.
    std::memset(cd->tScoring.adwRestrictOrder, 0, sizeof cd->tScoring.adwRestrictOrder);
    cd->tScoring.dwRestrictOrderCount = 0;
}

// Unlike the other adds here this one replaces: ParseScoreRestrictOrder drops the codes of the
// call before, so all codes have to come in a single text. An element without object code leaves
// the count at 0, and the former order is lost as well.
extern "C" KT_API StatusCode KTCDF_AddScoreRestrictOrder(CountryData *cd, const char *text) {
    return ParseScoreRestrictOrder(cd, text);
}

extern "C" KT_API uint32_t KTCDF_UnusedTextInsertCount(CountryData *cd) {
    return cd->tScoring.tUnusedTextInsertions.dwCount;
}

extern "C" KT_API void KTCDF_GetUnusedTextInsert(CountryData *cd, uint32_t index, OLT *a, OLT *b, OLT *c,
                                                 int32_t *first, int32_t *second) {
    const UnusedTextInsertionRule &rule = cd->tScoring.tUnusedTextInsertions.ptRecords[index];
    *a = rule.tA;
    *b = rule.tB;
    *c = rule.tC;
    *first = rule.iFirst;
    *second = rule.iSecond;
}

extern "C" KT_API uint32_t KTCDF_ConflictOverrideCount(CountryData *cd) {
    return cd->tScoring.dwConflictOverrideCount;
}

// The overrides are counted by dwConflictOverrideCount, a field of its own beside the array, and
// not by a dwCount within a rule array. Code that adds or removes overrides has to keep the two in
// step.
extern "C" KT_API void KTCDF_GetConflictOverride(CountryData *cd, uint32_t index, uint32_t *flag, OLT *first,
                                                 OLT *second) {
    const ConflictOverride &rule = cd->tScoring.atConflictOverrides[index];
    *flag = rule.dwFlag;
    *first = rule.tFirst;
    *second = rule.tSecond;
}

extern "C" KT_API uint32_t KTCDF_UnusedRetainCount(CountryData *cd) { return cd->tScoring.tRetainUnused.dwCount; }

// The last value is 64 bits wide while the other numbers are 32, so a caller must pass an int64_t
// for third.
extern "C" KT_API void KTCDF_GetUnusedRetainRule(CountryData *cd, uint32_t index, int32_t *side, OLT *a, OLT *b,
                                                 int32_t *first, int32_t *second, OLT *c, int64_t *third) {
    const RetainUnusedRule &rule = cd->tScoring.tRetainUnused.ptRecords[index];
    *side = rule.iSide;
    *a = rule.tA;
    *b = rule.tB;
    *first = rule.iFirst;
    *second = rule.iSecond;
    *c = rule.tC;
    *third = rule.iThird;
}

extern "C" KT_API uint32_t KTCDF_ScanStopwordsCount(CountryData *cd) { return cd->tScoring.dwStopwordCount; }

// Element and number are written in every call, the text only when there is room for it. A caller
// who needs just those two can pass a null buffer or a size of 0.
extern "C" KT_API void KTCDF_GetScanStopword(CountryData *cd, uint32_t index, OLT *element, int32_t *number,
                                             char *buffer, size_t size) {
    const ScanStopword &stopword = cd->tScoring.ptStopwords[index];
    *element = stopword.tElement;
    *number = stopword.iNumber;
    // The size includes the terminator: with a size of 8, at most 7 characters arrive. A size of 0
    // would leave no place even for the terminator, hence the test. A cut text is not reported.
    if (buffer != nullptr && size != 0) KTStrCpyMax(buffer, stopword.psText, size);
}

extern "C" KT_API uint32_t KTCDF_ScoreSingleEquivsCount(CountryData *cd) {
    return cd->tScoring.tSingleEquivs.dwCount;
}

extern "C" KT_API void KTCDF_GetScoreSingleEquivs(CountryData *cd, uint32_t index, OLT *element, int32_t *value) {
    const SingleEquiv &entry = cd->tScoring.tSingleEquivs.ptRecords[index];
    *element = entry.tElement;
    *value = entry.iValue;
}

// Appends one entry; call KTCDF_ResetScoreSingleEquivs first to start a new set.
extern "C" KT_API StatusCode KTCDF_AddScoreSingleEquivs(CountryData *cd, const char *text) {
    return ParseScoreSingleEquivs(cd, text);
}

extern "C" KT_API void KTCDF_ResetScoreSingleEquivs(CountryData *cd) { FreeRuleArray(&cd->tScoring.tSingleEquivs); }

extern "C" KT_API uint32_t KTCDF_GetAfnor32CommuneCount(CountryData *cd) { return cd->tWords.dwCommuneCount; }

// Hands out pointers to text that the handle holds, not copies. The caller must not free them, nor
// use them once the commune list is gone.
extern "C" KT_API void KTCDF_GetAfnor32Commune(CountryData *cd, uint32_t index, const char **full,
                                               const char **shortForm) {
    const AfnorCommune &commune = cd->tWords.ptCommunes[index];
    *full = commune.sName;
    *shortForm = commune.sShortForm;
}

// Values.
extern "C" KT_API StatusCode KTCDF_GetScoreCombinedBitmap(CountryData *cd, uint64_t *value) {
    *value = cd->tScoring.qwScoreCombined;
    return KT_OK;
}

// Overwrites all 64 bits. To change a single one, read the value with
// KTCDF_GetScoreCombinedBitmap, alter it and set the result.
extern "C" KT_API void KTCDF_SetScoreCombinedBitmap(CountryData *cd, uint64_t value) {
    cd->tScoring.qwScoreCombined = value;
}

extern "C" KT_API StatusCode KTCDF_GetPostcodeScanAllTokens(CountryData *cd, uint32_t *value) {
    *value = cd->tScoring.bPostcodeScanAllTokensExact;
    return KT_OK;
}

extern "C" KT_API uint32_t KTCDF_GetSieveGenericScore(CountryData *cd) { return cd->tScoring.bSieveScoreGeneric; }

extern "C" KT_API void KTCDF_SetSieveGenericScore(CountryData *cd, uint32_t value) {
    cd->tScoring.bSieveScoreGeneric = value;
}

// Returns KT_OK even when nothing is copied, for a null buffer or a size of 0, and when the text
// is cut to fit. The status therefore does not show that the caller has the whole text.
extern "C" KT_API StatusCode KTCDF_GetPostcodeSpacers(CountryData *cd, char *buffer, size_t size) {
    if (buffer != nullptr && size != 0) KTStrCpyMax(buffer, cd->tScoring.sPostcodeSpacing, size);
    return KT_OK;
}

// Only the first character decides, and case counts: "R", "S" and "E" give the levels 0, 1 and 2
// of the handle, and a longer text starting with one of them does the same. Other text, a small
// "r" included, goes to KTStrVal as a number, whose result is narrowed to 32 bits. The text must
// not be null.
extern "C" KT_API StatusCode KTCDF_GetNameTolerance(CountryData *cd, const char *text, int32_t *value) {
    switch (text[0]) {
    case 'R': *value = cd->tScoring.aiNameTolerance[0]; break;
    case 'S': *value = cd->tScoring.aiNameTolerance[1]; break;
    case 'E': *value = cd->tScoring.aiNameTolerance[2]; break;
    default: *value = static_cast<int32_t>(KTStrVal(text, nullptr)); break;
    }
    return KT_OK;
}

// Cache options.
extern "C" KT_API uint32_t KTCDF_CacheDatastore(CountryData *cd, char mode) { return Cache(cd, mode).bWholeDatastore; }

// Unlike KTCDF_CacheDatastore, which gives the flag for the whole datastore, this gives the level
// number of the same block. Both have to be asked with the same mode to describe one setting.
extern "C" KT_API uint32_t KTCDF_CacheDatastoreLevels(CountryData *cd, char mode) {
    return Cache(cd, mode).dwDatastoreLevels;
}

extern "C" KT_API uint32_t KTCDF_CacheSieveIndex(CountryData *cd, char mode) { return Cache(cd, mode).dwSieveIndex; }

extern "C" KT_API uint32_t KTCDF_CacheMorvaneIndex(CountryData *cd, char mode) {
    return Cache(cd, mode).bWholeMorvaneIndex;
}

extern "C" KT_API uint32_t KTCDF_MorvaneDictionaryCount(CountryData *cd, char mode) {
    return Cache(cd, mode).dwDictionaryCount;
}

// The dictionary index runs below KTCDF_MorvaneDictionaryCount for the same mode. Each block has
// its own count and its own level array, so a count read for 'D' says nothing about the array for
// 'R'.
extern "C" KT_API uint32_t KTCDF_CacheMorvaneDictionary(CountryData *cd, uint32_t dictionary, char mode) {
    return Cache(cd, mode).pdwDictionaryLevels[dictionary];
}

extern "C" KT_API uint32_t KTCDF_CacheMorvaneDataArea(CountryData *cd, char mode) { return Cache(cd, mode).dwDataArea; }

// When the section has a non-empty CacheOptions, the blocks of all modes are replaced, so counts
// and levels read earlier have to be read again.
extern "C" KT_API StatusCode KTCDF_LoadCacheOptions(CountryData *cd, HINI ini, const char *section) {
    return LoadCacheOptions(cd, ini, section);
}
