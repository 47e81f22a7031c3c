// The score retention list's block store: blocks handed out in order, in
// chunks that never move, and the same blocks given again once the list has
// been emptied.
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
