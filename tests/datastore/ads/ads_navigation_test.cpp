// Moves and positioning across the boundary between the main tree and the
// additional data sets: into a set's first block, between blocks and sets,
// inside a set, and back up.
#include <gtest/gtest.h>

#include "support/ads_fixture.h"

namespace {

using kt::store::StoreInstance;

class AdsNavigation : public kt::test::AdsScenarioTest {};

TEST_F(AdsNavigation, FirstChildLeadsFromAMainTreeObjectIntoTheFirstSetBlock) {
    StoreInstance *instance = OpenWithSets();
    ASSERT_NE(instance, nullptr);
    struct Case {
        uint64_t from;
        uint64_t to;
    };
    const Case cases[] = {
        {one_.Position(), InPers(smith_)},     // a leaf premise: the first set's first block below it
        {InPers(smith_), InPers(smithNote_)},  // inside a set
        {InNotes(range_), InNotes(flat_)},     // a range of a set and its premise
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Move(instance, KT_LL2_POSITION, c.from), KT_OK);
        ASSERT_EQ(Move(instance, KT_LL2_CHILD), KT_OK) << c.from;
        EXPECT_EQ(Current(instance), c.to) << c.from;
    }
}

TEST_F(AdsNavigation, NextSiblingWalksTheBlocksOfEverySetInChainOrder) {
    StoreInstance *instance = OpenWithSets();
    ASSERT_NE(instance, nullptr);
    // Below premise 1: pers blocks SMITH, then BROWN GREEN; then the notes block.
    ASSERT_EQ(Move(instance, KT_LL2_POSITION, one_.Position()), KT_OK);
    ASSERT_EQ(Move(instance, KT_LL2_CHILD), KT_OK);
    std::vector<uint64_t> walked{Current(instance)};
    StatusCode status = KT_OK;
    while ((status = Move(instance, KT_LL2_NEXT)) == KT_OK) walked.push_back(Current(instance));
    EXPECT_EQ(status, KT_ERR_LL2_NO_OBJECT);
    EXPECT_EQ(walked, (std::vector<uint64_t>{InPers(smith_), InPers(brown_), InPers(green_), InNotes(note1_)}));
    // Each object's parent is the premise.
    EXPECT_EQ(instance->ptStack->ptParent->qwPos, one_.Position());

    // From the last child of a main-tree object to the blocks below its
    // parent: premise 2 (the last child of HIGH) leads to HIGH's note.
    ASSERT_EQ(Move(instance, KT_LL2_POSITION, two_.Position()), KT_OK);
    ASSERT_EQ(Move(instance, KT_LL2_NEXT), KT_OK);
    EXPECT_EQ(Current(instance), InNotes(note2_));
    EXPECT_EQ(Move(instance, KT_LL2_NEXT), KT_ERR_LL2_NO_OBJECT);

    // Below an organisation its own children come first, then its block.
    ASSERT_EQ(Move(instance, KT_LL2_POSITION, acme_.Position()), KT_OK);
    ASSERT_EQ(Move(instance, KT_LL2_CHILD), KT_OK);
    walked = {Current(instance)};
    while ((status = Move(instance, KT_LL2_NEXT)) == KT_OK) walked.push_back(Current(instance));
    EXPECT_EQ(status, KT_ERR_LL2_NO_OBJECT);
    EXPECT_EQ(walked, (std::vector<uint64_t>{three_.Position(), InPers(mary_), InPers(jones_)}));
}

TEST_F(AdsNavigation, MovesThatFindNothingAnswerNoObject) {
    StoreInstance *instance = OpenWithSets();
    ASSERT_NE(instance, nullptr);
    struct Case {
        const char *what;
        uint64_t at;
        uint32_t code;
    };
    const Case cases[] = {
        {"first child of a set object without children", InPers(brown_), KT_LL2_CHILD},
        {"first child of the last object of a block", InPers(smithNote_), KT_LL2_CHILD},
        {"first child of a main-tree leaf with no block", three_.Position(), KT_LL2_CHILD},
        {"next sibling of a last child below a set object", InPers(smithNote_), KT_LL2_NEXT},
        {"next sibling of the last block below an object", InPers(jones_), KT_LL2_NEXT},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Move(instance, KT_LL2_POSITION, c.at), KT_OK) << c.what;
        EXPECT_EQ(Move(instance, c.code), KT_ERR_LL2_NO_OBJECT) << c.what;
        EXPECT_EQ(Current(instance), c.at) << c.what;
    }
}

TEST_F(AdsNavigation, PositioningBuildsTheStackThroughSetAndMainTree) {
    StoreInstance *instance = OpenWithSets();
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(Move(instance, KT_LL2_POSITION, InPers(smithNote_)), KT_OK);
    std::vector<uint64_t> stack;
    for (const kt::store::CacheObject *object = instance->ptStack; object != nullptr; object = object->ptParent) {
        stack.push_back(object->qwPos);
    }
    EXPECT_EQ(stack, (std::vector<uint64_t>{InPers(smithNote_), InPers(smith_), one_.Position(), high_.Position(),
                                            london_.Position(), 0}));
    EXPECT_EQ(instance->ptStack->ptAds, SetNamed(instance, "pers"));
    // The ancillary object's tag is the main dictionary's word.
    ASSERT_EQ(instance->ptStack->wTagCount, 1u);
    EXPECT_STREQ(instance->ptStack->ptTag[0].sTagData, "HIGH");
    EXPECT_EQ(instance->ptStack->ptParent->iAdsLevel, 0);

    ASSERT_EQ(Move(instance, KT_LL2_PARENT), KT_OK);
    ASSERT_EQ(Move(instance, KT_LL2_PARENT), KT_OK);
    EXPECT_EQ(Current(instance), one_.Position());

    // Positions in the middle of a set object or beyond every set.
    EXPECT_EQ(Move(instance, KT_LL2_POSITION, InPers(smith_) + 1), KT_ERR_LL2_NO_OBJECT);
    const uint64_t end = tree_.TreeSize() + pers_.DataLength() + notes_.DataLength();
    EXPECT_EQ(Move(instance, KT_LL2_POSITION, end), KT_ERR_LL2_NO_OBJECT);
}

}  // namespace
