// The words of an address text, and the check that a cleaned address lost
// none of its input: every input word is among the words of the texts the
// host received (formatted lines, unused input) or is one the match
// corrected. For the batch road's tests through the engine and the batch API.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kt::test {

// The words of a text (blanks and commas part them).
inline std::vector<std::string> AddressWords(const std::string &text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text + " ") {
        if (c == ' ' || c == ',') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

// Expects each word of input among the words of received or in corrected.
inline void ExpectNoInputWordLost(const std::string &input, const std::vector<std::string> &received,
                                  const std::vector<std::string> &corrected = {}) {
    std::vector<std::string> kept = corrected;
    for (const std::string &text : received)
        for (const std::string &word : AddressWords(text)) kept.push_back(word);
    for (const std::string &word : AddressWords(input))
        EXPECT_NE(std::find(kept.begin(), kept.end(), word), kept.end()) << "input word lost: " << word;
}

}  // namespace kt::test
