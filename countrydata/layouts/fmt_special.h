// Special abbreviations of formatted lines: the entries of a special
// abbreviation action ("letters,from-text,to-text"), replacing a word while
// keeping its case, and applying one action to an over-long line. The
// exported ApplySpecialAbbreviations (kt_format.h) chooses the rule and its
// actions.
//
// Folder dependencies: the word rules (cdf_words.h) and the kernel's
// strings, lists, memory and error signalling.
#pragma once

#include <cstddef>
#include <cstdint>

#include "countrydata/words/cdf_words.h"
#include "kt_base.h"
#include "kt_list.h"

namespace kt::cdf {

// Mode bits of a special abbreviation rule (its number).
constexpr int64_t kSpecialModeSortByPosition = 0x1;  // matches replaced in line order
constexpr int64_t kSpecialModeCorrect = 0x2;         // later positions corrected by the characters removed

// One usable entry of an action.
struct SpecialAbbrevEntry {
    uint64_t qwFlags;                 // kWordFlag... of the letters
    char sFrom[kWordTextSize];        // never empty
    char sTo[kWordTextSize];
};

// Reads "letters,from-text,to-text" (letters cut to 9 characters, texts
// to 63). false, for an unusable entry: fewer than three fields, an empty
// from-text, or a letter other than D, E, M, S, T, X.
bool ReadSpecialAbbrevEntry(const char *text, SpecialAbbrevEntry *entry);

// The position (from `from` on) of the first occurrence of the entry's
// from-text in text[0, length) that is a whole word and lies where the
// entry allows: S at the start of the text, E at its end, M neither. Case
// is ignored. length when there is none.
size_t FindSpecialAbbrevMatch(const char *text, size_t length, const SpecialAbbrevEntry &entry, size_t from);

// Replaces the from-text of the entry standing as a whole word at `at` in
// the text of the block *text (its length given) by the to-text, the case
// of the replaced words kept; an empty to-text takes the blank after the
// word with it. A to-text longer than the from-text grows the block first
// (the block may move; -1001 "CDF: Reallocating line while applying
// special abbreivations" with the text unchanged). false in *replaced (the
// text unchanged) when the from-text does not stand there. *length becomes
// the new length.
StatusCode ReplaceSpecialAbbrev(char **text, size_t *length, size_t at, const SpecialAbbrevEntry &entry,
                                bool *replaced);

// Applies one action (its list of entry texts) to the line in the allocator
// block *text while the line is longer than width: every allowed
// occurrence of each entry is recorded (in line order with mode bit 0x1,
// else in the order found), then the recorded matches are replaced in
// turn, each at its position less the correction total (the characters
// removed so far, counted with mode bit 0x2) and only where its from-text
// still stands there. Each replacement adds 0x40000 to *lineFlags. 0, or
// -1001 ("CDF: Creating abbreviation match list", or the growth of the
// block) with the replacements made so far kept in the block.
StatusCode ApplySpecialAbbrevAction(HLIST entries, char **text, uint32_t width, int64_t mode, uint64_t *lineFlags);

}  // namespace kt::cdf
