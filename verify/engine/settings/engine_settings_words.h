// The word lists and name resources of an engine instance (the initialise
// request's third group of sections): street, premise and place forms, the
// France lists, secondary information, name lists and server-side filters.
//
// The street descriptors for searching and the premise search forms live in
// EngineSettings (streetDescSearch, premSearchForms), where the input word
// functions read them; everything else of the group lives here. Every
// pointer member is owned (kernel allocator) and freed by
// ReleaseWordSettings. Lists marked "sorted" are sorted ascending by
// _StrICmp (equal texts in the order sent) so that SeekResource can search
// them; the others keep the order the client sent.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_list.h"
#include "verify/engine/engine_word_lists.h"

namespace kt::vrc {
struct InitialiseRecord;
}

namespace kt::engine {

struct EngineInstance;

// Flags of a sub-premise keyword, taken from the marker characters that
// ended it as sent ('!' sets both kKeywordBang and kKeywordQuery).
inline constexpr uint32_t kKeywordStar = 0x01;    // '*'
inline constexpr uint32_t kKeywordQuery = 0x02;   // '?'
inline constexpr uint32_t kKeywordBang = 0x04;    // '!'
inline constexpr uint32_t kKeywordHash = 0x08;    // '#'
inline constexpr uint32_t kKeywordCaret = 0x10;   // '^'
inline constexpr uint32_t kKeywordDollar = 0x20;  // '$' (line 2 keywords without fuzzy matching only)
inline constexpr uint32_t kKeywordAmp = 0x40;     // '&' (likewise)
inline constexpr uint32_t kKeywordTilde = 0x80;   // '~' (likewise)

// A word list whose every word has its marker flags (flags[i] for words[i]).
struct KeywordList {
    ResourceWordList list;
    uint32_t *flags;  // owned; list.count entries
};

// A fuzzy word list whose every word has its marker flags.
struct FuzzyKeywordList {
    FuzzyResourceWordList list;
    uint32_t *flags;  // owned; list.list.count entries
};

// Parallel lists of upper-cased keys and values (an entry "KEY,VALUE").
struct PairList {
    uint64_t count;
    char **keys;    // owned; count entries
    char **values;  // owned; count entries
};

struct EngineWordSettings {
    // Street descriptors and cleaning words.
    ResourceWordList streetDescPost;        // for post-processing (sorted)
    FuzzyResourceWordList streetDescFuzzy;  // for post-processing with fuzzy matching
    ResourceWordList cleanStreet;           // clean street words (sorted)
    // Premise and premise-suffix forms.
    ResourceWordList premPost;                // sorted
    FuzzyResourceWordList premFuzzy;
    ResourceWordList premSuffixPost;          // sorted
    FuzzyResourceWordList premSuffixFuzzy;
    // France only (empty for every other country).
    ResourceWordList lieuDitPost;             // sorted
    FuzzyResourceWordList lieuDitFuzzy;
    ResourceWordList industrialAreaPost;      // sorted
    FuzzyResourceWordList industrialAreaFuzzy;
    ResourceWordList nonPAFPost;              // sorted
    FuzzyResourceWordList nonPAFFuzzy;
    KeywordList line2SubPremKeywords;
    FuzzyKeywordList line2SubPremKeywordsFuzzy;
    KeywordList line3SubPremKeywords;
    FuzzyKeywordList line3SubPremKeywordsFuzzy;
    PairList keywordsToExpand;
    ResourceWordList frenchPrepositionForms;   // sorted
    ResourceWordList retentionExclusionWords;  // sorted
    PairList subPremOrdinals;
    PairList ordinalSuffixMappings;
    // Secondary information: string lists as CreateSecInfoLists makes them
    // (full list unsorted, complete list sorted word-wise); both null when
    // the request carried no secondary information.
    HLIST secInfoFull;
    HLIST secInfoComplete;
    // Prefixes and prepositions.
    ResourceWordList careOfPrefixes;      // sorted
    ResourceWordList streetPrepositions;  // sorted
    // Name lists: titles in the order sent, with one gender byte per title
    // (the first character of its gender text, 0 when that is empty).
    ResourceWordList titles;
    uint8_t *titleGenders;  // owned; titles.count entries, null without titles
    ResourceWordList namePostfixes;   // sorted
    ResourceWordList surnamePrefixes; // sorted
    // Every input component of a search carries a fourth text and a value.
    uint32_t scoreUnfiltered;
    // The country data's server-side filters, each an equivalence class of
    // its own (sorted).
    ResourceWordList serverFilters;
};

// Sorts the texts ascending by _StrICmp; equal texts keep their order.
void SortResourceTexts(char **texts, uint64_t count);

// Takes the group's sections of the decoded request into the instance
// (the two search lists into instance->settings, the rest into
// instance->words), in the order sent; a section runs only while the
// status is still 0. -1001 when memory fails (the list keeps what it read,
// with count 0 when its arrays could not be had); -1000 for a pair entry
// without a comma followed by a value; the status of the secondary
// information lists when they fail. The France sections are taken only for
// the France engine country. The instance's release frees what was read,
// also after a failure.
StatusCode ApplyWordLists(EngineInstance *instance, const kt::vrc::InitialiseRecord &record);
// Frees what the group holds and empties it.
void ReleaseWordSettings(EngineWordSettings *settings);

}  // namespace kt::engine
