// Internals of the match-to-data entry points and of the approximate term
// matching of the verification engine's mode: character classes over the
// kernel's tables, the helpers of the approximate comparison, and the shared
// attempt loop of the three entry points.
#pragma once

#include <cstddef>
#include <cstdint>

#include "datastore/match/match_context.h"

namespace kt::store {

// Byte classes beyond the element matcher's: a control byte that is not
// white space (element headers, byte 17), a letter or digit after mapping,
// and a word start (the text's first byte, or after white space or a
// control byte).
inline bool IsControlByte(char c) { return IsControlMapped(Byte(c)) && !IsWhite(Byte(c)); }
inline bool IsAlnumMapped(char c) {
    return (gabyAsciiAttr[gachAsciiCodePage[Byte(c)]] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0;
}
inline bool StartsWord(const char *text, size_t pos) {
    return pos == 0 || IsWhite(Byte(text[pos - 1])) || IsControlMapped(Byte(text[pos - 1]));
}

// The largest r with r * r <= value.
uint64_t IntegerSquareRoot(uint64_t value);

// Blanks, with spaces, the words of the approximate terms in text: a term
// with flag 1 when the text begins with it followed by white space or the
// end; flag 2 at its first occurrence as a whole word after the text's first
// byte and before the first control byte; flag 4 when it ends the text's
// first part (before the first control byte, trailing white space aside) at
// the start or after white space. Terms are compared byte for byte.
void RemoveTermWords(char *text, uint32_t count, const LL2ApproxTerm *terms);

// The number words that end a normalised word group, counted from the last
// word back: words beginning with a digit, and a single letter that ends the
// text. *first receives the index of the first counted word; 0 when none.
uint32_t CountTrailingNumbers(const char *group, size_t *first);

// Positions and counters of one approximate comparison.
struct ApproxCursor {
    size_t dataPos;
    size_t inputPos;
    uint64_t matched;  // data bytes matched
    uint64_t span;     // input bytes consumed
};

// Compares up to count data number words from cur->dataPos with the input at
// cur->inputPos until one agrees: numbers agree when equal or when one lies
// strictly inside a range spanned by numbers of the other side; a letter
// agrees with a single-letter data word when the input letter ends there.
// On agreement the cursor moves past the agreeing numbers or letter and 1 is
// returned; otherwise 0, the cursor untouched.
bool MatchTrailingNumbers(const char *data, const char *input, ApproxCursor *cur, uint32_t count);

// The part of the data that an abbreviated input word stands for.
struct Abbreviation {
    size_t start = 0;       // first data byte of the part
    size_t end = 0;         // first data byte after it
    bool initials = false;  // a run of single-letter words (else one word)
};

// Called where input and data first differ: the byte pair before that
// point (the data stepping back over white space) must be equal, not white
// space, and begin a word on both sides; the data from there must be a run
// of more than one single-letter word, or a word of more than one byte.
bool AcceptAbbreviation(const char *input, size_t inputPos, size_t inputStart, const char *data, size_t dataPos,
                        size_t dataStart, Abbreviation *out);

// What sets the entry points apart beyond the level matcher's options.
struct MatchRunRules {
    const OLT *uncounted = nullptr;  // modes 2 and 4: elements whose matches do not count
    uint32_t uncountedCount = 0;
    bool stopWhenCounted = false;    // modes 2 and 4: no further rotation once an item counted
    bool countUncounted = false;     // mode 4: every element of the record is uncounted
    // The caller's slots hold end markers already (position, flags, input
    // position and characters as an attempt clears them): the first attempt
    // need not clear them again.
    bool slotsCleared = false;
};

// The attempt loop of the three entry points (the mode in options): 0 when
// the matched elements used the whole input, 1 when input is left over, 2
// when the record needs more than capacity slots or has more than
// kMaxMatchLevels levels (nothing written then). Every range item "psMatch"
// that the level matcher borrows is given back before each call returns.
int RunMatchToData(LLD *lld, const char *input, char *rangeText, MatchItem *items, uint32_t capacity,
                   const LevelMatchOptions &options, const MatchRunRules &rules);

// KTLL2_VireonMatchToData for a caller whose capacity slots all hold end
// markers (MatchRunRules::slotsCleared); the same answer and the same bytes
// in every slot as the exported entry gives on such slots.
int VireonMatchToClearedSlots(LLD *lld, const char *input, char *rangeText, MatchItem *items, uint32_t capacity,
                              const char *const *prefixes, uint32_t prefixCount, const OLT *termElements,
                              uint32_t termElementCount, const OLT *uncounted, uint32_t uncountedCount,
                              uint32_t rangeOption, uint32_t stopWhenCounted, uint32_t splitOption,
                              const LL2ApproxTerm *approxTerms, uint32_t approxCount, const OLT *abbreviating,
                              uint32_t abbreviatingCount);

}  // namespace kt::store
