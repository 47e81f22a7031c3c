// The drill-down data sets that the fixture writes, read back through store
// instances opened as a host opens them: the main index from the store's
// dictionary (file or memory), the additional sets in the store's order with
// their positions, and an additional index with its extension lookup from
// the set's own dictionary (inside the set's file or a file of its own).
#include <gtest/gtest.h>

#include <string>

#include "datastore/ads/store_ads.h"
#include "datastore/words/store_dictionary.h"
#include "datastore/store_instance.h"
#include "drilldown/svi_internal.h"
#include "kt_store.h"
#include "support/kernel_fixture.h"
#include "support/datasets/sieve_dataset.h"
#include "support/temp_dir.h"

namespace {

using kt::test::SieveDataSet;
using kt::test::SieveDictionaryPlace;

class SviDataSetFixtureTest : public kt::test::KernelTest {
protected:
    // The index fields of a store dictionary as the reader sees them.
    static SieveIndexContext IndexOf(const kt::store::MutTable &table, bool additional) {
        SieveIndexContext context;
        context.block = kt::svi::SviBlockFromTable(table);
        EXPECT_EQ(kt::svi::ReadIndexFields(&context, additional), KT_OK);
        return context;
    }
    kt::test::TempDir dir_;
    SieveDataSet set_{dir_.path()};
};

TEST_F(SviDataSetFixtureTest, GoldenMainIndexThroughTheStoreDictionary) {
    kt::test::WriteSieveGoldenDataSet(set_);
    for (SieveDictionaryPlace place : {SieveDictionaryPlace::kFile, SieveDictionaryPlace::kMemory}) {
        SCOPED_TRACE(static_cast<int>(place));
        void *store = nullptr;
        ASSERT_EQ(set_.OpenStore(&store, place), KT_OK);
        const auto *instance = static_cast<kt::store::StoreInstance *>(store);
        ASSERT_NE(instance->ptDict, nullptr);
        SieveIndexContext context = IndexOf(*instance->ptDict, false);
        EXPECT_EQ(context.header.capacity, 3u);
        EXPECT_EQ(context.header.depth, 1u);
        EXPECT_EQ(context.header.counts[0], 4u);
        ASSERT_EQ(kt::svi::ReadKeyNode(&context, 0, context.header.keyRoot), KT_OK);
        ASSERT_EQ(context.levels[0].count, 3u);
        EXPECT_STREQ(context.levels[0].records[2].text, "HIGH");
        EXPECT_EQ(SieveDataSet::CloseStore(&store), KT_OK);
    }
}

TEST_F(SviDataSetFixtureTest, TownWithAdditionalSets) {
    for (bool ownFile : {false, true}) {
        SCOPED_TRACE(ownFile);
        const kt::test::SieveTown town = kt::test::WriteSieveTown(set_, {true, ownFile});
        void *store = nullptr;
        ASSERT_EQ(set_.OpenStore(&store, SieveDictionaryPlace::kFile, town.adsNames), KT_OK);
        auto *instance = static_cast<kt::store::StoreInstance *>(store);

        SieveIndexContext main = IndexOf(*instance->ptDict, false);
        ASSERT_EQ(kt::svi::ReadKeyNode(&main, 0, main.header.keyRoot), KT_OK);
        ASSERT_EQ(main.levels[0].count, 3u);
        EXPECT_EQ(main.levels[0].records[0].linkRef, town.kingRef);
        uint32_t keyOffset = 0;
        uint64_t position = 0;
        ASSERT_EQ(kt::svi::ReadTableEntry(main, kt::svi::kSviStreet, 2, &keyOffset, &position), KT_OK);
        EXPECT_EQ(position, town.bridge);

        // Code 19: pad, then extra, numbered behind the tree.
        LL2Request info{};
        info.qwSize = sizeof info;
        info.dwVersion = 5;
        info.dwFunction = KT_LL2_ADS_INFO;
        info.pvInstance = instance;
        KTLL2Access(&info);
        ASSERT_EQ(info.iStatus, KT_OK);
        ASSERT_EQ(KT_LL2_SLOT(&info, 5), 2u);
        const auto *sets = reinterpret_cast<const AdsInfoEntry *>(KT_LL2_SLOT(&info, 6));
        EXPECT_STREQ(sets[1].psName, "extra");
        EXPECT_EQ(sets[0].qwFirst, set_.TreeSize());
        EXPECT_EQ(town.mews - town.mewsStored, sets[1].qwFirst - sets[0].qwFirst);

        kt::store::MutTable *table = nullptr;
        ASSERT_EQ(kt::store::GetIndexDetailsForAds(static_cast<kt::store::AdsRecord *>(sets[1].pvAds), &table),
                  KT_OK);
        SieveIndexContext extra = IndexOf(*table, true);
        ASSERT_EQ(kt::svi::ReadTableEntry(extra, kt::svi::kSviStreet, 0, &keyOffset, &position), KT_OK);
        EXPECT_EQ(position, town.mewsStored);
        ASSERT_EQ(kt::svi::ReadKeyNode(&extra, 0, extra.header.keyRoot), KT_OK);
        ASSERT_EQ(extra.levels[0].count, 2u);
        EXPECT_STREQ(extra.levels[0].records[0].text, "HIGH");
        uint32_t answer = 0;
        EXPECT_EQ(kt::svi::SearchExtensionIndex(&extra, town.kingRef, &answer), 1);
        EXPECT_EQ(answer, extra.levels[0].records[1].linkRef);  // the structure key
        EXPECT_EQ(kt::svi::SearchExtensionIndex(&extra, town.highRef, &answer), 0);
        EXPECT_EQ(SieveDataSet::CloseStore(&store), KT_OK);
    }
}

}  // namespace
