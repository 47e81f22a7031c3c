// Merging an LLD in place: levels to be merged (0x8000) absorbing the levels
// of their object with their level number, or the member of the unmatched
// range level that their tags name; the order of the passes and when they
// stop; memory running out half way.
#include <gtest/gtest.h>

#include <string>

#include "datastore/lld/lld_combine.h"
#include "kt_general.h"
#include "kt_lld_combine.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/memory_fixture.h"

namespace {

using kt::test::Describe;
using kt::test::LLDBuilder;
using kt::test::LLDPtr;

constexpr uint32_t kToMerge = KT_LLD_FLAG_TO_MERGE;

class LLDMerge : public kt::test::KernelTest {};

std::string AncillaryText(const LLDLevel *level) {
    return level->pbyAncillary != nullptr ? std::string(reinterpret_cast<const char *>(level->pbyAncillary),
                                                        level->dwAncLength)
                                          : std::string();
}

TEST_F(LLDMerge, TheLevelToMergeAbsorbsTheTreeLevelsWithItsNumber) {
    LLDBuilder b("ADS");
    auto street = b.Object(KT_OBJ_STREET);
    street.Level(1, 900).Tag(0, "OVERLAY").Flags(kToMerge).Ancillary("own");
    street.Level(1, 500).Tag(0, "HIGH\x05STREET").Tag(2, "EAST").Flags(0x1).Ancillary("first");
    street.Level(0, 300).Tag(0, "OUTER").Flags(0x1);
    street.Level(1, 400).Tag(4, "LATER").Flags(0x2).Ancillary("second");
    LLDPtr lld = b.Build();

    ASSERT_EQ(KTLL2_MergeFromPTData(lld.get(), 0), KT_OK);
    ASSERT_EQ(lld->wObjCount, 1u);
    const LLDObject *object = lld->pptObj[0];
    ASSERT_EQ(object->wLevelCount, 2u);
    const LLDLevel *merged = object->pptLevel[0];
    EXPECT_EQ(merged->dwPos, 900u);
    // Each absorption of a level without merged values sets the merged
    // position: the last one absorbed (position 400) stays.
    EXPECT_EQ(merged->dwMergedOvlPos, 400u);
    EXPECT_EQ(merged->dwMergedOvlPos2, KT_LLD_NONE);
    EXPECT_EQ(merged->dwMergedRangeOffset, KT_LLD_NONE);
    EXPECT_EQ(AncillaryText(merged), "second");
    ASSERT_EQ(merged->wTagCount, 4u);
    const char *texts[] = {"OVERLAY", "HIGH\x05STREET", "EAST", "LATER"};
    const uint32_t numbers[] = {0, 0, 2, 4};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(merged->ptTag[i].sTagData, texts[i]);
        EXPECT_EQ(merged->ptTag[i].wTagNum, numbers[i]);
    }
    // The level with another number is left alone.
    EXPECT_EQ(object->pptLevel[1]->dwPos, 300u);
    EXPECT_EQ(object->pptLevel[1]->dwMergedOvlPos, KT_LLD_NONE);
}

struct FlagCase {
    const char *what;
    uint32_t absorbed;
    uint32_t gained;
};

TEST_F(LLDMerge, AbsorbingCarriesFlagsAndMarksUnmatchedLevels) {
    const FlagCase cases[] = {
        {"person", 0x4000 | 0x1, 0x4000},
        {"tree leaf", 0x1000 | 0x2, 0x1000},
        {"additional leaf", 0x0800 | 0x4, 0x0800},
        {"unmatched", 0x0, 0x2000},
        {"absorbed had absorbed an unmatched one", 0x2000 | 0x1, 0x2000},
        {"other bits stay behind", 0x0200 | 0x0100 | 0x1, 0x0},
        {"all carried at once", 0x4000 | 0x1000 | 0x0800, 0x4000 | 0x1000 | 0x0800 | 0x2000},
    };
    for (const FlagCase &c : cases) {
        SCOPED_TRACE(c.what);
        LLDBuilder b;
        b.Object(KT_OBJ_PREMISE).Level(0, 900).Flags(kToMerge | 0x1);
        b.Object(KT_OBJ_PREMISE).Level(0, 100).Flags(c.absorbed);
        LLDPtr lld = b.Build();
        ASSERT_EQ(KTLL2_MergeFromPTData(lld.get(), 0), KT_OK);
        ASSERT_EQ(lld->pptObj[0]->wLevelCount, 1u);
        EXPECT_EQ(lld->pptObj[0]->pptLevel[0]->wAdsFlags, kToMerge | 0x1 | c.gained);
    }
}

TEST_F(LLDMerge, AnAbsorbedLevelWithMergedValuesHandsThemOn) {
    LLDBuilder b;
    auto place = b.Object(KT_OBJ_PLACE);
    place.Level(0, 900).Flags(kToMerge);
    place.Level(0, 500).Flags(0x1).Merged(700, 3, 800);
    LLDPtr lld = b.Build();
    ASSERT_EQ(KTLL2_MergeFromPTData(lld.get(), 0), KT_OK);
    const LLDLevel *merged = lld->pptObj[0]->pptLevel[0];
    EXPECT_EQ(merged->dwMergedOvlPos, 700u);
    EXPECT_EQ(merged->dwMergedOvlPos2, 500u);
    EXPECT_EQ(merged->dwMergedRangeOffset, 3u);
}

TEST_F(LLDMerge, PassesGoLowestPositionFirstAndStopAtALevelWithNothingToAbsorb) {
    // Two merges in position order: both levels find their tree levels.
    {
        LLDBuilder b;
        b.Object(KT_OBJ_PLACE).Level(0, 200).Flags(kToMerge);
        b.Object(KT_OBJ_PLACE).Level(0, 20).Flags(0x1);
        b.Object(KT_OBJ_STREET).Level(0, 100).Flags(kToMerge);
        b.Object(KT_OBJ_STREET).Level(0, 10).Flags(0x1);
        LLDPtr lld = b.Build();
        ASSERT_EQ(KTLL2_MergeFromPTData(lld.get(), 0), KT_OK);
        ASSERT_EQ(lld->wObjCount, 2u);
        EXPECT_EQ(lld->pptObj[0]->pptLevel[0]->dwMergedOvlPos, 20u);
        EXPECT_EQ(lld->pptObj[1]->pptLevel[0]->dwMergedOvlPos, 10u);
    }
    // The lowest level to merge has nothing to absorb: the merge ends there,
    // and the place's level to merge is not merged.
    {
        LLDBuilder b;
        b.Object(KT_OBJ_PLACE).Level(0, 200).Flags(kToMerge);
        b.Object(KT_OBJ_PLACE).Level(0, 20).Flags(0x1);
        b.Object(KT_OBJ_STREET).Level(0, 100).Flags(kToMerge);
        LLDPtr lld = b.Build();
        const std::string before = Describe(lld.get());
        ASSERT_EQ(KTLL2_MergeFromPTData(lld.get(), 0), KT_OK);
        EXPECT_EQ(Describe(lld.get()), before);
    }
}

// A range of four members (2, 4, 6, 8 with "\x07A") with two ancillary bytes
// each, unmatched; a premise level to merge whose tag names a member.
LLDPtr RangeRecord(std::string_view memberTag, uint32_t rangeFlags = 0x0800 | 0x4000) {
    LLDBuilder b("ADS");
    auto range = b.Object(KT_OBJ_RANGE).Level(0, 600).Flags(rangeFlags).Ancillary("aabbccdd").Range(0, 4);
    range.Item().Numeric(2).Step(2).Element(KT_OBJ_PREMISE, 0, 1).Tag(0, "\x07" "A");
    b.Object(KT_OBJ_PREMISE).Level(0, 900).Flags(kToMerge).Tag(1, memberTag);
    return b.Build();
}

TEST_F(LLDMerge, ALevelToMergeTakesTheAncillaryRecordOfTheRangeMemberItNames) {
    for (uint32_t keep : {0u, 1u}) {
        SCOPED_TRACE(keep);
        LLDPtr lld = RangeRecord("6A");
        ASSERT_EQ(KTLL2_MergeFromPTData(lld.get(), keep), KT_OK);
        ASSERT_EQ(lld->wObjCount, keep != 0 ? 2u : 1u);
        const LLDObject *premises = lld->pptObj[keep != 0 ? 1 : 0];
        ASSERT_EQ(premises->wObjectCode, KT_OBJ_PREMISE);
        const LLDLevel *merged = premises->pptLevel[0];
        EXPECT_EQ(merged->dwMergedOvlPos, 600u);
        EXPECT_EQ(merged->dwMergedRangeOffset, 2u);
        EXPECT_EQ(AncillaryText(merged), "cc");
        EXPECT_EQ(merged->wAdsFlags, kToMerge | 0x0800 | 0x4000);
        if (keep != 0) {
            // The kept range level is unchanged.
            EXPECT_EQ(lld->pptObj[0]->pptLevel[0]->dwAncLength, 8u);
            EXPECT_EQ(lld->pptObj[0]->pptLevel[0]->dwMergedOvlPos, KT_LLD_NONE);
        }
    }
}

TEST_F(LLDMerge, NoAncillaryRecordIsCopiedWithoutAMemberOrBytesForIt) {
    // No member named: the offset is none and nothing is copied (an offset
    // of none times the record size must not become a read).
    {
        LLDPtr lld = RangeRecord("7A");
        ASSERT_EQ(KTLL2_MergeFromPTData(lld.get(), 0), KT_OK);
        const LLDLevel *merged = lld->pptObj[0]->pptLevel[0];
        EXPECT_EQ(merged->dwMergedOvlPos, 600u);
        EXPECT_EQ(merged->dwMergedRangeOffset, KT_LLD_NONE);
        EXPECT_EQ(merged->pbyAncillary, nullptr);
        EXPECT_EQ(merged->dwAncLength, 0u);
    }
    // A length without the bytes present gives nothing to copy.
    {
        LLDPtr lld = RangeRecord("8A");
        LLDLevel *range = lld->pptObj[0]->pptLevel[0];
        KTFreeFixed(range->pbyAncillary);
        range->pbyAncillary = nullptr;
        ASSERT_EQ(KTLL2_MergeFromPTData(lld.get(), 1), KT_OK);
        EXPECT_EQ(lld->pptObj[1]->pptLevel[0]->dwAncLength, 0u);
    }
    // A level that has bytes of its own keeps them.
    {
        LLDPtr lld = RangeRecord("8A");
        kt::test::LevelBuilder(lld->pptObj[1]->pptLevel[0]).Ancillary("own");
        ASSERT_EQ(KTLL2_MergeFromPTData(lld.get(), 0), KT_OK);
        EXPECT_EQ(AncillaryText(lld->pptObj[0]->pptLevel[0]), "own");
    }
}

TEST_F(LLDMerge, OnlyAnUnmatchedRangeLevelGivesAMember) {
    // A matched range level: the premise level has no tree level to absorb
    // and is left as it was, and so is the range.
    LLDPtr lld = RangeRecord("6A", 0x0800 | 0x1);
    const std::string before = Describe(lld.get());
    ASSERT_EQ(KTLL2_MergeFromPTData(lld.get(), 0), KT_OK);
    EXPECT_EQ(Describe(lld.get()), before);
    EXPECT_EQ(KTLL2_MergeFromPTData(nullptr, 0), KT_OK);
}

// Statistics on, so that a limit can make the tag array's growth fail.
class LLDMergeMemory : public kt::test::MemoryTest {
protected:
    void SetUp() override { BeginWith("Plain"); }
};

TEST_F(LLDMergeMemory, AFailedAbsorptionLeavesAValidRecordThatMergesLater) {
    LLDBuilder b;
    auto street = b.Object(KT_OBJ_STREET);
    street.Level(0, 900).Flags(kToMerge).Tag(0, "A");
    street.Level(0, 100).Flags(0x1).Tag(1, "B").Ancillary("xy");
    LLDPtr lld = b.Build();
    const std::string before = Describe(lld.get());

    _ErrorSignal(KT_ERR_NO_MEMORY, "warm-up", 1);  // the history's own first use is not counted
    const MemUsage base = kt::test::Usage();
    gdwMaxMemBytes = base.qwHeapBytes;
    const StatusCode status = KTLL2_MergeFromPTData(lld.get(), 0);
    gdwMaxMemBytes = base.qwLimit;
    ASSERT_EQ(status, KT_ERR_NO_MEMORY);
    const char *report = LowErrorLogGet(0, 0);
    ASSERT_NE(report, nullptr);
    EXPECT_NE(std::string(report).find("Creating room for extra tag"), std::string::npos);
    EXPECT_EQ(Describe(lld.get()), before);

    ASSERT_EQ(KTLL2_MergeFromPTData(lld.get(), 0), KT_OK);
    ASSERT_EQ(lld->pptObj[0]->wLevelCount, 1u);
    EXPECT_EQ(lld->pptObj[0]->pptLevel[0]->wTagCount, 2u);
}

}  // namespace
