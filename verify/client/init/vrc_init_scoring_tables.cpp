// Sections 46 to 73 of the initialise request: the country data's scan and
// no-score elements, its scoring tables and the cache settings of the
// instance's cache level.
#include <algorithm>
#include <tuple>

#include "kt_cdf_scoring.h"
#include "kt_cdf_settings.h"
#include "kt_string.h"
#include "verify/client/init/vrc_init_buffer.h"
#include "verify/client/init/vrc_init_scoring_steps.h"

namespace kt::vrc {
namespace {

// Size of the country data's setting texts (specifiers, value lists, stop
// words, PO box names): 255 characters.
constexpr size_t kSettingText = 256;

// The sorted element lists read from the country data's lists.
struct SortedListSource {
    // A pointer to member names the record's list without needing a record, so the table can be
    // constexpr; the loop applies it with record.*list.field.
    InitElementList InitialiseRecord::*field;
    ElementListCountFn count;
    ElementListGetFn get;
    const char *what;
};

// The table order is the reading order. A count and its getter have to belong to the same list,
// because the count bounds the indexes passed to the getter.
constexpr SortedListSource kSortedLists[] = {
    {&InitialiseRecord::dontScore, KTCDF_DontScoreCount, KTCDF_GetDontScore, "DontScore"},
    {&InitialiseRecord::dontScoreStreet, KTCDF_DontScoreStreetCount, KTCDF_GetDontScoreStreet, "DontScoreStreet"},
    {&InitialiseRecord::dontScorePartialPremise, KTCDF_DontScorePartPremCount, KTCDF_DontScorePartPrem,
     "DontScorePartial Prem"},
    {&InitialiseRecord::dontScorePartialStreet, KTCDF_DontScorePartStreetCount, KTCDF_DontScorePartStreet,
     "DontScorePartial Street"},
    {&InitialiseRecord::dontScorePartialPlace, KTCDF_DontScorePartPlaceCount, KTCDF_DontScorePartPlace,
     "DontScorePartial Place"},
    {&InitialiseRecord::premMismatchDontHitScore, KTCDF_PremMismtchDontHitScCount, KTCDF_PremMismatchDontHitScore,
     "PremMismatchDontHitScore"},
    {&InitialiseRecord::genericMismatchDontCount, KTCDF_GenMismatchDontCountCount, KTCDF_GenMismatchDontCount,
     "GenericMismatchDontCount"},
};

// The expanded element lists (sections 68 to 71).
struct ExpandedArraySource {
    InitElementList InitialiseRecord::*field;
    ElementArrayCountFn count;
    ElementArrayGetFn get;
    const char *what;
};

// Read with the generic elements expanded. An entry 3,0xffff,0xffff stays and brings in each item
// of each level of object 3, up to 624 elements in all; after sorting it stands behind them, as
// 0xffff is the highest value of a field.
constexpr ExpandedArraySource kExpandedArrays[] = {
    {&InitialiseRecord::numericScoreAlways, KTCDF_ScoreNumMatchAlwaysCount, KTCDF_GetScoreNumMatchAlways,
     "ScoreNumericalMatchAlways"},
    {&InitialiseRecord::countMappedChars, KTCDF_ScoreCountMappedCount, KTCDF_GetScoreCountMapped,
     "ScoreCountMappedChars"},
    {&InitialiseRecord::countUnmappedChars, KTCDF_ScoreCountUnmappedCount, KTCDF_GetScoreCountUnmapped,
     "ScoreCountUnmappedChars"},
    {&InitialiseRecord::inputBasedEquivs, KTCDF_InputBasedPafEquivCount, KTCDF_GetInputBasedPafEquiv,
     "ScoreInputBasedPafEquivs"},
};

// The three parts start at 0, so one the parser doesn't set is sent as 0. ToInitElement then keeps
// the low 16 bits of each.
InitElement ParsedSpecifier(const char *psText) {
    uint32_t object = 0, level = 0, item = 0;
    KTCDF_ParseSpecifier(psText, &object, &level, &item);
    return ToInitElement(OLT{object, level, item});
}

// Sorts only after a successful read; when the limit is exceeded the list is left empty.
StatusCode ReadSortedArray(CountryData *cd, ElementArrayCountFn count, ElementArrayGetFn get, const char *what,
                           InitElementList &out) {
    const StatusCode status = ReadElementArray(cd, count, get, what, out);
    if (status == KT_OK) SortInitElements(out);
    return status;
}

// Unlike the array form, the getter can fail midway; the elements read until then stay in the list
// unsorted, and the failure is returned.
StatusCode ReadSortedList(CountryData *cd, ElementListCountFn count, ElementListGetFn get, const char *what,
                          InitElementList &out) {
    const StatusCode status = ReadElementList(cd, count, get, what, out);
    if (status == KT_OK) SortInitElements(out);
    return status;
}

// Sections 46 to 57.
StatusCode CollectScanElements(const ScoringSource &source, InitialiseRecord &record) {
    CountryData *cd = source.country;
    StatusCode status = ReadSortedArray(cd, KTCDF_TextualElementCount, KTCDF_GetTextualElement,
                                        "ScanTextualElements", record.textualElements);
    if (status == KT_OK) {
        status = ReadSortedArray(cd, KTCDF_NoPartialScanElementCount, KTCDF_GetNoPartialScanElement,
                                 "ScanNoPartialElements", record.noPartialScanElements);
    }
    // The stop word calls below aren't tested for a failure, so an earlier one has to leave here.
    if (status != KT_OK) return status;
    const uint32_t stopwords = KTCDF_ScanStopwordsCount(cd);
    record.scanStopwords.reserve(stopwords);
    for (uint32_t i = 0; i < stopwords; ++i) {
        OLT element{};
        int32_t number = 0;
        char text[kSettingText] = {};
        KTCDF_GetScanStopword(cd, i, &element, &number, text, sizeof text);
        // Stop words keep the country data's order, unlike the element lists around them, which
        // are sorted. The number is cut to 16 bits.
        record.scanStopwords.push_back({ToInitElement(element), static_cast<uint16_t>(number), text});
    }
    // The first list that fails ends the step: the lists before it in the table are filled, those
    // after it untouched.
    for (const SortedListSource &list : kSortedLists) {
        status = ReadSortedList(cd, list.count, list.get, list.what, record.*list.field);
        if (status != KT_OK) return status;
    }
    uint64_t level = 0;
    status = KTCDF_GetGenMismatchLevel(cd, &level);
    if (status != KT_OK) return status;
    record.genericMismatchLevel = static_cast<uint32_t>(level);
    return ReadSortedArray(cd, KTCDF_CheckNumericsCount, KTCDF_GetCheckUnmatchedNums, "CheckUnmatchedNumerics",
                           record.checkUnmatchedNumerics);
}

// Section 58: the private aliases of the certification's side with their
// flags, sorted by element.
StatusCode CollectPrivateAliases(const ScoringSource &source, InitialiseRecord &record) {
    CountryData *cd = source.country;
    uint64_t count = 0;
    StatusCode status = KTCDF_ScorePrivateAliasCount(cd, source.certified, &count);
    for (uint64_t i = 0; status == KT_OK && i < count; ++i) {
        OLT element{};
        int32_t flags = 0;
        status = KTCDF_ScorePrivateAliasElement(cd, source.certified, i, &element);
        // The flags are looked up by element, not by index, so the element has to be read first
        // and its full fields passed, before ToInitElement narrows them.
        if (status == KT_OK) status = KTCDF_ScorePrivateAliasFlags(cd, source.certified, &element, &flags);
        if (status == KT_OK) record.privateAliases.push_back({ToInitElement(element), static_cast<uint16_t>(flags)});
    }
    // SortInitElements takes bare elements and would part them from their flags, so the same
    // ordering is written out here; the two should stay alike. The stable sort keeps entries with
    // equal elements in the order they were read.
    std::stable_sort(record.privateAliases.begin(), record.privateAliases.end(),
                     [](const InitFlaggedElement &a, const InitFlaggedElement &b) {
                         return std::tie(a.element.object, a.element.level, a.element.item) <
                                std::tie(b.element.object, b.element.level, b.element.item);
                     });
    return status;
}

// Section 62: each weight's specifier, weight and its m values in order.
StatusCode CollectScoreWeights(CountryData *cd, InitialiseRecord &record) {
    uint64_t count = 0;
    StatusCode status = KTCDF_ScoreWeightCount(cd, &count);
    for (uint64_t i = 0; status == KT_OK && i < count; ++i) {
        char specifier[kSettingText] = {};
        char values[kSettingText] = {};
        uint32_t valueCount = 0;
        int32_t weight = 0;
        status = KTCDF_GetScoreWeight(cd, i, specifier, sizeof specifier, values, sizeof values, &valueCount, &weight);
        // Leaves before the texts are parsed, so a failed weight adds nothing and those already
        // read stay.
        if (status != KT_OK) break;
        InitScoreWeight entry{ParsedSpecifier(specifier), static_cast<uint16_t>(weight), {}};
        // The count is the list's commas plus one.
        const char *next = values;
        // Each call starts where the one before ended, passed on through next, so the values are
        // read in one pass. valueCount decides when to stop, not the text; a count of 0 gives an
        // entry without values.
        for (uint32_t v = 0; v < valueCount; ++v) {
            entry.values.push_back(static_cast<uint16_t>(KTStrVal(next, &next)));
        }
        record.scoreWeights.push_back(std::move(entry));
    }
    return status;
}

// Section 63: each combined tag's target and its sources.
StatusCode CollectCombinedTags(CountryData *cd, InitialiseRecord &record) {
    uint64_t count = 0;
    StatusCode status = KTCDF_ScoreCombTagsCount(cd, &count);
    for (uint64_t i = 0; status == KT_OK && i < count; ++i) {
        char text[kSettingText] = {};
        uint64_t sources = 0;
        status = KTCDF_GetScoreCombTagsTarget(cd, i, text, sizeof text, &sources);
        // The tag is built before status is tested, but it is pushed only after its target and
        // sources have been read, so a failure adds no part of it. A tag with no sources is still
        // added.
        InitCombinedTag tag{ParsedSpecifier(text), {}};
        for (uint64_t s = 0; status == KT_OK && s < sources; ++s) {
            char source[kSettingText] = {};
            status = KTCDF_GetScoreCombTagsSource(cd, i, s, source, sizeof source);
            tag.sources.push_back(ParsedSpecifier(source));
        }
        if (status == KT_OK) record.combinedTags.push_back(std::move(tag));
    }
    return status;
}

// Sections 59 to 72.
StatusCode CollectScoringTableEntries(const ScoringSource &source, InitialiseRecord &record) {
    CountryData *cd = source.country;
    StatusCode status = CollectPrivateAliases(source, record);
    // Returns at once on failure because the small string length is fetched next without a test of
    // status.
    if (status != KT_OK) return status;
    record.exactSmallStringLength = static_cast<uint16_t>(KTCDF_SmallStringLength(cd));
    status = ReadSortedList(cd, KTCDF_SmallStringExactCount, KTCDF_SmallStringExact, "ScoreExactSmallStrings",
                            record.exactSmallStrings);
    uint64_t pairs = 0;
    if (status == KT_OK) status = KTCDF_PreferredScoreOrderCount(cd, &pairs);
    // The pairs go in as read and are not sorted, unlike the element lists, so the country data's
    // order reaches the engine.
    for (uint64_t i = 0; status == KT_OK && i < pairs; ++i) {
        OLT first{}, second{};
        status = KTCDF_PreferredScoreOrder(cd, i, &first, &second);
        record.preferredOrder.push_back({ToInitElement(first), ToInitElement(second)});
    }
    uint64_t bitmap = 0;
    if (status == KT_OK) status = KTCDF_GetScoreCombinedBitmap(cd, &bitmap);
    record.combinedBitmap = static_cast<uint32_t>(bitmap);
    if (status == KT_OK) status = CollectScoreWeights(cd, record);
    if (status == KT_OK) status = CollectCombinedTags(cd, record);
    // The steps above guard themselves with status, while the skip characters are read without a
    // test, so the pending failure leaves here.
    if (status != KT_OK) return status;
    char skip[kSettingText] = {};
    KTCDF_GetScoreSkipChars(cd, skip, sizeof skip);
    record.skipChars = skip;
    status = ReadSortedList(cd, KTCDF_ScoreAbbrevCount, KTCDF_GetScoreAbbrev, "ScoreAbbreviations",
                            record.abbreviations);
    if (status == KT_OK) {
        status = ReadSortedList(cd, KTCDF_ScoreSkipWordCount, KTCDF_GetScoreSkipWord, "ScoreSkipWords",
                                record.skipWords);
    }
    uint64_t objects = 0;
    if (status == KT_OK) status = KTCDF_ScoreObjectOrderCount(cd, &objects);
    for (uint64_t i = 0; status == KT_OK && i < objects; ++i) {
        uint32_t object = 0;
        status = KTCDF_ScoreObjectOrder(cd, i, &object);
        record.objectOrder.push_back(static_cast<uint16_t>(object));
    }
    for (const ExpandedArraySource &array : kExpandedArrays) {
        // The test at the top of each pass catches a failure from the steps before the loop as
        // well as from the previous array.
        if (status != KT_OK) break;
        status = ReadExpandedElementArray(cd, array.count, array.get, array.what, record.*array.field);
    }
    const uint32_t boxes = KTCDF_GetPOBoxCount(cd);
    for (uint32_t i = 0; status == KT_OK && i < boxes; ++i) {
        char name[kSettingText] = {};
        int alias = 0;
        // alias is received because the accessor delivers it; only the name goes into the record.
        status = KTCDF_GetPOBoxInfo(cd, i, name, sizeof name, &alias);
        record.poBoxDescriptors.emplace_back(name);
    }
    return status;
}

// Section 73, for the letter of CacheLevel.
void CollectCacheSettings(const ScoringSource &source, InitialiseRecord &record) {
    CountryData *cd = source.country;
    // The accessors get the letter as configured, not the number CacheLevelCode makes of it for
    // the USA block.
    const char letter = source.settings.chCacheLevel;
    InitCacheSettings &cache = record.cache;
    cache.datastore = static_cast<uint16_t>(KTCDF_CacheDatastore(cd, letter));
    cache.datastoreLevels = static_cast<uint16_t>(KTCDF_CacheDatastoreLevels(cd, letter));
    cache.sieveIndex = static_cast<uint16_t>(KTCDF_CacheSieveIndex(cd, letter));
    cache.morvaneIndex = static_cast<uint16_t>(KTCDF_CacheMorvaneIndex(cd, letter));
    cache.morvaneDataArea = static_cast<uint16_t>(KTCDF_CacheMorvaneDataArea(cd, letter));
    // The number of dictionaries depends on the letter, so the count and the levels have to be
    // asked with the same one.
    const uint32_t dictionaries = KTCDF_MorvaneDictionaryCount(cd, letter);
    cache.dictionaryLevels.reserve(dictionaries);
    for (uint32_t i = 0; i < dictionaries; ++i) {
        cache.dictionaryLevels.push_back(static_cast<uint16_t>(KTCDF_CacheMorvaneDictionary(cd, i, letter)));
    }
}

}  // namespace

// The cache settings come last and report no status, so they are gathered only when both earlier
// steps succeeded; after a failure record.cache is left untouched and the failing status is
// returned.
StatusCode CollectScoringTables(const ScoringSource &source, InitialiseRecord &record) {
    StatusCode status = CollectScanElements(source, record);
    if (status == KT_OK) status = CollectScoringTableEntries(source, record);
    if (status == KT_OK) CollectCacheSettings(source, record);
    return status;
}

}  // namespace kt::vrc
