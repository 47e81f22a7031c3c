// The hashed index over the score retention list's blocks: which keys it
// tells apart, how it follows the list's entry count (growth, a reset) and
// that a full store's every entry is found.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

#include "support/kernel_fixture.h"
#include "verify/engine/matrix/engine_retention_index.h"
#include "verify/engine/matrix/engine_retention_store.h"

namespace {

using kt::engine::FindRetained;
using kt::engine::RetentionBlock;
using kt::engine::RetentionStore;
using kt::engine::ScoreRetentionEntry;
using kt::engine::SyncRetentionIndex;

ScoreRetentionEntry Key(uint64_t token, uint64_t position, uint32_t instance, uint32_t tag, int32_t start,
                        int32_t end) {
    ScoreRetentionEntry entry{};
    entry.tokenIndex = token;
    entry.dataPosition = position;
    entry.instance = instance;
    entry.tagNumber = tag;
    entry.excludedStart = start;
    entry.excludedEnd = end;
    return entry;
}

class EngineRetentionIndex : public kt::test::KernelTest {
protected:
    RetentionStore store{};
    uint64_t entries = 0;  // the list's entry count, as the list would report it

    void TearDown() override {
        kt::engine::ReleaseRetentionStore(&store);
        KernelTest::TearDown();
    }
    // Adds the entry as the list would: into the next block, its status
    // marking which one it is.
    void Add(const ScoreRetentionEntry &key) {
        ScoreRetentionEntry *block = RetentionBlock(&store, entries);
        ASSERT_NE(block, nullptr);
        *block = key;
        block->status = entries;
        ++entries;
    }
    // The block number held for the key, -1 when none.
    int64_t Found(const ScoreRetentionEntry &key) {
        EXPECT_TRUE(SyncRetentionIndex(&store, entries));
        const ScoreRetentionEntry *held = FindRetained(&store, key);
        return held == nullptr ? -1 : static_cast<int64_t>(held->status);
    }
};

// Keys that differ in one field only are different entries; a key that
// was never added is not found, whatever it shares with those that were.
TEST_F(EngineRetentionIndex, EveryFieldOfTheKeyCounts) {
    const ScoreRetentionEntry base = Key(2, 73104, 0, 1, -1, -1);
    const ScoreRetentionEntry added[] = {
        base,
        Key(3, 73104, 0, 1, -1, -1),  // token
        Key(2, 73105, 0, 1, -1, -1),  // data position
        Key(2, 73104, 1, 1, -1, -1),  // instance
        Key(2, 73104, 0, 2, -1, -1),  // tag number
        Key(2, 73104, 0, 1, 0, -1),   // excluded start
        Key(2, 73104, 0, 1, -1, 4),   // excluded end
    };
    for (const ScoreRetentionEntry &key : added) Add(key);
    for (size_t i = 0; i < std::size(added); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Found(added[i]), static_cast<int64_t>(i));
    }
    const ScoreRetentionEntry absent[] = {
        Key(3, 73105, 0, 1, -1, -1), Key(2, 73104, 1, 2, -1, -1), Key(2, 73104, 0, 1, 0, 4),
        Key(0, 0, 0, 0, 0, 0),       Key(2, 73104, 0, 1, -1, 3),
    };
    for (const ScoreRetentionEntry &key : absent) EXPECT_EQ(Found(key), -1);
}

// The index follows the list by its entry count alone: entries added since
// the last look-up are found; a list emptied (fewer entries than indexed)
// empties the index, though the blocks still hold the old keys, and the
// blocks taken again hold the new search's entries.
TEST_F(EngineRetentionIndex, FollowsTheListThroughGrowthAndReset) {
    Add(Key(0, 500, 0, 1, -1, -1));
    EXPECT_EQ(Found(Key(0, 500, 0, 1, -1, -1)), 0);
    Add(Key(1, 500, 0, 1, -1, -1));
    Add(Key(0, 620, 0, 1, -1, -1));
    EXPECT_EQ(Found(Key(0, 620, 0, 1, -1, -1)), 2);
    EXPECT_EQ(Found(Key(1, 500, 0, 1, -1, -1)), 1);

    entries = 0;  // the next search resets the list
    EXPECT_EQ(Found(Key(0, 500, 0, 1, -1, -1)), -1);
    Add(Key(0, 620, 0, 1, -1, -1));  // into block 0 this time
    EXPECT_EQ(Found(Key(0, 620, 0, 1, -1, -1)), 0);
    EXPECT_EQ(Found(Key(1, 500, 0, 1, -1, -1)), -1);
}

// A store filled to its bound: every entry is found, the keys of one token
// at neighbouring positions as much as any, and a count past the store's
// blocks is refused (the caller searches the list instead).
TEST_F(EngineRetentionIndex, AFullStoreFindsEveryEntry) {
    const uint64_t bound = uint64_t{kt::engine::kRetentionMaxChunks} * kt::engine::kRetentionChunkEntries;
    for (uint64_t n = 0; n < bound; ++n) Add(Key(n % 5, 1000 + n / 5, 0, static_cast<uint32_t>(n % 3), -1, -1));
    ASSERT_TRUE(SyncRetentionIndex(&store, entries));
    for (uint64_t n = 0; n < bound; ++n) {
        const ScoreRetentionEntry *held =
            FindRetained(&store, Key(n % 5, 1000 + n / 5, 0, static_cast<uint32_t>(n % 3), -1, -1));
        ASSERT_NE(held, nullptr) << n;
        ASSERT_EQ(held->status, n);
    }
    EXPECT_EQ(FindRetained(&store, Key(0, 1000 + bound, 0, 0, -1, -1)), nullptr);
    EXPECT_FALSE(SyncRetentionIndex(&store, bound + 1));
}

}  // namespace
