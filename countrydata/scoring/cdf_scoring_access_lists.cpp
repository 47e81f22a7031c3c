// Accessors of the scoring lists: the word lists read directly into a
// 256-byte buffer, the element lists, ScoreObjectOrder, ScorePreferredOrder,
// the private aliases and the partial postcode searches.
#include <cstring>

#include "countrydata/scoring/cdf_scoring.h"
#include "countrydata/scoring/cdf_scoring_lines.h"
#include "kt_cdf_scoring.h"

namespace {

using namespace kt::cdf;
using namespace kt::cdf::scoring;

// Words and Elements select a list by its enum value and return the handle's own slot. The index
// is not checked, so the enum values must stay within the arrays.
HLIST &Words(CountryData *cd, WordList which) { return cd->tScoring.ahWords[which]; }
HLIST &Elements(CountryData *cd, ElementList which) { return cd->tScoring.ahElements[which]; }

// The count is 64 bits wide and comes through the pointer; the return value is the status of
// KTListEntries, not the number of entries.
StatusCode CountOf(HLIST list, uint64_t *count) { return KTListEntries(list, count); }

// Empties the list but keeps its handle in the slot, so adds can follow at once. The result of
// KTListReset is not passed on: the callers get KT_OK in every case.
StatusCode ResetOf(HLIST list) {
    KTListReset(list);
    return KT_OK;
}

// An add keeps at most 255 characters: the gets copy into 256 bytes.
StatusCode AddWord(HLIST list, const char *text) {
    // The text is cut in a local copy, which leaves the caller's string untouched. A word of 300
    // characters is stored as its first 255, without an error.
    char entry[kSettingTextSize];
    KTStrCpyMax(entry, text, sizeof entry);
    return _ListAdd(list, entry, nullptr);
}

// A record copied out only on success, so that a failed get leaves the
// caller's record as it was.
template <class Record>
StatusCode GetRecord(HLIST list, uint64_t index, Record *out) {
    // KTListGet is given no size, so Record has to be the very type the list was made with; a
    // smaller one would be written past its end. Each caller below must keep that match when a
    // record type changes.
    Record record{};
    const StatusCode status = KTListGet(list, index, &record);
    if (status == KT_OK) *out = record;
    return status;
}

// Folds each non-zero value to 1, so a caller's "true" of 2 or -1 still selects the certified list
// and cannot index past the two lists.
HLIST &PrivateAliases(CountryData *cd, int certified) { return cd->tScoring.ahPrivateAliases[certified != 0 ? 1 : 0]; }

}  // namespace

// Word lists.
#define KT_SCORING_WORD_LIST(Count, Reset, Get, Add, Which)                                         \
    extern "C" KT_API StatusCode Count(CountryData *cd, uint64_t *count) {                          \
        return CountOf(Words(cd, Which), count);                                                    \
    }                                                                                               \
    extern "C" KT_API StatusCode Reset(CountryData *cd) { return ResetOf(Words(cd, Which)); }       \
    extern "C" KT_API StatusCode Get(CountryData *cd, uint64_t index, char *buffer) {               \
        return KTListGet(Words(cd, Which), index, buffer);                                          \
    }                                                                                               \
    extern "C" KT_API StatusCode Add(CountryData *cd, const char *text) { return AddWord(Words(cd, Which), text); }

// Each get copies straight into the caller's buffer and is told no size, so the buffer must hold
// 256 bytes whatever the length of the word. An add stores its text as one entry: "A,B" becomes a
// single word with a comma in it, unlike the element adds below, which split at commas. The gets
// do not go through GetRecord, so the buffer should not be relied on after a failure.
KT_SCORING_WORD_LIST(KTCDF_NonDeptWordCount, KTCDF_NonDeptWordReset, KTCDF_GetNonDeptWord, KTCDF_AddNonDeptWord,
                     kWordsNonDepartement)
KT_SCORING_WORD_LIST(KTCDF_KeywordsToExpandCount, KTCDF_KeywordsToExpandReset, KTCDF_GetKeywordToExpand,
                     KTCDF_AddKeywordToExpand, kWordsKeywordsToExpand)
KT_SCORING_WORD_LIST(KTCDF_FrenchPrepositionFormsCount, KTCDF_FrenchPrepositionFormsReset,
                     KTCDF_GetFrenchPrepositionForms, KTCDF_AddFrenchPrepositionForms, kWordsFrenchPrepositionForms)
KT_SCORING_WORD_LIST(KTCDF_RetentionExclusionWordsCount, KTCDF_RetentionExclusionWordsReset,
                     KTCDF_GetRetentionExclusionWords, KTCDF_AddRetentionExclusionWords, kWordsRetentionExclusion)
KT_SCORING_WORD_LIST(KTCDF_SubPremOrdinalsCount, KTCDF_SubPremOrdinalsReset, KTCDF_GetSubPremOrdinal,
                     KTCDF_AddSubPremOrdinal, kWordsSubPremOrdinals)
KT_SCORING_WORD_LIST(KTCDF_OrdinalSuffixMappingsCount, KTCDF_OrdinalSuffixMappingsReset,
                     KTCDF_GetOrdinalSuffixMapping, KTCDF_AddOrdinalSuffixMapping, kWordsOrdinalSuffixMappings)
KT_SCORING_WORD_LIST(KTCDF_PremPatternCount, KTCDF_PremPatternReset, KTCDF_GetPremPattern, KTCDF_AddPremPattern,
                     kWordsPremisePatterns)
#undef KT_SCORING_WORD_LIST

// Element lists.
#define KT_SCORING_ELEMENT_LIST(Count, Get, Which)                                                  \
    extern "C" KT_API StatusCode Count(CountryData *cd, uint64_t *count) {                          \
        return CountOf(Elements(cd, Which), count);                                                 \
    }                                                                                               \
    extern "C" KT_API StatusCode Get(CountryData *cd, uint64_t index, OLT *element) {               \
        return GetRecord(Elements(cd, Which), index, element);                                      \
    }

KT_SCORING_ELEMENT_LIST(KTCDF_DontScoreCount, KTCDF_GetDontScore, kListDontScore)
KT_SCORING_ELEMENT_LIST(KTCDF_DontScoreStreetCount, KTCDF_GetDontScoreStreet, kListDontScoreStreet)
KT_SCORING_ELEMENT_LIST(KTCDF_DontScorePartPremCount, KTCDF_DontScorePartPrem, kListDontScorePartPrem)
KT_SCORING_ELEMENT_LIST(KTCDF_DontScorePartStreetCount, KTCDF_DontScorePartStreet, kListDontScorePartStreet)
KT_SCORING_ELEMENT_LIST(KTCDF_DontScorePartPlaceCount, KTCDF_DontScorePartPlace, kListDontScorePartPlace)
KT_SCORING_ELEMENT_LIST(KTCDF_PremMismtchDontHitScCount, KTCDF_PremMismatchDontHitScore,
                        kListPremMismatchDontHitScore)
KT_SCORING_ELEMENT_LIST(KTCDF_GenMismatchDontCountCount, KTCDF_GenMismatchDontCount, kListGenericMismatchDontCount)
KT_SCORING_ELEMENT_LIST(KTCDF_SmallStringExactCount, KTCDF_SmallStringExact, kListScoreExactSmallStrings)
KT_SCORING_ELEMENT_LIST(KTCDF_ScoreAbbrevCount, KTCDF_GetScoreAbbrev, kListScoreAbbreviations)
KT_SCORING_ELEMENT_LIST(KTCDF_ScoreSkipWordCount, KTCDF_GetScoreSkipWord, kListScoreSkipWords)
#undef KT_SCORING_ELEMENT_LIST

extern "C" KT_API StatusCode KTCDF_RestScoreAbbrev(CountryData *cd) {
    // Clears the list for the calls of KTCDF_AddScoreAbbrev that follow, which extend it and do
    // not replace it.
    return ResetOf(Elements(cd, kListScoreAbbreviations));
}

// One call can add several elements, separated by commas, each field cut to three characters. The
// list is unique, so an element named twice stands in it once. A field without object code ends
// the call with -3701, and the fields before it stay in the list; reset it before trying again if
// those are not wanted.
extern "C" KT_API StatusCode KTCDF_AddScoreAbbrev(CountryData *cd, const char *text) {
    return AddElementFields(Elements(cd, kListScoreAbbreviations), text, "CDF: Abbreviated score list invalid");
}

extern "C" KT_API StatusCode KTCDF_RestScoreSkipWords(CountryData *cd) {
    return ResetOf(Elements(cd, kListScoreSkipWords));
}

// Follows the same rules as KTCDF_AddScoreAbbrev, on a list of its own and with its own failure
// text, so resetting one list leaves the other as it is.
extern "C" KT_API StatusCode KTCDF_AddScoreSkipWord(CountryData *cd, const char *text) {
    return AddElementFields(Elements(cd, kListScoreSkipWords), text, "CDF: Score skip item is invalid");
}

// ScoreObjectOrder.
extern "C" KT_API StatusCode KTCDF_ScoreObjectOrderCount(CountryData *cd, uint64_t *count) {
    return CountOf(cd->tScoring.hScoreObjectOrder, count);
}

// Leaves the caller's object as it was when the index cannot be read, so the status has to be
// checked before the code is used.
extern "C" KT_API StatusCode KTCDF_ScoreObjectOrder(CountryData *cd, uint64_t index, uint32_t *object) {
    return GetRecord(cd->tScoring.hScoreObjectOrder, index, object);
}

// Replaces the order in one call. A null or empty text just empties it and returns KT_OK.
extern "C" KT_API StatusCode KTCDF_SetScoreObjectOrder(CountryData *cd, const char *text) {
    // ParseScoreObjectOrder appends, so without this reset the new codes would stand behind the
    // old ones. It also means that the old order is lost when the text turns out invalid, while
    // codes read before the bad field may remain.
    KTListReset(cd->tScoring.hScoreObjectOrder);
    if (text == nullptr || text[0] == '\0') return KT_OK;
    return ParseScoreObjectOrder(cd, text);
}

// ScorePreferredOrder.
extern "C" KT_API StatusCode KTCDF_PreferredScoreOrderCount(CountryData *cd, uint64_t *count) {
    return CountOf(cd->tScoring.hPreferredOrder, count);
}

// The list holds pairs, so the record is fetched whole and then split. On failure neither output
// is written, and the caller never gets one half of a pair.
extern "C" KT_API StatusCode KTCDF_PreferredScoreOrder(CountryData *cd, uint64_t index, OLT *first, OLT *second) {
    ElementPair pair{};
    const StatusCode status = GetRecord(cd->tScoring.hPreferredOrder, index, &pair);
    if (status == KT_OK) {
        *first = pair.tFirst;
        *second = pair.tSecond;
    }
    return status;
}

// Private aliases.
extern "C" KT_API StatusCode KTCDF_ScorePrivateAliasCount(CountryData *cd, int certified, uint64_t *count) {
    return CountOf(PrivateAliases(cd, certified), count);
}

// Gives the element only. Its flags come from KTCDF_ScorePrivateAliasFlags, which searches by
// element and not by index.
extern "C" KT_API StatusCode KTCDF_ScorePrivateAliasElement(CountryData *cd, int certified, uint64_t index,
                                                            OLT *element) {
    PrivateAlias alias{};
    const StatusCode status = GetRecord(PrivateAliases(cd, certified), index, &alias);
    if (status == KT_OK) *element = alias.tElement;
    return status;
}

extern "C" KT_API StatusCode KTCDF_ResetScorePrivAlias(CountryData *cd, int certified) {
    return ResetOf(PrivateAliases(cd, certified));
}

// Adds to one of the two lists; an alias meant for both needs two calls. The parser splits the
// "element:flags" text and its status is passed on.
extern "C" KT_API StatusCode KTCDF_AddScorePrivateAlias(CountryData *cd, const char *text, int certified) {
    return ParseScorePrivateAlias(cd, text, certified);
}

// Searches from the front and takes the first entry with the same element. An element that is not
// in the list gives KT_OK too, with flags unchanged, so the caller must set flags beforehand. With
// a preset of -1, for example, a result still at -1 means no entry was found, provided no alias
// carries that value.
extern "C" KT_API StatusCode KTCDF_ScorePrivateAliasFlags(CountryData *cd, int certified, const OLT *element,
                                                          int32_t *flags) {
    HLIST list = PrivateAliases(cd, certified);
    // The status of KTListEntries is not looked at. Starting from 0 makes the loop run no pass if
    // the count is not filled in, which then ends like a search without a match.
    uint64_t count = 0;
    KTListEntries(list, &count);
    for (uint64_t i = 0; i < count; ++i) {
        const auto *alias = static_cast<const PrivateAlias *>(KTListLock(list, i));
        // A null here means that no entry was locked, so returning without an unlock is correct.
        if (alias == nullptr) return SettingNoMemory("VRC: Unable to lock private alias list");
        // The comparison and the copy of the flags both happen while the entry is locked, as alias
        // points into the list.
        const bool same = SameElement(alias->tElement, *element);
        if (same) *flags = alias->iFlags;
        // The match is kept in a variable so that the unlock comes before the break; leaving the
        // loop earlier would keep the found entry locked.
        KTListUnLock(list, i);
        if (same) break;
    }
    return KT_OK;
}

// SearchPartialPostcodes.
extern "C" KT_API StatusCode KTCDF_SearchPartialPcodeCount(CountryData *cd, uint64_t *count) {
    return CountOf(cd->tScoring.hPartialPostcodes, count);
}

// All three outputs are written together or not at all. Start and end are handed over as stored,
// with no check here that they are in order.
extern "C" KT_API StatusCode KTCDF_GetSearchPartialPostcode(CountryData *cd, uint64_t index, OLT *element,
                                                            int32_t *start, int32_t *end) {
    PartialPostcodeSearch entry{};
    const StatusCode status = GetRecord(cd->tScoring.hPartialPostcodes, index, &entry);
    if (status == KT_OK) {
        *element = entry.tElement;
        *start = entry.iStart;
        *end = entry.iEnd;
    }
    return status;
}

extern "C" KT_API StatusCode KTCDF_ResetSearchPartialPcodes(CountryData *cd) {
    return ResetOf(cd->tScoring.hPartialPostcodes);
}

// Takes one line "element:start:end" per call. A line equal to one already present does not make a
// second entry, so repeating a call leaves the count as it was.
extern "C" KT_API StatusCode KTCDF_AddSearchPartialPostcode(CountryData *cd, const char *text) {
    return ParseSearchPartialPostcode(cd, text);
}
