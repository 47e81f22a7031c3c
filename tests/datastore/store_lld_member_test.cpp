// The LLD of a position below a range: an object of an additional data set
// that resolves a member of its parent range takes the member's ancillary
// record, the range level none.
#include <gtest/gtest.h>

#include "support/ads_fixture.h"

namespace {

using kt::test::AdsWriter;
using kt::test::DictionaryWriter;
using kt::test::TreeWriter;

class StoreLLDMemberTest : public kt::test::AdsTest {};

TEST_F(StoreLLDMemberTest, ASetObjectResolvingARangeMemberTakesItsRecord) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    auto street = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"BATH"}).Child(KT_OBJ_STREET).Tag(0, {"CIRCUS"});
    street.Descriptor(KT_OBJ_RANGE, 255, 2);  // two ancillary bytes per range member
    kt::test::RangeContents contents;
    contents.memberCount = 5;
    contents.items.push_back({});
    contents.items[0].start = tree.Word("1");
    contents.items[0].stepCode = 1;  // step 1 for numbers
    auto range = street.Child(KT_OBJ_RANGE).Range(contents).AncillaryBytes({10, 11, 20, 21, 30, 31, 40, 41, 50, 51});
    AdsWriter ads(dict);
    auto premise = ads.Below(range).Child(KT_OBJ_PREMISE).Tag(0, {"3"});
    WriteDataSet(tree, dict);
    WriteSet(ads, "flats");

    kt::test::OpenOptions options;
    options.adsNames = "flats";
    kt::store::StoreInstance *instance = OpenOk(options);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(Move(instance, KT_LL2_POSITION, tree.TreeSize() + premise.Local()), KT_OK);
    LL2Request request = Request(KT_LL2_GET_LLD, instance, {0, 0});
    ASSERT_EQ(Run(request), KT_OK);
    const auto *lld = reinterpret_cast<const LLD *>(KT_LL2_SLOT(&request, 5));
    EXPECT_STREQ(lld->sDataId, "flats");
    const LLDLevel *premiseLevel = nullptr;
    const LLDLevel *rangeLevel = nullptr;
    for (uint32_t i = 0; i < lld->wObjCount; ++i) {
        if (lld->pptObj[i]->wObjectCode == KT_OBJ_PREMISE) premiseLevel = lld->pptObj[i]->pptLevel[0];
        if (lld->pptObj[i]->wObjectCode == KT_OBJ_RANGE) rangeLevel = lld->pptObj[i]->pptLevel[0];
    }
    ASSERT_NE(premiseLevel, nullptr);
    ASSERT_NE(rangeLevel, nullptr);
    EXPECT_NE(premiseLevel->wAdsFlags & KT_LLD_FLAG_TO_MERGE, 0u);
    EXPECT_EQ(premiseLevel->dwMergedRangeOffset, 2u);  // "3" is the third member
    ASSERT_EQ(premiseLevel->dwAncLength, 2u);
    EXPECT_EQ(premiseLevel->pbyAncillary[0], 30);
    EXPECT_EQ(premiseLevel->pbyAncillary[1], 31);
    EXPECT_EQ(rangeLevel->dwAncLength, 0u);
    EXPECT_EQ(rangeLevel->pbyAncillary, nullptr);
}

}  // namespace
