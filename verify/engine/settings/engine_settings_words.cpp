// The word lists and name resources of the initialise request, taken from
// the decoded body into the instance. Each list is read whole or up to the
// entry whose copy failed; the arrays are allocated zeroed, so entries
// after a failure are null and the release frees what is there.
#include "kernel/memory/kt_allocator.h"
#include "verify/engine/settings/engine_settings_words.h"

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_engine.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_vrh_secinfo.h"
#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {

namespace {

using kt::vrc::InitFuzzyList;
using kt::vrc::InitTextList;

// Allocation failure texts of one list: its arrays and its entries.
struct WordsListTexts {
    // Used when the word array cannot be allocated; WordsReadKeywords also uses it for its flag
    // array.
    const char *list;
    const char *entry;
};
// WordsReadFuzzyList uses these three texts in the order its steps can fail: the word array, the
// distance array, then the copy of a single entry.
struct WordsFuzzyTexts {
    const char *list;
    const char *distances;
    const char *entry;
};
// WordsReadFuzzyKeywords hands list, distances and entry on to WordsReadFuzzyList and keeps flags
// for the one array it allocates itself.
struct WordsFuzzyKeywordTexts {
    const char *list;
    const char *distances;
    const char *flags;
    const char *entry;
};
struct WordsPairTexts {
    // One text serves both arrays and the copies of keys and values.
    const char *allocation;
    // Signalled for an entry without a comma or with nothing after it.
    const char *invalid;
};

// The edit-distance array text shared by the fuzzy word lists.
constexpr const char *kWordsFuzzyDistances = "VOV: Allocating edit distance list for post-processing with fuzzy matching";

// Marker characters of the keyword lists: those of every list, and the
// three more of the line 2 keywords without fuzzy matching.
constexpr std::string_view kWordsMarkersCommon = "*?!#^";
// A marker must stand in the string passed by the caller and also have a case in WordsMarkerFlag;
// with only one of the two, the character stays part of the word.
constexpr std::string_view kWordsMarkersLine2 = "*?!#^$&~";

// Secondary information texts keep at most this many characters.
constexpr size_t kWordsSecInfoText = 255;

// The callers return early on an empty source, so n is at least 1 here. They rely on the zero
// fill: entries not reached after a failed copy must read as null.
template <class T>
T *WordsAllocArray(uint64_t n) {
    return static_cast<T *>(_AllocFixed(KT_ALLOC_ZERO, n * sizeof(T)));
}

// Callers return the result directly, so the status that ends the whole read is the one
// _ErrorSignal gives back.
StatusCode WordsNoMemory(const char *text) { return _ErrorSignal(KT_ERR_NO_MEMORY, text, 1); }

// A copy of the text in its own allocation (length plus one), or null.
char *WordsCopyText(std::string_view text) {
    // The extra byte holds the terminator: "RUE" takes 4 bytes. No zero fill is asked for because
    // every byte is written below.
    auto *copy = static_cast<char *>(_AllocFixed(0, text.size() + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// The text as the C string the client sent (up to its first NUL).
std::string_view WordsText(const kt::WireString &text) { return std::string_view(text.c_str()); }

// Copies count texts (textAt(i)) into the list's zeroed array; the list
// must be empty. The count is set once the array exists.
template <class TextAt>
StatusCode WordsReadTexts(ResourceWordList *list, uint64_t count, TextAt textAt, const WordsListTexts &texts) {
    list->words = WordsAllocArray<char *>(count);
    if (list->words == nullptr) {
        // A count of 0 next to the null array keeps loops over the list, such as the marker loop
        // in WordsReadKeywords, from touching it.
        list->count = 0;
        return WordsNoMemory(texts.list);
    }
    // The count covers the full array before the entries are copied. If the copy of entry 2 out of
    // 5 fails, the count is 5, entries 0 and 1 hold text and entries 2 to 4 are null, so code that
    // walks the list after a failure must expect null entries.
    list->count = count;
    for (uint64_t i = 0; i < count; ++i) {
        list->words[i] = WordsCopyText(textAt(i));
        if (list->words[i] == nullptr) return WordsNoMemory(texts.entry);
    }
    return KT_OK;
}

enum class WordsOrder { AsSent, Sorted };

// Replaces the list's content: the old texts are freed first, also when the new source is empty,
// so a second request leaves nothing of the first one in a list it reaches.
StatusCode WordsReadList(ResourceWordList *list, const InitTextList &source, WordsOrder order,
                         const WordsListTexts &texts) {
    FreeResourceWordList(list);
    if (source.empty()) return KT_OK;
    const StatusCode status =
        WordsReadTexts(list, source.size(), [&](uint64_t i) { return WordsText(source[i]); }, texts);
    // Sorting waits for a complete read, because after a failed copy the array holds null entries
    // that the comparison would be given.
    if (status == KT_OK && order == WordsOrder::Sorted) SortResourceTexts(list->words, list->count);
    return status;
}

// A fuzzy list keeps the client's order. The edit-distance array is taken
// before the texts, so that a failure leaves the list empty.
StatusCode WordsReadFuzzyList(FuzzyResourceWordList *list, const InitFuzzyList &source,
                              const WordsFuzzyTexts &texts) {
    FreeFuzzyResourceWordList(list);
    if (source.empty()) return KT_OK;
    const uint64_t n = source.size();
    list->list.words = WordsAllocArray<char *>(n);
    if (list->list.words == nullptr) return WordsNoMemory(texts.list);
    // The word array is already in place but the count is not yet set. A failure here therefore
    // has to take the word array back by hand, which leaves neither array behind.
    list->distances = WordsAllocArray<uint32_t>(n);
    if (list->distances == nullptr) {
        KTFreeFixed(list->list.words);
        list->list.words = nullptr;
        return WordsNoMemory(texts.distances);
    }
    // Set only when both arrays exist, so a list with a count has a distance slot for each word.
    list->list.count = n;
    for (uint64_t i = 0; i < n; ++i) {
        list->list.words[i] = WordsCopyText(WordsText(source[i].text));
        if (list->list.words[i] == nullptr) return WordsNoMemory(texts.entry);
        // The edit distance arrives in the entry's form member. It is stored at the same index as
        // the word, which is why these lists are not sorted: moving the words alone would pair
        // them with the wrong distances.
        list->distances[i] = source[i].form;
    }
    return KT_OK;
}

// The flag of a marker character, 0 when it is none of the given markers.
uint32_t WordsMarkerFlag(char ch, std::string_view markers) {
    if (ch == '\0' || markers.find(ch) == std::string_view::npos) return 0;
    switch (ch) {
    case '*': return kKeywordStar;
    case '?': return kKeywordQuery;
    // Sets two flags, so a test for kKeywordQuery also matches a word marked only with '!'.
    case '!': return kKeywordBang | kKeywordQuery;
    case '#': return kKeywordHash;
    case '^': return kKeywordCaret;
    case '$': return kKeywordDollar;
    case '&': return kKeywordAmp;
    case '~': return kKeywordTilde;
    default: return 0;
    }
}

// Clears the trailing markers of the word (from its end, stopping at the
// first other character) and returns their flags.
uint32_t WordsTakeMarkers(char *word, std::string_view markers) {
    // Works backwards and shortens the word in place. With the common set, "BAT*!" first gives the
    // '!' flags, then the '*' flag, and leaves "BAT". "A*B?" loses only the '?', since B stops the
    // loop and the inner '*' stays. A word made up of markers alone becomes an empty string but
    // keeps its entry.
    uint32_t flags = 0;
    size_t n = std::strlen(word);
    while (n > 0) {
        const uint32_t flag = WordsMarkerFlag(word[n - 1], markers);
        if (flag == 0) break;
        flags |= flag;
        word[--n] = '\0';
    }
    return flags;
}

// Keeps the order sent, because flags[i] belongs to words[i]. The markers are taken off the
// copies, so the request itself is left unchanged.
StatusCode WordsReadKeywords(KeywordList *list, const InitTextList &source, std::string_view markers,
                             const WordsListTexts &texts) {
    FreeResourceWordList(&list->list);
    KTFreeFixed(list->flags);
    list->flags = nullptr;
    if (source.empty()) return KT_OK;
    // Allocated before the words, so a failure here returns with the word list still empty.
    list->flags = WordsAllocArray<uint32_t>(source.size());
    if (list->flags == nullptr) return WordsNoMemory(texts.list);
    // The status is held back rather than returned at once, so that the loop below also strips the
    // markers from words copied before a failure.
    const StatusCode status =
        WordsReadTexts(&list->list, source.size(), [&](uint64_t i) { return WordsText(source[i]); }, texts);
    for (uint64_t i = 0; i < list->list.count; ++i) {
        // Null entries occur after a failed copy and are skipped; their flags stay 0. If the word
        // array itself failed, the count is 0 and the loop does not run.
        if (list->list.words[i] != nullptr) list->flags[i] = WordsTakeMarkers(list->list.words[i], markers);
    }
    return status;
}

// Builds on WordsReadFuzzyList for words and distances, then adds a parallel flag array. The old
// flags go first, so that flags of an earlier request never stand beside new words.
StatusCode WordsReadFuzzyKeywords(FuzzyKeywordList *list, const InitFuzzyList &source,
                                  const WordsFuzzyKeywordTexts &texts) {
    KTFreeFixed(list->flags);
    list->flags = nullptr;
    StatusCode status = WordsReadFuzzyList(&list->list, source, {texts.list, texts.distances, texts.entry});
    // An empty source ends here with KT_OK, an empty list and null flags.
    if (status != KT_OK || source.empty()) return status;
    list->flags = WordsAllocArray<uint32_t>(source.size());
    if (list->flags == nullptr) {
        // Words without their flags would still carry the marker characters, so the complete list
        // is dropped when the flag array cannot be had.
        FreeFuzzyResourceWordList(&list->list);
        return WordsNoMemory(texts.flags);
    }
    for (uint64_t i = 0; i < list->list.list.count; ++i) {
        list->flags[i] = WordsTakeMarkers(list->list.list.words[i], kWordsMarkersCommon);
    }
    return KT_OK;
}

// An upper-cased copy of the text, or null.
char *WordsUpperCopy(std::string_view text) {
    char *copy = WordsCopyText(text);
    // The conversion runs in place on the copy, which leaves the request's text as it was sent.
    if (copy != nullptr) KTStrUpper(copy, copy);
    return copy;
}

// Copes with a half-built list: each array is tested on its own, and entries after a failed one
// are null. The reset at the end clears the count along with the pointers, so the list can be
// filled or freed again.
void WordsFreePairs(PairList *list) {
    for (uint64_t i = 0; i < list->count; ++i) {
        if (list->keys != nullptr) KTFreeFixed(list->keys[i]);
        if (list->values != nullptr) KTFreeFixed(list->values[i]);
    }
    KTFreeFixed(list->keys);
    KTFreeFixed(list->values);
    *list = PairList{};
}

// Each entry is split at its first comma, however long it is; the value
// must not be empty (the key may be).
StatusCode WordsReadPairs(PairList *list, const InitTextList &source, const WordsPairTexts &texts) {
    WordsFreePairs(list);
    if (source.empty()) return KT_OK;
    const uint64_t n = source.size();
    list->keys = WordsAllocArray<char *>(n);
    list->values = WordsAllocArray<char *>(n);
    if (list->keys == nullptr || list->values == nullptr) {
        // The count is still 0 here, so this frees whichever of the two arrays was obtained and
        // touches no entries.
        WordsFreePairs(list);
        return WordsNoMemory(texts.allocation);
    }
    // From here on a failure leaves the list partly filled, and WordsFreePairs can release it
    // because the unread entries are null.
    list->count = n;
    for (uint64_t i = 0; i < n; ++i) {
        const std::string_view entry = WordsText(source[i]);
        const size_t comma = entry.find(',');
        // "ST," is refused because the comma is the last character (2 + 1 == 3), and "ST" because
        // it has no comma. ",SAINT" passes with an empty key, and "A,B,C" gives the key "A" and
        // the value "B,C".
        if (comma == std::string_view::npos || comma + 1 == entry.size()) {
            return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, texts.invalid, 1);
        }
        list->keys[i] = WordsUpperCopy(entry.substr(0, comma));
        list->values[i] = WordsUpperCopy(entry.substr(comma + 1));
        // Both results are stored before the test, so if only one copy succeeds it is already in
        // the list and is freed with it.
        if (list->keys[i] == nullptr || list->values[i] == nullptr) return WordsNoMemory(texts.allocation);
    }
    return KT_OK;
}

// Stops at the first entry that cannot be added; the ones added before it stay in the list.
StatusCode WordsAddSecInfo(HLIST list, const InitTextList &source, const char *failure) {
    for (const kt::WireString &text : source) {
        char entry[kWordsSecInfoText + 1];
        // Leaves room for the terminator: a text of 300 characters is cut to 255 and fills the
        // 256-byte buffer exactly, while a shorter one is kept whole.
        const std::string_view kept = WordsText(text).substr(0, kWordsSecInfoText);
        std::memcpy(entry, kept.data(), kept.size());
        entry[kept.size()] = '\0';
        const StatusCode status = _ListAdd(list, entry, nullptr);
        if (status != KT_OK) return _ErrorSignal(status, failure, 0);
    }
    return KT_OK;
}

// Both lists are made when either carries an entry; without secondary
// information both stay null.
StatusCode WordsReadSecInfo(EngineWordSettings *words, const kt::vrc::InitialiseRecord &record) {
    // The members take the result of the deletion, so they do not go on naming the deleted lists
    // when the function returns early below.
    words->secInfoFull = KTListDelete(words->secInfoFull);
    words->secInfoComplete = KTListDelete(words->secInfoComplete);
    if (record.secInfoFull.empty() && record.secInfoComplete.empty()) return KT_OK;
    StatusCode status = CreateSecInfoLists(&words->secInfoFull, &words->secInfoComplete);
    if (status != KT_OK) {
        return _ErrorSignal(status, "VOV: Couldn't allocate secondary info parsing resource storage", 0);
    }
    status = WordsAddSecInfo(words->secInfoFull, record.secInfoFull,
                             "VOV: Adding full secondary info resource list entry");
    // The complete list already exists at this point but is still empty. Both handles stay in the
    // settings, where ReleaseWordSettings deletes them.
    if (status != KT_OK) return status;
    return WordsAddSecInfo(words->secInfoComplete, record.secInfoComplete,
                           "VOV: Adding complete secondary info resource list entry");
}

// Titles in the order sent, then one gender byte per title.
StatusCode WordsReadTitles(EngineWordSettings *words, const kt::vrc::InitialiseRecord &record) {
    FreeResourceWordList(&words->titles);
    KTFreeFixed(words->titleGenders);
    words->titleGenders = nullptr;
    const auto &titles = record.titles;
    if (titles.empty()) return KT_OK;
    // Read without sorting, since the gender at index i belongs to the title at index i.
    const StatusCode status = WordsReadTexts(
        &words->titles, titles.size(), [&](uint64_t i) { return WordsText(titles[i].title); },
        {"VOV: Allocating \"Title\" name prefix list", "VOV: Allocating \"Title\" name prefix"});
    if (status != KT_OK) return status;
    words->titleGenders = WordsAllocArray<uint8_t>(titles.size());
    if (words->titleGenders == nullptr) return WordsNoMemory("VOV: Allocating \"Gender\" value list");
    for (size_t i = 0; i < titles.size(); ++i) {
        // Only the first byte of the gender text is kept. An empty text yields 0, because its
        // first byte is the terminator.
        words->titleGenders[i] = static_cast<uint8_t>(titles[i].gender.c_str()[0]);
    }
    return KT_OK;
}

// Each step runs only while the status is KT_OK, and the first failure is returned. Lists after
// the failing step are not touched, so they keep what they held before the call; lists already
// read stay filled until they are replaced or released.
StatusCode WordsReadFrance(EngineWordSettings *w, const kt::vrc::InitialiseRecord &r) {
    StatusCode s = WordsReadList(&w->lieuDitPost, r.postLieuDit, WordsOrder::Sorted,
                                 {"VOV: Allocating lieu-dit descriptor form list for post-processing",
                                  "VOV: Allocating lieu-dit descriptor form for post-processing"});
    if (s == KT_OK) {
        s = WordsReadFuzzyList(
            &w->lieuDitFuzzy, r.fuzzyLieuDit,
            {"VOV: Allocating lieu-dit descriptor form list for post-processing with fuzzy matching",
             kWordsFuzzyDistances,
             "VOV: Allocating lieu-dit descriptor form for post-processing with fuzzy matching"});
    }
    if (s == KT_OK) {
        s = WordsReadList(&w->industrialAreaPost, r.postIndustrialArea, WordsOrder::Sorted,
                          {"VOV: Allocating industrial area form list for post-processing",
                           "VOV: Allocating industrial area form for post-processing"});
    }
    if (s == KT_OK) {
        s = WordsReadFuzzyList(&w->industrialAreaFuzzy, r.fuzzyIndustrialArea,
                               {"VOV: Allocating industrial area form list for post-processing with fuzzy matching",
                                kWordsFuzzyDistances,
                                "VOV: Allocating industrial area form for post-processing with fuzzy matching"});
    }
    if (s == KT_OK) {
        s = WordsReadList(&w->nonPAFPost, r.postNonPAF, WordsOrder::Sorted,
                          {"VOV: Allocating non-PAF element form list for post-processing",
                           "VOV: Allocating non-PAF element form for post-processing"});
    }
    if (s == KT_OK) {
        s = WordsReadFuzzyList(&w->nonPAFFuzzy, r.fuzzyNonPAF,
                               {"VOV: Allocating non-PAF element form list for post-processing with fuzzy matching",
                                kWordsFuzzyDistances,
                                "VOV: Allocating non-PAF element form for post-processing with fuzzy matching"});
    }
    if (s == KT_OK) {
        // The only call that uses the larger marker set, so '$', '&' and '~' set flags here and
        // nowhere else.
        s = WordsReadKeywords(&w->line2SubPremKeywords, r.line2SubPremKeywords, kWordsMarkersLine2,
                              {"VOV: Allocating Line 2 subpremise keywords", "VOV: Allocating Line 2 subpremise keyword"});
    }
    if (s == KT_OK) {
        s = WordsReadFuzzyKeywords(&w->line2SubPremKeywordsFuzzy, r.fuzzyLine2SubPremKeywords,
                                   {"VOV: Allocating line 2 subpremise keywords with fuzzy matching",
                                    "VOV: Allocating edit distance list for line 2 subpremise keywords with fuzzy matching",
                                    "VOV: Allocating flags for line 2 subpremise keywords with fuzzy matching",
                                    "VOV: Allocating line 2 subpremise keyword with fuzzy matching"});
    }
    if (s == KT_OK) {
        s = WordsReadKeywords(&w->line3SubPremKeywords, r.line3SubPremKeywords, kWordsMarkersCommon,
                              {"VOV: Allocating Line 3 subpremise keywords", "VOV: Allocating Line 3 subpremise keyword"});
    }
    if (s == KT_OK) {
        s = WordsReadFuzzyKeywords(&w->line3SubPremKeywordsFuzzy, r.fuzzyLine3SubPremKeywords,
                                   {"VOV: Allocating Line 3 subpremise keywords with fuzzy matching",
                                    "VOV: Allocating edit distance list for Line 3 subpremise keywords with fuzzy matching",
                                    "VOV: Allocating flags for line 3 subpremise keywords with fuzzy matching",
                                    "VOV: Allocating Line 3 subpremise keyword with fuzzy matching"});
    }
    if (s == KT_OK) {
        // The pair lists can fail on their content as well as on memory: one malformed entry ends
        // the read, and the lists below are not taken.
        s = WordsReadPairs(&w->keywordsToExpand, r.keywordsToExpand,
                           {"VOV: Allocating FRX Keywords for Expansion",
                            "VOV: Invalid ini-value for KeywordsToExpand key"});
    }
    if (s == KT_OK) {
        s = WordsReadList(&w->frenchPrepositionForms, r.frenchPrepositionForms, WordsOrder::Sorted,
                          {"VOV: Allocating FrenchPrepositionForms for post-processing",
                           "VOV: Allocating FrenchPrepositionForms form for post-processing"});
    }
    if (s == KT_OK) {
        s = WordsReadList(&w->retentionExclusionWords, r.retentionExclusionWords, WordsOrder::Sorted,
                          {"VOV: Allocating RetentionExclusionWords for post-processing",
                           "VOV: Allocating RetentionExclusionWords form for post-processing"});
    }
    if (s == KT_OK) {
        s = WordsReadPairs(&w->subPremOrdinals, r.subPremOrdinals,
                           {"VOV: Allocating FRX Subpremise ordinals", "VOV: Invalid ini-value for SubPremOrdinals key"});
    }
    if (s == KT_OK) {
        s = WordsReadPairs(&w->ordinalSuffixMappings, r.ordinalSuffixMappings,
                           {"VOV: Allocating FRX ordinal suffix spotting mappings",
                            "VOV: Invalid ini-value for OrdinalSuffixMappings key"});
    }
    return s;
}

}  // namespace

// The entries must not be null, and the resulting order is that of _StrICmp, so a search that
// depends on it has to compare the same way.
void SortResourceTexts(char **texts, uint64_t count) {
    if (texts == nullptr) return;
    // Bubble sort: adjacent pairs swapped only when the first is greater,
    // so equal texts keep their order. The lists hold tens of entries.
    for (uint64_t m = count; m-- > 1;) {
        // After each pass the greatest remaining text stands at index m, so the next pass ends one
        // earlier. For C, A, B the first pass (m = 2) gives A, B, C and the second (m = 1) only
        // compares A with B. With a count of 0 or 1 the outer loop ends at once.
        for (uint64_t i = 0; i < m; ++i) {
            // Since m is at most count - 1, the index i + 1 stays inside the array.
            if (_StrICmp(texts[i], texts[i + 1]) > 0) std::swap(texts[i], texts[i + 1]);
        }
    }
}

// Fills two places: the search forms for streets and premises go into instance->settings,
// everything else into instance->words. ReleaseWordSettings handles only the latter. The steps are
// chained on the status, so their order decides which failure is reported.
StatusCode ApplyWordLists(EngineInstance *instance, const kt::vrc::InitialiseRecord &record) {
    EngineSettings &st = instance->settings;
    EngineWordSettings *w = &instance->words;
    const auto &r = record;
    StatusCode s = WordsReadList(&st.streetDescSearch, r.searchStreetDesc, WordsOrder::Sorted,
                                 {"VOV: Allocating street descriptor form list for searching",
                                  "VOV: Allocating street descriptor form for searching"});
    if (s == KT_OK) {
        s = WordsReadList(&w->streetDescPost, r.postStreetDesc, WordsOrder::Sorted,
                          {"VOV: Allocating street descriptor form list for post-processing",
                           "VOV: Allocating street descriptor form for post-processing"});
    }
    if (s == KT_OK) {
        s = WordsReadFuzzyList(
            &w->streetDescFuzzy, r.fuzzyStreetDesc,
            {"VOV: Allocating street descriptor form list for post-processing with fuzzy matching",
             kWordsFuzzyDistances, "VOV: Allocating street descriptor form for post-processing with fuzzy matching"});
    }
    if (s == KT_OK) {
        s = WordsReadList(&w->cleanStreet, r.cleanStreetResources, WordsOrder::Sorted,
                          {"VOV: Allocating clean street resource list", "VOV: Allocating clean street resource"});
    }
    if (s == KT_OK) {
        s = WordsReadList(&st.premSearchForms, r.searchPremise, WordsOrder::Sorted,
                          {"VOV: Allocating premise search form list", "VOV: Allocating premise search form"});
    }
    if (s == KT_OK) {
        s = WordsReadList(&w->premPost, r.postPremise, WordsOrder::Sorted,
                          {"VOV: Allocating premise form list for post-processing",
                           "VOV: Allocating premise form for post-processing"});
    }
    if (s == KT_OK) {
        s = WordsReadFuzzyList(&w->premFuzzy, r.fuzzyPremise,
                               {"VOV: Allocating premise form list for post-processing with fuzzy matching",
                                kWordsFuzzyDistances,
                                "VOV: Allocating premise form for post-processing with fuzzy matching"});
    }
    if (s == KT_OK) {
        s = WordsReadList(&w->premSuffixPost, r.postPremiseSuffix, WordsOrder::Sorted,
                          {"VOV: Allocating premise suffix form list for post-processing",
                           "VOV: Allocating premise suffix form for post-processing"});
    }
    if (s == KT_OK) {
        s = WordsReadFuzzyList(&w->premSuffixFuzzy, r.fuzzyPremiseSuffix,
                               {"VOV: Allocating premise suffix form list for post-processing with fuzzy matching",
                                kWordsFuzzyDistances,
                                "VOV: Allocating premise suffix form for post-processing with fuzzy matching"});
    }
    // Only a France request carries the France lists.
    if (s == KT_OK && r.engineCountry == kt::vrc::kInitCountryFRX) s = WordsReadFrance(w, r);
    if (s == KT_OK) s = WordsReadSecInfo(w, r);
    if (s == KT_OK) {
        s = WordsReadList(&w->careOfPrefixes, r.careOfPrefixes, WordsOrder::Sorted,
                          {"VOV: Allocating \"Care of\" premise prefix form list",
                           "VOV: Allocating \"Care of\" premise prefix"});
    }
    if (s == KT_OK) {
        s = WordsReadList(&w->streetPrepositions, r.streetPrepositions, WordsOrder::Sorted,
                          {"VOV: Allocating Street preposition form list", "VOV: Allocating Street preposition form list"});
    }
    if (s == KT_OK) s = WordsReadTitles(w, r);
    if (s == KT_OK) {
        s = WordsReadList(&w->namePostfixes, r.namePostfixes, WordsOrder::Sorted,
                          {"VOV: Allocating \"Name Postfixes\" list", "VOV: Allocating \"Name Postfix\" "});
    }
    if (s == KT_OK) {
        s = WordsReadList(&w->surnamePrefixes, r.surnamePrefixes, WordsOrder::Sorted,
                          {"VOV: Allocating \"Surname Prefixes\" list", "VOV: Allocating \"Surname Prefix\" "});
    }
    if (s == KT_OK) {
        // Taken only once all lists before it were read, and independent of the filters: it is set
        // even if the request carries none or their read fails.
        w->scoreUnfiltered = r.scoreUnfiltered;
        s = WordsReadList(&w->serverFilters, r.streetFilters, WordsOrder::Sorted,
                          {"VOV: Allocating filter list", "VOV: Allocating server-side filter"});
    }
    return s;
}

// Frees everything the word settings own, also after a read that stopped halfway. A new member
// that owns memory must be added to one of the groups below, or the final clearing loses its
// pointer and the memory leaks.
void ReleaseWordSettings(EngineWordSettings *settings) {
    if (settings == nullptr) return;
    EngineWordSettings &w = *settings;
    for (ResourceWordList *list :
         {&w.streetDescPost, &w.cleanStreet, &w.premPost, &w.premSuffixPost, &w.lieuDitPost, &w.industrialAreaPost,
          &w.nonPAFPost, &w.line2SubPremKeywords.list, &w.line3SubPremKeywords.list, &w.frenchPrepositionForms,
          &w.retentionExclusionWords, &w.careOfPrefixes, &w.streetPrepositions, &w.titles, &w.namePostfixes,
          &w.surnamePrefixes, &w.serverFilters}) {
        FreeResourceWordList(list);
    }
    for (FuzzyResourceWordList *list :
         {&w.streetDescFuzzy, &w.premFuzzy, &w.premSuffixFuzzy, &w.lieuDitFuzzy, &w.industrialAreaFuzzy,
          &w.nonPAFFuzzy, &w.line2SubPremKeywordsFuzzy.list, &w.line3SubPremKeywordsFuzzy.list}) {
        FreeFuzzyResourceWordList(list);
    }
    // The keyword lists were released above only through their inner word lists, so their flag
    // arrays need this separate step. The loop works on copies of the pointers; the members keep
    // the old addresses until the final memset.
    for (uint32_t *flags : {w.line2SubPremKeywords.flags, w.line2SubPremKeywordsFuzzy.flags,
                            w.line3SubPremKeywords.flags, w.line3SubPremKeywordsFuzzy.flags}) {
        KTFreeFixed(flags);
    }
    for (PairList *list : {&w.keywordsToExpand, &w.subPremOrdinals, &w.ordinalSuffixMappings}) WordsFreePairs(list);
    KTListDelete(w.secInfoFull);
    KTListDelete(w.secInfoComplete);
    KTFreeFixed(w.titleGenders);
    // Sets all pointers, handles and counts to zero, so a second release finds nothing to free. It
    // also clears scoreUnfiltered. The structure has to stay plain data for this to be valid.
    std::memset(settings, 0, sizeof *settings);
}

}  // namespace kt::engine
