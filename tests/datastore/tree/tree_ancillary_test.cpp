// Ancillary lengths from the ancestors' descriptors: matching by object code
// and level, later and higher descriptors overriding, the (255, 255)
// descriptor that serves leaves and ranges only, ranges multiplying by their
// member count, and range sub-objects found behind the range's ancillary
// bytes.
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
using kt::test::RangeContents;
using kt::test::TagPairs;
using kt::test::TreeWriter;

class TreeAncillary : public kt::test::TreeTest {
protected:
    // Checks the ancillary length of each node as positioning computes it.
    void ExpectLengths(const std::vector<std::pair<TreeWriter::Node, uint64_t>> &expected) {
        for (const auto &[node, length] : expected) {
            SCOPED_TRACE(node.Position());
            CacheObject *object = LoadPathOk(node.Position());
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(object->qwAncLength, length);
            store_.Release(object);
        }
    }
    static std::vector<uint8_t> Bytes(size_t count) { return std::vector<uint8_t>(count, 0xAA); }
};

TEST_F(TreeAncillary, DescriptorsMatchByCodeAndLevel) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    auto country = tree.Root().Child(KT_OBJ_COUNTRY).Tag(0, {"C"}).Descriptor(KT_OBJ_STREET, 255, 9);
    auto place = country.Child(KT_OBJ_PLACE)
                     .Tag(0, {"P"})
                     .Descriptor(KT_OBJ_STREET, 255, 5)
                     .Descriptor(KT_OBJ_PREMISE, 1, 7)
                     .Descriptor(255, 0, 2)
                     .Descriptor(KT_OBJ_ORGANISATION, 255, 3);
    auto street = place.Child(KT_OBJ_STREET).Tag(0, {"S"}).AncillaryBytes(Bytes(9));
    auto outer = street.Child(KT_OBJ_PREMISE).Tag(0, {"1"}).AncillaryBytes(Bytes(2));
    auto inner = outer.Child(KT_OBJ_PREMISE).Tag(0, {"A"}).AncillaryBytes(Bytes(7));
    auto organisation = place.Child(KT_OBJ_ORGANISATION).Tag(0, {"O"}).AncillaryBytes(Bytes(3));
    OpenBuilt(tree, dict);

    ASSERT_EQ(place.NextOffset(), 0xffffffffu);
    CacheObject *object = LoadOk(place.Position());
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->qwAncCount, 4u);
    EXPECT_EQ(object->ptAnc[1].dwObjectCode, KT_OBJ_PREMISE);
    EXPECT_EQ(object->ptAnc[1].dwLevel, 1u);
    EXPECT_EQ(object->ptAnc[1].qwSize, 7u);
    EXPECT_EQ(kt::test::TagList(object->ptTag, object->wTagCount), (TagPairs{{0, "P"}}));

    ExpectLengths({
        {country, 0},
        {place, 0},
        {street, 9},        // the country's descriptor is higher than the place's
        {outer, 2},         // premise level 0: only "any code at level 0"
        {inner, 7},         // premise level 1
        {organisation, 3},  // a later descriptor of the place overrides "any code at level 0"
    });
}

// (255, 255, 4): leaves and ranges only; a range takes it once per member;
// the sub-objects of a range none.
TEST_F(TreeAncillary, TheLeafDescriptorServesLeavesAndRanges) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    auto country = tree.Root().Child(KT_OBJ_COUNTRY).Tag(0, {"C"}).Descriptor(255, 255, 4);
    auto place = country.Child(KT_OBJ_PLACE).Tag(0, {"P"});
    auto street = place.Child(KT_OBJ_STREET).Tag(0, {"S"});
    auto leaf = street.Child(KT_OBJ_PREMISE).Tag(0, {"1"}).AncillaryBytes(Bytes(4));
    RangeContents contents;
    contents.memberCount = 3;
    contents.items.push_back({});
    contents.items[0].start = tree.Word("2");
    auto range = street.Child(KT_OBJ_RANGE).Range(contents).AncillaryBytes(Bytes(12));
    auto member = range.Child(KT_OBJ_PREMISE).Tag(0, {"REAR"});
    auto lastLeaf = street.Child(KT_OBJ_PREMISE).Tag(0, {"3"}).AncillaryBytes(Bytes(4));
    auto street2 = place.Child(KT_OBJ_STREET).Tag(0, {"S2"});
    auto lastWithChild = street2.Child(KT_OBJ_PREMISE).Tag(0, {"4"});
    auto deepest = lastWithChild.Child(KT_OBJ_PREMISE).Tag(0, {"A"}).AncillaryBytes(Bytes(4));
    OpenBuilt(tree, dict);
    ASSERT_EQ(lastLeaf.NextOffset(), 0xffffffffu);
    ASSERT_EQ(deepest.Position() + deepest.Size() + 4, treeBytes_.size());

    ExpectLengths({
        {place, 0},
        {street, 0},
        {leaf, 4},
        {range, 12},
        {member, 0},
        {lastLeaf, 4},       // a last child whose subtree ends behind its own ancillary bytes
        {street2, 0},
        {lastWithChild, 0},  // a last child with a child
        {deepest, 4},        // the last object of the tree
    });

    // The range's sub-object lies behind its twelve ancillary bytes.
    CacheObject *object = LoadPathOk(range.Position());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(kt::test::TagList(object->ptRange->tFirst.ptTag, object->ptRange->tFirst.wTagCount),
              (TagPairs{{0, "REAR"}}));
}

TEST_F(TreeAncillary, CountSameTypeAncestorsStopsAtTheRoot) {
    CacheObject root, street, inner, premise;
    root.wObjectCode = KT_OBJ_ROOT;
    street.wObjectCode = KT_OBJ_STREET;
    street.ptParent = &root;
    inner.wObjectCode = KT_OBJ_STREET;
    inner.ptParent = &street;
    premise.wObjectCode = KT_OBJ_PREMISE;
    premise.ptParent = &inner;
    CacheObject beyond;  // above the root: never counted
    beyond.wObjectCode = KT_OBJ_STREET;
    root.ptParent = &beyond;
    EXPECT_EQ(kt::store::CountSameTypeAncestors(&premise, KT_OBJ_STREET), 2u);
    EXPECT_EQ(kt::store::CountSameTypeAncestors(&inner, KT_OBJ_STREET), 2u);
    EXPECT_EQ(kt::store::CountSameTypeAncestors(&premise, KT_OBJ_PREMISE), 1u);
    EXPECT_EQ(kt::store::CountSameTypeAncestors(nullptr, KT_OBJ_PREMISE), 0u);
    // An object of an additional data set counts only without a level there.
    inner.ptAds = reinterpret_cast<kt::store::AdsRecord *>(&beyond);
    inner.iAdsLevel = 0;
    EXPECT_EQ(kt::store::CountSameTypeAncestors(&premise, KT_OBJ_STREET), 1u);
    inner.iAdsLevel = kt::store::kNoAdsLevel;
    EXPECT_EQ(kt::store::CountSameTypeAncestors(&premise, KT_OBJ_STREET), 2u);
}

}  // namespace
