// Finding or creating an element of an LLD (SeekOLTEx), storing texts in it
// (AddItemToData*), including the range node that stands for an element,
// and the record-wide helpers: sorted data positions, dropping ancillaries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_vrh_lld.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"

namespace vrh_lld_edit {

using kt::test::Describe;
using kt::test::LLDBuilder;
using kt::test::LLDPtr;

struct Indexes {
    uint32_t object, level, tag;
    bool operator==(const Indexes &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Indexes &i) {
    return out << "(" << i.object << ", " << i.level << ", " << i.tag << ")";
}

Indexes Seek(LLD *lld, int range, uint32_t object, uint32_t level, uint32_t tag, uint64_t pos = 0) {
    Indexes got{99, 99, 99};
    EXPECT_EQ(SeekOLTEx(lld, range, object, level, tag, &got.object, &got.level, &got.tag, pos), KT_OK);
    return got;
}

class LLDSeek : public kt::test::KernelTest {};

TEST_F(LLDSeek, CreatesTheMissingObjectLevelAndTagAndFindsThemAgain) {
    LLDBuilder b;
    LLDPtr lld = b.Build();
    struct Step {
        uint32_t object, level, tag;
        uint64_t pos;
        Indexes expected;
    };
    const Step steps[] = {
        {KT_OBJ_STREET, 1, 2, 77, {0, 0, 0}},   // object, level and tag made
        {KT_OBJ_PREMISE, 0, 0, 5, {1, 0, 0}},   // a second object
        {KT_OBJ_STREET, 2, 0, 88, {0, 1, 0}},   // a level of the first object
        {KT_OBJ_STREET, 1, 5, 99, {0, 0, 1}},   // a tag of its first level (position unused)
        {KT_OBJ_STREET, 1, 2, 11, {0, 0, 0}},   // found: nothing made
        {KT_OBJ_PREMISE, 0, 0, 0, {1, 0, 0}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << s.object << "/" << s.level << "/" << s.tag);
        EXPECT_EQ(Seek(lld.get(), 0, s.object, s.level, s.tag, s.pos), s.expected);
    }
    ASSERT_EQ(lld->wObjCount, 2u);
    const LLDObject &street = *lld->pptObj[0];
    ASSERT_EQ(street.wLevelCount, 2u);
    EXPECT_EQ(street.pptLevel[0]->dwPos, 77u);
    EXPECT_EQ(street.pptLevel[1]->dwPos, 88u);
    ASSERT_EQ(street.pptLevel[0]->wTagCount, 2u);
    const LLDTag &made = street.pptLevel[0]->ptTag[0];
    EXPECT_EQ(made.wTagNum, 2u);
    EXPECT_EQ(made.wMatchNum, 0u);
    EXPECT_EQ(made.sTagData, nullptr);
    EXPECT_EQ(lld->pptObj[1]->pptLevel[0]->dwPos, 5u);
    // SeekOLT gives the new level position 0; out pointers may be none.
    ASSERT_EQ(SeekOLT(lld.get(), 0, KT_OBJ_PLACE, 3, 0, nullptr, nullptr, nullptr), KT_OK);
    EXPECT_EQ(lld->pptObj[2]->pptLevel[0]->dwPos, 0u);
}

// A street, then a range object whose level 0 has three nodes: premise
// level 0 tag 0+4 (with tag "12"), premise level 0 tag 1 (no tag yet),
// premise level 1 tag 0.
LLDPtr RangeRecord(bool firstHasTag = true) {
    LLDBuilder b;
    b.Object(KT_OBJ_STREET).Level(0, 100).Tag(0, "HIGH STREET");
    auto first = b.Object(KT_OBJ_RANGE).Level(0, 200).Range(0, 1).Item();
    first.Numeric(10).Step(2).Element(KT_OBJ_PREMISE, 0, 0).Match("14");
    if (firstHasTag) first.Tag(4, "12");
    auto second = first.Next();
    second.Numeric(1).Step(1).Element(KT_OBJ_PREMISE, 0, 1);
    second.Next().Numeric(1).Step(1).Element(KT_OBJ_PREMISE, 1, 0);
    return b.Build();
}

TEST_F(LLDSeek, WithTheRangeFlagARangeNodeIsTheElementAndGetsATag) {
    LLDPtr lld = RangeRecord();
    const RangeObject *range = lld->pptObj[1]->pptLevel[0]->ptRange;
    const RangeItem &second = *range->tFirst.ptNext;
    ASSERT_EQ(second.ptTag, nullptr);

    EXPECT_EQ(Seek(lld.get(), 1, KT_OBJ_PREMISE, 0, 1), (Indexes{1, 0, 0}));
    ASSERT_NE(second.ptTag, nullptr);
    EXPECT_EQ(second.wTagCount, 1u);
    EXPECT_EQ(second.ptTag->wTagNum, 0u);
    EXPECT_EQ(second.ptTag->wMatchNum, 0u);
    EXPECT_EQ(second.ptTag->sTagData, nullptr);
    EXPECT_EQ(CalcRangeTagNum(&second), 1u);
    // A node that has its tag keeps it; the first node is found by its sum.
    const std::string before = Describe(lld.get());
    EXPECT_EQ(Seek(lld.get(), 1, KT_OBJ_PREMISE, 0, 4), (Indexes{1, 0, 0}));
    EXPECT_EQ(Seek(lld.get(), 1, KT_OBJ_PREMISE, 0, 1), (Indexes{1, 0, 0}));
    EXPECT_EQ(Describe(lld.get()), before);
    EXPECT_EQ(lld->wObjCount, 2u);
}

TEST_F(LLDSeek, WithoutAMatchingNodeOrTheRangeFlagThePlainElementIsMade) {
    struct Case {
        int range;
        uint32_t level, tag;
    };
    // No node for tag 2; the flag off for a node that exists.
    const Case cases[] = {{1, 0, 2}, {1, 2, 0}, {0, 0, 4}, {0, 0, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "range " << c.range << " level " << c.level << " tag " << c.tag);
        LLDPtr lld = RangeRecord();
        EXPECT_EQ(Seek(lld.get(), c.range, KT_OBJ_PREMISE, c.level, c.tag, 300), (Indexes{2, 0, 0}));
        ASSERT_EQ(lld->wObjCount, 3u);
        EXPECT_EQ(lld->pptObj[2]->wObjectCode, KT_OBJ_PREMISE);
        EXPECT_EQ(lld->pptObj[2]->pptLevel[0]->wLevelNum, c.level);
        EXPECT_EQ(lld->pptObj[2]->pptLevel[0]->dwPos, 300u);
        EXPECT_EQ(lld->pptObj[2]->pptLevel[0]->ptTag[0].wTagNum, c.tag);
    }
}

class LLDAddItem : public kt::test::KernelTest {};

TEST_F(LLDAddItem, CreatesTheElementOnAnEmptyRecordAndThenReplacesItsText) {
    LLDBuilder b;
    LLDPtr lld = b.Build();
    ASSERT_EQ(AddItemToData(lld.get(), 0, KT_OBJ_POSTCODE, 1, 0, "SW1A 1AA"), KT_OK);
    ASSERT_EQ(lld->wObjCount, 1u);
    ASSERT_EQ(lld->pptObj[0]->wLevelCount, 1u);
    const LLDLevel &level = *lld->pptObj[0]->pptLevel[0];
    EXPECT_EQ(level.wLevelNum, 1u);
    EXPECT_EQ(level.dwPos, 0u);
    ASSERT_EQ(level.wTagCount, 1u);
    EXPECT_STREQ(level.ptTag[0].sTagData, "SW1A 1AA");
    EXPECT_EQ(level.ptTag[0].wMatchNum, 0u);

    for (const char *text : {"EC1", "A LONGER POSTCODE TEXT", ""}) {
        ASSERT_EQ(AddItemToData(lld.get(), 0, KT_OBJ_POSTCODE, 1, 0, text), KT_OK);
        EXPECT_EQ(lld->wObjCount, 1u);
        EXPECT_EQ(lld->pptObj[0]->wLevelCount, 1u);
        EXPECT_EQ(level.wTagCount, 1u);
        EXPECT_STREQ(level.ptTag[0].sTagData, text);
    }
    // The new text may be a part of the tag's own text, shorter or longer
    // than what the block held.
    ASSERT_EQ(AddItemToData(lld.get(), 0, KT_OBJ_POSTCODE, 1, 0, "LOWER"), KT_OK);
    ASSERT_EQ(AddItemToData(lld.get(), 0, KT_OBJ_POSTCODE, 1, 0, level.ptTag[0].sTagData + 2), KT_OK);
    EXPECT_STREQ(level.ptTag[0].sTagData, "WER");
    const std::string longText(5000, 'Q');
    ASSERT_EQ(AddItemToData(lld.get(), 0, KT_OBJ_POSTCODE, 1, 0, longText.c_str()), KT_OK);
    ASSERT_EQ(AddItemToData(lld.get(), 0, KT_OBJ_POSTCODE, 1, 0, level.ptTag[0].sTagData + 4000), KT_OK);
    EXPECT_EQ(std::string(level.ptTag[0].sTagData), std::string(1000, 'Q'));

    // A null text does nothing.
    LLDPtr empty = b.Build();
    EXPECT_EQ(AddItemToData(empty.get(), 0, KT_OBJ_STREET, 0, 0, nullptr), KT_OK);
    EXPECT_EQ(empty->wObjCount, 0u);
}

TEST_F(LLDAddItem, TheMatchNumberChangesOnlyWhenAskedAndANewLevelTakesThePosition) {
    LLDBuilder b;
    b.Object(KT_OBJ_STREET).Level(0, 100).Tag(0, "HIGH\x05MAIN", 1);
    LLDPtr lld = b.Build();
    const LLDTag &tag = lld->pptObj[0]->pptLevel[0]->ptTag[0];
    ASSERT_EQ(AddItemToData(lld.get(), 0, KT_OBJ_STREET, 0, 0, "KING\x05QUEEN"), KT_OK);
    EXPECT_EQ(tag.wMatchNum, 1u);
    ASSERT_EQ(AddItemToDataEx(lld.get(), 0, KT_OBJ_STREET, 0, 0, "KING\x05QUEEN", 0, 7), KT_OK);
    EXPECT_EQ(tag.wMatchNum, 1u);
    ASSERT_EQ(AddItemToDataEx(lld.get(), 0, KT_OBJ_STREET, 0, 0, "KING\x05QUEEN", 1, 0), KT_OK);
    EXPECT_EQ(tag.wMatchNum, 0u);

    ASSERT_EQ(AddItemToDataPosEx(lld.get(), 0, KT_OBJ_STREET, 0, 1, "OLD", 1, 2, 555), KT_OK);
    EXPECT_EQ(lld->pptObj[0]->pptLevel[0]->dwPos, 100u);  // the level was there
    ASSERT_EQ(AddItemToDataPosEx(lld.get(), 0, KT_OBJ_STREET, 1, 0, "NEW", 1, 2, 555), KT_OK);
    ASSERT_EQ(lld->pptObj[0]->wLevelCount, 2u);
    EXPECT_EQ(lld->pptObj[0]->pptLevel[1]->dwPos, 555u);
    EXPECT_EQ(lld->pptObj[0]->pptLevel[1]->ptTag[0].wMatchNum, 2u);
}

// The text goes into the node that stands for the element, not into the
// first node of the range (which may be another element's, or have no tag).
TEST_F(LLDAddItem, WithTheRangeFlagTheTextGoesIntoTheNodeFound) {
    for (const bool firstHasTag : {true, false}) {
        SCOPED_TRACE(firstHasTag);
        LLDPtr lld = RangeRecord(firstHasTag);
        const RangeItem &first = lld->pptObj[1]->pptLevel[0]->ptRange->tFirst;
        const RangeItem &third = *first.ptNext->ptNext;
        ASSERT_EQ(AddItemToDataEx(lld.get(), 1, KT_OBJ_PREMISE, 1, 0, "7B", 1, 3), KT_OK);
        ASSERT_NE(third.ptTag, nullptr);
        EXPECT_STREQ(third.ptTag->sTagData, "7B");
        EXPECT_EQ(third.ptTag->wMatchNum, 3u);
        if (firstHasTag) {
            EXPECT_STREQ(first.ptTag->sTagData, "12");
        } else {
            EXPECT_EQ(first.ptTag, nullptr);
        }
        EXPECT_EQ(lld->wObjCount, 2u);
        // FindInData reads the first node with its match text.
        if (firstHasTag) {
            ASSERT_EQ(AddItemToData(lld.get(), 1, KT_OBJ_PREMISE, 0, 4, "16"), KT_OK);
            char text[16];
            EXPECT_EQ(FindInData(lld.get(), KT_OBJ_PREMISE, 0, 4, KT_VRH_SUBITEM_WHOLE, text, sizeof text, 0), 1);
            EXPECT_STREQ(text, "16 14");
        }
    }
}

class LLDDataPositions : public kt::test::KernelTest {
protected:
    // A street level per position, in the given order.
    static LLDPtr WithPositions(const std::vector<uint64_t> &positions) {
        LLDBuilder b;
        uint32_t level = 0;
        for (uint64_t pos : positions) {
            b.Object(level % 2 == 0 ? KT_OBJ_STREET : KT_OBJ_PLACE).Level(level, pos);
            ++level;
        }
        return b.Build();
    }
};

TEST_F(LLDDataPositions, WritesTheNonZeroPositionsAscendingEndedByZero) {
    const LLDPtr lld = WithPositions({500, 0, 30, 700, 30, 0, 1});
    uint64_t positions[KT_OVERLAY_REF_SLOTS];
    std::fill(std::begin(positions), std::end(positions), 0xEEu);
    EXPECT_EQ(CreateDataposArray(positions, KT_OVERLAY_REF_SLOTS, lld.get()), 0u);
    EXPECT_EQ(std::vector<uint64_t>(positions, positions + 7), (std::vector<uint64_t>{1, 30, 30, 500, 700, 0, 0xEE}));
    // Exactly full: the positions and the 0 fill the array.
    const LLDPtr three = WithPositions({9, 8, 7});
    uint64_t four[4];
    EXPECT_EQ(CreateDataposArray(four, 4, three.get()), 0u);
    EXPECT_EQ(std::vector<uint64_t>(four, four + 4), (std::vector<uint64_t>{7, 8, 9, 0}));
}

TEST_F(LLDDataPositions, TooManyPositionsGiveTheEntriesNeededAndOnlyAZero) {
    std::vector<uint64_t> twenty;
    for (uint64_t i = 0; i < 20; ++i) twenty.push_back(1000 - i);
    const LLDPtr lld = WithPositions(twenty);
    uint64_t positions[KT_OVERLAY_REF_SLOTS + 1];
    std::fill(std::begin(positions), std::end(positions), 0xEEu);
    EXPECT_EQ(CreateDataposArray(positions, KT_OVERLAY_REF_SLOTS, lld.get()), 21u);
    EXPECT_EQ(positions[0], 0u);
    for (size_t i = 1; i < std::size(positions); ++i) EXPECT_EQ(positions[i], 0xEEu) << i;
    // No room at all: nothing is written.
    uint64_t none = 0xEE;
    EXPECT_EQ(CreateDataposArray(&none, 0, lld.get()), 21u);
    EXPECT_EQ(none, 0xEEu);
    // Null data gives just the 0.
    EXPECT_EQ(CreateDataposArray(positions, 1, nullptr), 0u);
    EXPECT_EQ(positions[0], 0u);
    EXPECT_EQ(CreateDataposArray(&none, 0, nullptr), 1u);
}

TEST_F(LLDDataPositions, DroppingAncillariesEmptiesEveryLevelThatHasThem) {
    LLDBuilder b;
    b.Object(KT_OBJ_STREET).Level(0, 1).Tag(0, "A").Ancillary("abc");
    b.Object(KT_OBJ_STREET).Level(1, 2).Tag(0, "B");
    b.Object(KT_OBJ_PLACE).Level(0, 3).Tag(0, "C").Ancillary("de");
    LLDPtr lld = b.Build();
    LoseAncillary(nullptr);
    DropAncillaries(nullptr);
    DropAncillaries(lld.get());
    for (uint32_t i = 0; i < lld->wObjCount; ++i) {
        for (uint32_t j = 0; j < lld->pptObj[i]->wLevelCount; ++j) {
            EXPECT_EQ(lld->pptObj[i]->pptLevel[j]->dwAncLength, 0u);
            EXPECT_EQ(lld->pptObj[i]->pptLevel[j]->pbyAncillary, nullptr);
        }
    }
    EXPECT_STREQ(lld->pptObj[1]->pptLevel[0]->ptTag[0].sTagData, "C");
}

}  // namespace vrh_lld_edit
