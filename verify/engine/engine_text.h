// Text utilities of the engine: range forms of house numbers, leading
// zeros, letters and digits, sub-items of a tag text and the edit distance.
// Letters and digits are tested on the accent-free form of a byte, blanks
// on the raw byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "verify/engine/engine_instance.h"

namespace kt::engine {

// Edit distances are taken over at most this many bytes of each text.
inline constexpr uint32_t kEditDistanceMaxLength = 128;
// A length meaning "the text's own length".
inline constexpr uint32_t kOwnLength = 0xffff;

// 1 when the text starts with an input range form ("10-20", "12A-14B"),
// with its bounds, letters and step; 0 otherwise. rangeChars are extra
// separators beside the equivalence range forms. ceiling (or null) and
// infoWord take the premise-number-problem rule.
int GlueIsRangeForm(EngineInstance *instance, const char *rangeChars, const char *text, int32_t *lo,
                    char *loLetter, int32_t *hi, char *hiLetter, uint32_t *step, uint32_t *ceiling,
                    uint64_t *infoWord);
// 1 when, after blanks, the text holds '-' followed (after blanks) by a digit.
int IsEndOfRangeForm(const char *text);
// Copies the number text without its leading zeros and the blanks after
// them; zeros only give "0", empty stays empty. destination needs
// strlen(text) + 1 bytes (at least 2).
void RemoveLeadZeros(char *destination, const char *text);
// Copies only letters and digits; the position of the copy's terminator.
char *StripNonAlphaNumerics(const char *source, char *destination);
// The first letter or digit at or after text (or its terminator), also
// stored through position (when not null).
const char *JumpNonAlphaNumerics(const char *text, const char **position);
uint32_t StrLenAlnumOnly(const char *text);
// Sub-items of the text's first word (1 + separators 17 before the first
// 0, 5 or 11); *several = 1 when at least two hold characters.
uint32_t CountSubItems(const char *tagText, uint32_t *several);
// Levenshtein distance over bytes of the first lengths (kOwnLength: the
// text's own length), each capped at kEditDistanceMaxLength.
uint32_t StandardED(const char *a, const char *b, uint32_t lengthA, uint32_t lengthB);

}  // namespace kt::engine
