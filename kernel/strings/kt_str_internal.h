// Small inline helpers shared by the kernel's text primitives.
#ifndef KT_STR_INTERNAL_H
#define KT_STR_INTERNAL_H

#include <cstdint>

#include "kt_string.h"

namespace kt::str {

// The unsigned byte value of a character, the index of every table.
inline unsigned char Byte(char c) { return static_cast<unsigned char>(c); }
// A table value read as a signed 8-bit number, the unit of every difference.
inline int Signed(unsigned char v) { return static_cast<int8_t>(v); }

inline bool IsBlank(char c) { return c == ' '; }
inline bool IsWhite(char c) { return (gabyAsciiAttr[Byte(c)] & KT_ATTR_SPACE) != 0; }
// The separators behind a number: ',', '/' and ':'.
inline bool IsSeparator(char c) { return c == ',' || c == '/' || c == ':'; }
inline char Upper(char c) { return static_cast<char>(gachAnsiUpperCase[Byte(c)]); }
inline char Lower(char c) { return static_cast<char>(gachAnsiLowerCase[Byte(c)]); }
inline char Fold(char c) { return static_cast<char>(gachAsciiCodePage[Byte(c)]); }

}  // namespace kt::str

#endif
