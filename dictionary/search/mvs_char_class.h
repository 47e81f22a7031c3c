// Character classes of the term recognisers, the postcode template test
// and the edit distance, all through the kernel's tables: a letter by its
// ASCII-folded form, a digit and a blank by the character itself, an
// alphanumeric by its folded form, upper case by the ANSI table.
#ifndef KT_MVS_CHAR_CLASS_H
#define KT_MVS_CHAR_CLASS_H

#include <cstdint>

#include "kt_string.h"

namespace kt::mvs {

inline uint8_t MvsByte(char c) { return static_cast<uint8_t>(c); }
inline bool IsMvsLetter(char c) { return (gabyAsciiAttr[gachAsciiCodePage[MvsByte(c)]] & KT_ATTR_LETTER) != 0; }
inline bool IsMvsDigit(char c) { return (gabyAsciiAttr[MvsByte(c)] & KT_ATTR_DIGIT) != 0; }
inline bool IsMvsBlank(char c) { return (gabyAsciiAttr[MvsByte(c)] & KT_ATTR_SPACE) != 0; }
inline bool IsMvsAlphanumeric(char c) {
    return (gabyAsciiAttr[gachAsciiCodePage[MvsByte(c)]] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0;
}
inline uint8_t MvsUpper(char c) { return gachAnsiUpperCase[MvsByte(c)]; }

}  // namespace kt::mvs

#endif
