// Overlay references filled from an LLD record: ascending positions with
// merged ones, duplicates, leaf flags, the merged range offset, and the limit
// of 19 positions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kt_lld.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"

namespace {

using kt::test::LLDBuilder;
using kt::test::LLDPtr;

class OverlayRefTest : public kt::test::KernelTest {
protected:
    // A reference full of marks, so that what the fill leaves is visible.
    static OverlayRef Marked() {
        OverlayRef ref;
        std::memset(&ref, 0x5a, sizeof ref);
        std::strcpy(ref.sDataId, "KEEP");
        return ref;
    }
    // The positions before the terminating 0 (which must lie in the slots).
    static std::vector<uint64_t> Positions(const OverlayRef &ref) {
        std::vector<uint64_t> out;
        for (uint32_t i = 0; i < KT_OVERLAY_REF_SLOTS; ++i) {
            if (ref.adwPos[i] == 0) return out;
            out.push_back(ref.adwPos[i]);
        }
        ADD_FAILURE() << "no terminating 0";
        return out;
    }
};

TEST_F(OverlayRefTest, PositionsAscendWithMergedOnes) {
    LLDBuilder b("ADS1");
    b.Object(KT_OBJ_STREET).Level(0, 900);
    b.Object(KT_OBJ_PLACE).Level(0, 500).Merged(700, 3);
    LLDPtr lld = b.Build();
    OverlayRef ref = Marked();
    EXPECT_EQ(OverlayRefFromPTData(lld.get(), &ref), KT_OK);
    EXPECT_EQ(Positions(ref), (std::vector<uint64_t>{500, 700, 900}));
    EXPECT_STREQ(ref.sDataId, "ADS1");
    EXPECT_EQ(ref.bDtsLeaf, 0);
    EXPECT_EQ(ref.bAdsLeaf, 0);
    EXPECT_EQ(ref.dwMergedRangeOffset, 3u);
}

TEST_F(OverlayRefTest, DuplicatesStayFlagsAndLastOffsetCountAndZeroPositionsAreSkipped) {
    LLDBuilder b;
    b.Object(KT_OBJ_STREET).Level(0, 400).Merged(KT_LLD_NONE, 8).Flags(KT_LLD_FLAG_DTS_LEAF);
    b.Object(KT_OBJ_PLACE).Level(0, 400).Merged(KT_LLD_NONE, 9, 300);
    b.Object(KT_OBJ_ROOT).Level(0, 0).Flags(KT_LLD_FLAG_ADS_LEAF).Merged(50, 1);  // position 0: passed over
    LLDPtr lld = b.Build();
    OverlayRef ref = Marked();
    EXPECT_EQ(OverlayRefFromPTData(lld.get(), &ref), KT_OK);
    EXPECT_EQ(Positions(ref), (std::vector<uint64_t>{300, 400, 400}));
    EXPECT_STREQ(ref.sDataId, "");
    EXPECT_EQ(ref.bDtsLeaf, 1);
    EXPECT_EQ(ref.bAdsLeaf, 0);
    EXPECT_EQ(ref.dwMergedRangeOffset, 9u);
}

TEST_F(OverlayRefTest, NoRecordLeavesTheDataIdAndEmptiesTheRest) {
    OverlayRef ref = Marked();
    EXPECT_EQ(OverlayRefFromPTData(nullptr, &ref), KT_OK);
    EXPECT_STREQ(ref.sDataId, "KEEP");
    EXPECT_EQ(ref.adwPos[0], 0u);
    EXPECT_EQ(ref.bDtsLeaf, 0);
    EXPECT_EQ(ref.bAdsLeaf, 0);
    EXPECT_EQ(ref.dwMergedRangeOffset, KT_LLD_NONE);
}

// More than 19 positions keep the 19 lowest, whatever order they come in.
TEST_F(OverlayRefTest, MoreThanNineteenPositionsKeepTheLowest) {
    std::vector<uint64_t> lowest;
    for (uint64_t p = 1; p <= 19; ++p) lowest.push_back(p * 10);
    const std::vector<std::vector<uint64_t>> orders = {
        {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200, 210, 250},
        {250, 210, 200, 190, 180, 170, 160, 150, 140, 130, 120, 110, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10},
        {200, 10, 210, 20, 30, 40, 50, 60, 70, 80, 90, 190, 100, 110, 120, 130, 140, 150, 160, 170, 180, 250},
    };
    for (const auto &order : orders) {
        LLDBuilder b;
        auto street = b.Object(KT_OBJ_STREET);
        for (uint64_t p : order) street.Level(0, p);
        LLDPtr lld = b.Build();
        OverlayRef ref = Marked();
        EXPECT_EQ(OverlayRefFromPTData(lld.get(), &ref), KT_OK);
        EXPECT_EQ(Positions(ref), lowest);
        EXPECT_EQ(ref.adwPos[KT_OVERLAY_REF_SLOTS - 1], 0u);
    }
    // A merged position below all of a full list goes in; the highest goes.
    LLDBuilder b;
    auto street = b.Object(KT_OBJ_STREET);
    for (uint64_t p = 2; p <= 20; ++p) street.Level(0, p * 10);
    street.Level(0, 1000).Merged(5);
    LLDPtr lld = b.Build();
    OverlayRef ref = Marked();
    EXPECT_EQ(OverlayRefFromPTData(lld.get(), &ref), KT_OK);
    std::vector<uint64_t> expected = {5};
    for (uint64_t p = 2; p <= 19; ++p) expected.push_back(p * 10);
    EXPECT_EQ(Positions(ref), expected);
}

}  // namespace
