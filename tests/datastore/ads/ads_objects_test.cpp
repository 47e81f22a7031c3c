// Objects of additional data sets: header rows (levels, explicit codes,
// every next-offset row), codes from the child-set table, ancillary bytes,
// and the limits of the walk that loads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "datastore/ads/ads_reader.h"
#include "support/ads_fixture.h"
#include "support/writers/bit_writer.h"

namespace {

using kt::store::StoreInstance;
using kt::test::AdsWriter;

class AdsObjects : public kt::test::AdsTest {
protected:
    void SetUp() override {
        AdsTest::SetUp();
        WriteDataSet(tree_, dict_);
    }
    StoreInstance *OpenWith(AdsWriter &ads) {
        WriteSet(ads, "set");
        kt::test::OpenOptions options;
        options.adsNames = "set";
        return OpenOk(options);
    }
    uint64_t At(const AdsWriter::Node &node) const { return tree_.TreeSize() + node.Local(); }

    kt::test::DictionaryWriter dict_;
    kt::test::TreeWriter tree_{dict_};
    kt::test::TreeWriter::Node street_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"}).Child(KT_OBJ_STREET).Tag(0, {"HIGH"});
};

TEST_F(AdsObjects, HeaderRowsGiveLevelsCodesAndEveryNextOffset) {
    AdsWriter ads(dict_);
    // Children areas of no bytes, of two null children of one byte, and of
    // one child with more and more ancillary bytes need header rows 1 to 5;
    // each parent is followed by a sibling that its next offset must reach.
    struct Case {
        int nullChildren;
        size_t childBytes;  // ancillary bytes of one child
        uint64_t low;       // the next offset's range
        uint64_t high;
    };
    const Case cases[] = {{0, 0, 0, 0}, {2, 0, 2, 2}, {0, 2, 3, 66}, {0, 92, 67, 16450}, {0, 19992, 16451, ~0u}};
    auto block = ads.Below(street_);
    std::vector<AdsWriter::Node> parents;
    std::vector<AdsWriter::Node> siblings;
    for (const Case &c : cases) {
        auto parent = block.Child(KT_OBJ_PERSON).Level(3).Tag(0, {"P"});
        for (int i = 0; i < c.nullChildren; ++i) parent.Child(KT_OBJ_NULL);
        if (c.childBytes != 0) {
            parent.Child(13).ExplicitCode().Tag(0, {"C"}).Ancillary(std::vector<uint8_t>(c.childBytes, 7));
        }
        parents.push_back(parent);
        siblings.push_back(block.Child(KT_OBJ_PERSON).Level(0).Tag(0, {"S"}));
    }
    StoreInstance *instance = OpenWith(ads);
    ASSERT_NE(instance, nullptr);
    for (size_t i = 0; i < parents.size(); ++i) {
        EXPECT_GE(parents[i].NextOffset(), cases[i].low) << i;
        EXPECT_LE(parents[i].NextOffset(), cases[i].high) << i;
        ASSERT_EQ(Move(instance, KT_LL2_POSITION, At(parents[i])), KT_OK) << i;
        EXPECT_EQ(instance->ptStack->qwNextOffset, parents[i].NextOffset()) << i;
        EXPECT_EQ(instance->ptStack->iAdsLevel, 3) << i;
        ASSERT_EQ(Move(instance, KT_LL2_NEXT), KT_OK) << i;
        EXPECT_EQ(Current(instance), At(siblings[i])) << i;
        EXPECT_EQ(instance->ptStack->iAdsLevel, 0) << i;
    }
    // The children with ancillary bytes: their length and their bytes in the LLD.
    ASSERT_EQ(Move(instance, KT_LL2_POSITION, At(parents[2])), KT_OK);
    ASSERT_EQ(Move(instance, KT_LL2_CHILD), KT_OK);
    EXPECT_EQ(CurrentCode(instance), 13u);
    EXPECT_EQ(instance->ptStack->qwAncLength, 2u);
    EXPECT_EQ(instance->ptStack->iAdsLevel, kt::store::kNoAdsLevel);
    LL2Request lld = Request(KT_LL2_GET_LLD, instance, {0, KT_LLD_NONE});
    ASSERT_EQ(Run(lld), KT_OK);
    const LLDLevel *level = reinterpret_cast<const LLD *>(KT_LL2_SLOT(&lld, 5))->pptObj[0]->pptLevel[0];
    ASSERT_EQ(level->dwAncLength, 2u);
    EXPECT_EQ(std::vector<uint8_t>(level->pbyAncillary, level->pbyAncillary + 2), (std::vector<uint8_t>{7, 7}));
    ASSERT_EQ(Move(instance, KT_LL2_POSITION, At(parents[4])), KT_OK);
    ASSERT_EQ(Move(instance, KT_LL2_CHILD), KT_OK);
    EXPECT_EQ(instance->ptStack->qwAncLength, 19992u);
}

TEST_F(AdsObjects, AnExplicitCodeNeedsNoChildSetEntry) {
    AdsWriter ads(dict_);
    // The table names code 11 on the top path only; code 13 is written
    // explicitly there and below a person.
    ads.SetChildSets({{0, 0, {KT_OBJ_PERSON}}});
    auto block = ads.Below(street_);
    auto person = block.Child(KT_OBJ_PERSON).Tag(0, {"P"});
    auto below = person.Child(13).ExplicitCode().Tag(0, {"B"});
    auto top = block.Child(13).ExplicitCode().Tag(0, {"T"});
    StoreInstance *instance = OpenWith(ads);
    ASSERT_NE(instance, nullptr);
    for (const auto &[node, code] : {std::pair{person, 11u}, std::pair{below, 13u}, std::pair{top, 13u}}) {
        ASSERT_EQ(Move(instance, KT_LL2_POSITION, At(node)), KT_OK);
        EXPECT_EQ(CurrentCode(instance), code);
    }
}

TEST_F(AdsObjects, ASelectorThatNoEntryHoldsIsAnUndecodableHeader) {
    AdsWriter ads(dict_);
    auto block = ads.Below(street_);
    auto first = block.Child(KT_OBJ_PERSON).Tag(0, {"P"});
    auto second = block.Child(13).Tag(0, {"N"});
    std::vector<uint8_t> file = ads.Build();
    // Two entries on the top path (width 1): the second's selector value
    // becomes 3, which no object's selector is.
    file[ads.ChildSetOffset() + 4 + 8 + 2] = 3;
    WriteBytes("set.ads", file);
    kt::test::OpenOptions options;
    options.adsNames = "set";
    StoreInstance *instance = OpenOk(options);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(Move(instance, KT_LL2_POSITION, At(first)), KT_OK);
    EXPECT_EQ(Move(instance, KT_LL2_POSITION, At(second)), KT_ERR_LL2_BAD_HEADER);
}

TEST_F(AdsObjects, ObjectsNestMostSixtyFourBelowTheTopOfABlock) {
    AdsWriter ads(dict_);
    std::vector<AdsWriter::Node> chain{ads.Below(street_).Child(13).ExplicitCode().Tag(0, {"N"})};
    for (int depth = 1; depth <= 65; ++depth) chain.push_back(chain.back().Child(13).ExplicitCode().Tag(0, {"N"}));
    StoreInstance *instance = OpenWith(ads);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(Move(instance, KT_LL2_POSITION, At(chain[64])), KT_OK);  // 64 codes enclose it
    EXPECT_EQ(Move(instance, KT_LL2_POSITION, At(chain[65])), KT_ERR_LL2_INCONSISTENT);
}


// A damaged set whose object takes no room (or whose offsets wrap) must not
// leave a walk standing on it: the step refuses and the walk is unchanged.
TEST(AdsWalkStep, AnObjectThatTakesNoRoomStopsTheWalk) {
    struct Case {
        uint64_t pos, size, anc, next;
        bool moves;
        uint64_t at;
    } cases[] = {
        {40, 3, 2, 5, true, 50},
        {40, 0, 0, 7, true, 47},
        {40, 0, 0, 0, false, 40},
        {40, 1, 0, UINT64_MAX, false, 40},   // wraps below the object
    };
    for (const Case &c : cases) {
        kt::store::AdsWalk walk;
        walk.at = 40;
        walk.enc = 9;
        kt::store::CacheObject object{};
        object.qwPos = c.pos;
        object.qwSize = c.size;
        object.qwAncLength = c.anc;
        object.qwNextOffset = c.next;
        EXPECT_EQ(kt::store::StepOver(walk, object), c.moves) << c.next;
        EXPECT_EQ(walk.at, c.at) << c.next;
        if (!c.moves) {
            EXPECT_EQ(walk.enc, 9u);
        }
    }
}

// ---- The blocks below a main-tree object --------------------------------------

StatusCode AdsObjectsOnHit(void *, LLD *, void *, int) { return KT_OK; }

class AdsObjectsBlocks : public kt::test::AdsTest {
protected:
    void SetUp() override {
        AdsTest::SetUp();
        dict_.AddWord("SMITH");
        treeBytes_ = tree_.Build();
        dictBytes_ = dict_.Build();
    }
    StoreInstance *OpenWith(const std::vector<uint8_t> &set) {
        dir_.WriteFile("main.dts", std::string(treeBytes_.begin(), treeBytes_.end()));
        dir_.WriteFile("main.tpx", std::string(dictBytes_.begin(), dictBytes_.end()));
        WriteBytes("blocks.ads", set);
        kt::test::OpenOptions options;
        options.adsNames = "blocks";
        return OpenOk(options, "main");
    }
    kt::test::DictionaryWriter dict_;
    kt::test::TreeWriter tree_{dict_};
    kt::test::TreeWriter::Node london_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
    kt::test::TreeWriter::Node high_ = london_.Child(KT_OBJ_STREET).Tag(0, {"HIGH"});
    kt::test::TreeWriter::Node one_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
    kt::test::TreeWriter::Node two_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"2"});
    std::vector<uint8_t> treeBytes_, dictBytes_;
};

// A damaged index names a block below premise 1 at the offset key
// 0xffffffff, which as the "after" offset of the next lookup means "any":
// the scans' loop over the blocks below the premise would find the same
// entry again for ever. Each block must begin inside the data area and
// after the one before, or the scan ends with the corrupt-data status.
TEST_F(AdsObjectsBlocks, ABlockOutsideTheDataAreaEndsTheScans) {
    AdsWriter ads(dict_);
    for (auto *node : {&london_, &high_, &one_, &two_}) ads.Below(*node).Child(KT_OBJ_PERSON).Tag(0, {"SMITH"});
    std::vector<uint8_t> file = ads.Build();
    const uint64_t premise = one_.Position();
    ASSERT_LT(premise, 256u);
    kt::test::BitWriter bits;
    bits.PutCode("11", 0xffffffffull, 32);  // offset delta 0xffffffff
    bits.PutCode("0", premise, 8);          // to the premise's position
    bits.PutCode("0", 0, 8);
    bits.PutCode("0", 1, 8);  // not the last entry
    bits.PutCode("0", 0, 8);
    bits.PutCode("0", 0, 8);  // last
    const std::vector<uint8_t> index = bits.Bytes();
    ASSERT_LE(ads.IndexStart() + index.size(), ads.ChildSetOffset());
    std::copy(index.begin(), index.end(), file.begin() + static_cast<long>(ads.IndexStart()));
    StoreInstance *instance = OpenWith(file);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(Move(instance, KT_LL2_POSITION, premise), KT_OK);
    LL2Request callback = Request(KT_LL2_CALLBACK_SCAN, instance,
                                  {reinterpret_cast<uint64_t>(""), premise, 0, 0, 0, 0, 0,
                                   reinterpret_cast<uint64_t>(&AdsObjectsOnHit), 0});
    EXPECT_EQ(Run(callback), KT_ERR_LL2_INCONSISTENT);
    Close(instance);
}

}  // namespace
