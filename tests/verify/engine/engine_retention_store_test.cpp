// The score retention list's block store: blocks handed out in order, in
// chunks that never move, and the same blocks given again once the list has
// been emptied; bounded in what one search may fill and in what it keeps
// between searches.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/kernel_fixture.h"
#include "verify/engine/matrix/engine_retention_store.h"

namespace {

using kt::engine::kRetentionChunkEntries;
using kt::engine::RetentionBlock;
using kt::engine::RetentionStore;
using kt::engine::ScoreRetentionEntry;

class EngineRetentionStore : public kt::test::KernelTest {
protected:
    RetentionStore store{};
    void TearDown() override {
        kt::engine::ReleaseRetentionStore(&store);
        KernelTest::TearDown();
    }
};

TEST_F(EngineRetentionStore, BlocksComeInOrderAndStayPut) {
    constexpr uint64_t kChunk = kRetentionChunkEntries;
    struct Step {
        uint64_t index;
        bool given;
        uint32_t chunksAfter;
    };
    const Step steps[] = {
        {kChunk, false, 0},          // a block beyond the next chunk is refused
        {0, true, 1},                // the first block makes the first chunk
        {kChunk - 1, true, 1},       // the rest of that chunk needs nothing new
        {2 * kChunk, false, 1},      // two chunks ahead: refused, nothing made
        {kChunk, true, 2},           // the next chunk
        {3 * kChunk - 1, true, 3},   // the last block of the third chunk
        {5 * kChunk, false, 3},
        {0, true, 3},                // after the list is emptied: the same blocks again
        {4 * kChunk, false, 3},
        {3 * kChunk, true, 4},       // the chunk pointers grow past their first array
        {4 * kChunk, true, 5},
    };
    std::vector<ScoreRetentionEntry *> first(6 * kChunk, nullptr);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.index);
        ScoreRetentionEntry *block = RetentionBlock(&store, step.index);
        EXPECT_EQ(block != nullptr, step.given);
        EXPECT_EQ(store.chunkCount, step.chunksAfter);
        if (block == nullptr) continue;
        if (first[step.index] == nullptr) first[step.index] = block;
        EXPECT_EQ(block, first[step.index]);  // asked again, the same block
        // Every byte of the block is the caller's (the sanitizers check the bounds).
        std::memset(block, static_cast<int>(step.index & 0xFF), sizeof *block);
    }
    // Blocks of one chunk lie one after the other; earlier blocks keep what
    // was written into them while later chunks were made.
    EXPECT_EQ(first[kChunk - 1], first[0] + (kChunk - 1));
    EXPECT_EQ(first[0]->tokenIndex, 0u);
    EXPECT_EQ(first[kChunk]->tokenIndex, (kChunk & 0xFF) * 0x0101010101010101u);
}

// One search fills at most kRetentionMaxChunks chunks; a trim keeps the
// first kRetentionKeptChunks where they are (with what they hold) and
// frees the rest, which the next large search takes anew.
TEST_F(EngineRetentionStore, BoundedAndTrimmed) {
    constexpr uint64_t kChunk = kRetentionChunkEntries;
    const uint64_t bound = uint64_t{kt::engine::kRetentionMaxChunks} * kChunk;
    const uint64_t kept = uint64_t{kt::engine::kRetentionKeptChunks} * kChunk;
    static_assert(kt::engine::kRetentionKeptChunks < kt::engine::kRetentionMaxChunks);
    // A trim of a store below what it keeps changes nothing.
    ASSERT_NE(RetentionBlock(&store, 0), nullptr);
    kt::engine::TrimRetentionStore(&store);
    EXPECT_EQ(store.chunkCount, 1u);
    std::vector<ScoreRetentionEntry *> first(bound, nullptr);
    for (uint64_t i = 0; i < bound; ++i) {
        first[i] = RetentionBlock(&store, i);
        ASSERT_NE(first[i], nullptr) << i;
        first[i]->tokenIndex = i;
    }
    EXPECT_FALSE(kt::engine::RetentionHasRoom(bound));
    EXPECT_EQ(RetentionBlock(&store, bound), nullptr);  // past the bound: refused, nothing made
    EXPECT_EQ(store.chunkCount, kt::engine::kRetentionMaxChunks);

    kt::engine::TrimRetentionStore(&store);
    EXPECT_EQ(store.chunkCount, kt::engine::kRetentionKeptChunks);
    for (uint64_t i : {uint64_t{0}, kChunk, kept - 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(RetentionBlock(&store, i), first[i]);  // kept chunks stay put
        EXPECT_EQ(first[i]->tokenIndex, i);
    }
    // The next chunk is made again, and the store fills to its bound again.
    ASSERT_NE(RetentionBlock(&store, kept), nullptr);
    EXPECT_EQ(store.chunkCount, kt::engine::kRetentionKeptChunks + 1);
    for (uint64_t i = kept + 1; i < bound; ++i) ASSERT_NE(RetentionBlock(&store, i), nullptr) << i;
    EXPECT_EQ(store.chunkCount, kt::engine::kRetentionMaxChunks);
}

TEST_F(EngineRetentionStore, ReleaseEmptiesTheStore) {
    ASSERT_NE(RetentionBlock(&store, 0), nullptr);
    ASSERT_NE(RetentionBlock(&store, kRetentionChunkEntries), nullptr);
    kt::engine::ReleaseRetentionStore(&store);
    EXPECT_EQ(store.chunks, nullptr);
    EXPECT_EQ(store.chunkCount, 0u);
    EXPECT_EQ(store.chunkCapacity, 0u);
    // An emptied store starts again from its first chunk.
    EXPECT_EQ(RetentionBlock(&store, kRetentionChunkEntries), nullptr);
    EXPECT_NE(RetentionBlock(&store, 0), nullptr);
    EXPECT_EQ(store.chunkCount, 1u);
}

}  // namespace
