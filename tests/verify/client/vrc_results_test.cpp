// The results side of the verification engine plugin: the public alias
// test of a match's tag, the pick-list flags GetResult hands out with and
// without pick-list mode, the match fields it hands out, the formatted
// address that stays the match's, SetLayout, and the match list operations.
#include <gtest/gtest.h>

#include <string>

#include "kt_engine_protocol.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_verify_client.h"
#include "support/writers/lld_builder.h"
#include "support/engine/vrc_client_fixture.h"
#include "verify/client/vrc_instance.h"

namespace vrc_results_test {

using kt::test::VrcBlock;

// Tag number for data that should give no alias: IsPublicAliasMatch is expected to return 0 for
// it, and tests that do not look at aliases build their data with it.
constexpr uint32_t kNoNumber = 0xffff;

// Data whose street tag is "A\x05B\x0bC" (alternative 1 follows a public
// alias separator, alternative 2 another separator) matched as number.
LLD *ResultsAliasData(uint32_t number) {
    // The caller owns the returned data. It must go to KTLL2_DestroyData or into the ptData of a
    // match in the instance's list, which gives it back with the record.
    kt::test::LLDBuilder builder("GBR");
    builder.Object(6).Level(0, 10).Tag(0, "TOWN");
    // The literal is split because B and C are hex digits: written in one piece, "\x05B" would be
    // read as a single escape instead of a separator followed by B.
    builder.Object(3).Level(0, 20).Tag(0, std::string("A\x05" "B\x0b" "C"), number);
    return builder.Build().release();
}

class VrcResultsTest : public kt::test::VrcClientTest {
protected:
    // The ASSERT in SetUp keeps a test body from running with a null instance_ when Open fails.
    void SetUp() override {
        VrcClientTest::SetUp();
        StartStub();
        ASSERT_EQ(Open(&instance_, "GBR"), KT_OK);
    }
    // No range check, so i must be below the match count. Don't hold the reference across
    // VRCAddMatch or VRCDestroyMatch, since records can move; fetch it again.
    VRCMatch &MatchAt(uint64_t i) { return instance_->tSearch.ptMatches[i]; }
    VRCInstance *instance_ = nullptr;
};

TEST_F(VrcResultsTest, PublicAliasIsTheLastSeparatorUpToTheMatchNumber) {
    struct AliasCase {
        uint32_t number;
        int alias;
    };
    // Number 0 is A, with no separator before it. Number 1 is B, reached through \x05, so it is an
    // alias. Number 2 is C, where the later \x0b decides. Number 3 lies beyond the last
    // alternative and still ends on \x0b.
    const AliasCase cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 0}, {kNoNumber, 0}};
    for (const AliasCase &c : cases) {
        VRCMatch match{};
        // This match is a local outside the instance's list, so its data is destroyed by hand
        // below.
        match.ptData = ResultsAliasData(c.number);
        EXPECT_EQ(IsPublicAliasMatch(&match), c.alias) << c.number;
        KTLL2_DestroyData(&match.ptData);
    }
    // A zeroed match has a null ptData, which must count as no alias.
    VRCMatch empty{};
    EXPECT_EQ(IsPublicAliasMatch(&empty), 0);
}

TEST_F(VrcResultsTest, GetResultFlagsWithAndWithoutPickListMode) {
    struct FlagsCase {
        uint32_t picklist;
        uint64_t matchFlags;
        uint32_t aliasNumber;
        uint64_t expected;
    };
    constexpr uint64_t kPlain = KT_UF_ITEM_ALTERED_DATA | KT_UF_ITEM_DONT_FORMAT;
    // Bit 0 of the match flags alone takes KT_UF_ITEM_BOTTOM away; 0xe sets the three bits above
    // it and changes nothing. Pick-list mode drops both kPlain flags and adds the alias flag where
    // the tag's number selects B.
    const FlagsCase cases[] = {
        {0, 0, kNoNumber, kPlain | KT_UF_ITEM_BOTTOM},
        {0, 1, kNoNumber, kPlain},
        {0, 0, 1, kPlain | KT_UF_ITEM_BOTTOM},  // no alias flag outside pick-list mode
        {0, 0xe, kNoNumber, kPlain | KT_UF_ITEM_BOTTOM},
        {1, 0, kNoNumber, KT_UF_ITEM_BOTTOM},
        {1, 1, kNoNumber, 0},
        {1, 0, 1, KT_UF_ITEM_BOTTOM | KT_UF_ITEM_ALIAS_MATCH},
        {1, 1, 1, KT_UF_ITEM_ALIAS_MATCH},
        {1, 1, 2, 0},
    };
    // The argument is the list's new length, not the number of records to add.
    ASSERT_EQ(VRCAddMatch(instance_, std::size(cases)), KT_OK);
    for (size_t i = 0; i < std::size(cases); ++i) {
        MatchAt(i).qwMatchFlags = cases[i].matchFlags;
        MatchAt(i).ptData = ResultsAliasData(cases[i].aliasNumber);
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The mode is switched between calls on an already filled list, so the flags have to be
        // worked out when the result is asked for.
        instance_->tSearch.bPicklistMode = cases[i].picklist;
        UFEngineResultReply result = Result(instance_, i);
        EXPECT_EQ(result.qwItemFlags, cases[i].expected) << i;
    }
}

TEST_F(VrcResultsTest, GetResultHandsOutTheMatchesOwnFields) {
    ASSERT_EQ(VRCAddMatch(instance_, 2), KT_OK);
    // Index 1 of two, so that a result wrongly taken from the first record would show.
    VRCMatch &match = MatchAt(1);
    match.ptData = ResultsAliasData(kNoNumber);
    match.dwWeightedScore = 87;
    std::snprintf(match.sPicklistText, sizeof match.sPicklistText, "1 HIGH STREET");
    match.dwMatchInfoCount = 2;
    // The count set above must agree with the entries allocated here. The block comes from the
    // library's allocator because the match owns it.
    match.ptMatchInfo = static_cast<MatchInfoValue *>(_AllocFixed(KT_ALLOC_ZERO, 2 * sizeof(MatchInfoValue)));
    match.dwOverlayDetailCount = 1;
    match.ptOverlayDetails = static_cast<FormattedOverlayHit *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(FormattedOverlayHit)));

    const UFEngineCountReply count = Count(instance_);
    EXPECT_EQ(count.qwCount, 2u);
    EXPECT_EQ(count.qwTotal, 2u);
    EXPECT_EQ(count.dwBusy, 0u);
    EXPECT_EQ(count.dwTakeOver, 1u);
    EXPECT_EQ(count.ptMatchedElements, nullptr);

    const UFEngineResultReply result = Result(instance_, 1);
    // Pointers are compared, not contents: the result borrows from the match and is good only
    // while that record lives.
    EXPECT_EQ(result.ptLLD, match.ptData);
    EXPECT_STREQ(result.psPicklistText, "1 HIGH STREET");
    EXPECT_EQ(result.psRangeText, nullptr);
    EXPECT_EQ(result.dwScore, 87u);
    EXPECT_EQ(result.qwDataRefCount, 0u);
    EXPECT_EQ(result.dwMatchInfoCount, 2u);
    EXPECT_EQ(result.ptMatchInfo, match.ptMatchInfo);
    EXPECT_EQ(result.dwOverlayDetailCount, 1u);
    EXPECT_EQ(result.pvOverlayDetails, match.ptOverlayDetails);

    // With two matches, index 2 is the first one past the end.
    Result(instance_, 2, KT_ERR_INDEX_PAST_END);
}

TEST_F(VrcResultsTest, FormattedResultStaysTheMatchesAddress) {
    ASSERT_EQ(VRCAddMatch(instance_, 1), KT_OK);
    MatchAt(0).ptFormatted = static_cast<FormattedAddress *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(FormattedAddress)));
    // The second request must return the same pointer, which shows that handing the address out
    // does not detach it from the match.
    for (int twice = 0; twice < 2; ++twice) {
        auto formatted = VrcBlock<UFEngineFormattedRequest>(KT_UFE_GET_FORMATTED_RESULT, instance_, KT_UFE_FORMATTED_VERSION);
        ASSERT_EQ(KTUFVireonAPI(&formatted.tHeader), KT_OK);
        EXPECT_EQ(formatted.ptAddress, MatchAt(0).ptFormatted);
    }
    auto past = VrcBlock<UFEngineFormattedRequest>(KT_UFE_GET_FORMATTED_RESULT, instance_, KT_UFE_FORMATTED_VERSION);
    past.qwIndex = 1;
    EXPECT_EQ(KTUFVireonAPI(&past.tHeader), KT_ERR_INDEX_PAST_END);
    EXPECT_EQ(EndSearch(instance_), KT_OK);  // frees the address with the match
}

TEST_F(VrcResultsTest, SetLayoutKeepsPlaceholderMatchesAndTakesTheNewLayout) {
    ASSERT_EQ(Search(instance_, " - "), KT_OK);
    ASSERT_EQ(Count(instance_).qwCount, 1u);
    FormatSpec first{}, second{};
    // The same layout twice, then another, covers both a repeated and a changed layout.
    for (FormatSpec *layout : {&first, &first, &second}) {
        auto set = VrcBlock<UFEngineLayoutRequest>(KT_UFE_SET_LAYOUT, instance_);
        set.ptLayout = layout;
        EXPECT_EQ(KTUFVireonAPI(&set.tHeader), KT_OK);
        // The instance holds the caller's pointer, not a copy, so a layout must live as long as it
        // is in use.
        EXPECT_EQ(instance_->ptLayout, layout);
        EXPECT_EQ(Count(instance_).qwCount, 1u);
        EXPECT_EQ(MatchAt(0).dwTypeLetter, static_cast<uint32_t>('B'));
    }
}

TEST_F(VrcResultsTest, MatchListGrowsZeroedAndDestroyMovesLaterMatchesDown) {
    ASSERT_EQ(VRCAddMatch(instance_, 3), KT_OK);
    for (uint32_t i = 0; i < 3; ++i) {
        MatchAt(i).dwWeightedScore = 10 + i;
        MatchAt(i).ptData = ResultsAliasData(kNoNumber);
    }
    // Scores are 10, 11, 12. Dropping index 1 removes 11 and moves 12 down into its place.
    VRCDestroyMatch(instance_, 1);
    VRCDestroyMatch(instance_, 7);  // past the count: nothing
    ASSERT_EQ(instance_->tSearch.qwMatchCount, 2u);
    EXPECT_EQ(MatchAt(0).dwWeightedScore, 10u);
    EXPECT_EQ(MatchAt(1).dwWeightedScore, 12u);
    // Grows from two records to four. Slot 2 held the record that moved down, so it must come back
    // zeroed; a stale ptData there would give two matches the same data.
    ASSERT_EQ(VRCAddMatch(instance_, 4), KT_OK);
    EXPECT_EQ(MatchAt(1).dwWeightedScore, 12u) << "present records keep their contents";
    EXPECT_EQ(MatchAt(2).ptData, nullptr);
    EXPECT_EQ(MatchAt(3).dwWeightedScore, 0u);
    // A smaller count gives back what the dropped records own (the leak
    // checker sees the data otherwise) and hands them out empty again.
    MatchAt(3).ptData = ResultsAliasData(kNoNumber);
    ASSERT_EQ(VRCAddMatch(instance_, 2), KT_OK);
    ASSERT_EQ(VRCAddMatch(instance_, 4), KT_OK);
    EXPECT_EQ(MatchAt(3).ptData, nullptr);
    EXPECT_EQ(MatchAt(1).dwWeightedScore, 12u);
    // Set to a nonzero value so that the reset by DestroyMatches can be seen below.
    instance_->tSearch.dwVerifyLevel = 4;
    DestroyMatches(instance_);
    EXPECT_EQ(instance_->tSearch.qwMatchCount, 0u);
    EXPECT_EQ(instance_->tSearch.qwMatchCapacity, 0u);
    EXPECT_EQ(instance_->tSearch.ptMatches, nullptr);
    EXPECT_EQ(instance_->tSearch.dwVerifyLevel, 0u);
}

}  // namespace vrc_results_test
