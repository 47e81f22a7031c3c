// The glue's match list: merging by position (whole 64-bit values), the
// exact upgrade, the items kept, the primary points and the match limit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "capture/glue/usg_refine.h"
#include "kt_status_capture.h"
#include "support/kernel_fixture.h"

namespace kt::capture::glue {
namespace {

MatchItem MatchesItem(uint64_t position, uint32_t object, uint64_t flags) {
    MatchItem item{};
    item.dwPos = position;
    item.tElement = OLT{object, 0, 0};
    item.dwFlags = flags;
    return item;
}

class UsgRefineMatches : public kt::test::KernelTest {
protected:
    void TearDown() override {
        UsgFreeSearch(search_);
        KernelTest::TearDown();
    }
    StatusCode Add(uint64_t position, uint64_t flags, uint32_t score = 0, const char *text = nullptr) {
        return UsgAddMatch(search_, position, text, score, 0, flags, nullptr, 0);
    }
    std::vector<uint64_t> Positions() const {
        std::vector<uint64_t> positions;
        for (uint64_t i = 0; i < search_.dwMatchCount; ++i) positions.push_back(search_.ptMatches[i].dwDataPos);
        return positions;
    }
    UFGlueSearch search_{};
};

// A position found again stays one entry; the order is by whole position
// values (a signed 32-bit difference would misorder or merge these).
TEST_F(UsgRefineMatches, KeepsOneEntryPerPositionInUnsignedOrder) {
    const uint64_t positions[] = {0x80000001u, 1, 0x100000001ull, 0x7fffffffu, 1, 0x80000001u, 0x100000001ull};
    for (uint64_t position : positions) ASSERT_EQ(Add(position, 0), KT_OK);
    EXPECT_EQ(Positions(), (std::vector<uint64_t>{1, 0x7fffffffu, 0x80000001u, 0x100000001ull}));
    EXPECT_EQ(search_.dwExactMatches, 0u);
}

TEST_F(UsgRefineMatches, ExactMatchUpgradesAnEntryOnceAndPersonBitsAccumulate) {
    ASSERT_EQ(Add(40, kUsgFlagPartRange, 10), KT_OK);
    ASSERT_EQ(Add(40, kUsgFlagExact | kUsgFlagSep5, 30), KT_OK);
    ASSERT_EQ(Add(40, kUsgFlagExact, 99), KT_OK);  // already exact: score stays
    ASSERT_EQ(Add(40, kUsgFlagPerson | kUsgFlagPersonTop | kUsgFlagMemberOnly, 1), KT_OK);
    ASSERT_EQ(search_.dwMatchCount, 1u);
    EXPECT_EQ(search_.dwExactMatches, 1u);
    EXPECT_EQ(search_.ptMatches[0].wScore, 30u);
    EXPECT_EQ(search_.ptMatches[0].dwFlags, kUsgFlagExact | kUsgFlagSep5 | kUsgFlagPerson | kUsgFlagPersonTop);
}

// A text counts only with flag 0x004; at one position the entry without
// text comes first, then texts in byte order.
TEST_F(UsgRefineMatches, RangeTextsMakeSeparateEntriesAtOnePosition) {
    ASSERT_EQ(Add(7, kUsgFlagRangeText, 0, "8"), KT_OK);
    ASSERT_EQ(Add(7, 0, 0, "ignored without the flag"), KT_OK);
    ASSERT_EQ(Add(7, kUsgFlagRangeText, 0, "12"), KT_OK);
    ASSERT_EQ(Add(7, kUsgFlagRangeText, 0, "8"), KT_OK);
    ASSERT_EQ(search_.dwMatchCount, 3u);
    EXPECT_EQ(search_.ptMatches[0].psMatch, nullptr);
    EXPECT_STREQ(search_.ptMatches[1].psMatch, "12");
    EXPECT_STREQ(search_.ptMatches[2].psMatch, "8");
    bool found = false;
    EXPECT_EQ(UsgFindMatch(search_, 7, "8", &found), 2u);
    EXPECT_TRUE(found);
}

TEST_F(UsgRefineMatches, KeepsOnlyItemsWithAMatchStateAndRemovesWithTheExactCount) {
    const MatchItem items[] = {MatchesItem(5, 3, KT_MATCH_FULL), MatchesItem(6, 6, KT_MATCH_RANGE),
                               MatchesItem(9, 0, KT_MATCH_APPROX)};
    ASSERT_EQ(UsgAddMatch(search_, 9, nullptr, 1, 0, kUsgFlagExact, items, 3), KT_OK);
    ASSERT_EQ(Add(3, 0), KT_OK);
    ASSERT_EQ(search_.ptMatches[1].dwMatchItems, 2u);
    EXPECT_EQ(search_.ptMatches[1].ptMatchItem[0].dwPos, 5u);
    EXPECT_EQ(search_.ptMatches[1].ptMatchItem[1].dwPos, 9u);
    UsgRemoveMatch(search_, 1);
    EXPECT_EQ(search_.dwMatchCount, 1u);
    EXPECT_EQ(search_.dwExactMatches, 0u);
    EXPECT_EQ(Positions(), std::vector<uint64_t>{3});
}

TEST_F(UsgRefineMatches, GrowsPastItsFirstThousandEntries) {
    for (uint64_t position = 2500; position > 0; --position) ASSERT_EQ(Add(position, position % 2), KT_OK);
    ASSERT_EQ(search_.dwMatchCount, 2500u);
    EXPECT_EQ(search_.dwAllocated, 3000u);
    EXPECT_EQ(search_.dwExactMatches, 1250u);
    for (uint64_t i = 0; i < search_.dwMatchCount; ++i) ASSERT_EQ(search_.ptMatches[i].dwDataPos, i + 1);
    UsgEmptyMatches(search_);
    EXPECT_EQ(search_.dwMatchCount + search_.dwExactMatches + search_.dwAllocated, 0u);
}

TEST_F(UsgRefineMatches, PrimaryPointsStayDistinctAndAscending) {
    for (uint64_t i = 0; i < 250; ++i) ASSERT_EQ(UsgAddPrimPoint(search_, (i * 37) % 250 + 0x80000000ull), KT_OK);
    for (uint64_t i = 0; i < 250; ++i) ASSERT_EQ(UsgAddPrimPoint(search_, i + 0x80000000ull), KT_OK);
    ASSERT_EQ(search_.dwPrimPointCount, 250u);
    EXPECT_EQ(search_.dwPrimPointsAllocated, 300u);
    for (uint64_t i = 0; i < 250; ++i) ASSERT_EQ(search_.pdwPrimPoints[i], i + 0x80000000ull);
    UsgEmptyMatches(search_);  // the count goes, the memory stays
    EXPECT_EQ(search_.dwPrimPointCount, 0u);
    EXPECT_EQ(search_.dwPrimPointsAllocated, 300u);
}

// Past dwMaxMatches primary points, an insert during a step-in answers
// -4400 (the entry stays); a scoring search is not limited.
TEST_F(UsgRefineMatches, TooManyPrimaryPointsStopAStepIn) {
    search_.dwMaxMatches = 2;
    for (uint64_t p : {10, 20, 30}) ASSERT_EQ(UsgAddPrimPoint(search_, p), KT_OK);
    EXPECT_EQ(Add(1, 0), KT_OK);
    search_.bStepIn = 1;
    EXPECT_EQ(Add(2, 0), KT_ERR_UF_GLUE_TOO_MANY);
    EXPECT_EQ(Add(2, kUsgFlagExact), KT_OK);  // found again: no insert, no limit
    EXPECT_EQ(search_.dwMatchCount, 2u);
    search_.dwMaxMatches = 3;
    EXPECT_EQ(Add(3, 0), KT_OK);
}

}  // namespace
}  // namespace kt::capture::glue
