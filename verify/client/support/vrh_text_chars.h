// Character classes of the verification support library's scanners: digits
// and white space are tested on the byte itself, letters after folding the
// byte to its base letter (gachAsciiCodePage), so accented letters count.
#pragma once

#include "kt_string.h"

namespace kt::vrh {

inline unsigned char VrhByte(char ch) { return static_cast<unsigned char>(ch); }

inline bool VrhIsDigit(char ch) { return (gabyAsciiAttr[VrhByte(ch)] & KT_ATTR_DIGIT) != 0; }

inline bool VrhIsSpace(char ch) { return (gabyAsciiAttr[VrhByte(ch)] & KT_ATTR_SPACE) != 0; }

inline bool VrhIsLetter(char ch) { return (gabyAsciiAttr[gachAsciiCodePage[VrhByte(ch)]] & KT_ATTR_LETTER) != 0; }

inline bool VrhIsLetterOrDigit(char ch) { return VrhIsLetter(ch) || VrhIsDigit(ch); }

}  // namespace kt::vrh
