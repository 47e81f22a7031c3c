// The tag stream of one object as the tree writer and the additional data
// set writer both write it: the items of its tags, the word references
// they stand for, and their encoding through the tree file's prefix codes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/writers/bit_writer.h"
#include "support/writers/dictionary_writer.h"
#include "support/writers/tree_writer.h"

namespace kt::test {

// Appends tag number of words, joined as join says, to an object's items
// whose next tag number is nextTag: a separator-3 item for each number
// passed over, then the words (the last with separator 1, which the
// stream's end may turn into 0); nextTag becomes number + 1. A tag without
// words or below nextTag is a misuse: std::logic_error, its text beginning
// with writer ("TreeWriter").
void AppendTagItems(std::vector<StreamItem> &items, uint32_t &nextTag, uint32_t number,
                    const std::vector<TreeWord> &words, Join join, std::string_view writer);

// The reference a word is written as, in dictionary's entry rows.
WordRef ResolveTreeWord(const DictionaryWriter &dictionary, const TreeWord &word);

// Gives the last word item (without words, the last item) separator 0,
// which ends the stream; false when there are no items.
bool MarkStreamEnd(std::vector<StreamItem> &items);

// Writes the items as they are: a skip as separator 3, a word as its
// separator and reference, a descriptor as its separator, reference kind 8
// and its code, level and size.
void WriteStreamItems(const std::vector<StreamItem> &items, const DictionaryWriter &dictionary, BitWriter &bits);

}  // namespace kt::test
