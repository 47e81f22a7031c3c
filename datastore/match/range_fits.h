// House-number ranges: whether a typed number or letter is a member of a
// range item (with its suffixes or fractions), the range test of request
// code 11, and the test of one word of a range's sub-object against the
// search text of a callback scan.
//
// Members of an item with start a, step s and member count n are a, a + s,
// ..., a + (n - 1) s; a count of 0 leaves the range open upwards. The first
// member carries the start suffix or fraction, the last member the end
// suffix or fraction. A suffix that is none differs from one that is
// present and empty: fractions are compared only when both suffixes are
// present and empty.
//
// Rules shared by every membership test here:
// - A step of 0 makes the item a range of its start alone: only the start
//   member fits, whatever the count.
// - A range whose last member cannot be represented (start + (n - 1) s
//   beyond 64 bits for numbers, beyond 0x7F for letters) fits nothing.
// - A text that does not begin (after blanks) with a decimal digit, or
//   whose number is negative or does not fit in 63 bits, is no member.
// The membership tests never allocate and never fail: they answer 1 or 0.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "kt_store.h"

namespace kt::store {

struct MutTable;

// ---- Membership ------------------------------------------------------------

// Reads a number as KTStrVal does (blanks, optional sign, decimal or "0x"
// hexadecimal digits, then blanks and one ',', '/' or ':' with the blanks
// after it). False, *value 0 and *next at text, when no digit begins the
// number, the number is negative or it does not fit in 63 bits.
bool ReadRangeNumber(const char *text, uint64_t *value, const char **next);

// 1 when the number at the start of text is a member of the numeric item
// (start, count, step) with its suffix or fraction within the bounds, else
// 0. suffixOut (when given) receives the start or end suffix that the first
// or last member is tested against ("" when that suffix is none); restOut
// (when given) receives the text behind the number (and its fraction) when
// the last member fits without an end suffix. A number equal to the start
// is tested against the start bound only, also when it is the last member.
int NumberFits(const char *text, uint64_t start, uint64_t count, uint64_t step, const char *startSuffix,
               const char *endSuffix, uint32_t startNumerator, uint32_t startDenominator, uint32_t endNumerator,
               uint32_t endDenominator, const char **suffixOut, const char **restOut);

// The same for a letter item: the first character of text, both it and the
// start letter in upper case, compared as signed 8-bit values; a count of 0
// makes 0x7F the last member. An empty text fits nothing. The end case sets
// no rest.
int CharFits(const char *text, char startLetter, uint64_t count, uint64_t step, const char *startSuffix,
             const char *endSuffix, uint32_t startNumerator, uint32_t startDenominator, uint32_t endNumerator,
             uint32_t endDenominator, const char **suffixOut);

// Whether one input byte lies in a letter item's range: with c the item's
// start letter and the byte both in upper case (signed 8-bit values), the
// byte fits when it is at least c, below c + count x step and (byte - c) is
// a multiple of step. A count of 0 runs up to 0x7F as in CharFits; a step of
// 0 admits c alone.
int LetterFitsRange(const RangeObject *range, const RangeItem *item, char byte);

// ---- Fractions -------------------------------------------------------------
// A fraction of 0/0 is none.

// Reads "numerator/denominator" at *rest: both 0 when no number is there or
// the number is not directly followed by '/'; otherwise the two numbers,
// and *rest moves behind the denominator. A number above 32 bits reads as
// no fraction.
void ReadFraction(const char **rest, uint32_t *numerator, uint32_t *denominator);

// 1 when the input c/d is at least the start a/b: always for a start of 0/0,
// never for an input of 0/0, else a x d <= c x b with a factor of 0 (d or b)
// left out. Products in 64 bits.
int FractionAtLeast(uint32_t startNumerator, uint32_t startDenominator, uint32_t inputNumerator,
                    uint32_t inputDenominator);
// 1 when the input c/d is at most the end a/b: always for an input of 0/0,
// never for an end of 0/0, else c x b <= a x d with the same rule.
int FractionAtMost(uint32_t endNumerator, uint32_t endDenominator, uint32_t inputNumerator,
                   uint32_t inputDenominator);

// ---- Request code 11 -------------------------------------------------------

// 1 when the first n characters of input occur in the tag text, the byte 17
// of the tag standing for a space of the input; n = 0 always occurs.
int FindPrefixInTag(const char *tagText, const char *input, uint64_t n);

// Code 11: slot 4 a RangeObject, slot 5 the input text, slot 6 a u64 mask of
// the items to test (bit i for the i-th item in chain order, at most 64) in
// and the mask of the fitting items out, slot 7 out the shortest residue of
// the fitting items (none when no item fits): the text behind a last member
// that has no end suffix (inside the input text), else the empty text. The
// text ahead of the tested part must be empty or occur in one of the item's
// tags. Every fitting item's "psMatch" becomes its own copy of the tested
// part (any earlier one is freed), so that freeing the item never frees the
// caller's text. 0, or -1001 when a copy cannot be made (slot 6 then holds
// the items found so far).
StatusCode TestRangeItems(LL2Request *request);

// ---- Words of a range's sub-objects (callback scan) -------------------------

// The match function of a callback scan: part 0 compares the text before
// the number, part 1 the text after it, part 2 asks about an empty number
// part. Sets *result (1 fits, 0 not) and may set *userPointer; returns a
// status.
using ScanMatchFn = StatusCode (*)(void *userData, uint32_t part, uint32_t objectCode, const char *searchPart,
                                   const char *dataPart, int *result, void **userPointer);

constexpr uint32_t kMatchPartBefore = 0;
constexpr uint32_t kMatchPartAfter = 1;
constexpr uint32_t kMatchPartEmptyNumber = 2;

// Words of range contents are read into this many bytes (terminator included).
constexpr uint64_t kRangeScanWordSize = 256;

// A text split into (before, number, after): before is text[0, before),
// the number the numberLength bytes behind it, after the rest.
struct TextSplit {
    uint64_t before = 0;
    uint64_t numberLength = 0;
};

// The number of a text begins at its first digit or '/', runs over digits
// and '/' and, across one space, over a following run of digits and '/'
// that holds a '/' (a fraction written after a space). A text without digit
// or '/' is all before part.
TextSplit SplitAtNumber(const char *text);

// The last letter of the text is the number part, what follows it the after
// part; a text without letters is all before part.
TextSplit SplitAtLetter(const char *text);

// 0 when neither text begins with a letter or digit; otherwise 1 when both
// agree (upper case) over their leading runs of letters and digits up to a
// point where neither continues with one.
int PrefixWordsEqual(const char *a, const char *b);

// The member text of a word: the word with every byte 7 replaced by the
// prefix, or the prefix appended when the word has none. The member text
// ends behind the last inserted prefix; *tail receives the rest of the word
// behind that point. Writes at most size - 1 bytes and a terminator (size
// must not be 0); returns the length written, a member text cut short when
// it does not fit.
uint64_t BuildMemberText(const char *word, const char *prefix, char *member, uint64_t size, const char **tail);

// The search side of RangeWordTest.
struct RangeWordSearch {
    const char *text = nullptr;  // the request's search text; none or empty finds every word
    ScanMatchFn match = nullptr; // none finds only with an empty search text
    void *userData = nullptr;
    uint32_t objectCode = 0;     // of the sub-object whose word is tested
};

struct RangeWordHit {
    int found = 0;
    uint32_t item = 0;           // the item index, when found
    const char *rest = nullptr;  // the number part inside the search text, or ""
    uint64_t restLength = 0;     // the characters of rest that belong to the number part
    void *userPointer = nullptr; // as the match function left it
};

// Tests one word of the sub-object of item `item` of the range whose bytes
// are bytes[0, size) with its contents at bit contentsBit: the member text
// built from the word and the item's start word is walked against the
// search text, the rest of the search split into (before, number, after),
// the number part tested for membership and the match function asked about
// the before and after parts. Not found with status 0 when the range has
// fewer items, when the walk stops inside a number, or when the before or
// number part is longer than 255 characters. A number part that does not
// fit still finds the word when nothing stands before it, the walk matched
// part of the search and the match function accepts an empty number (the
// rest is then the empty text). 0; -2406 for contents that do not decode;
// -2405 when the start word cannot be read; -2413 for an empty start word;
// a non-zero status of the match function (not found).
StatusCode RangeWordTest(const MutTable *dictionary, const uint8_t *bytes, uint64_t size, uint64_t contentsBit,
                         uint32_t item, const char *word, const RangeWordSearch &search, RangeWordHit *hit);

}  // namespace kt::store
