// The LLD of a position (codes 2 and 25) and the listing of the position
// stack (codes 7 and 22) over writer-built data sets.
#include <gtest/gtest.h>

#include <vector>

#include "datastore/store_overlay_ref.h"
#include "datastore/tree/store_tree.h"

#include <cstring>
#include "kt_status_store.h"
#include "support/writers/lld_builder.h"
#include "support/store_fixture.h"

namespace {

using kt::store::StoreInstance;
using kt::test::DictionaryWriter;
using kt::test::TreeWriter;

// Here each test adds its own objects to tree_ and then calls WriteDataSet itself. Objects have to
// be added before that call, since the instance reads the written files.
class StoreLLDTest : public kt::test::StoreTest {
protected:
    // A chain of depth objects of one code below the root; gives them.
    std::vector<TreeWriter::Node> Chain(uint32_t code, int depth) {
        // Node i is tagged N followed by i and lies i + 1 levels below the root, so positioning at
        // node i puts i + 1 objects below the root on the path. The chain starts as a further
        // child of the root and can stand beside other objects.
        std::vector<TreeWriter::Node> nodes;
        TreeWriter::Node at = tree_.Root();
        for (int i = 0; i < depth; ++i) {
            at = at.Child(code).Tag(0, {"N" + std::to_string(i)});
            nodes.push_back(at);
        }
        return nodes;
    }
    StatusCode Position(StoreInstance *instance, uint64_t position) {
        LL2Request request = Request(KT_LL2_POSITION, instance, {position});
        return Run(request);
    }
    // Code 2 (or 25) with a limit; the LLD and lowest position out.
    StatusCode GetLLD(StoreInstance *instance, uint64_t limit, const LLD **lld, uint64_t *lowest = nullptr,
                      uint32_t code = KT_LL2_GET_LLD) {
        // The fourth value is input as well as output: the caller's lowest goes in with the
        // request, and slot 8 brings the result back. Without a lowest pointer 0 is passed.
        LL2Request request = Request(code, instance, {0, limit, 0, lowest != nullptr ? *lowest : 0});
        // The outputs are copied whatever the status is, so a test can also look at what a failed
        // call leaves in the slots.
        const StatusCode status = Run(request);
        *lld = reinterpret_cast<const LLD *>(KT_LL2_SLOT(&request, 5));
        if (lowest != nullptr) *lowest = KT_LL2_SLOT(&request, 8);
        return status;
    }

    DictionaryWriter dict_;
    TreeWriter tree_{dict_};
};

TEST_F(StoreLLDTest, ThePathOfAPremiseGivesOneLevelPerObject) {
    auto place = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
    auto street = place.Child(KT_OBJ_STREET).Tag(0, {"HIGH", "STREET"}).Tag(2, {"EAST"});
    auto premise = street.Child(KT_OBJ_PREMISE).Tag(0, {"12"});
    // A sibling of the premise, to show that objects beside the path do not get into the LLD.
    auto other = street.Child(KT_OBJ_PREMISE).Tag(0, {"14"});
    (void)other;
    WriteDataSet(tree_, dict_);
    StoreInstance *instance = OpenOk();
    ASSERT_EQ(Position(instance, premise.Position()), KT_OK);

    for (uint32_t code : {KT_LL2_GET_LLD, KT_LL2_GET_LLD2}) {
        const LLD *lld = nullptr;
        ASSERT_EQ(GetLLD(instance, 0, &lld, nullptr, code), KT_OK);
        ASSERT_NE(lld, nullptr);
        EXPECT_STREQ(lld->sDataId, "");
        // Premise, street and place; the root is on the path too but gets no object.
        ASSERT_EQ(lld->wObjCount, 3u);
        // Objects are listed from the current one upwards, the reverse of the position listing,
        // which starts at the top.
        const uint32_t codes[] = {KT_OBJ_PREMISE, KT_OBJ_STREET, KT_OBJ_PLACE};
        const uint64_t positions[] = {premise.Position(), street.Position(), place.Position()};
        for (uint32_t i = 0; i < 3; ++i) {
            const LLDObject *object = lld->pptObj[i];
            EXPECT_EQ(object->wObjectCode, codes[i]);
            ASSERT_EQ(object->wLevelCount, 1u);
            const LLDLevel *level = object->pptLevel[0];
            EXPECT_EQ(level->wLevelNum, 0u);
            EXPECT_EQ(level->dwPos, positions[i]);
            EXPECT_EQ(level->dwMergedOvlPos, KT_LLD_NONE);
            EXPECT_EQ(level->dwMergedRangeOffset, KT_LLD_NONE);
            EXPECT_EQ(level->dwMergedOvlPos2, KT_LLD_NONE);
        }
        // Only the premise is a leaf; tags keep their numbers, unmatched.
        EXPECT_EQ(lld->pptObj[0]->pptLevel[0]->wAdsFlags, 0x5000u);
        EXPECT_EQ(lld->pptObj[1]->pptLevel[0]->wAdsFlags, 0u);
        const LLDLevel *streetLevel = lld->pptObj[1]->pptLevel[0];
        ASSERT_EQ(streetLevel->wTagCount, 2u);
        // Words of a tag are joined by the byte 5. The escape in this literal ends before the S
        // because S is no hexadecimal digit; a second word beginning with A to F would be taken
        // into the escape.
        EXPECT_STREQ(streetLevel->ptTag[0].sTagData, "HIGH\x05STREET");
        // Tags are stored without gaps, so the index is not the tag number: entry 1 holds tag 2.
        EXPECT_EQ(streetLevel->ptTag[1].wTagNum, 2u);
        EXPECT_EQ(streetLevel->ptTag[1].wMatchNum, KT_LLD_UNMATCHED);
    }
}

TEST_F(StoreLLDTest, LimitsChooseTheLevelsBelowAKnownPosition) {
    auto place = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LEEDS"});
    auto outer = place.Child(KT_OBJ_STREET).Tag(0, {"PARK", "ROAD"});
    auto inner = outer.Child(KT_OBJ_STREET).Tag(0, {"PARK", "MEWS"});
    auto premise = inner.Child(KT_OBJ_PREMISE).Tag(0, {"3"});
    WriteDataSet(tree_, dict_);
    StoreInstance *instance = OpenOk();
    ASSERT_EQ(Position(instance, premise.Position()), KT_OK);

    // Two streets on the path: the inner one first, numbered 1.
    const LLD *lld = nullptr;
    ASSERT_EQ(GetLLD(instance, 0, &lld), KT_OK);
    ASSERT_EQ(lld->wObjCount, 3u);
    const LLDObject *streets = lld->pptObj[1];
    ASSERT_EQ(streets->wLevelCount, 2u);
    EXPECT_EQ(streets->pptLevel[0]->dwPos, inner.Position());
    EXPECT_EQ(streets->pptLevel[0]->wLevelNum, 1u);
    EXPECT_EQ(streets->pptLevel[1]->dwPos, outer.Position());
    EXPECT_EQ(streets->pptLevel[1]->wLevelNum, 0u);

    // Limit 0xffffffff: the current object alone, numbered by its ancestors.
    ASSERT_EQ(Position(instance, inner.Position()), KT_OK);
    ASSERT_EQ(GetLLD(instance, KT_LLD_NONE, &lld), KT_OK);
    ASSERT_EQ(lld->wObjCount, 1u);
    ASSERT_EQ(lld->pptObj[0]->wLevelCount, 1u);
    // The outer street is not listed but still counts, so the inner one keeps the number 1 that it
    // has in the full LLD.
    EXPECT_EQ(lld->pptObj[0]->pptLevel[0]->wLevelNum, 1u);

    // A limit at the outer street: the levels below it; the outer street's
    // object exists because the inner street made it, the place's does not.
    ASSERT_EQ(Position(instance, premise.Position()), KT_OK);
    ASSERT_EQ(GetLLD(instance, outer.Position(), &lld), KT_OK);
    // The object at the limit is left out itself: of premise, inner street, outer street and
    // place, the first two remain.
    ASSERT_EQ(lld->wObjCount, 2u);
    EXPECT_EQ(lld->pptObj[0]->wObjectCode, KT_OBJ_PREMISE);
    ASSERT_EQ(lld->pptObj[1]->wLevelCount, 1u);
    EXPECT_EQ(lld->pptObj[1]->pptLevel[0]->dwPos, inner.Position());
    EXPECT_EQ(lld->pptObj[1]->pptLevel[0]->wLevelNum, 1u);

    // A limit at the inner street: the premise only.
    ASSERT_EQ(GetLLD(instance, inner.Position(), &lld), KT_OK);
    ASSERT_EQ(lld->wObjCount, 1u);
    EXPECT_EQ(lld->pptObj[0]->wObjectCode, KT_OBJ_PREMISE);
}

TEST_F(StoreLLDTest, TheLowestPositionIsReportedFromVersionTwo) {
    auto place = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"YORK"});
    auto street = place.Child(KT_OBJ_STREET).Tag(0, {"STONEGATE"});
    auto premise = street.Child(KT_OBJ_PREMISE).Tag(0, {"7"});
    WriteDataSet(tree_, dict_);
    StoreInstance *instance = OpenOk();
    ASSERT_EQ(Position(instance, premise.Position()), KT_OK);
    // Premise (0) and street (3) qualify by their codes. The place (6) is
    // the root's last child: it qualifies only when the tree size is below
    // the value passed in plus its position.
    const LLD *lld = nullptr;
    uint64_t lowest = 0;
    ASSERT_EQ(GetLLD(instance, 0, &lld, &lowest), KT_OK);
    // With 0 passed in, the place would need a tree size below its own position, which cannot be.
    // The street is left as the lowest.
    EXPECT_EQ(lowest, street.Position());
    // Now the tree size is compared with itself plus the place's position. That position is above
    // 0, so the place qualifies, and it lies before the street.
    lowest = tree_.TreeSize();
    ASSERT_EQ(GetLLD(instance, 0, &lld, &lowest), KT_OK);
    EXPECT_EQ(lowest, place.Position());
}

TEST_F(StoreLLDTest, AnLLDKeepsAtMostFiveLevelsOfOneCode) {
    const auto chain = Chain(KT_OBJ_STREET, 6);
    WriteDataSet(tree_, dict_);
    StoreInstance *instance = OpenOk();
    // The fifth street has four streets above it, which makes exactly the five levels allowed; the
    // sixth street makes one too many.
    ASSERT_EQ(Position(instance, chain[4].Position()), KT_OK);
    const LLD *lld = nullptr;
    ASSERT_EQ(GetLLD(instance, 0, &lld), KT_OK);
    ASSERT_EQ(lld->pptObj[0]->wLevelCount, 5u);
    // Remembered because the failing call below overwrites lld with whatever slot 5 then holds.
    const LLD *kept = lld;
    ASSERT_EQ(Position(instance, chain[5].Position()), KT_OK);
    EXPECT_EQ(GetLLD(instance, 0, &lld), KT_ERR_LL2_TOO_MANY_POS);
    EXPECT_EQ(lld, kept);  // the previous LLD stays
}

TEST_F(StoreLLDTest, TheStackListsTwentyNinePositionsAndRefusesThirty) {
    const auto chain = Chain(KT_OBJ_INDEX, 30);
    WriteDataSet(tree_, dict_);
    StoreInstance *instance = OpenOk();

    // Node 28 is the twenty-ninth of the chain, the deepest one whose path can still be listed.
    ASSERT_EQ(Position(instance, chain[28].Position()), KT_OK);
    LL2Request list = Request(KT_LL2_LIST_POSITIONS, instance);
    ASSERT_EQ(Run(list), KT_OK);
    const auto *positions = reinterpret_cast<const uint64_t *>(KT_LL2_SLOT(&list, 5));
    // The list runs from the top down without the root, and a 0 at index 29 ends it.
    for (int i = 0; i < 29; ++i) EXPECT_EQ(positions[i], chain[i].Position()) << i;
    EXPECT_EQ(positions[29], 0u);

    uint64_t copy[30];
    // The value 7 marks entries that were not written, so the 0 found at the end must come from
    // the call.
    std::fill(std::begin(copy), std::end(copy), 7);
    LL2Request copied = Request(KT_LL2_COPY_POSITIONS, instance, {reinterpret_cast<uint64_t>(copy)});
    ASSERT_EQ(Run(copied), KT_OK);
    // The count includes the closing 0: 29 positions and the end make 30, which is the size the
    // caller's array needs.
    EXPECT_EQ(KT_LL2_SLOT(&copied, 6), 30u);
    EXPECT_EQ(copy[29], 0u);

    ASSERT_EQ(Position(instance, chain[29].Position()), KT_OK);
    EXPECT_EQ(Run(list), KT_ERR_LL2_TOO_MANY_POS);
    std::fill(std::begin(copy), std::end(copy), 7);
    EXPECT_EQ(Run(copied), KT_ERR_LL2_TOO_MANY_POS);
    EXPECT_EQ(copy[0], 7u);  // nothing copied

    // At the root the list is empty.
    ASSERT_EQ(Position(instance, 0), KT_OK);
    ASSERT_EQ(Run(list), KT_OK);
    EXPECT_EQ(reinterpret_cast<const uint64_t *>(KT_LL2_SLOT(&list, 5))[0], 0u);
}

}  // namespace

namespace {

TEST_F(StoreLLDTest, AnOverlayReferenceListsThePathTopFirst) {
    auto place = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"BATH"});
    auto street = place.Child(KT_OBJ_STREET).Tag(0, {"ROYAL", "CRESCENT"});
    auto premise = street.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
    // These index objects hang below the root beside the place, so they do not affect the
    // premise's path but give the depth needed for the limit further down.
    const auto chain = Chain(KT_OBJ_INDEX, 20);
    WriteDataSet(tree_, dict_);
    StoreInstance *instance = OpenOk();

    ASSERT_EQ(Position(instance, premise.Position()), KT_OK);
    OverlayRef reference;
    // A pattern other than 0 goes in first, so the zeros and the empty id checked below must have
    // been written by the call.
    std::memset(&reference, 0x55, sizeof reference);
    reference.dwMergedRangeOffset = 42;
    ASSERT_EQ(kt::store::OverlayRefFromLLDInstance(instance, &reference), KT_OK);
    EXPECT_STREQ(reference.sDataId, "");
    EXPECT_EQ(reference.bDtsLeaf, 1);
    EXPECT_EQ(reference.bAdsLeaf, 0);
    EXPECT_EQ(reference.adwPos[0], place.Position());
    EXPECT_EQ(reference.adwPos[1], street.Position());
    EXPECT_EQ(reference.adwPos[2], premise.Position());
    EXPECT_EQ(reference.adwPos[3], 0u);
    EXPECT_EQ(reference.dwMergedRangeOffset, 42u);  // left to the caller

    ASSERT_EQ(Position(instance, street.Position()), KT_OK);
    // The same structure is filled again; the leaf flag changes from 1 to 0 because the street has
    // children.
    ASSERT_EQ(kt::store::OverlayRefFromLLDInstance(instance, &reference), KT_OK);
    EXPECT_EQ(reference.bDtsLeaf, 0);

    // Nineteen positions fit; the twentieth does not.
    ASSERT_EQ(Position(instance, chain[18].Position()), KT_OK);
    ASSERT_EQ(kt::store::OverlayRefFromLLDInstance(instance, &reference), KT_OK);
    // The nineteenth position is at index 18 and the closing 0 at index 19, so a path of twenty
    // would leave that entry no room for the end.
    EXPECT_EQ(reference.adwPos[18], chain[18].Position());
    EXPECT_EQ(reference.adwPos[19], 0u);
    ASSERT_EQ(Position(instance, chain[19].Position()), KT_OK);
    EXPECT_EQ(kt::store::OverlayRefFromLLDInstance(instance, &reference), KT_ERR_LL2_TOO_MANY_POS);
}

}  // namespace
