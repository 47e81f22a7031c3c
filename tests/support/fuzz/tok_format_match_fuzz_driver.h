// The driver of the postcode pattern fuzz target: one pattern matched at
// the start of one text with look-alike and spacing characters and
// tolerances from the input, and the result checked against what a match
// promises. The test run replays the seed corpus through it.
//
// Input: byte 0 gives the tolerances (bits 0-3: most mistakes, see
// MistakesOf; bit 4: merged; bits 5-6: most substitutions); byte 1 bits 0-3
// the marker length; the rest is split at line feeds into the pattern, the
// alpha substitutes, the numeric substitutes, the spacing characters and
// the text (each cut to what its field holds; the text ends at the end of
// the input or a NUL).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "kt_string.h"
#include "tokeniser/tok_format_match.h"
#include "tokeniser/tok_internal.h"

namespace kt::test {
namespace tok_format_match_fuzz {

// The most mistakes a match may tolerate, from bits 0-3 of byte 0: 0 to 4
// (the value modulo 5), the range postcode formats use and in which every
// repair path stays quick to explore; 15 stands for one past the matcher's
// ceiling, which is matched as the ceiling.
inline uint32_t MistakesOf(uint8_t tolerances) {
    const uint32_t drawn = tolerances & 0xfu;
    return drawn == 0xfu ? kt::tok::kMaxPostcodeMistakes + 1 : drawn % 5u;
}

inline std::string_view NextField(std::string_view &rest) {
    const size_t end = rest.find('\n');
    const std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return field;
}

inline void CopyField(char *field, size_t size, std::string_view text) {
    const size_t length = text.size() < size - 1 ? text.size() : size - 1;
    if (length > 0) std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

// True when every element of the pattern (up to its NUL) is in the grammar.
inline bool PatternIsWellFormed(const char *pattern) {
    for (const char *p = pattern; *p != '\0'; ++p) {
        if (std::strchr("ANan!?", *p) != nullptr) continue;
        if ((*p == '\\' || *p == '/') && p[1] != '\0') {
            ++p;
            continue;
        }
        return false;
    }
    return true;
}

inline bool IsLetter(unsigned char c) {
    const unsigned char folded = gachAsciiCodePage[c];
    return (folded >= 'A' && folded <= 'Z') || (folded >= 'a' && folded <= 'z');
}

// What may not follow a match that is not a marker match.
inline bool ContinuesWord(const PostcodeSetting &setting, bool merged, unsigned char c) {
    if (c == '\0') return false;
    const unsigned char folded = gachAsciiCodePage[c];
    const bool alphanumeric = IsLetter(c) || (folded >= '0' && folded <= '9');
    const bool blank = (gabyAsciiAttr[c] & KT_ATTR_SPACE) != 0;
    const bool spacing = std::memchr(setting.sSpacing, c, strnlen(setting.sSpacing, sizeof setting.sSpacing)) != nullptr;
    return alphanumeric && !blank && !spacing && !(merged && IsLetter(c));
}

}  // namespace tok_format_match_fuzz

// Runs the input; false when a check failed.
inline bool DriveTokFormatMatch(const uint8_t *data, size_t size) {
    using namespace tok_format_match_fuzz;
    if (size < 2) return true;
    const uint32_t maxMistakes = MistakesOf(data[0]);
    const uint32_t merged = (data[0] >> 4) & 0x1u;
    const uint32_t maxSubstitutions = (data[0] >> 5) & 0x3u;
    const uint32_t markerLength = data[1] & 0xfu;
    std::string_view rest(reinterpret_cast<const char *>(data + 2), size - 2);

    char pattern[256];
    PostcodeSetting setting{};
    CopyField(pattern, sizeof pattern, NextField(rest));
    CopyField(setting.sAlphaSubstitutes, sizeof setting.sAlphaSubstitutes, NextField(rest));
    CopyField(setting.sNumericSubstitutes, sizeof setting.sNumericSubstitutes, NextField(rest));
    CopyField(setting.sSpacing, sizeof setting.sSpacing, NextField(rest));
    const std::string text(rest.substr(0, rest.find('\0')));

    uint32_t matched = 9, marker = 0, length = 0, mistakes = 0, clean = 9;
    const StatusCode status = FormatMatch(nullptr, &setting, text.c_str(), pattern, markerLength, maxSubstitutions,
                                          &mistakes, maxMistakes, &matched, &marker, &length, &clean, merged);
    if (status != KT_OK) {
        // Only a pattern outside the grammar may fail, and a failure
        // matches nothing.
        if (status != KT_ERR_TOK_POSTCODE || matched != 0) return false;
        return !PatternIsWellFormed(pattern);
    }
    if (matched > 1 || clean > 1 || marker > 1) return false;
    if (marker == 1 && (markerLength == 0 || matched != 1)) return false;

    // The same call with the optional outputs left out answers alike.
    uint32_t matchedAgain = 9, lengthAgain = 0;
    if (FormatMatch(nullptr, &setting, text.c_str(), pattern, markerLength, maxSubstitutions, nullptr, maxMistakes,
                    &matchedAgain, markerLength == 0 ? nullptr : &marker, &lengthAgain, nullptr, merged) != KT_OK ||
        matchedAgain != matched || lengthAgain != length) {
        return false;
    }
    if (matched == 0) return true;

    size_t lead = 0;
    while (lead < text.size() && (gabyAsciiAttr[static_cast<unsigned char>(text[lead])] & KT_ATTR_SPACE) != 0) ++lead;
    if (lead + length > text.size()) return false;
    if (marker == 1) return length == markerLength && clean == 0;
    if (mistakes > maxMistakes) return false;
    if (maxMistakes == 0 && (mistakes != 0 || clean != 1)) return false;
    return !ContinuesWord(setting, merged != 0, static_cast<unsigned char>(text.c_str()[lead + length]));
}

}  // namespace kt::test
