// Dictionary indexes over a written tree, for fixtures that give a data set
// its fuzzy dictionary: the index's character map, the trie text of an
// entry and the data record of an entry's objects.
//
// An entry's data record (in the data area of its object): one group with
// the span flag, the object code and the level, and a data pointer per
// object, ascending by position:
//   u8 1, u8 0x40 | object << 3 | level, packed count,
//   count x {packed position delta (from the previous start), packed span}
// so that a pointer gives the range [start, start + span) of the object's
// subtree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/writers/mvs_index_writer.h"

namespace kt::test {

// A-Z (a-z folded to A-Z), 0-9 and the word separator 1.
MvsMap MvsTreeIndexMap();

// The trie text of an entry of blank-separated words (blanks become the
// word separator 1).
std::string MvsTreeTrieText(std::string_view words);

// The data record of an entry whose objects span the ranges [start, end)
// (any order). Throws std::invalid_argument for a position past 31 bits or
// an empty range.
std::vector<uint8_t> MvsTreeRecord(uint8_t object, uint8_t level,
                                   std::vector<std::pair<uint64_t, uint64_t>> ranges);

// One group of a data record: the object, its level and the ranges
// [start, end) of its objects.
struct MvsTreeGroup {
    uint8_t object = 0;
    uint8_t level = 0;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
};

// A data record of several groups (at most 128), in the order given; each
// group's pointers ascending. Throws as MvsTreeRecord, and for no group or
// more than 128.
std::vector<uint8_t> MvsTreeRecord(std::vector<MvsTreeGroup> groups);

// The partial words of entries of several words: for every entry, each of
// its leading runs of whole words followed by the separator ("HIGH\x01" of
// "HIGH STREET"), holding the groups of every entry that begins with it
// (ranges of one object and level joined). A search that finds only the
// first words of an entry ends at such a word (a partial match). Entries
// are (blank-separated words, group); the result is keyed by trie text.
std::vector<std::pair<std::string, std::vector<MvsTreeGroup>>> MvsTreePartialWords(
    const std::vector<std::pair<std::string, MvsTreeGroup>> &entries);

}  // namespace kt::test
