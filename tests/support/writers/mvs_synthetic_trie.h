// Synthetic dictionary indexes for the trie tests, the node benchmark and
// the fuzz seeds: one dictionary whose word trie holds random words over
// an alphabet of 5 or 6 bits, built with the index writer.
#pragma once

#include <cstdint>
#include <random>
#include <set>
#include <string>

#include "support/writers/mvs_index_writer.h"

namespace kt::test {

// The map of a 5-bit alphabet (0x00, the separator 0x01, A-Z: 28
// characters) or a 6-bit one (also 0-9 and a-z: 64 characters).
inline MvsMap MvsSyntheticMap(uint32_t bits) {
    MvsMap map{};
    MvsMapByte(map, 0x01, 0x01);
    MvsMapRange(map, 'A', 'Z', 'A');
    if (bits == 6) {
        MvsMapRange(map, '0', '9', '0');
        MvsMapRange(map, 'a', 'z', 'a');
    } else {
        MvsMapRange(map, 'a', 'z', 'A');
    }
    return map;
}

// Random distinct words of 1 to maxLength characters of the map's
// alphabet (not 0x00), each carrying its number as the payload's u32.
inline MvsTrieSpec MvsSyntheticWords(const MvsMap &map, uint32_t count, uint32_t seed, uint32_t maxLength = 12) {
    std::string letters;
    for (uint8_t c : MvsAlphabet(map)) {
        if (c > 0x01) letters.push_back(static_cast<char>(c));
    }
    std::mt19937 random(seed);
    std::set<std::string> words;
    while (words.size() < count) {
        std::string word(1 + random() % maxLength, ' ');
        for (char &c : word) c = letters[random() % letters.size()];
        words.insert(word);
    }
    MvsTrieSpec spec;
    uint32_t n = 0;
    for (const std::string &word : words) spec.words.push_back(MvsWord{word, -1, MvsU32(n++)});
    return spec;
}

// An index of one such dictionary (payload length 4).
inline MvsIndexWriter MvsSyntheticIndex(uint32_t bits, uint32_t words, uint32_t seed, uint32_t minNumberBytes = 1) {
    MvsIndexWriter writer;
    MvsDictionarySpec dictionary;
    dictionary.objectCodes = {3};
    dictionary.map = MvsSyntheticMap(bits);
    dictionary.trie = MvsSyntheticWords(dictionary.map, words, seed);
    dictionary.trie.minNumberBytes = minNumberBytes;
    writer.AddDictionary(dictionary);
    return writer;
}

}  // namespace kt::test
