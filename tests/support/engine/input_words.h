// The words of an address text, and the checks that a cleaned address lost
// none of its input: every input word is among the words of the texts the
// host received (formatted lines, unused input) or is one the match
// corrected; the stricter one also counts repeated words and refuses a
// used word listed as unused. For the batch road's tests through the engine and the batch API.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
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

// How often word occurs among the words of the texts.
inline size_t WordCount(const std::vector<std::string> &texts, const std::string &word) {
    size_t count = 0;
    for (const std::string &text : texts)
        for (const std::string &w : AddressWords(text)) count += w == word ? 1 : 0;
    return count;
}

// The stricter check, with the formatted lines and the unused lines apart:
// each input word that is not in corrected comes back at least as often as
// it was typed, across lines and unused lines (a repeated word dropped is
// lost); and no unused line is one whose every word the lines also hold,
// each coming back more often than typed (input the address uses listed as
// unused as well; a word the data adds to the lines, as STREET beside an
// unused BAKER STREET, or one typed twice, is no such line).
inline void ExpectInputWordsAccounted(const std::string &input, const std::vector<std::string> &lines,
                                      const std::vector<std::string> &unused,
                                      const std::vector<std::string> &corrected = {}) {
    std::vector<std::string> received = lines;
    received.insert(received.end(), unused.begin(), unused.end());
    ExpectNoInputWordLost(input, received, corrected);
    const std::vector<std::string> typed{input};
    for (const std::string &word : AddressWords(input)) {
        if (std::find(corrected.begin(), corrected.end(), word) != corrected.end()) continue;
        EXPECT_GE(WordCount(received, word), WordCount(typed, word)) << "a repeated input word lost: " << word;
    }
    for (const std::string &text : unused) {
        bool heldByLines = true;
        for (const std::string &word : AddressWords(text))
            heldByLines = heldByLines && WordCount(lines, word) != 0 &&
                          WordCount(received, word) > WordCount(typed, word);
        EXPECT_FALSE(heldByLines && !AddressWords(text).empty())
            << "an unused line the address uses, its words more often than typed: " << text;
    }
}

}  // namespace kt::test
