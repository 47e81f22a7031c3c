// Freeing and editing LLD records: the destroy functions, element removal
// (tags of the OLT's own object, range levels standing for the element) and
// removal of a position.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "kt_lld.h"
#include "support/writers/lld_builder.h"
#include "support/memory_fixture.h"

namespace {

using kt::test::LLDBuilder;
using kt::test::LLDPtr;

// Wildcard for the level or tag field of an OLT: {6, kAny, 0} below means tag 0 at any level
// number of object 6.
constexpr uint32_t kAny = 0xffff;

// Statistics on, so that freeing can be checked by counting heap blocks.
class LLDEdit : public kt::test::MemoryTest {
protected:
    void SetUp() override { BeginWith("Plain"); }
};

// "code:pos[tag numbers],pos[...] code:..." for every object in order.
std::string Summary(const LLD *lld) {
    std::ostringstream out;
    for (uint32_t i = 0; i < lld->wObjCount; ++i) {
        const LLDObject *object = lld->pptObj[i];
        out << (i != 0 ? " " : "") << object->wObjectCode << ":";
        for (uint32_t j = 0; j < object->wLevelCount; ++j) {
            const LLDLevel *level = object->pptLevel[j];
            out << (j != 0 ? "," : "") << level->dwPos;
            // A level without tags prints as its bare position. Range levels built here keep their
            // tags on the range's items, so Base() ends in "1:300" with no brackets.
            if (level->wTagCount == 0) continue;
            out << "[";
            for (uint32_t t = 0; t < level->wTagCount; ++t) out << (t != 0 ? "," : "") << level->ptTag[t].wTagNum;
            out << "]";
        }
    }
    return out.str();
}

// Object 3 with two levels numbered 1 and one numbered 0, a place, and a
// range level whose first item stands for street level 1, tag 0 + 2.
LLDPtr Base() {
    LLDBuilder b;
    auto street = b.Object(KT_OBJ_STREET);
    street.Level(1, 100).Tag(2, "A").Tag(3, "B");
    street.Level(1, 101).Tag(2, "C");
    street.Level(0, 102).Tag(2, "D");
    b.Object(KT_OBJ_PLACE).Level(0, 200).Tag(0, "TOWN");
    // This level stands for the same element as the OLT {3, 1, 2}. That it survives that case
    // shows that tags removed from the street object end the search before the range object is
    // looked at.
    b.Object(KT_OBJ_RANGE).Level(0, 300).Range().Item().Numeric(1).Element(KT_OBJ_STREET, 1, 0).Tag(2, "E");
    return b.Build();
}

// A place and a range object of two levels; the first level's first item
// stands for street level 1, tag 0 + 2.
LLDPtr RangeOnly() {
    LLDBuilder b;
    b.Object(KT_OBJ_PLACE).Level(0, 200).Tag(0, "TOWN");
    auto range = b.Object(KT_OBJ_RANGE);
    range.Level(0, 300).Range().Item().Numeric(1).Element(KT_OBJ_STREET, 1, 0).Tag(2, "E");
    // The item has no tags, so its own tag number 2 counts and this level also stands for {3, 1,
    // 2}. It still stays in the expected results, because removal ends after the first range level
    // that matches, the one at 300.
    range.Level(0, 301).Range().Item().Numeric(5).Element(KT_OBJ_STREET, 1, 2);
    return b.Build();
}

// A single range level whose item has no tags: it stands for tag 5.
LLDPtr RangeUntagged() {
    LLDBuilder b;
    // This level is the whole record, so removing it takes the object with it and Summary gives an
    // empty string.
    b.Object(KT_OBJ_RANGE).Level(0, 300).Range().Item().Letter('A').Element(KT_OBJ_STREET, 1, 5);
    return b.Build();
}

// A range level without a range object.
LLDPtr RangeWithoutRange() {
    LLDBuilder b;
    b.Object(KT_OBJ_RANGE).Level(0, 300);
    return b.Build();
}

// Two range objects (as an incremental string gives) of untagged levels.
LLDPtr TwoRangeObjects() {
    LLDBuilder b;
    // NewObject keeps the two range objects apart. The second is reached only if emptying the
    // first does not end the search.
    b.NewObject(KT_OBJ_RANGE).Level(0, 300).Range().Item().Numeric(1);
    b.NewObject(KT_OBJ_RANGE).Level(0, 301).Range().Item().Numeric(2);
    b.Object(KT_OBJ_PLACE).Level(0, 200).Tag(0, "TOWN");
    return b.Build();
}

// One removal and the record it should leave. The record comes from a function because removal
// edits it in place, so each case needs a fresh one.
struct RemoveCase {
    const char *what;
    std::function<LLDPtr()> make;
    // Object code, level number and tag number, in that order; the last two may be kAny.
    OLT olt;
    const char *after;
};

TEST_F(LLDEdit, RemoveElementCases) {
    // In the second case, {3, 1, 2} takes tag 2 from level 100, which keeps tag 3. Level 101 held
    // nothing else and is removed, and 102 is untouched because its level number is 0. An object
    // that loses its last level goes too, as the place does for {6, kAny, 0}.
    const RemoveCase cases[] = {
        {"every level of object 3, then the object; stops there", Base, {3, kAny, kAny}, "6:200[0] 1:300"},
        {"tags 2 of levels 1; level 101 left empty goes; stops before the range", Base, {3, 1, 2},
         "3:100[3],102[2] 6:200[0] 1:300"},
        {"nothing matches: levels keep their tags", Base, {3, 1, 9}, "3:100[2,3],101[2],102[2] 6:200[0] 1:300"},
        {"the only level of the place, then the place", Base, {6, kAny, 0}, "3:100[2,3],101[2],102[2] 1:300"},
        {"range level standing for the element goes", RangeOnly, {3, 1, 2}, "6:200[0] 1:301"},
        {"any level and tag match the stand-in", RangeOnly, {3, kAny, kAny}, "6:200[0] 1:301"},
        {"another level is not the stand-in", RangeOnly, {3, 2, 2}, "6:200[0] 1:300,301"},
        {"another tag is not the stand-in", RangeOnly, {3, 1, 3}, "6:200[0] 1:300,301"},
        {"an item without tags stands for its tag number", RangeUntagged, {3, 1, 5}, ""},
        {"a range level without a range is passed over", RangeWithoutRange, {3, 1, 2}, "1:300"},
        {"untagged levels go without counting as removal", TwoRangeObjects, {1, kAny, kAny}, "6:200[0]"},
    };
    for (const RemoveCase &c : cases) {
        SCOPED_TRACE(c.what);
        LLDPtr lld = c.make();
        KTLL2_RemoveElement(lld.get(), &c.olt);
        EXPECT_EQ(Summary(lld.get()), c.after);
        // Freed pieces are taken out of the arrays; the slot counts stay.
        for (uint32_t i = 0; i < lld->wObjCount; ++i) {
            EXPECT_LE(lld->pptObj[i]->wLevelCount, lld->pptObj[i]->wLevelRoom);
        }
        EXPECT_LE(lld->wObjCount, lld->wObjRoom);
    }
    // A null record is accepted and nothing is done.
    KTLL2_RemoveElement(nullptr, &cases[0].olt);
}

TEST_F(LLDEdit, RemovedTagsKeepTheRestInOrder) {
    LLDBuilder b;
    // Two tags share number 1 with another between them, so both must go in one call and the
    // survivors must close up into slots 0 and 1. The texts show which tags were kept.
    b.Object(KT_OBJ_STREET).Level(0, 1).Tag(1, "ONE").Tag(2, "TWO").Tag(1, "THREE").Tag(4, "FOUR");
    LLDPtr lld = b.Build();
    const OLT olt{KT_OBJ_STREET, 0, 1};
    KTLL2_RemoveElement(lld.get(), &olt);
    const LLDLevel &level = *lld->pptObj[0]->pptLevel[0];
    ASSERT_EQ(level.wTagCount, 2u);
    EXPECT_STREQ(level.ptTag[0].sTagData, "TWO");
    EXPECT_STREQ(level.ptTag[1].sTagData, "FOUR");
}

TEST_F(LLDEdit, DestroyLLDPosRemovesTheFirstLevelAtThePosition) {
    struct Case {
        uint64_t pos;
        const char *after;
    };
    // Position 999 matches nothing, 101 leaves its object with other levels, and 200 is the only
    // level of the place, so that object goes as well.
    const Case cases[] = {
        {999, "3:100[2,3],101[2],102[2] 6:200[0] 1:300"},
        {101, "3:100[2,3],102[2] 6:200[0] 1:300"},
        {200, "3:100[2,3],101[2],102[2] 1:300"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pos);
        LLDPtr lld = Base();
        KTLL2_DestroyLLDPos(lld.get(), c.pos);
        EXPECT_EQ(Summary(lld.get()), c.after);
    }
    // Both levels are at position 7. Only the one in the earlier object goes, and the emptied
    // street object with it; the place keeps its level.
    LLDBuilder b;
    b.Object(KT_OBJ_STREET).Level(0, 7).Tag(0, "FIRST");
    b.Object(KT_OBJ_PLACE).Level(0, 7).Tag(1, "SECOND");
    LLDPtr twice = b.Build();
    KTLL2_DestroyLLDPos(twice.get(), 7);
    EXPECT_EQ(Summary(twice.get()), "6:7[1]");
    KTLL2_DestroyLLDPos(nullptr, 7);
}

TEST_F(LLDEdit, DestroyFreesEverythingAndAcceptsNone) {
    const uint64_t allocs = kt::test::Usage().qwHeapAllocs;
    // release() takes the record away from its smart pointer, so the destroy call below is the
    // only thing that frees it.
    LLD *lld = kt::test::RichSampleLLD().release();
    EXPECT_GT(kt::test::Usage().qwHeapAllocs, allocs);
    EXPECT_EQ(KTLL2_DestroyLLData(&lld), KT_OK);
    EXPECT_EQ(lld, nullptr);
    EXPECT_EQ(kt::test::Usage().qwHeapAllocs, allocs);

    lld = kt::test::RichSampleLLD().release();
    KTLL2_DestroyData(&lld);
    EXPECT_EQ(lld, nullptr);
    EXPECT_EQ(kt::test::Usage().qwHeapAllocs, allocs);

    // lld is null after the call above, so these calls cover a pointer to null, and the last one a
    // null range itself.
    KTLL2_DestroyData(&lld);
    EXPECT_EQ(KTLL2_DestroyLLData(&lld), KT_OK);
    LLDLevel *level = nullptr;
    KTLL2_DestroyLevel(&level);
    KTLL2_DestroyRangeObject(nullptr);
}

TEST_F(LLDEdit, DestroyLevelAndRangeObjectFreeWhatTheyOwn) {
    const uint64_t allocs = kt::test::Usage().qwHeapAllocs;
    {
        LLDPtr lld = kt::test::RichSampleLLD();
        LLDObject *range = lld->pptObj[2];
        ASSERT_EQ(range->wObjectCode, KT_OBJ_RANGE);
        KTLL2_DestroyRangeObject(range->pptLevel[0]->ptRange);
        // The range was passed by value, so the level still points at freed memory. The field must
        // be cleared before the record is destroyed at the end of the block, or the range would be
        // freed twice.
        range->pptLevel[0]->ptRange = nullptr;
        KTLL2_DestroyLevel(&lld->pptObj[0]->pptLevel[0]);
        EXPECT_EQ(lld->pptObj[0]->pptLevel[0], nullptr);
        // DestroyLevel nulls the slot but does not close the gap or lower the count. Moving the
        // second level down and setting the count to 1 leaves one counted pointer to it, so it is
        // freed once.
        lld->pptObj[0]->pptLevel[0] = lld->pptObj[0]->pptLevel[1];
        lld->pptObj[0]->wLevelCount = 1;
    }
    // Checked after the block, when the rest of the record has gone too: a leaked piece would
    // leave the count above the starting value.
    EXPECT_EQ(kt::test::Usage().qwHeapAllocs, allocs);
}

}  // namespace
