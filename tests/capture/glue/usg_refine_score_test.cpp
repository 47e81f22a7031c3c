// Scoring of scan candidates: the match flags, the match position, the
// candidates left out ("USA" postcode-only, unmerged Overlay levels), the
// primary points and the head counts of a refine reply.
#include <gtest/gtest.h>

#include <vector>

#include "capture/glue/usg_refine.h"
#include "support/kernel_fixture.h"

namespace kt::capture::glue {
namespace {

// The braces zero the item first, so fields not set here reach the scoring as zero.
MatchItem ScoreItem(uint64_t position, OLT element, uint64_t flags) {
    MatchItem item{};
    item.dwPos = position;
    item.tElement = element;
    item.dwFlags = flags;
    return item;
}

// The first number of each triple is the object type: the range item {1, 0, 0} further down comes
// back as wRangeMatchObjType 1.
constexpr OLT kStreet{3, 0, 0};
constexpr OLT kPremise{0, 0, 0};
constexpr OLT kPlace{6, 0, 0};
constexpr OLT kPostcode1{4, 1, 0};
constexpr OLT kOrganisation{2, 0, 0};
constexpr OLT kPersonName{11, 1, 1};

// One candidate and the single entry it must leave. The items run from the top of the address
// down, and the expected position is that of the last item in each row, whether or not that item
// has a match state.
struct ScoreCase {
    const char *name;
    std::vector<MatchItem> items;
    int leaf;
    uint32_t firstFlags;
    uint64_t flags;     // of the entry at position
    uint64_t position;  // where the match lands
};

// The tests share one way in: Score hands a candidate to UsgScoreAndAdd, which merges it into
// search_. Entries, counts and mode switches stay in search_ from one Score call to the next, so a
// test with several independent candidates has to empty the list between them.
class UsgRefineScore : public kt::test::KernelTest {
protected:
    // The search's memory is released first, while the kernel fixture is still up; the base
    // teardown must stay last.
    void TearDown() override {
        UsgFreeSearch(search_);
        KernelTest::TearDown();
    }
    // The items move into a member so that the array passed by pointer outlives the call. Mind the
    // order of the last two arguments: here lld comes before overlay, while UsgScoreAndAdd takes
    // overlay before lld.
    StatusCode Score(std::vector<MatchItem> items, int leaf = 0, uint32_t firstFlags = 0, const char *text = nullptr,
                     const LLD *lld = nullptr, uint64_t overlay = kUsgNoPosition) {
        items_ = std::move(items);
        return UsgScoreAndAdd(search_, env_, items_.data(), static_cast<uint32_t>(items_.size()), text, leaf, false,
                              firstFlags, overlay, lld);
    }
    // Zeroed, so a test starts as a flat, scoring search until it sets bStepIn or bHierarchical.
    UFGlueSearch search_{};
    UsgScanEnv env_{nullptr, "GBR", nullptr, nullptr};
    std::vector<MatchItem> items_;
};

TEST_F(UsgRefineScore, FlagsFollowTheItems) {
    const uint64_t full = KT_MATCH_FULL, part = KT_MATCH_PARTIAL;
    // An entry is exact only if each counted item is full. A partial street at 5 spoils the full
    // premise at 8, which gives flags 0. Secondary and person items do not count, so a candidate
    // with only those is not exact either, though it still lands at 8. The first flags decide the
    // top mark of a person match: 0x4000 gives kUsgFlagPersonTop, 0x2 does not.
    const ScoreCase cases[] = {
        {"full match is exact", {ScoreItem(1, kPlace, 0), ScoreItem(5, kStreet, full)}, 0, 1, kUsgFlagExact, 5},
        {"partial with number range counts as full", {ScoreItem(5, kStreet, part | KT_MATCH_NUMBER_RANGE)}, 0, 1,
         kUsgFlagExact, 5},
        {"partial before full is not exact",
         {ScoreItem(5, kStreet, part), ScoreItem(8, kPremise, full)}, 0, 1, 0, 8},
        {"secondary and person items are not counted",
         {ScoreItem(5, kStreet, full | KT_MATCH_SECONDARY), ScoreItem(8, kPersonName, full)}, 0, 1, 0, 8},
        {"full range match gives the range-text flag and 0x040",
         {ScoreItem(9, kPremise, full | KT_MATCH_RANGE | KT_MATCH_MEMBER_ONLY)}, 0, 1,
         kUsgFlagExact | kUsgFlagRangeText | kUsgFlagMemberOnly, 9},
        {"a leaf whose first item is the match position has no children",
         {ScoreItem(9, kPremise, full)}, 1, 1, kUsgFlagExact | kUsgFlagNoChildren, 9},
        {"a leaf matched lower keeps its children", {ScoreItem(2, kStreet, full), ScoreItem(9, kPremise, 0)}, 1, 1,
         kUsgFlagExact, 9},
        {"word mark 5", {ScoreItem(4, kStreet, full | KT_MATCH_AFTER_SEP5)}, 0, 1, kUsgFlagExact | kUsgFlagSep5, 4},
        {"person level on a matched item, first flags without 1 and 2",
         {ScoreItem(4, kStreet, full | KT_MATCH_LEVEL_PERSON)}, 0, 0x4000,
         kUsgFlagExact | kUsgFlagPerson | kUsgFlagPersonTop, 4},
        {"person level at the match position without a match state, leaf first flags",
         {ScoreItem(2, kStreet, full), ScoreItem(4, kPremise, KT_MATCH_LEVEL_PERSON)}, 0, 0x2,
         kUsgFlagExact | kUsgFlagPerson, 4},
        {"person level on an unmatched item above the position", 
         {ScoreItem(2, kStreet, KT_MATCH_LEVEL_PERSON), ScoreItem(4, kPremise, full)}, 0, 0, kUsgFlagExact, 4},
        {"range next to a secondary match is partial",
         {ScoreItem(3, kStreet, full | KT_MATCH_SECONDARY), ScoreItem(4, kPremise, part | KT_MATCH_RANGE)}, 0, 1,
         kUsgFlagPartRange, 4},
    };
    for (const ScoreCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the rows would mix: the first row leaves an exact entry at 5, and the
        // third, which expects no exact match, would still count it.
        UsgEmptyMatches(search_);
        ASSERT_EQ(Score(c.items, c.leaf, c.firstFlags), KT_OK);
        bool found = false;
        // Score gets no text in these rows, so null finds the entry even where the range-text flag
        // is set. The index is read only after found is confirmed.
        const uint64_t index = UsgFindMatch(search_, c.position, nullptr, &found);
        ASSERT_TRUE(found);
        EXPECT_EQ(search_.ptMatches[index].dwFlags, c.flags);
        // The exact count is kept apart from the flags, so both are checked; with one entry per
        // row it can only be 0 or 1.
        EXPECT_EQ(search_.dwExactMatches, (c.flags & kUsgFlagExact) != 0 ? 1u : 0u);
    }
}

// The item at 9 is a full range match, which sets the range-text flag, and that flag is what makes
// the entry keep "14". Both items have a match state, so both are kept.
TEST_F(UsgRefineScore, RangeTextKeptWithTheRangeObject) {
    ASSERT_EQ(Score({ScoreItem(2, kStreet, KT_MATCH_FULL), ScoreItem(9, OLT{1, 0, 0}, KT_MATCH_FULL | KT_MATCH_RANGE)},
                    0, 1, "14"),
              KT_OK);
    ASSERT_EQ(search_.dwMatchCount, 1u);
    EXPECT_STREQ(search_.ptMatches[0].psMatch, "14");
    EXPECT_EQ(search_.ptMatches[0].wRangeMatchObjType, 1u);
    EXPECT_EQ(search_.ptMatches[0].dwMatchItems, 2u);
}

// A show-all (no text) scores nothing and lands at the deepest matched item.
TEST_F(UsgRefineScore, StepInDoesNotScore) {
    search_.bStepIn = 1;
    ASSERT_EQ(Score({ScoreItem(3, kStreet, KT_MATCH_FULL), ScoreItem(7, kPremise, KT_MATCH_PARTIAL),
                     ScoreItem(12, kPremise, 0)}),
              KT_OK);
    ASSERT_EQ(search_.dwMatchCount, 1u);
    // The item at 12 has no match state and is passed over; the partial match at 7 is enough.
    EXPECT_EQ(search_.ptMatches[0].dwDataPos, 7u);
    EXPECT_EQ(search_.ptMatches[0].wScore, 0u);
}

TEST_F(UsgRefineScore, UsDataIgnoresAPostcodeOnlyCandidate) {
    for (const char *id : {"USA", "USN", "GBR"}) {
        SCOPED_TRACE(id);
        env_.psDataId = id;
        UsgEmptyMatches(search_);
        // Only the postcode matches here; the premise at 8 has no match state. USA and USN drop
        // the candidate, GBR makes an entry of it.
        ASSERT_EQ(Score({ScoreItem(3, kPostcode1, KT_MATCH_FULL), ScoreItem(8, kPremise, 0)}), KT_OK);
        EXPECT_EQ(search_.dwMatchCount, std::string(id) == "GBR" ? 1u : 0u);
        // A partial street match is enough to keep the candidate. For GBR the count stays 1
        // because this candidate lands on the position already held and merges with it.
        ASSERT_EQ(Score({ScoreItem(3, kPostcode1, KT_MATCH_FULL), ScoreItem(8, kStreet, KT_MATCH_PARTIAL)}), KT_OK);
        EXPECT_EQ(search_.dwMatchCount, 1u);
    }
}

TEST_F(UsgRefineScore, FlatModeIgnoresACandidateOnAnOverlayLevelToMerge) {
    // The record is wired by pointers to locals, from lld through object to level, so all of them
    // must live until the last Score call. The level has the same position, 9, as the candidate's
    // item.
    LLDLevel level{};
    level.dwPos = 9;
    level.wAdsFlags = 0x8000;
    LLDLevel *levels[] = {&level};
    LLDObject object{};
    object.wLevelCount = 1;
    object.pptLevel = levels;
    LLDObject *objects[] = {&object};
    LLD lld{};
    lld.wObjCount = 1;
    lld.pptObj = objects;
    lld.sDataId[0] = 'X';
    ASSERT_EQ(Score({ScoreItem(9, kPremise, KT_MATCH_FULL)}, 0, 0, nullptr, &lld), KT_OK);
    EXPECT_EQ(search_.dwMatchCount, 0u);
    ASSERT_EQ(Score({ScoreItem(9, kPremise, KT_MATCH_FULL)}, 1, 0, nullptr, &lld), KT_OK);  // a leaf is kept
    EXPECT_EQ(search_.dwMatchCount, 1u);
}

// The point recorded is the first premise or organisation below the street that is not skipped.
// With the Overlay position at 5 the premise there is passed over and 6 is recorded.
TEST_F(UsgRefineScore, HierarchicalModeRecordsOnePrimaryPointPerCandidate) {
    search_.bHierarchical = 1;
    search_.bSkipOverlayPremise = 1;
    ASSERT_EQ(Score({ScoreItem(2, kStreet, KT_MATCH_FULL), ScoreItem(5, kPremise, 0), ScoreItem(6, kOrganisation, 0)},
                    0, 0, nullptr, nullptr, 5),
              KT_OK);  // the Overlay premise is skipped: the organisation counts
    // No Overlay position is given, so the premise at 7 counts although bSkipOverlayPremise is
    // still set. The next candidate gives 7 again, which is not stored twice, hence two points
    // from three candidates.
    ASSERT_EQ(Score({ScoreItem(2, kStreet, KT_MATCH_FULL), ScoreItem(7, kPremise, 0), ScoreItem(8, kOrganisation, 0)}),
              KT_OK);
    ASSERT_EQ(Score({ScoreItem(2, kStreet, KT_MATCH_FULL), ScoreItem(7, kPremise, KT_MATCH_PARTIAL)}), KT_OK);
    ASSERT_EQ(search_.dwPrimPointCount, 2u);
    EXPECT_EQ(search_.pdwPrimPoints[0], 6u);
    EXPECT_EQ(search_.pdwPrimPoints[1], 7u);
}

// The head counts of a 2054 reply.
TEST_F(UsgRefineScore, ReplyCounts) {
    struct CountCase {
        const char *name;
        uint32_t hierarchical;
        uint64_t matches, exact, primary, threshold;
        UsgRefineEnd end;
        UsgReplyCounts counts;
    };
    // The threshold is compared with the matches in flat mode and with the primary points in
    // hierarchical mode. Within it everything is sent; over it only the exact matches are. With no
    // exact ones nothing is sent, and a hierarchical total is then the primary points: 40 matches
    // and 30 points give 30, but 40 once 3 are exact. An early end overrides all of this.
    const CountCase cases[] = {
        {"within the threshold", 0, 5, 2, 0, 25, UsgRefineEnd::kDone, {5, 5, 1}},
        {"over the threshold with exact ones", 0, 30, 4, 0, 25, UsgRefineEnd::kDone, {30, 4, 1}},
        {"over the threshold without exact ones", 0, 30, 0, 0, 25, UsgRefineEnd::kDone, {30, 0, 0}},
        {"hierarchical, primary points within", 1, 30, 0, 10, 25, UsgRefineEnd::kDone, {30, 30, 1}},
        {"hierarchical, primary points over", 1, 40, 0, 30, 25, UsgRefineEnd::kDone, {30, 0, 0}},
        {"hierarchical, over with exact ones", 1, 40, 3, 30, 25, UsgRefineEnd::kDone, {40, 3, 1}},
        {"too many primary points", 1, 40, 3, 30, 25, UsgRefineEnd::kTooMany, {9999, 0, 0}},
        {"too big", 0, 3, 3, 0, 25, UsgRefineEnd::kTooBig, {9999, 0, 0}},
        {"aborted", 0, 3, 3, 0, 25, UsgRefineEnd::kAborted, {0, 0, 0}},
    };
    for (const CountCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the counters are filled and no match list stands behind them, so the head counts
        // must come from the counters alone, and there is nothing to free.
        UFGlueSearch search{};
        search.bHierarchical = c.hierarchical;
        search.dwMatchCount = c.matches;
        search.dwExactMatches = c.exact;
        search.dwPrimPointCount = c.primary;
        search.dwThreshold = c.threshold;
        const UsgReplyCounts counts = UsgRefineReplyCounts(search, c.end);
        EXPECT_EQ(counts.total, c.counts.total);
        EXPECT_EQ(counts.entries, c.counts.entries);
        EXPECT_EQ(counts.dataFlag, c.counts.dataFlag);
    }
}

}  // namespace
}  // namespace kt::capture::glue
