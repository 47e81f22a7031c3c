// The scoring settings of the initialise request: each section of the
// decoded record goes into its member of the instance in the request's
// order; the first allocation failure ends the group with -1001 and the
// text naming the structure. Counts are stored only together with the
// arrays they count, so that a release after a failure frees exactly what
// was allocated.
#include "kernel/memory/kt_allocator.h"
#include "verify/engine/settings/engine_settings_scoring.h"

#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "kt_general.h"
#include "kt_match.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/engine/glue/engine_element_fill.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {
namespace {

using kt::vrc::InitialiseRecord;

// Hands back what _ErrorSignal returns, so a reader can report the failure and leave in one return
// statement.
StatusCode ScoringNoMemory(const char *text) { return _ErrorSignal(KT_ERR_NO_MEMORY, text, 1); }

// A block of count entries of T (zeroed with zero); none for count 0.
template <typename T>
T *ScoringAlloc(uint64_t count, bool zero) {
    // The size passed on is in bytes: 3 entries of uint32_t ask for 12. No constructor runs, so
    // without zero the caller has to write an entry before anything reads it. The readers below
    // return early on an empty section and so do not ask for a count of 0.
    return static_cast<T *>(_AllocFixed(zero ? KT_ALLOC_ZERO : 0, sizeof(T) * count));
}

// A copy of the text in an allocation of its length plus one.
char *ScoringCopyText(const kt::WireString &text) {
    // The length runs to the first terminator and the extra byte holds the copied one, so "ABC"
    // takes 4 bytes. An empty text still gets a block of one byte, which leaves null to mean a
    // failed allocation and nothing else.
    const size_t length = std::strlen(text.c_str());
    auto *copy = ScoringAlloc<char>(length + 1, false);
    // Signals nothing itself; the caller reports the failure with the text of its own structure.
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text.c_str(), length + 1);
    return copy;
}

StatusCode ScoringReadStopwords(EngineScoringSettings &scoring, const InitialiseRecord &record) {
    const auto &entries = record.scanStopwords;
    // An empty section is no error: the members keep the values they had before the call.
    if (entries.empty()) return KT_OK;
    // Zeroed, so that records after a failed word stay null.
    auto *stopwords = ScoringAlloc<ScanStopword>(entries.size(), true);
    if (stopwords == nullptr) return ScoringNoMemory("VOV: Unable to allocate ScanStopwords array");
    // From here the instance owns the array, before any word is copied. If the third of 5 words
    // fails, the count is already 5, and ReleaseScoringSettings frees two words and passes null
    // for the other three.
    scoring.scanStopwords = stopwords;
    scoring.scanStopwordCount = static_cast<uint32_t>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        stopwords[i].element = ElementFromInit(entries[i].element);
        stopwords[i].number = entries[i].number;
        stopwords[i].word = ScoringCopyText(entries[i].text);
        if (stopwords[i].word == nullptr) return ScoringNoMemory("VOV: Unable to allocate ScanMatch Stopword");
    }
    return KT_OK;
}

// Builds two parallel arrays: flags[i] belongs to items[i]. The elements go into an ElementArray
// with their mask, while the flags hang on a separate pointer that has no count of its own and
// relies on the count in the ElementArray.
StatusCode ScoringReadPrivateAliases(EngineScoringSettings &scoring, const InitialiseRecord &record) {
    const auto &entries = record.privateAliases;
    if (entries.empty()) return KT_OK;
    auto *items = ScoringAlloc<OLT>(entries.size(), false);
    auto *flags = ScoringAlloc<uint32_t>(entries.size(), false);
    // Neither block is attached to the instance yet, so ReleaseScoringSettings could not reach the
    // one that succeeded. Both are freed here; KTFreeFixed is given null for the one that failed.
    if (items == nullptr || flags == nullptr) {
        KTFreeFixed(items);
        KTFreeFixed(flags);
        return ScoringNoMemory("VOV: Unable to allocate elements to score private aliases");
    }
    uint64_t mask = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        items[i] = ElementFromInit(entries[i].element);
        flags[i] = entries[i].value;
        // Bits are OR-ed together, so a repeated object code leaves the mask unchanged although it
        // still takes its own entry in both arrays.
        mask |= ElementMaskBit(items[i].wObjectCode);
    }
    scoring.scorePrivateAliases = ElementArray{static_cast<uint32_t>(entries.size()), items, mask};
    // Freed by a call of its own in ReleaseScoringSettings, because FreeElementArray is handed
    // only the ElementArray.
    scoring.scorePrivateAliasFlags = flags;
    return KT_OK;
}

StatusCode ScoringReadPreferredOrder(EngineScoringSettings &scoring, const InitialiseRecord &record) {
    const auto &entries = record.preferredOrder;
    if (entries.empty()) return KT_OK;
    auto *pairs = ScoringAlloc<ScoreOrderPair>(entries.size(), false);
    if (pairs == nullptr) return ScoringNoMemory("VOV: Unable to allocate preferred scoring order");
    uint64_t mask = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        pairs[i] = ScoreOrderPair{ElementFromInit(entries[i].first), ElementFromInit(entries[i].second)};
        // Only the first element of a pair enters the mask. A clear bit therefore says that no
        // pair starts with such a code, but tells nothing about the second elements.
        mask |= ElementMaskBit(pairs[i].first.wObjectCode);
    }
    // Pointer, count and mask are stored together once the array is filled. No failure exit lies
    // between the allocation and this point, so the local pointer cannot be lost.
    scoring.scorePreferredOrder = pairs;
    scoring.scorePreferredOrderCount = static_cast<uint32_t>(entries.size());
    scoring.scorePreferredOrderMask = mask;
    return KT_OK;
}

// The three sub-item arrays of one weighting record: weights, overrides
// (equal to the weights) and lengths (zero).
StatusCode ScoringReadSubItemWeights(ScoreWeightingRecord &target, std::span<const uint16_t> values) {
    // Needs a record whose three pointers are still null, since they are overwritten without being
    // freed. The caller provides this by zeroing the records, and it skips entries that have no
    // values.
    const size_t m = values.size();
    // Attached to the record at once, as are the next two arrays. If a later allocation fails,
    // those already made stay reachable through the record and need no cleanup here.
    target.subItemWeights = ScoringAlloc<uint32_t>(m, true);
    if (target.subItemWeights == nullptr) return ScoringNoMemory("VOV: Unable to allocate sub item weights");
    target.subItemOverrides = ScoringAlloc<uint32_t>(m, true);
    if (target.subItemOverrides == nullptr) {
        return ScoringNoMemory("VOV: Unable to allocate sub item weight overrides");
    }
    target.subItemLengths = ScoringAlloc<uint32_t>(m, true);
    if (target.subItemLengths == nullptr) return ScoringNoMemory("VOV: Unable to allocate sub item length array");
    for (size_t k = 0; k < m; ++k) {
        // Values widen from 16 to 32 bits. Sent values 10 and 5 give weights 10, 5 and overrides
        // 10, 5, while the lengths stay 0, 0 from the zeroed allocation.
        target.subItemWeights[k] = values[k];
        target.subItemOverrides[k] = values[k];
    }
    // Set last, so a count above 0 means that all three arrays exist and are filled. After a
    // failure it stays 0 even though some of the arrays may be allocated.
    target.subItemCount = static_cast<uint32_t>(m);
    return KT_OK;
}

StatusCode ScoringReadWeighting(EngineScoringSettings &scoring, const InitialiseRecord &record) {
    const auto &entries = record.scoreWeights;
    if (entries.empty()) return KT_OK;
    const uint64_t n = entries.size();
    // Zeroing matters here: the release frees three pointers in every record, including records
    // that had no values or were not reached after a failure.
    auto *records = ScoringAlloc<ScoreWeightingRecord>(n, true);
    // Cleared by the scoring per candidate, so not cleared here.
    auto *block = ScoringAlloc<uint8_t>(kWeightedMatchBlockSize, false);
    // A second array of the same n entries, left uninitialised. The release frees it as one plain
    // block without looking into its records, so it must not hold the only pointer to any
    // allocation.
    auto *work = ScoringAlloc<ScoreWeightingRecord>(n, false);
    if (records == nullptr || block == nullptr || work == nullptr) {
        KTFreeFixed(records);
        KTFreeFixed(block);
        KTFreeFixed(work);
        return ScoringNoMemory("VOV: Unable to allocate score weighting");
    }
    // All three blocks and the count are attached before the sub-item arrays are made, so an early
    // return from the loop leaves everything allocated so far within reach of the release.
    scoring.scoreWeighting = records;
    scoring.weightedMatchBlock = block;
    scoring.weightingWork = work;
    scoring.scoreWeightingCount = n;
    for (uint64_t i = 0; i < n; ++i) {
        records[i].element = ElementFromInit(entries[i].element);
        records[i].weight = entries[i].weight;
        // An element without sub-item values keeps its weight, null arrays and a sub-item count of
        // 0.
        if (entries[i].values.empty()) continue;
        const StatusCode status = ScoringReadSubItemWeights(records[i], entries[i].values);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

StatusCode ScoringReadTagMerging(EngineScoringSettings &scoring, const InitialiseRecord &record) {
    const auto &entries = record.combinedTags;
    if (entries.empty()) return KT_OK;
    // Zeroed so that a merge with no sources, or one after a failed allocation, holds a null
    // source pointer that the release can pass to KTFreeFixed.
    auto *merges = ScoringAlloc<TagMergeRecord>(entries.size(), true);
    if (merges == nullptr) return ScoringNoMemory("VOV: Unable to allocate tag merging");
    scoring.tagMerges = merges;
    scoring.tagMergeCount = entries.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        merges[i].target = ElementFromInit(entries[i].target);
        const auto &sources = entries[i].sources;
        if (sources.empty()) continue;
        auto *olts = ScoringAlloc<OLT>(sources.size(), false);
        if (olts == nullptr) return ScoringNoMemory("VOV: Unable to allocate tag merging");
        for (size_t k = 0; k < sources.size(); ++k) olts[k] = ElementFromInit(sources[k]);
        // The source array is attached only when filled, together with its count. Nothing between
        // its allocation and this line can return, so the block always reaches its owner.
        merges[i].sources = olts;
        merges[i].sourceCount = sources.size();
    }
    return KT_OK;
}

void ScoringReadSkipChars(EngineScoringSettings &scoring, const InitialiseRecord &record) {
    // At most 31 characters are kept; the member is always terminated.
    std::strncpy(scoring.scoreSkipChars, record.skipChars.c_str(), kScoreSkipCharsSize - 1);
    // strncpy writes no terminator when the text is as long as its limit or longer. A text of 40
    // characters fills indexes 0 to 30, and this line ends it at index 31.
    scoring.scoreSkipChars[kScoreSkipCharsSize - 1] = '\0';
    // Measured on the stored copy rather than on the request, so a shortened text has a matching
    // length: 40 characters sent give 31 here.
    scoring.scoreSkipCharsLength = static_cast<uint32_t>(std::strlen(scoring.scoreSkipChars));
}

StatusCode ScoringReadObjectOrder(EngineScoringSettings &scoring, const InitialiseRecord &record) {
    const auto &codes = record.objectOrder;
    if (codes.empty()) return KT_OK;
    auto *order = ScoringAlloc<uint32_t>(codes.size(), false);
    if (order == nullptr) return ScoringNoMemory("VOV: Unable to allocate object scoring order");
    // Codes keep the order in which they were sent, and repeated codes are kept as well.
    for (size_t i = 0; i < codes.size(); ++i) order[i] = codes[i];
    scoring.scoreObjectOrder = order;
    scoring.scoreObjectOrderCount = static_cast<uint32_t>(codes.size());
    return KT_OK;
}

StatusCode ScoringReadPoBoxes(EngineScoringSettings &scoring, const InitialiseRecord &record) {
    const auto &texts = record.poBoxDescriptors;
    if (texts.empty()) return KT_OK;
    // Zeroed, so that the texts after a failed one stay null.
    auto *descriptors = ScoringAlloc<char *>(texts.size(), true);
    if (descriptors == nullptr) return ScoringNoMemory("VOV: Unable to allocate array of PO box descriptors");
    // Array and count are attached before the texts are copied, as with the stopwords, so a
    // failure in the loop leaves the finished texts to the release.
    scoring.poBoxDescriptors = descriptors;
    scoring.poBoxDescriptorCount = static_cast<uint32_t>(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        descriptors[i] = ScoringCopyText(texts[i]);
        // Has to come before the normalising call, which works on the copy itself; the request is
        // const and keeps its own text.
        if (descriptors[i] == nullptr) return ScoringNoMemory("VOV: Unable to allocate PO box descriptor");
        // Normalised as the result scan matches it, wildcards kept.
        KTLL2_PreprocessInputTerms(descriptors[i], 2);
    }
    return KT_OK;
}

// Writes to the cache options in the instance's general settings, not to the scoring settings.
// ReleaseScoringSettings therefore does not free dictionaryLevels.
StatusCode ScoringReadCache(EngineCacheOptions &cache, const InitialiseRecord &record) {
    const kt::vrc::InitCacheSettings &sent = record.cache;
    // This switch and dictionaryWholeFile are reduced to 0 or 1, so a sent 7 is stored as 1. The
    // other three scalars are stored with the value sent. All five are set before the level list
    // is looked at, so they hold even when that list is empty or its allocation fails.
    cache.storeInMemory = sent.datastore != 0 ? 1 : 0;
    cache.storeObjectCache = sent.datastoreLevels;
    cache.sieveCacheMode = sent.sieveIndex;
    cache.dictionaryWholeFile = sent.morvaneIndex != 0 ? 1 : 0;
    cache.dictionaryAreaMask = sent.morvaneDataArea;
    const auto &levels = sent.dictionaryLevels;
    if (levels.empty()) return KT_OK;
    auto *stored = ScoringAlloc<uint32_t>(levels.size(), false);
    if (stored == nullptr) return ScoringNoMemory("VOV: Unable to allocate morvane dict cache levels");
    for (size_t i = 0; i < levels.size(); ++i) stored[i] = levels[i];
    cache.dictionaryLevels = stored;
    cache.dictionaryCount = static_cast<uint32_t>(levels.size());
    return KT_OK;
}

// One element-array section: the member, whether it keeps a mask, the
// decoded list and the allocation failure text.
struct ScoringArraySection {
    // A pointer to member, as is list, so one table row can describe a section without being tied
    // to a particular instance or record.
    ElementArray EngineScoringSettings::*member;
    bool withMask;
    kt::vrc::InitElementList InitialiseRecord::*list;
    const char *failText;
};

StatusCode ScoringReadArray(EngineScoringSettings &scoring, const InitialiseRecord &record,
                            const ScoringArraySection &section) {
    return FillElementArray(&(scoring.*section.member), record.*section.list, section.withMask, section.failText);
}

// Runs the array sections in order while the status is 0.
StatusCode ScoringReadArrays(EngineScoringSettings &scoring, const InitialiseRecord &record,
                             std::initializer_list<ScoringArraySection> sections) {
    for (const ScoringArraySection &section : sections) {
        // Sections filled before a failing one stay in the instance; nothing is undone here, as
        // the release covers them.
        const StatusCode status = ScoringReadArray(scoring, record, section);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

using ScoringMembers = EngineScoringSettings;
using ScoringRecord = InitialiseRecord;

}  // namespace

// Each step runs only while status is KT_OK, so the first failure skips the rest and falls through
// to the single return. The readers overwrite pointers without freeing them and leave members
// alone for empty sections, so settings that were already filled must go through
// ReleaseScoringSettings before another call.
StatusCode ApplyScoringSettings(EngineInstance *instance, const InitialiseRecord &record) {
    EngineScoringSettings &scoring = instance->scoring;
    // These two sections are filled without a mask; every other array section below asks for one.
    StatusCode status = ScoringReadArrays(
        scoring, record,
        {{&ScoringMembers::scanTextualElements, false, &ScoringRecord::textualElements, "VOV: Unable to allocate textual element array"},
         {&ScoringMembers::scanNoPartialElements, false, &ScoringRecord::noPartialScanElements,
          "VOV: Unable to allocate no partial element array"}});
    if (status == KT_OK) status = ScoringReadStopwords(scoring, record);
    if (status == KT_OK) {
        status = ScoringReadArrays(
            scoring, record,
            {{&ScoringMembers::dontScore, true, &ScoringRecord::dontScore, "VOV: Unable to allocate elements to not score"},
             {&ScoringMembers::dontScoreStreet, true, &ScoringRecord::dontScoreStreet, "VOV: Unable to allocate elements to not score at street"},
             {&ScoringMembers::dontScorePartialPremise, true, &ScoringRecord::dontScorePartialPremise,
              "VOV: Unable to allocate elements to not score at partial premise"},
             {&ScoringMembers::dontScorePartialStreet, true, &ScoringRecord::dontScorePartialStreet,
              "VOV: Unable to allocate elements to not score at partial street"},
             {&ScoringMembers::dontScorePartialPlace, true, &ScoringRecord::dontScorePartialPlace,
              "VOV: Unable to allocate elements to not score at partial place"},
             {&ScoringMembers::premMismatchDontHitScore, true, &ScoringRecord::premMismatchDontHitScore,
              "VOV: Unable to allocate premise elements to not mismatch"},
             {&ScoringMembers::genericMismatchDontCount, true, &ScoringRecord::genericMismatchDontCount,
              "VOV: Unable to allocate generic elements to not mismatch"}});
    }
    if (status == KT_OK) {
        // A plain value that cannot fail, set inside the guarded block so that it is not stored
        // once an earlier section has failed. The small string length and the combined bitmap
        // below are treated alike.
        scoring.genericMismatchLevel = record.genericMismatchLevel;
        status = ScoringReadArray(scoring, record,
                                  {&ScoringMembers::checkUnmatchedNumerics, true, &ScoringRecord::checkUnmatchedNumerics,
                                   "VOV: Allocating elements for which to check for unmatched numerics"});
    }
    if (status == KT_OK) status = ScoringReadPrivateAliases(scoring, record);
    if (status == KT_OK) {
        scoring.scoreExactSmallStringLength = record.exactSmallStringLength;
        status = ScoringReadArray(scoring, record,
                                  {&ScoringMembers::scoreExactSmallStrings, true, &ScoringRecord::exactSmallStrings,
                                   "VOV: Unable to allocate elements excluded from exact small string scoring"});
    }
    if (status == KT_OK) status = ScoringReadPreferredOrder(scoring, record);
    if (status == KT_OK) {
        scoring.scoreCombined = record.combinedBitmap;
        status = ScoringReadWeighting(scoring, record);
    }
    if (status == KT_OK) status = ScoringReadTagMerging(scoring, record);
    if (status == KT_OK) {
        // Has no status to check because it fills a fixed member and allocates nothing.
        ScoringReadSkipChars(scoring, record);
        status = ScoringReadArrays(
            scoring, record,
            {{&ScoringMembers::scoreAbbreviations, true, &ScoringRecord::abbreviations, "VOV: Unable to allocate abbreviated score elements"},
             {&ScoringMembers::scoreSkipWords, true, &ScoringRecord::skipWords, "VOV: Unable to allocate word skip elements"}});
    }
    if (status == KT_OK) status = ScoringReadObjectOrder(scoring, record);
    if (status == KT_OK) {
        status = ScoringReadArrays(
            scoring, record,
            {{&ScoringMembers::scoreNumericalMatchAlways, true, &ScoringRecord::numericScoreAlways,
              "VOV: Unable to allocate numeric score always array"},
             {&ScoringMembers::scoreCountMappedChars, true, &ScoringRecord::countMappedChars, "VOV: Unable to allocate count mapped char array"},
             {&ScoringMembers::scoreCountUnmappedChars, true, &ScoringRecord::countUnmappedChars,
              "VOV: Unable to allocate count unmapped char array"},
             {&ScoringMembers::scoreInputBasedPafEquivs, true, &ScoringRecord::inputBasedEquivs,
              "VOV: Unable to allocate input based PAF equiv elements"}});
    }
    if (status == KT_OK) status = ScoringReadPoBoxes(scoring, record);
    // Runs last and is the one step that is given settings.cache instead of the scoring settings.
    if (status == KT_OK) status = ScoringReadCache(instance->settings.cache, record);
    return status;
}

// Accepts null, settings that were never filled and settings left half filled by a failed
// ApplyScoringSettings. The final assignment resets every pointer and count, so a repeated call
// finds nothing left to free.
void ReleaseScoringSettings(EngineScoringSettings *settings) {
    if (settings == nullptr) return;
    // Every ElementArray member that ApplyScoringSettings fills has to be listed here, the private
    // aliases included. One left out would lose its block when the struct is reset at the end.
    for (ElementArray *array :
         {&settings->scanTextualElements, &settings->scanNoPartialElements, &settings->dontScore,
          &settings->dontScoreStreet, &settings->dontScorePartialPremise, &settings->dontScorePartialStreet,
          &settings->dontScorePartialPlace, &settings->premMismatchDontHitScore, &settings->genericMismatchDontCount,
          &settings->checkUnmatchedNumerics, &settings->scorePrivateAliases, &settings->scoreExactSmallStrings,
          &settings->scoreAbbreviations, &settings->scoreSkipWords, &settings->scoreNumericalMatchAlways,
          &settings->scoreCountMappedChars, &settings->scoreCountUnmappedChars,
          &settings->scoreInputBasedPafEquivs}) {
        FreeElementArray(array);
    }
    // The words are freed before the array that holds their pointers. The null test guards the
    // loop, which reads the array's entries.
    if (settings->scanStopwords != nullptr) {
        for (uint32_t i = 0; i < settings->scanStopwordCount; ++i) KTFreeFixed(settings->scanStopwords[i].word);
        KTFreeFixed(settings->scanStopwords);
    }
    KTFreeFixed(settings->scorePrivateAliasFlags);
    KTFreeFixed(settings->scorePreferredOrder);
    if (settings->scoreWeighting != nullptr) {
        for (uint64_t i = 0; i < settings->scoreWeightingCount; ++i) {
            ScoreWeightingRecord &record = settings->scoreWeighting[i];
            // The three pointers are freed without consulting subItemCount, because that count is
            // still 0 when only some of the arrays could be allocated.
            KTFreeFixed(record.subItemWeights);
            KTFreeFixed(record.subItemOverrides);
            KTFreeFixed(record.subItemLengths);
        }
        KTFreeFixed(settings->scoreWeighting);
    }
    KTFreeFixed(settings->weightedMatchBlock);
    KTFreeFixed(settings->weightingWork);
    if (settings->tagMerges != nullptr) {
        // Source arrays go first, since their pointers live in the merge records freed on the next
        // line. A merge without sources passes null.
        for (uint64_t i = 0; i < settings->tagMergeCount; ++i) KTFreeFixed(settings->tagMerges[i].sources);
        KTFreeFixed(settings->tagMerges);
    }
    KTFreeFixed(settings->scoreObjectOrder);
    if (settings->poBoxDescriptors != nullptr) {
        // Covers the full count, so descriptors that were not copied because an earlier one failed
        // are passed as null.
        for (uint32_t i = 0; i < settings->poBoxDescriptorCount; ++i) KTFreeFixed(settings->poBoxDescriptors[i]);
        KTFreeFixed(settings->poBoxDescriptors);
    }
    *settings = EngineScoringSettings{};
}

}  // namespace kt::engine
