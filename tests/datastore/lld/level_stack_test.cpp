// KTLL2_BuildLevelStack and its bounded form: levels in ascending position
// order, one per position, separator-only levels left out unless every
// level is kept, and a stack too small for the record refused.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>
#include <vector>

#include "datastore/lld/lld_next.h"
#include "kt_lld_next.h"
#include "kt_status_store.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"

namespace {

using kt::test::LLDBuilder;
using kt::test::LLDPtr;

class LevelStack : public kt::test::KernelTest {};

std::vector<uint64_t> Positions(const LevelStackEntry *stack, uint32_t count) {
    std::vector<uint64_t> out;
    for (uint32_t i = 0; i < count; ++i) out.push_back(stack[i].tLevel.dwPos);
    return out;
}

TEST_F(LevelStack, LevelsOnlyOfSeparatorTextsAreDroppedUnlessAllAreKept) {
    struct Case {
        std::vector<std::string_view> tags;
        bool keptWithoutKeepAll;
    };
    const Case cases[] = {
        {{}, true},                   // no tag array
        {{"\x05" "EAST"}, false},     // joined to the word before
        {{"\x0b" "UPON"}, false},
        {{""}, false},
        {{"\x05" "A", ""}, false},
        {{"\x05" "A", "HIGH"}, true},  // one real text keeps the level
        {{"\x11" "A"}, true},          // a space inside a word is no separator
        {{"NORTH"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        LLDBuilder b;
        b.Object(KT_OBJ_PLACE).Level(0, 100).Tag(0, "TOWN");
        auto street = b.Object(KT_OBJ_STREET).Level(0, 200);
        for (size_t i = 0; i < c.tags.size(); ++i) street.Tag(static_cast<uint32_t>(i), c.tags[i]);
        LLDPtr lld = b.Build();
        LevelStackEntry stack[KT_LEVEL_STACK_SIZE];
        uint32_t count = 99;
        KTLL2_BuildLevelStack(stack, &count, lld.get(), 0);
        const std::vector<uint64_t> both{100, 200};
        const std::vector<uint64_t> placeOnly{100};
        EXPECT_EQ(Positions(stack, count), c.keptWithoutKeepAll ? both : placeOnly);
        KTLL2_BuildLevelStack(stack, &count, lld.get(), 1);
        EXPECT_EQ(Positions(stack, count), both);
    }
}

// Levels come in ascending position order whatever the record's order; at
// a position held twice the first level met stays; an entry is a shallow
// copy that shares the record's tags.
TEST_F(LevelStack, EntriesAscendByPositionOnePerPosition) {
    LLDBuilder b;
    b.Object(KT_OBJ_PREMISE).Level(0, 500).Tag(0, "12");
    auto street = b.Object(KT_OBJ_STREET);
    street.Level(1, 300).Tag(0, "FIRST");
    street.Level(0, 700).Tag(0, "NORTH");
    b.Object(KT_OBJ_PLACE).Level(0, 300).Tag(0, "SECOND");
    b.Object(KT_OBJ_COUNTRY).Level(0, 0);
    LLDPtr lld = b.Build();
    LevelStackEntry stack[KT_LEVEL_STACK_SIZE];
    uint32_t count = 0;
    KTLL2_BuildLevelStack(stack, &count, lld.get(), 0);
    ASSERT_EQ(Positions(stack, count), (std::vector<uint64_t>{0, 300, 500, 700}));
    EXPECT_EQ(stack[0].wObjectCode, KT_OBJ_COUNTRY);
    EXPECT_EQ(stack[1].wObjectCode, KT_OBJ_STREET);
    EXPECT_EQ(stack[1].tLevel.wLevelNum, 1u);
    EXPECT_EQ(stack[1].tLevel.ptTag, lld->pptObj[1]->pptLevel[0]->ptTag);
    EXPECT_EQ(stack[3].wObjectCode, KT_OBJ_STREET);
}

TEST_F(LevelStack, ARecordThatDoesNotFitLeavesTheStackEmpty) {
    LLDBuilder b;
    for (uint32_t i = 0; i <= KT_LEVEL_STACK_SIZE; ++i) b.Object(KT_OBJ_PREMISE).Level(i, 1000 - i).Tag(0, "P");
    LLDPtr tooMany = b.Build();
    LevelStackEntry stack[KT_LEVEL_STACK_SIZE + 1];
    uint32_t count = 7;
    EXPECT_EQ(kt::store::BuildLevelStack(stack, KT_LEVEL_STACK_SIZE, &count, tooMany.get(), true),
              KT_ERR_LL2_TOO_MANY_POS);
    EXPECT_EQ(count, 0u);
    count = 7;
    KTLL2_BuildLevelStack(stack, &count, tooMany.get(), 1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(kt::store::BuildLevelStack(stack, KT_LEVEL_STACK_SIZE + 1, &count, tooMany.get(), true), KT_OK);
    EXPECT_EQ(count, KT_LEVEL_STACK_SIZE + 1);
    count = 7;
    KTLL2_BuildLevelStack(stack, &count, nullptr, 1);
    EXPECT_EQ(count, 0u);
}

}  // namespace
