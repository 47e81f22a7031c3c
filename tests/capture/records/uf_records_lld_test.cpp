// The framework's edits of address data: adding tags with their levels and
// objects, copying whole levels (range levels with their items), clearing
// the match texts of range items, and the -1001 failures of each.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "kt_capture_records.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/plain_memory_fixture.h"

namespace {

using kt::test::LLDBuilder;
using kt::test::LLDPtr;

// The tests build a small record with LLDBuilder, edit it through AddItemToObject,
// AddLevelToObject or ClearRangeMatcher, and then look up the changed level with the helper below.
// Much of what they check is ownership: with the copy flag the record makes its own blocks,
// without it AddItemToObject takes the caller's, and the record frees what it holds when its
// LLDPtr goes. Pointer comparisons therefore matter as much as text comparisons. The last test
// repeats the edits with almost no memory and expects the record to stay consistent.
const LLDLevel *UfLldLevel(const LLD *lld, uint32_t code, uint32_t index = 0) {
    for (uint32_t i = 0; i < lld->wObjCount; ++i) {
        const LLDObject *object = lld->pptObj[i];
        // The index is a position in the object's level array, not a level number. The search ends
        // at the first object with this code, so a second object of the same code is not reached,
        // and an index past its levels gives null.
        if (object->wObjectCode == code) return index < object->wLevelCount ? object->pptLevel[index] : nullptr;
    }
    return nullptr;
}

// The bytes have no terminator, so the length decides how much is read. A level without a block
// gives a marker text, which keeps it apart from a block of length 0.
std::string UfLldAncillary(const LLDLevel *level) {
    if (level->pbyAncillary == nullptr) return "<none>";
    return std::string(reinterpret_cast<const char *>(level->pbyAncillary), level->dwAncLength);
}

// Makes a text the record may own and later free, for calls without the copy flag. The added 1
// stores the terminator too.
char *UfLldBlock(const char *text) { return static_cast<char *>(KTStoreFixed(text, std::strlen(text) + 1)); }

using UfLldTest = kt::test::KernelTest;

TEST_F(UfLldTest, AddItemBuildsObjectLevelAndTagWithCopies) {
    LLDPtr lld = LLDBuilder("TST").Build();
    // The escape ends before the S, which is no hex digit, so this is a single byte 5 between two
    // words. It must come through the copy unchanged.
    char text[] = "HIGH\x05STREET";
    uint8_t ancillary[] = {'A', 'N', 'C'};
    // One call on an empty record makes the object, level 1 and tag 4 with match 7. The 1 after
    // the text is the copy flag, 900 the position and 3 the ancillary length; 0x1000 goes to the
    // flags and 11, 12, 13 to the merged positions.
    ASSERT_EQ(AddItemToObject(lld.get(), KT_OBJ_STREET, 1, 4, 7, text, 1, 900, 3, ancillary, 0x1000, 11, 12, 13),
              KT_OK);
    // Changing the caller's buffers after the call shows that the record kept copies and not these
    // pointers.
    text[0] = 'X';
    ancillary[0] = 'X';
    const LLDLevel *level = UfLldLevel(lld.get(), KT_OBJ_STREET);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->wLevelNum, 1u);
    EXPECT_EQ(level->dwPos, 900u);
    ASSERT_EQ(level->wTagCount, 1u);
    EXPECT_EQ(level->ptTag[0].wTagNum, 4u);
    EXPECT_EQ(level->ptTag[0].wMatchNum, 7u);
    EXPECT_STREQ(level->ptTag[0].sTagData, "HIGH\x05STREET");
    EXPECT_EQ(UfLldAncillary(level), "ANC");
    EXPECT_EQ(level->wAdsFlags, 0x1000u);
    EXPECT_EQ(level->dwMergedOvlPos, 11u);
    EXPECT_EQ(level->dwMergedRangeOffset, 12u);
    EXPECT_EQ(level->dwMergedOvlPos2, 13u);
}

TEST_F(UfLldTest, AnExistingTagKeepsItsTextAndMatchWhileTheLevelIsUpdated) {
    LLDBuilder builder("TST");
    builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH", 2).Flags(0x1000).Merged(1, 2, 3).Ancillary("AB");
    LLDPtr lld = builder.Build();
    char other[] = "LOW";
    uint8_t bytes[] = {'X', 'Y', 'Z'};
    // Position 0 keeps the level's position; ancillary bytes are taken once.
    ASSERT_EQ(AddItemToObject(lld.get(), KT_OBJ_STREET, 0, 0, 5, other, 1, 0, 3, bytes, 0x800, 21, 22, 23), KT_OK);
    const LLDLevel *level = UfLldLevel(lld.get(), KT_OBJ_STREET);
    ASSERT_EQ(level->wTagCount, 1u);
    EXPECT_STREQ(level->ptTag[0].sTagData, "HIGH");
    EXPECT_EQ(level->ptTag[0].wMatchNum, 2u);
    EXPECT_EQ(level->dwPos, 500u);
    EXPECT_EQ(UfLldAncillary(level), "AB");
    // The flags are replaced, not combined: 0x1000 followed by 0x800 leaves 0x800 and not 0x1800.
    EXPECT_EQ(level->wAdsFlags, 0x800u);
    EXPECT_EQ(level->dwMergedOvlPos, 21u);
    EXPECT_EQ(level->dwMergedRangeOffset, 22u);
    EXPECT_EQ(level->dwMergedOvlPos2, 23u);

    // Another item of the same level is appended; a position replaces.
    ASSERT_EQ(AddItemToObject(lld.get(), KT_OBJ_STREET, 0, 1, KT_LLD_UNMATCHED, other, 1, 700, 0, nullptr, 0,
                              KT_LLD_NONE, KT_LLD_NONE, KT_LLD_NONE),
              KT_OK);
    // The level pointer taken before the second call is still good, because appending a tag leaves
    // the level where it is. The tags are read through level->ptTag afresh, as their array has
    // grown.
    ASSERT_EQ(level->wTagCount, 2u);
    EXPECT_STREQ(level->ptTag[0].sTagData, "HIGH");
    EXPECT_EQ(level->ptTag[1].wTagNum, 1u);
    EXPECT_STREQ(level->ptTag[1].sTagData, "LOW");
    EXPECT_EQ(level->ptTag[1].wMatchNum, KT_LLD_UNMATCHED);
    EXPECT_EQ(level->dwPos, 700u);
    EXPECT_EQ(lld->wObjCount, 1u);
    EXPECT_EQ(lld->pptObj[0]->wLevelCount, 1u);
}

TEST_F(UfLldTest, ALevelWithoutAncillaryBytesTakesThemOnceWithoutCopy) {
    LLDPtr lld = LLDBuilder("TST").Build();
    // Three bytes without a terminator, since the length is passed separately. The block is
    // allocated because the record will own it.
    auto *first = static_cast<uint8_t *>(KTStoreFixed("ONE", 3));
    char *text = UfLldBlock("PARK");
    ASSERT_EQ(AddItemToObject(lld.get(), KT_OBJ_PLACE, 0, 0, 1, text, 0, 40, 3, first, 0, 0, 0, 0), KT_OK);
    const LLDLevel *level = UfLldLevel(lld.get(), KT_OBJ_PLACE);
    // Without the copy flag the record takes the blocks themselves.
    EXPECT_EQ(level->pbyAncillary, first);
    EXPECT_EQ(level->ptTag[0].sTagData, text);
    uint8_t second[] = {'T', 'W', 'O'};
    char again[] = "PARK";
    // Both arguments lie on the stack and the copy flag is clear, so storing either would make the
    // record free memory it does not own. They are ignored because the level already has ancillary
    // bytes and tag 0, and the call does not free them either.
    ASSERT_EQ(AddItemToObject(lld.get(), KT_OBJ_PLACE, 0, 0, 1, again, 0, 40, 3, second, 0, 0, 0, 0), KT_OK);
    EXPECT_EQ(level->pbyAncillary, first);
    EXPECT_EQ(level->ptTag[0].sTagData, text);
}

TEST_F(UfLldTest, TheNullObjectGetsItsLevelButNoTag) {
    LLDPtr lld = LLDBuilder("TST").Build();
    char text[] = "IGNORED";
    // Position, flags and level number are still applied to the level; only the text, item and
    // match number have nowhere to go.
    ASSERT_EQ(AddItemToObject(lld.get(), KT_OBJ_NULL, 2, 0, 0, text, 1, 333, 0, nullptr, 0x200, 1, 2, 3), KT_OK);
    const LLDLevel *level = UfLldLevel(lld.get(), KT_OBJ_NULL);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->wLevelNum, 2u);
    EXPECT_EQ(level->wTagCount, 0u);
    EXPECT_EQ(level->ptTag, nullptr);
    EXPECT_EQ(level->dwPos, 333u);
    EXPECT_EQ(level->wAdsFlags, 0x200u);
}

TEST_F(UfLldTest, AMissingTextIsAnAllocatedEmptyText) {
    LLDPtr lld = LLDBuilder("TST").Build();
    for (int copy : {0, 1}) {
        // The loop variable is both the item number and the copy flag, so tag 0 is added without
        // copying and tag 1 with it. A null text gives each of them its own empty string.
        ASSERT_EQ(AddItemToObject(lld.get(), KT_OBJ_STREET, 0, copy, 0, nullptr, copy, 0, 0, nullptr, 0, 0, 0, 0),
                  KT_OK);
    }
    const LLDLevel *level = UfLldLevel(lld.get(), KT_OBJ_STREET);
    ASSERT_EQ(level->wTagCount, 2u);
    EXPECT_STREQ(level->ptTag[0].sTagData, "");
    EXPECT_STREQ(level->ptTag[1].sTagData, "");
    // The record frees both texts when it goes (the sanitizer checks it).
}

TEST_F(UfLldTest, AddLevelCopiesTagsAndAncillaryBytesDeeply) {
    LLDBuilder source("SRC");
    LLDLevel *from = source.Object(KT_OBJ_STREET)
                         .Level(3, 800)
                         .Tag(0, "HIGH", 3)
                         .Tag(2, "", KT_LLD_UNMATCHED)
                         .Flags(0x1000)
                         .Merged(5, 6, 7)
                         .Ancillary("ANC")
                         .get();
    // from points into this record, so held must live as long as the copies are compared with it.
    LLDPtr held = source.Build();
    for (int copy : {1, 0}) {
        SCOPED_TRACE(copy);
        LLDBuilder target("TST");
        // The target already has a level numbered 3. The call does not merge into it: the copy is
        // appended as a second level with the same number, and "OLD" stays as it was.
        target.Object(KT_OBJ_STREET).Level(3, 100).Tag(0, "OLD");
        LLDPtr lld = target.Build();
        ASSERT_EQ(AddLevelToObject(lld.get(), from, KT_OBJ_STREET, copy), KT_OK);
        ASSERT_EQ(lld->wObjCount, 1u);
        ASSERT_EQ(lld->pptObj[0]->wLevelCount, 2u);
        EXPECT_STREQ(lld->pptObj[0]->pptLevel[0]->ptTag[0].sTagData, "OLD");
        const LLDLevel *level = lld->pptObj[0]->pptLevel[1];
        EXPECT_EQ(level->wLevelNum, 3u);
        EXPECT_EQ(level->dwPos, 800u);
        ASSERT_EQ(level->wTagCount, 2u);
        // The tag array and its texts are new blocks whether or not the flag is set, so both
        // records can be freed independently.
        EXPECT_NE(level->ptTag, from->ptTag);
        EXPECT_NE(level->ptTag[0].sTagData, from->ptTag[0].sTagData);
        EXPECT_STREQ(level->ptTag[0].sTagData, "HIGH");
        EXPECT_EQ(level->ptTag[0].wMatchNum, 3u);
        EXPECT_EQ(level->ptTag[1].wTagNum, 2u);
        EXPECT_STREQ(level->ptTag[1].sTagData, "");
        EXPECT_EQ(level->ptTag[1].wMatchNum, KT_LLD_UNMATCHED);
        // The ancillary bytes are the one part here that follows the flag: without it the new
        // level has neither pointer nor length.
        EXPECT_EQ(UfLldAncillary(level), copy ? "ANC" : "<none>");
        EXPECT_EQ(level->dwAncLength, copy ? 3u : 0u);
        // The source had flags 0x1000 and merged values 5, 6 and 7, but these are not carried
        // over; the copy starts with no flags and no merged positions.
        EXPECT_EQ(level->wAdsFlags, 0u);
        EXPECT_EQ(level->dwMergedOvlPos, KT_LLD_NONE);
        EXPECT_EQ(level->dwMergedOvlPos2, KT_LLD_NONE);
        EXPECT_EQ(level->ptRange, nullptr);
    }
}

TEST_F(UfLldTest, AddLevelCopiesARangeWithEveryItemAndNoLevelTags) {
    LLDBuilder source("SRC");
    auto level = source.Object(KT_OBJ_RANGE).Level(0, 600);
    level.Tag(0, "STRAY");  // a range level is not expected to carry tags
    auto item = level.Range(2, 3, true).Item();
    // The first item is stored inside the range object itself and the next one hangs on its
    // ptNext, so a full copy has to follow the chain and duplicate each item's texts.
    item.Numeric(10, 2).Step(2).Element(KT_OBJ_STREET, 0, 1).Tag(0, "NUM", 4).Suffixes("A", "C").Match("12");
    item.Next().Letter('B').Tag(1, "LET").Match("B", 1);
    const LLDLevel *from = level.get();
    LLDPtr held = source.Build();

    LLDPtr lld = LLDBuilder("TST").Build();
    ASSERT_EQ(AddLevelToObject(lld.get(), from, KT_OBJ_RANGE, 1), KT_OK);
    const LLDLevel *copy = UfLldLevel(lld.get(), KT_OBJ_RANGE);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->dwPos, 600u);
    // The stray tag of the source is not taken over: for a range level only the range is copied.
    EXPECT_EQ(copy->wTagCount, 0u);
    EXPECT_EQ(copy->ptTag, nullptr);
    const RangeObject *range = copy->ptRange;
    ASSERT_NE(range, nullptr);
    ASSERT_NE(range, from->ptRange);
    EXPECT_EQ(range->dwType, 2u);
    EXPECT_EQ(range->dwCount, 3u);
    EXPECT_EQ(range->bIsChildI, 1u);
    const RangeItem &first = range->tFirst;
    EXPECT_EQ(first.dwNum, 10u);
    EXPECT_EQ(first.bySize, 2u);
    EXPECT_EQ(first.dwStep, 2u);
    EXPECT_EQ(first.wObjType, KT_OBJ_STREET);
    ASSERT_EQ(first.wTagCount, 1u);
    // An equal pointer here would mean that two records own one tag array and both free it.
    EXPECT_NE(first.ptTag, from->ptRange->tFirst.ptTag);
    EXPECT_STREQ(first.ptTag[0].sTagData, "NUM");
    EXPECT_EQ(first.ptTag[0].wMatchNum, 4u);
    EXPECT_STREQ(first.psMatch, "12");
    EXPECT_NE(first.psMatch, from->ptRange->tFirst.psMatch);
    EXPECT_STREQ(first.psStartSuffix, "A");
    EXPECT_STREQ(first.psEndSuffix, "C");
    const RangeItem *second = first.ptNext;
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, from->ptRange->tFirst.ptNext);
    EXPECT_EQ(KT_RANGE_ITEM_LETTER(second), 'B');
    EXPECT_STREQ(second->ptTag[0].sTagData, "LET");
    EXPECT_STREQ(second->psMatch, "B");
    // The second argument of Match ends up in this field, which is copied along with the text.
    EXPECT_EQ(second->wPsMatchMax, 1u);
    // A suffix that was never set stays null in the copy and does not turn into an empty text.
    EXPECT_EQ(second->psStartSuffix, nullptr);
    EXPECT_EQ(second->ptNext, nullptr);
}

TEST_F(UfLldTest, ClearRangeMatcherClearsTheFirstLevelOfEveryRange) {
    LLDBuilder builder("TST");
    auto range = builder.Object(KT_OBJ_RANGE).Level(0, 600).Range(0, 1).Item();
    range.Numeric(1).Match("1");
    range.Next().Numeric(5).Match("5");
    // This joins the same range object as its second level, while NewObject further down starts a
    // second object with the same code. That separates the two rules: later levels are left alone,
    // later objects are not.
    auto later = builder.Object(KT_OBJ_RANGE).Level(1, 700).Range(0, 1).Item();
    later.Numeric(9).Match("9");
    builder.NewObject(KT_OBJ_RANGE).Level(0, 800).Range(0, 1).Item().Numeric(3).Match("3");
    builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH");
    LLDPtr lld = builder.Build();

    // With the flag set the texts are freed as well as dropped. Items 1 and 5 of the first level
    // and item 3 of the second object lose theirs; "9" on the second level stays.
    ClearRangeMatcher(lld.get(), 1);
    const RangeItem &first = lld->pptObj[0]->pptLevel[0]->ptRange->tFirst;
    EXPECT_EQ(first.psMatch, nullptr);
    EXPECT_EQ(first.ptNext->psMatch, nullptr);
    EXPECT_STREQ(lld->pptObj[0]->pptLevel[1]->ptRange->tFirst.psMatch, "9");
    EXPECT_EQ(lld->pptObj[1]->pptLevel[0]->ptRange->tFirst.psMatch, nullptr);

    // Without the free flag the texts belong to someone else: only dropped.
    char shared[] = "7";
    RangeItem &again = lld->pptObj[0]->pptLevel[0]->ptRange->tFirst;
    again.psMatch = shared;
    again.ptNext->psMatch = shared;
    // Both items point to one array on the stack, so freeing it even once would be wrong; with
    // flag 0 the pointers are merely set to null.
    ClearRangeMatcher(lld.get(), 0);
    EXPECT_EQ(again.psMatch, nullptr);
    EXPECT_EQ(again.ptNext->psMatch, nullptr);
    EXPECT_STREQ(shared, "7");
    // A null record is accepted and nothing is done.
    ClearRangeMatcher(nullptr, 1);
}

// ---- out of memory -------------------------------------------------------------

using UfLldMemoryTest = kt::test::PlainAllocatorTest<kt::test::KernelTest>;

TEST_F(UfLldMemoryTest, EveryEditFailsWithNoMemoryAndLeavesAFreeableRecord) {
    LLDBuilder builder("TST");
    builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH");
    LLDPtr lld = builder.Build();
    LLDBuilder source("SRC");
    const LLDLevel *from = source.Object(KT_OBJ_STREET).Level(1, 600).Tag(0, "LOW").get();
    LLDPtr held = source.Build();
    char text[] = "NEW";
    uint8_t bytes[] = {1, 2};

    // Both records are built before the limit falls, so the failures come from the edits alone.
    gdwMaxMemBytes = 1;
    // New object, new level, new tag (copy and appended slot), ancillary copy.
    EXPECT_EQ(AddItemToObject(lld.get(), KT_OBJ_PLACE, 0, 0, 0, text, 1, 1, 0, nullptr, 0, 0, 0, 0),
              KT_ERR_NO_MEMORY);
    EXPECT_EQ(AddItemToObject(lld.get(), KT_OBJ_STREET, 9, 0, 0, text, 1, 1, 0, nullptr, 0, 0, 0, 0),
              KT_ERR_NO_MEMORY);
    EXPECT_EQ(AddItemToObject(lld.get(), KT_OBJ_STREET, 0, 1, 0, text, 1, 1, 0, nullptr, 0, 0, 0, 0),
              KT_ERR_NO_MEMORY);
    // Tag 0 exists already, so the two ancillary bytes are all that this call has to allocate.
    EXPECT_EQ(AddItemToObject(lld.get(), KT_OBJ_STREET, 0, 0, 0, text, 1, 1, 2, bytes, 0, 0, 0, 0),
              KT_ERR_NO_MEMORY);
    EXPECT_EQ(AddLevelToObject(lld.get(), from, KT_OBJ_STREET, 1), KT_ERR_NO_MEMORY);
    gdwMaxMemBytes = 0xFFFFFFFFu;

    // The failed first call must not leave a half-made object behind: only the street object is
    // counted.
    ASSERT_EQ(lld->wObjCount, 1u);
    const LLDLevel *level = UfLldLevel(lld.get(), KT_OBJ_STREET);
    EXPECT_EQ(level->wTagCount, 1u);
    EXPECT_STREQ(level->ptTag[0].sTagData, "HIGH");
    EXPECT_EQ(level->pbyAncillary, nullptr);
    // The length stays 0 along with the null pointer; a length of 2 without a block would make
    // later readers follow a null pointer.
    EXPECT_EQ(level->dwAncLength, 0u);
}

}  // namespace
