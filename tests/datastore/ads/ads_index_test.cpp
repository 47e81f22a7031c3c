// The block index of an additional data set: both searches over indexes in
// one and two levels, the answers between and beyond entries, restarts for
// smaller keys, and damaged entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ads_fixture.h"

namespace {

using kt::store::AdsRecord;
using kt::store::kAdsNone;
using kt::test::AdsWriter;
using kt::test::DeltaRowSpec;

// Main-tree positions that blocks hang below (repeated: several blocks),
// with deltas for every row of the writer's default tables.
const std::vector<uint64_t> kParents = {0, 3, 3, 7, 20, 20, 20, 300, 70000, 70000, 0x123456};

class AdsIndex : public kt::test::AdsTest {
protected:
    void SetUp() override {
        AdsTest::SetUp();
        tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
        WriteDataSet(tree_, dict_);
    }
    // A set with one block per entry of kParents, of different lengths, and
    // the index in child blocks of fanout entries (0: one level).
    AdsRecord *OpenSet(uint32_t fanout, AdsWriter &ads, std::vector<uint8_t> *file = nullptr) {
        for (size_t i = 0; i < kParents.size(); ++i) {
            auto block = ads.Below(kParents[i]);
            for (size_t j = 0; j <= i % 3; ++j) block.Child(KT_OBJ_PERSON).Tag(0, {"P" + std::to_string(i)});
        }
        ads.SetIndexFanout(fanout);
        std::vector<uint8_t> bytes = ads.Build();
        if (file != nullptr) {
            *file = bytes;
            return nullptr;
        }
        WriteBytes("set.ads", bytes);
        instance_ = OpenOk();
        AdsRecord *record = nullptr;
        EXPECT_EQ(AddSet(instance_, "set", &record), KT_OK);
        return record;
    }
    AdsRecord *OpenBytes(const std::vector<uint8_t> &bytes) {
        WriteBytes("set.ads", bytes);
        instance_ = OpenOk();
        AdsRecord *record = nullptr;
        EXPECT_EQ(AddSet(instance_, "set", &record), KT_OK);
        return record;
    }

    kt::test::DictionaryWriter dict_;
    kt::test::TreeWriter tree_{dict_};
    kt::store::StoreInstance *instance_ = nullptr;
};

TEST_F(AdsIndex, PositionSearchFindsEveryBlockAndAnswersBetweenEntries) {
    for (uint32_t fanout : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE("fanout " + std::to_string(fanout));
        AdsWriter ads(dict_);
        AdsRecord *record = OpenSet(fanout, ads);
        ASSERT_NE(record, nullptr);
        const auto &blocks = ads.Blocks();
        // Each parent's blocks in turn, ascending and then descending, so
        // that searches continue from the saved state and restart from the
        // block's start.
        std::vector<uint64_t> parents = {0, 3, 7, 20, 300, 70000, 0x123456};
        std::vector<uint64_t> descending(parents.rbegin(), parents.rend());
        for (const auto &order : {parents, descending}) {
            for (uint64_t parent : order) {
                std::vector<std::pair<uint64_t, uint64_t>> found;
                uint64_t start = 0, end = 0;
                for (uint64_t after = kAdsNone; kt::store::LookupDeltaDts(record, parent, after, &start, &end) == KT_OK;
                     after = start) {
                    found.emplace_back(start, end);
                }
                std::vector<std::pair<uint64_t, uint64_t>> expected;
                for (const auto &block : blocks) {
                    if (block.parent == parent) expected.emplace_back(block.start, block.end);
                }
                EXPECT_EQ(found, expected) << parent;
            }
        }
        // Between entries: -2416 and the start of the entry that follows.
        struct Between {
            uint64_t position;
            uint64_t end;
        };
        const Between between[] = {{1, blocks[1].start}, {8, blocks[4].start}, {70001, blocks[10].start},
                                   {0x200000, ads.DataLength()}, {5, blocks[3].start}};
        for (const Between &b : between) {
            uint64_t start = 0, end = 0;
            EXPECT_EQ(kt::store::LookupDeltaDts(record, b.position, kAdsNone, &start, &end), KT_ERR_LL2_ADS_NO_ENTRY)
                << b.position;
            EXPECT_EQ(end, b.end) << b.position;
        }
        Close(instance_);
    }
}

TEST_F(AdsIndex, OffsetSearchFindsTheBlockOfEveryObject) {
    for (uint32_t fanout : {0u, 2u}) {
        SCOPED_TRACE("fanout " + std::to_string(fanout));
        AdsWriter ads(dict_);
        AdsRecord *record = OpenSet(fanout, ads);
        ASSERT_NE(record, nullptr);
        // Every offset of the data area, from the end down and then up.
        for (int pass = 0; pass < 2; ++pass) {
            for (uint64_t i = 0; i < ads.DataLength(); ++i) {
                const uint64_t local = pass == 0 ? ads.DataLength() - 1 - i : i;
                uint64_t start = 0, end = 0, parent = 0;
                ASSERT_EQ(kt::store::LookupDeltaAds(record, local, &start, &end, &parent), KT_OK) << local;
                bool matched = false;
                for (const auto &block : ads.Blocks()) {
                    if (local < block.start || local >= block.end) continue;
                    matched = true;
                    EXPECT_EQ(start, block.start) << local;
                    EXPECT_EQ(end, block.end) << local;
                    EXPECT_EQ(parent, block.parent) << local;
                }
                EXPECT_TRUE(matched);
            }
        }
        uint64_t start = 0, end = 0, parent = 0;
        EXPECT_EQ(kt::store::LookupDeltaAds(record, ads.DataLength(), &start, &end, &parent), KT_ERR_LL2_ADS_NO_BLOCK);
        Close(instance_);
    }
}

// Entries in whole bytes: offset delta 8 bits, position delta 32 bits (bit
// 31 the child flag), child block offset 32 bits, all most significant first.
class AdsIndexDamage : public AdsIndex {
protected:
    std::vector<uint8_t> ByteAlignedSet(AdsWriter &ads) {
        ads.SetDeltaTables({{0, 0, 32, 0}}, {{0, 0, 8, 0}});
        ads.Below(uint64_t{0}).Child(KT_OBJ_PERSON).Tag(0, {"A"});
        ads.Below(uint64_t{9}).Child(KT_OBJ_PERSON).Tag(0, {"B"});
        ads.SetIndexFanout(1);
        return ads.Build();
    }
    static void PutBigEndian(std::vector<uint8_t> &bytes, uint64_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
};

TEST_F(AdsIndexDamage, UndecodableEntriesAndRunawayNestingGiveStatuses) {
    struct Case {
        const char *what;
        void (*damage)(std::vector<uint8_t> &file, const AdsWriter &ads);
    };
    const Case cases[] = {
        {"a child block that points at its parent",
         [](std::vector<uint8_t> &file, const AdsWriter &ads) {
             // The top block's first entry: its child block offset at byte 5.
             PutBigEndian(file, ads.IndexStart() + 5, static_cast<uint32_t>(ads.IndexStart() - ads.HeaderBlockEnd()));
         }},
        {"a child block beyond the file",
         [](std::vector<uint8_t> &file, const AdsWriter &ads) { PutBigEndian(file, ads.IndexStart() + 5, 0x7ffffff0); }},
        {"delta tables without rows",
         [](std::vector<uint8_t> &file, const AdsWriter &ads) {
             // The position table's count 0: its row's first four bytes
             // (prefix length 0, prefix 0) then read as an offset table of
             // no rows, so that no delta decodes.
             file[ads.HeaderBlockEnd()] = 0;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AdsWriter ads(dict_);
        std::vector<uint8_t> file = ByteAlignedSet(ads);
        c.damage(file, ads);
        AdsRecord *record = OpenBytes(file);
        ASSERT_NE(record, nullptr);
        uint64_t start = 0, end = 0, parent = 0;
        EXPECT_EQ(kt::store::LookupDeltaDts(record, 9, kAdsNone, &start, &end), KT_ERR_LL2_ADS_BAD_DELTA);
        EXPECT_EQ(kt::store::LookupDeltaAds(record, 0, &start, &end, &parent), KT_ERR_LL2_ADS_BAD_DELTA);
        // Moving into the set reports the damage too.
        EXPECT_EQ(Move(instance_, KT_LL2_POSITION, tree_.TreeSize()), KT_ERR_LL2_ADS_BAD_DELTA);
        Close(instance_);
    }
}

}  // namespace
