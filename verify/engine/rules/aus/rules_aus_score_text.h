// Character classes shared by the Australian text standardisation and the
// class edit distances.
#pragma once

#include <string_view>

#include "kt_string.h"

namespace kt::engine {

// Punctuation a certified street or locality text keeps; '_' stands for
// any other separator and counts as equal to a class character.
inline constexpr std::string_view kAusStreetClass = "&'-./";
inline constexpr std::string_view kAusLocalityClass = "'-()";

// Letters and digits, tested on the accent-free form of the byte.
inline bool AusTextIsAlnum(char c) {
    const unsigned char folded = gachAsciiCodePage[static_cast<unsigned char>(c)];
    return (gabyAsciiAttr[folded] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0;
}

inline bool AusTextInClass(std::string_view cls, char c) {
    return c != '\0' && cls.find(c) != std::string_view::npos;
}

}  // namespace kt::engine
