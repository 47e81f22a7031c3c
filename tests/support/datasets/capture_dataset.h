// Data sets the capture server's store can open, written with the tree and
// dictionary writers: base.dts (the tree), any additional sets (name.ads,
// whose dictionary words come from the main one) and base.tpx (the main
// dictionary), each file then given its tail ini block.
//
// WriteCaptureTown writes the smallest such data set sessions choose:
//
//   TOWN (place)
//     HIGH STREET (street)
//       1 (premise)
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_lld.h"
#include "support/writers/ads_writer.h"
#include "support/writers/datafile_writer.h"
#include "support/writers/dictionary_writer.h"
#include "support/datasets/sieve_dataset.h"
#include "support/writers/tree_writer.h"

namespace kt::test {

// An additional set written below the main tree, its file name.ads.
struct CaptureAdditionalSet {
    std::string name;
    AdsWriter *ads = nullptr;
};

// Writes the tree (node positions are known after), the additional sets and
// the dictionary in the order the writers need, then saves treeBlock as the
// tail block of base.dts and dictionaryBlock as that of base.tpx and of each
// name.ads.
inline void WriteCaptureDataSet(const std::string &directory, const std::string &base, TreeWriter &tree,
                                const DictionaryWriter &dictionary, const std::string &treeBlock,
                                const std::string &dictionaryBlock,
                                const std::vector<CaptureAdditionalSet> &additional = {}) {
    SieveDataSet set(directory, base);
    set.WriteTree(tree);
    for (const CaptureAdditionalSet &extra : additional) set.WriteAdditional(extra.name, *extra.ads, nullptr);
    set.WriteDictionary(dictionary, nullptr);
    ASSERT_EQ(SaveTailBlock(set.Directory() + base + ".tpx", dictionaryBlock), KT_OK);
    for (const CaptureAdditionalSet &extra : additional) {
        ASSERT_EQ(SaveTailBlock(set.Directory() + extra.name + ".ads", dictionaryBlock), KT_OK);
    }
    ASSERT_EQ(SaveTailBlock(set.Directory() + base + ".dts", treeBlock), KT_OK);
}

// The small town above as base.dts/base.tpx in directory.
inline void WriteCaptureTown(const std::string &directory, const std::string &base, const std::string &treeBlock,
                             const std::string &dictionaryBlock) {
    DictionaryWriter dictionary;
    TreeWriter tree(dictionary);
    auto street = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"TOWN"}).Child(KT_OBJ_STREET).Tag(0, {"HIGH", "STREET"});
    street.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
    WriteCaptureDataSet(directory, base, tree, dictionary, treeBlock, dictionaryBlock);
}

}  // namespace kt::test
