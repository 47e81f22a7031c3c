// What record building and request code 12 ask of the additional data
// sets: leaf tests, connections to persons, the LLD of a position below a
// set object, and the removal of subordinate set positions.
#include <gtest/gtest.h>

#include <string>

#include "support/ads_fixture.h"

namespace {

using kt::store::StoreInstance;

// Every test follows the same path: a move sets the instance's position, and the call under test
// then works from that position, so the move has to succeed first.
class AdsLeaf : public kt::test::AdsScenarioTest {
protected:
    // Gives only the first level of the object with this code. An absent object is recorded as a
    // test failure and returned as null, since a function with a return value cannot use the
    // ASSERT macros.
    const LLDLevel *LevelOf(const LLD *lld, uint32_t code) {
        for (uint32_t i = 0; i < lld->wObjCount; ++i) {
            if (lld->pptObj[i]->wObjectCode == code) return lld->pptObj[i]->pptLevel[0];
        }
        ADD_FAILURE() << "no object of code " << code;
        return nullptr;
    }
    // Slot 5 of the finished request holds the address of the LLD as an integer. Nothing is copied
    // here, so the tests finish reading one LLD before they ask for the next.
    const LLD *PositionLLD(StoreInstance *instance, uint64_t position) {
        EXPECT_EQ(Move(instance, KT_LL2_POSITION, position), KT_OK);
        LL2Request request = Request(KT_LL2_GET_LLD, instance, {0, 0});
        EXPECT_EQ(Run(request), KT_OK);
        return reinterpret_cast<const LLD *>(KT_LL2_SLOT(&request, 5));
    }
};

// Reaching the end of the block does not make a leaf: SMITH is the last top-level object and still
// answers 0, because its note lies below it, while the note itself answers 1. A main-tree position
// answers 0 with KT_OK even when it is a leaf there, as the question concerns set objects only.
TEST_F(AdsLeaf, LeafTestOfSetObjects) {
    StoreInstance *instance = OpenWithSets();
    ASSERT_NE(instance, nullptr);
    struct Case {
        const char *what;
        uint64_t at;
        int32_t leaf;
    };
    const Case cases[] = {
        {"a main-tree leaf", one_.Position(), 0},
        {"next offset 0", InPers(brown_), 1},
        {"the last object of a block, reaching its end", InPers(green_), 1},
        {"a last child reaching the block end below a last child", InPers(smithNote_), 1},
        {"a last top-level object with a child", InPers(smith_), 0},
        {"an object with a children area", InPers(mary_), 0},
        {"the last child of an object with a children area", InPers(maryNote_), 1},
        {"a range's premise", InNotes(flat_), 1},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Move(instance, KT_LL2_POSITION, c.at), KT_OK) << c.what;
        // Neither valid answer is -1, so a call that returns KT_OK without setting the result is
        // noticed.
        int32_t leaf = -1;
        EXPECT_EQ(kt::store::IsAdsLeaf(instance, instance->ptStack, &leaf), KT_OK) << c.what;
        EXPECT_EQ(leaf, c.leaf) << c.what;
    }
}

TEST_F(AdsLeaf, TheLLDBelowASetObjectCarriesTheSetAndItsFlags) {
    StoreInstance *instance = OpenWithSets();
    ASSERT_NE(instance, nullptr);
    const LLD *lld = PositionLLD(instance, InPers(smithNote_));
    ASSERT_NE(lld, nullptr);
    EXPECT_STREQ(lld->sDataId, "pers");
    const LLDLevel *note = LevelOf(lld, kt::store::kObjAncillary);
    const LLDLevel *person = LevelOf(lld, KT_OBJ_PERSON);
    ASSERT_NE(note, nullptr);
    ASSERT_NE(person, nullptr);
    // The set's flags word 1 starts every level of the set.
    EXPECT_EQ(note->wAdsFlags, 0x1u | KT_LLD_FLAG_ADS_LEAF);
    EXPECT_EQ(person->wAdsFlags, 0x1u | KT_LLD_FLAG_TO_MERGE);
    EXPECT_EQ(person->wLevelNum, 0xffffffffu);  // level 0 within the set
    // The positions in the levels are in the same numbering that a move accepts, not offsets
    // within the set, so they can be passed straight back to one.
    EXPECT_EQ(note->dwPos, InPers(smithNote_));
    EXPECT_EQ(person->dwPos, InPers(smith_));
    ASSERT_EQ(note->wTagCount, 1u);
    EXPECT_STREQ(note->ptTag[0].sTagData, "HIGH");

    // A person in a block below an organisation with children of its own
    // marks the organisation; the leaf premise below it is a leaf only.
    lld = PositionLLD(instance, three_.Position());
    ASSERT_NE(lld, nullptr);
    EXPECT_STREQ(lld->sDataId, "");
    const LLDLevel *acme = LevelOf(lld, KT_OBJ_ORGANISATION);
    ASSERT_NE(acme, nullptr);
    // The whole flag word is compared: the organisation is a main-tree level, so it carries the
    // person mark without the set's own 0x1.
    EXPECT_EQ(acme->wAdsFlags, KT_LLD_FLAG_PERSON);
    lld = PositionLLD(instance, high_.Position());
    ASSERT_NE(lld, nullptr);
    // The street stays unmarked because persons hang below its premises and not below the street
    // itself; the mark does not travel up the tree.
    EXPECT_EQ(LevelOf(lld, KT_OBJ_STREET)->wAdsFlags, 0u);
}

// The premise is connected to both codes, each through the block of a different set. BROWN has no
// children at all, which agrees with its answer of 1 in the leaf test.
TEST_F(AdsLeaf, ConnectionTestsFindDirectChildrenOnly) {
    StoreInstance *instance = OpenWithSets();
    ASSERT_NE(instance, nullptr);
    struct Case {
        uint64_t at;
        uint32_t code;
        int32_t connected;
    };
    const Case cases[] = {
        {one_.Position(), KT_OBJ_PERSON, 1},
        {one_.Position(), 13, 1},                            // the notes set's block
        {high_.Position(), KT_OBJ_PERSON, 0},                // persons hang below its premises only
        {InPers(smith_), kt::store::kObjAncillary, 1},
        {InPers(mary_), kt::store::kObjAncillary, 1},
        {InPers(mary_), KT_OBJ_PERSON, 0},                   // JONES is its sibling
        {InPers(brown_), kt::store::kObjAncillary, 0},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Move(instance, KT_LL2_POSITION, c.at), KT_OK);
        int32_t connected = -1;
        EXPECT_EQ(kt::store::AdsIsObjectConnected(instance, instance->ptStack, c.code, &connected), KT_OK);
        EXPECT_EQ(connected, c.connected) << c.at << " code " << c.code;
    }
}

// A position goes when another one in the list lies above it, wherever the two stand: in the first
// case SMITH comes before the premise that removes it. The positions that stay keep their order.
// JONES survives next to MARY because a sibling is not part of her subtree.
TEST_F(AdsLeaf, RemovingSubordinatesCoversSetPositions) {
    StoreInstance *instance = OpenWithSets();
    ASSERT_NE(instance, nullptr);
    struct Case {
        const char *what;
        std::vector<uint64_t> in;
        std::vector<uint64_t> out;
    };
    const Case cases[] = {
        {"blocks below a main-tree subtree go",
         {InPers(smith_), one_.Position(), InNotes(note1_), InPers(green_), two_.Position(), InPers(jones_)},
         {one_.Position(), two_.Position(), InPers(jones_)}},
        {"below a street: its premises' blocks and its own",
         {InNotes(note2_), InNotes(flat_), high_.Position(), InPers(brown_), InPers(mary_)},
         {high_.Position(), InPers(mary_)}},
        {"a set object's subtree",
         {InPers(maryNote_), InPers(mary_), InPers(jones_)},
         {InPers(mary_), InPers(jones_)}},
        {"a set object that is a last child: up to its block's end",
         {InPers(smithNote_), InPers(smith_), InPers(brown_)},
         {InPers(smith_), InPers(brown_)}},
    };
    for (const Case &c : cases) {
        // The request shortens the list in place, so it works on a copy and the expected cases
        // stay untouched.
        std::vector<uint64_t> list = c.in;
        LL2Request request = Request(KT_LL2_REMOVE_SUBORDINATES, instance,
                                     {list.size(), reinterpret_cast<uint64_t>(list.data())});
        ASSERT_EQ(Run(request), KT_OK) << c.what;
        // The low 32 bits of slot 5 give the number of positions kept. Cutting the vector to that
        // number drops the leftover tail, which would otherwise spoil the comparison.
        list.resize(KT_LL2_SLOT(&request, 5) & 0xffffffffu);
        EXPECT_EQ(list, c.out) << c.what;
    }
}

}  // namespace
