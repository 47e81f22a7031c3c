// The leaf scans over additional data sets: the set objects that hang below
// main-tree objects (and below set objects) are scanned as their children,
// by the callback scan and by the match scan, with the set's name on the
// records and the level flags of set objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kt_match.h"
#include "support/ads_fixture.h"
#include "support/lld_positions.h"

namespace {

using kt::store::StoreInstance;

struct Report {
    uint64_t deepest;
    int leaf;
    std::string dataId;
};

struct Seen {
    std::vector<Report> reports;
    std::vector<std::pair<uint64_t, uint32_t>> levelFlags;  // of the records delivered, by position
};

StatusCode OnHit(void *user, LLD *lld, void *userPointer, int leaf) {
    (void)userPointer;
    static_cast<Seen *>(user)->reports.push_back(Report{kt::test::DeepestPosition(lld), leaf, lld->sDataId});
    return KT_OK;
}

StatusCode OnMatch(void *user, MatchItem *items, uint32_t count, const char *rangeText, int leaf, LLD *lld) {
    (void)items;
    (void)count;
    (void)rangeText;
    auto *seen = static_cast<Seen *>(user);
    seen->reports.push_back(Report{kt::test::DeepestPosition(lld), leaf, lld->sDataId});
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        for (uint32_t l = 0; l < lld->pptObj[o]->wLevelCount; ++l) {
            const LLDLevel *level = lld->pptObj[o]->pptLevel[l];
            seen->levelFlags.emplace_back(level->dwPos, level->wAdsFlags);
        }
    }
    return KT_OK;
}

class ScanAdsTest : public kt::test::AdsScenarioTest {
protected:
    void SetUp() override {
        AdsScenarioTest::SetUp();
        instance_ = OpenWithSets();
        ASSERT_NE(instance_, nullptr);
    }
    StatusCode CallbackScan(const char *search, uint64_t mask, uint64_t start = 0) {
        seen_ = Seen();
        LL2Request request = Request(KT_LL2_CALLBACK_SCAN, instance_,
                                     {reinterpret_cast<uint64_t>(search), start, mask, 0, 0,
                                      reinterpret_cast<uint64_t>(&seen_), 0, reinterpret_cast<uint64_t>(&OnHit), 0});
        return Run(request);
    }
    StatusCode MatchScan(const char *input, uint64_t start = 0) {
        seen_ = Seen();
        LL2Request request = Request(KT_LL2_MATCH_SCAN, instance_,
                                     {1, start, 0, 0, 0, 0, reinterpret_cast<uint64_t>(input),
                                      reinterpret_cast<uint64_t>(&seen_), reinterpret_cast<uint64_t>(&OnMatch), 0, 0, 0,
                                      0});
        return Run(request);
    }
    std::vector<uint64_t> Deepest() const {
        std::vector<uint64_t> out;
        for (const Report &r : seen_.reports) out.push_back(r.deepest);
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<uint64_t> Sorted(std::vector<uint64_t> positions) {
        std::sort(positions.begin(), positions.end());
        return positions;
    }
    const Report *ReportOf(uint64_t position) const {
        for (const Report &r : seen_.reports) {
            if (r.deepest == position) return &r;
        }
        return nullptr;
    }

    StoreInstance *instance_ = nullptr;
    Seen seen_;
};

TEST_F(ScanAdsTest, TheCallbackScanReportsSetObjectsAsChildren) {
    struct Case {
        const char *search;
        uint64_t mask;
        std::vector<uint64_t> expected;
    };
    const Case cases[] = {
        {"", 1u << KT_OBJ_PERSON,
         {InPers(smith_), InPers(brown_), InPers(green_), InPers(mary_), InPers(jones_)}},
        {"", 1u << kt::store::kObjAncillary, {InPers(smithNote_), InPers(maryNote_)}},
        {"smith", 0, {InPers(smith_)}},
        {"NOTE1", 0, {InNotes(note1_)}},
        {"FLAT 5", 0, {InNotes(range_)}},  // a member of a set's range
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search);
        ASSERT_EQ(CallbackScan(c.search, c.mask), KT_OK);
        EXPECT_EQ(Deepest(), Sorted(c.expected));
    }
    ASSERT_EQ(CallbackScan("", 0), KT_OK);
    ASSERT_NE(ReportOf(InPers(smithNote_)), nullptr);
    EXPECT_EQ(ReportOf(InPers(smithNote_))->dataId, "pers");
    EXPECT_EQ(ReportOf(InPers(smithNote_))->leaf, 1);
    EXPECT_EQ(ReportOf(InPers(smith_))->leaf, 0);
    // A main-tree leaf with set objects below it is no leaf.
    ASSERT_NE(ReportOf(one_.Position()), nullptr);
    EXPECT_EQ(ReportOf(one_.Position())->leaf, 0);
    EXPECT_EQ(ReportOf(one_.Position())->dataId, "");

    // From a set object, its children in the set are scanned.
    ASSERT_EQ(CallbackScan("", 0, InPers(mary_)), KT_OK);
    EXPECT_EQ(Deepest(), std::vector<uint64_t>{InPers(maryNote_)});
}

TEST_F(ScanAdsTest, TheMatchScanMatchesPathsThroughTheSets) {
    struct Case {
        const char *input;
        uint64_t deepest;
        const char *dataId;
    };
    const Case cases[] = {
        {"SMITH", InPers(smithNote_), "pers"},
        {"MARY", InPers(maryNote_), "pers"},
        {"NOTE1", InNotes(note1_), "notes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        ASSERT_EQ(MatchScan(c.input), KT_OK);
        ASSERT_EQ(Deepest(), std::vector<uint64_t>{c.deepest});
        EXPECT_EQ(seen_.reports[0].dataId, c.dataId);
        EXPECT_EQ(seen_.reports[0].leaf, 1);
    }

    // SMITH has a level within its set: a level to merge; the premise it
    // hangs below is marked as connected to a person.
    ASSERT_EQ(MatchScan("SMITH"), KT_OK);
    auto flagsAt = [this](uint64_t position) {
        for (const auto &[at, flags] : seen_.levelFlags) {
            if (at == position) return flags;
        }
        return 0xffffffffu;
    };
    EXPECT_EQ(flagsAt(InPers(smith_)), 0x1u | KT_LLD_FLAG_TO_MERGE);
    EXPECT_EQ(flagsAt(InPers(smithNote_)), 0x1u | KT_LLD_FLAG_ADS_LEAF);
    EXPECT_NE(flagsAt(one_.Position()) & KT_LLD_FLAG_PERSON, 0u);

    // From a set object the record begins with its children.
    ASSERT_EQ(MatchScan("HIGH", InPers(smith_)), KT_OK);
    EXPECT_EQ(Deepest(), std::vector<uint64_t>{InPers(smithNote_)});
}

}  // namespace
