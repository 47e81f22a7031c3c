// The driver of the PO box number pattern fuzz target: one pattern matched
// at the start of one text, and the result checked against what a match
// promises. The test run replays the seed corpus through it.
//
// Input: the bytes up to the first line feed are the pattern (cut to 255
// characters, as a PO box format holds it); the rest is the text (cut to
// 95 characters, ending at a NUL), as a token's normalised text holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tokeniser/postcode/tok_pobox_number.h"

namespace kt::test {

// Runs the input; false when a check failed.
inline bool DriveTokPOBoxNumber(const uint8_t *data, size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const size_t end = input.find('\n');
    std::string pattern(input.substr(0, end).substr(0, 255));
    pattern = pattern.substr(0, pattern.find('\0'));
    std::string text(end == std::string_view::npos ? std::string_view() : input.substr(end + 1));
    text = text.substr(0, text.find('\0')).substr(0, 95);

    size_t length = 0;
    const bool matched = kt::tokeniser::MatchPOBoxNumber(pattern.c_str(), text.c_str(), &length);
    if (matched && length > text.size()) return false;
    if (pattern.empty() && (!matched || length != 0)) return false;

    // The matcher keeps no state: the same call answers alike.
    size_t again = 0;
    if (kt::tokeniser::MatchPOBoxNumber(pattern.c_str(), text.c_str(), &again) != matched) return false;
    if (matched && again != length) return false;

    // A pattern that begins with a group or choice ends with it: what
    // follows never changes the answer.
    if (!pattern.empty() && (pattern[0] == '(' || pattern[0] == '[')) {
        const std::string longer = pattern + "dx";   // closes no bracket
        size_t longerLength = 0;
        if (kt::tokeniser::MatchPOBoxNumber(longer.c_str(), text.c_str(), &longerLength) != matched) return false;
        if (matched && longerLength != length) return false;
    }
    return true;
}

}  // namespace kt::test
