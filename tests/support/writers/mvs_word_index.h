// A dictionary index over a plain word list, for search tests and the
// search benchmark: one dictionary (object code 3, OLT {3, 0, 0}) whose
// word trie holds the words, each word pointing at a data record of its
// own, so that a reported data position tells which word was found.
// (MvsWordIndexSpec::objectCode and levels change the object code and the
// group levels written below.)
//
// Word i's record (in data area 3): one group of object 3, level 0 with the
// span flag and P data pointers (P = pointers per word), pointer j at
// MvsWordIndex::Position(i, j) with the span S (5 unless
// MvsWordIndexSpec::spans gives word i another):
//   u8 1, u8 0x58, packed P, P x {packed position delta, packed S}
// so pointer j decodes to the words (Position(i, j), Position(i, j) + S).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/writers/mvs_index_writer.h"

namespace kt::test {

struct MvsWordIndexSpec {
    // The words, in record order: letters (of the alphabet below); a blank
    // separates the words of a multi-word entry (stored as the separator
    // 1). Empty: randomCount random words are made instead.
    std::vector<std::string> words;
    uint32_t randomCount = 0;
    uint32_t seed = 1;
    uint32_t minLength = 1;
    uint32_t maxLength = 10;
    std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";  // of the random words
    // 5: A-Z (a-z map to A-Z) and the separator; 6: also 0-9 and a-z.
    uint32_t bits = 5;
    uint32_t pointersPerWord = 1;
    uint32_t dictionaryFlags = 0;
    // When given (one per word): the data position of word i's first
    // pointer, e.g. a node of a written tree; pointer j lies 10 * j after it.
    std::vector<uint64_t> positions;
    // The span of word i's pointers (missing entries: 5), e.g. a node's
    // subtree length so that its range covers the objects below it.
    std::vector<uint32_t> spans;
    // The ObjectCode (0 to 7) of the dictionary and of every word's group,
    // and the level (0 to 7) of word i's group (missing entries: level 0).
    // With levels given the dictionary's OLT is {objectCode, any, any}.
    uint8_t objectCode = 3;
    std::vector<uint8_t> levels;
};

struct MvsWordIndex {
    std::vector<std::string> words;  // word i as given (blanks between the words of an entry)
    uint32_t pointersPerWord = 1;
    std::vector<uint64_t> positions;  // the positions the index was written with, or empty
    MvsIndexWriter writer;

    // The data position of pointer j of word i (positive, a multiple of 10).
    uint64_t Position(uint32_t word, uint32_t pointer = 0) const {
        if (word < positions.size()) return positions[word] + 10 * uint64_t{pointer};
        return 10 * (uint64_t{word} * pointersPerWord + pointer + 1);
    }
    // The word whose pointer starts at position, or -1 for any other value.
    int64_t WordAt(uint64_t position) const;
};

// Builds the index of the words that spec describes. Throws std::invalid_argument for
// duplicate words, characters outside the alphabet or an empty word.
MvsWordIndex BuildMvsWordIndex(const MvsWordIndexSpec &spec);

// count distinct random words of minLength..maxLength of the letters, in
// the order they were drawn.
std::vector<std::string> MvsRandomWords(uint32_t count, uint32_t seed, uint32_t minLength, uint32_t maxLength,
                                        const std::string &letters);

}  // namespace kt::test
