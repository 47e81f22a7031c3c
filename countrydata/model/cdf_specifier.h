// Element specifiers and object codes: the object letters, the grammar of
// specifiers such as S11 or P21# (object letter, level digit, item digit,
// optional sub-item digit, optional '#'), their parser and their printed
// form. Shared by every reader of specifiers: layouts, settings, the
// tokeniser, the verification client and the capture framework.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_countrydata.h"

namespace kt::cdf {

constexpr uint32_t kNone = KT_CDF_NONE;
// The flag bit that a trailing '#' sets in the flag word of ParseSpecifier.
constexpr uint64_t kSpecifierHashFlag = 0x4;
// Object codes 0 to 15; codes 0 to 13 carry levels.
constexpr uint32_t kObjectCodeCount = 16;

// The object code of the first character (kt_countrydata.h:
// KTCDF_ParseObjectCode).
uint32_t ParseObjectCode(const char *text);

// The letter of an object code; '?' for a code above 15.
char GetObjectCode(uint32_t code);

// Sets object, level, item and sub-item to kNone and the flag word (when
// given) to 0, then parses the specifier: the object letter (kNone ends
// it), the level and item digits, an optional sub-item digit and an
// optional '#' (bit kSpecifierHashFlag of the flag word). A digit position
// that holds neither a letter nor a decimal digit ends the specifier there.
// sub and flags may be null.
void ParseSpecifier(const char *text, uint32_t *object, uint32_t *level, uint32_t *item, uint32_t *sub,
                    uint64_t *flags);

// Writes the specifier of an element: the object letter, then level + 1 and
// item + 1 in upper-case hexadecimal, then sub-item + 1 unless the sub-item
// is kNone ("%c%X%X" or "%c%X%X%X"). Values 0 to 14 print as one character
// and parse back to themselves. Cut to size - 1 characters, always
// terminated; nothing for size 0.
void PrintSpecifier(uint32_t object, uint32_t level, uint32_t item, uint32_t sub, char *buffer, size_t size);

}  // namespace kt::cdf
