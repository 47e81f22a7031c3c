// The tree fixture writer against bytes worked out by hand, and its layout:
// offsets that need longer codes, explicit last-child lengths and ancillary
// bytes, checked by reading every object back.
#include <gtest/gtest.h>

#include <vector>

#include "datastore/tree/store_tree.h"
#include "kt_lld.h"
#include "support/writers/dictionary_writer.h"
#include "support/tree_fixture.h"
#include "support/writers/tree_writer.h"

namespace {

using kt::store::CacheObject;
using kt::test::DictionaryWriter;
using kt::test::TreeWriter;

class TreeWriterTest : public kt::test::TreeTest {};

// Root, place "LONDON", street "HIGH" 5 "STREET", premise with the empty word.
// Dictionary entries LONDON 0, HIGH 1, STREET 2: entry row 0, short codes
// "1" + 9 bits. Each object is code, encapsulating offset, next offset
// (every object is the last child of its parent: "11"), contents, padding.
//   root    0: 0010110100 1000000000 11                                  -> 2D 20 0C
//   place   3: 0010100 1000000011 11 | 1 1000000000                      -> 29 01 F8 00
//   street  7: 00100 1000000100 11 | 001 1000000001 | 1 1000000010       -> 24 09 98 07 01 00
//   premise 13: 1 1000000110 11 | 1 0111                                 -> C0 DD C0
const std::vector<uint8_t> kGoldenTree = {0x2D, 0x20, 0x0C, 0x29, 0x01, 0xF8, 0x00, 0x24,
                                          0x09, 0x98, 0x07, 0x01, 0x00, 0xC0, 0xDD, 0xC0};

TEST_F(TreeWriterTest, GoldenTreeMatchesTheBytesWorkedOutByHand) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    auto place = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
    auto street = place.Child(KT_OBJ_STREET).Tag(0, {"HIGH", "STREET"});
    auto premise = street.Child(KT_OBJ_PREMISE).EmptyTag(0);
    const std::vector<uint8_t> bytes = tree.Build();
    EXPECT_EQ(bytes, kGoldenTree);
    EXPECT_EQ(tree.TreeSize(), 16u);
    EXPECT_EQ(premise.Position(), 13u);
    EXPECT_EQ(premise.EncOffset(), 6u);

    // The reader agrees with the hand-made bytes.
    dictBytes_ = dict.Build();
    ASSERT_EQ(store_.Open(kGoldenTree, dictBytes_), KT_OK);
    CacheObject *object = LoadPathOk(13);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->dwFlags, kt::store::kPremiseEmptyTag);
    const CacheObject *up = object->ptParent;
    EXPECT_EQ(kt::test::TagList(up->ptTag, up->wTagCount), (kt::test::TagPairs{{0, "HIGH\x05STREET"}}));
    up = up->ptParent;
    EXPECT_EQ(kt::test::TagList(up->ptTag, up->wTagCount), (kt::test::TagPairs{{0, "LONDON"}}));
    EXPECT_EQ(up->ptParent->qwNextOffset, 13u) << "the root's next offset is the tree size less its size";
}

// Reads every node back and checks what the reader gives against what the
// writer laid out.
void ExpectLayoutReadsBack(kt::test::TreeStore &store, const std::vector<TreeWriter::Node> &nodes) {
    for (const TreeWriter::Node &node : nodes) {
        SCOPED_TRACE(node.Position());
        CacheObject *object = nullptr;
        ASSERT_EQ(store.Load(node.Position(), &object), KT_OK);
        EXPECT_EQ(object->qwSize, node.Size());
        EXPECT_EQ(object->qwEncOffset, node.EncOffset());
        if (object->wObjectCode != KT_OBJ_ROOT) {
            EXPECT_EQ(object->qwNextOffset, node.NextOffset());
        }
        store.Release(object);
    }
}

TEST_F(TreeWriterTest, LongChildrenAreasTakeLongerOffsetCodes) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    std::vector<TreeWriter::Node> nodes{tree.Root()};
    auto place = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"PLACE"});
    nodes.push_back(place);
    // 300 streets of one premise each: the place's children area needs the
    // 23-bit next code, later streets a 24-bit encapsulating offset.
    for (int i = 0; i < 300; ++i) {
        auto street = place.Child(KT_OBJ_STREET).Tag(0, {"STREET" + std::to_string(i)});
        nodes.push_back(street);
        nodes.push_back(street.Child(KT_OBJ_PREMISE).Tag(0, {std::to_string(i)}));
    }
    // A last child written with its real length, one with ancillary bytes.
    auto last = place.Child(KT_OBJ_STREET).Tag(0, {"LAST"}).ExplicitLastNext().AncillaryBytes({1, 2, 3});
    nodes.push_back(last);
    nodes.push_back(last.Child(KT_OBJ_NULL));
    OpenBuilt(tree, dict);

    EXPECT_GT(place.NextOffset(), 256u);
    EXPECT_GT(last.EncOffset(), 511u);
    EXPECT_EQ(last.NextOffset(), nodes.back().Size());
    EXPECT_EQ(nodes.back().NextOffset(), 0xffffffffu);
    EXPECT_EQ(treeBytes_[last.Position() + last.Size()], 1);
    EXPECT_EQ(treeBytes_[last.Position() + last.Size() + 2], 3);
    EXPECT_EQ(nodes.back().Position(), last.Position() + last.Size() + 3);
    ExpectLayoutReadsBack(store_, nodes);

    // Siblings follow one another: position + size + ancillary + next offset.
    for (size_t i = 2; i + 2 < nodes.size(); i += 2) {
        EXPECT_EQ(nodes[i].Position() + nodes[i].Size() + nodes[i].NextOffset(), nodes[i + 2].Position());
    }
}

}  // namespace
