// Text operations of the French classifier and of the French retained-text
// builder: rotations and moves of words, white-space collapsing, premise
// suffix abbreviation, and the word-list tests (descriptors, prepositions,
// retention exclusions, "BOURG" forms) that several classifier passes use.
// Every text here is NUL-terminated and at most kFrxTextMax characters
// long; operations that could lengthen a text cut it there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_string.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {

struct TextReplacement;

// The longest text a 96-byte text field holds.
inline constexpr size_t kFrxTextMax = kEngineTextSize - 1;

// n 0: nothing. Otherwise the text becomes text[n..], a space and
// text[0..n-2] (character n-1, the separator, is dropped), trimmed of
// blanks. An n beyond the text's length changes nothing.
void FRXRotateText(char *text, uint32_t n);
// Moves the first word (first letter or digit up to the next white space)
// behind the rest, separated by a space, trimmed and cut at kFrxTextMax.
// Unchanged when there is no letter or digit or the word ends the text.
void FRXMoveFirstWordToEnd(char *text);
// Drops leading white space and keeps only the first character of each
// run of white space.
void FRXCollapseWhiteSpace(char *text);
// A premise suffix form at the start of the text is shortened to its
// first character, which becomes 'C' when the form was found among the
// fuzzy forms; without a form the text is unchanged.
void FRXAbbreviatePremiseSuffix(EngineInstance *instance, char *text);
// Adds delta to the input position of every record whose input position
// is greater than position.
void FRXShiftReplacementPositions(TextReplacement *records, uint32_t count, uint32_t position, int32_t delta);

// 1 when a street or lieu-dit descriptor form begins the text (exact, and
// with fuzzy also the fuzzy lists, each the longest match); *length gets
// the longest match (0 when none).
int FRXDescriptorAt(const EngineInstance *instance, const char *text, int fuzzy, uint32_t *length);
// 1 when, after leading white space, the longest preposition form that
// begins the text is all of it (trailing white space allowed).
int FRXIsPrepositionOnly(const EngineInstance *instance, const char *text);
// 1 when, after leading white space, the longest retention exclusion word
// that begins the text is all of it; with any 0 only a word whose first
// character is an upper-case letter counts.
int FRXIsRetentionExclusion(const EngineInstance *instance, const char *text, int any);
// The rest after "LE BOURG" or "AU BOURG" (8 characters) or "BOURG" (5)
// at the start, compared without case; null when the text does not begin
// so, and with exact also when the rest is not empty.
const char *FRXBourgRest(const char *text, int exact);
// 1 when the text holds only digits and white space.
int FRXDigitsOnly(const char *text);
// 1 when the text holds a digit.
int FRXHasDigit(const char *text);
// Walks back from the end of the text removing trailing white space, a
// trailing part that is only a preposition form and, withDescriptors, a
// trailing part that is only a street or lieu-dit descriptor (fuzzy lists
// too) other than the exact "LE BOURG", "AU BOURG" or "BOURG"; stops at the
// first trailing part that is neither.
void FRXStripTrailingConnectors(const EngineInstance *instance, char *text, int withDescriptors);

// Character classes: white space on the raw byte, letters and digits on
// the accent-free form.
inline bool FRXTextIsWhite(char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & KT_ATTR_SPACE) != 0; }
inline bool FRXTextIsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool FRXTextIsAlnum(char c) {
    return (gabyAsciiAttr[gachAsciiCodePage[static_cast<unsigned char>(c)]] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0;
}

}  // namespace kt::engine
