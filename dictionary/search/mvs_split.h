// The pieces of search-item building shared by its files: the state of one
// alternative reading of a term (MVSSplitState), the recursive split of a
// term into items, the qualifier search of a term's words and the postcode
// template fit of a dictionary.
#ifndef KT_MVS_SPLIT_H
#define KT_MVS_SPLIT_H

#include <cstdint>

#include "dictionary/search/mvs_search_state.h"

namespace kt::mvs {

// Qualifier record flags (Qualifier::flags).
inline constexpr uint8_t kQualifierAlsoPlain = 0x1;    // the words are also tried as ordinary words
inline constexpr uint8_t kQualifierLeading = 0x2;      // only while no word text is gathered
inline constexpr uint8_t kQualifierTrailing = 0x4;     // only after word or qualifier text
inline constexpr uint8_t kQualifierJoinsWord = 0x8;    // standard text joins the word text
inline constexpr uint8_t kQualifierSameWord = 0x10;    // the next record belongs to the same trie word
inline constexpr uint8_t kQualifierMultiWordForm = 0x80;  // the input form holds a blank

// Dictionary flags read by the item building.
inline constexpr uint32_t kDictionaryStarTerms = 0x1;       // only texts beginning with '*'
inline constexpr uint32_t kDictionaryRawTemplates = 0x2;    // templates compared with the text unchanged
inline constexpr uint32_t kDictionaryNumbersApart = 0x4;    // number words never join the qualifier text
inline constexpr uint32_t kDictionaryNumbersAfterQualifier = 0x8;

// One alternative reading of the rest of a term in one dictionary. Plain
// bytes: an alternative is a whole copy, so it never disturbs its parent.
// Texts are NUL-terminated and hold at most kMaxItemText characters.
struct SplitState {
    MVSInstance *instance = nullptr;
    const Dictionary *dictionary = nullptr;
    uint64_t indexFlags = 0;
    uint32_t term = 0;
    const char *text = nullptr;    // the term's text as searched (a leading '*' removed)
    const char *cursor = nullptr;  // into text
    char words[kMaxItemText + 1] = {};      // trie characters, separator 1 between words
    uint32_t wordLength = 0;
    char qualifier[kMaxItemText + 1] = {};  // number words; separator 1 and standard texts
    uint32_t qualifierLength = 0;
    uint32_t wordCount = 0;  // words of the term consumed
    uint8_t editsLeft = 0;
    uint8_t editsSpent = 0;  // by qualifier input forms
    uint32_t partial = 0;
    bool stop = false;       // a trailing qualifier matched: a further word ends this reading
    const char *nonIndexed = nullptr;
    bool swaps = false;      // the term's KT_MVS_TERM_SWAPS
};

// Turns the rest of the term from s.cursor into items of the instance's
// item array, exploring every alternative (number words set aside,
// qualifiers, a joined single letter read apart). s is this alternative's
// own state and is changed. The recursion goes one level deeper only for an
// alternative that has consumed one more word, and qualifier alternatives
// exist only for the words of the qualifier word buffer, so its depth stays
// below kMaxItemText. 0, -1001 with an "MVS: " detail, or -1012 for a
// qualifier trie payload that names no qualifier.
StatusCode Split(SplitState &s);

// Fills the instance's qualifier matches with the qualifier trie words that
// the words of text reach with at most one edit (the first word as a
// prefix). 0, or a status of the walk.
StatusCode QualifierSearch(MVSInstance *instance, const Dictionary &dictionary, const char *text, uint8_t edits);

// True when text fits one of the dictionary's postcode templates within one
// edit: compared unchanged with dictionary flag 0x2, else reduced to a
// pattern of 'A' (letter), 'N' (digit) and '?'.
bool TemplateFit(const Dictionary &dictionary, const char *text);

// Adds word to the instance's non-indexed word list unless it is there
// (the list then owns it). 0, or -1001 "MVS: unable to store non-indexed
// word.".
StatusCode KeepNonIndexedWord(MVSInstance *instance, const char *word);
// True when the list holds this very word (pointer).
bool NonIndexedWordKept(const MVSInstance &instance, const char *word);

}  // namespace kt::mvs

#endif
