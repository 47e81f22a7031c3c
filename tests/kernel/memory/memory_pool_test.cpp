// The pool allocator with its default size classes: pools filled and given
// back, single-block pools, growth in place, the block layout, size classes
// and class handles.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/memory/kt_memory_internal.h"
#include "kt_memory.h"
#include "support/memory_fixture.h"

namespace {

using kt::test::PoolMemoryTest;
using kt::test::Usage;
using kt::test::UsageFields;

// Checks the pool allocator through the addresses it returns, the bytes in front of each block and
// the usage counters. A pool is a 64-byte header followed by blocks, each with a 16-byte header of
// its own, and these two constants feed the expected byte counts. Requests up to 512 bytes share
// pools by size class; larger ones get a pool to themselves. A pool goes back to the heap with its
// last block, so tests that look at a freed block keep a neighbour allocated, and many tests end
// by comparing the usage record with the one taken at their start.
constexpr uint64_t kPoolHeader = 64;
constexpr uint64_t kBlockHeader = 16;

// The pool's address fills the first eight bytes of the block header, 16 bytes before the block.
// Two blocks share a pool exactly when these values are equal.
const void *PoolOf(const void *block) {
    const void *pool;
    std::memcpy(&pool, static_cast<const unsigned char *>(block) - kBlockHeader, sizeof pool);
    return pool;
}

// The tag is one byte, at the start of the header's second half. It reads 0 while the block is in
// use and 16 once it is freed.
uint8_t TagOf(const void *block) { return static_cast<const unsigned char *>(block)[-8]; }

bool AllBytesAre(const void *block, uint64_t n, unsigned char value) {
    auto *bytes = static_cast<const unsigned char *>(block);
    for (uint64_t i = 0; i < n; ++i) {
        if (bytes[i] != value) return false;
    }
    return true;
}

TEST_F(PoolMemoryTest, SmallBlocksFillTwoPoolsOfTheSmallestClassAndAllComeBack) {
    const MemUsage before = Usage();
    std::vector<unsigned char *> blocks;
    // One block more than the 500 a pool of this class holds, so a second pool has to be made.
    for (int i = 0; i < 501; ++i) {
        auto *block = static_cast<unsigned char *>(_AllocFixed(0, 5));
        ASSERT_NE(block, nullptr);
        // Writes all 8 bytes of the class block, not just the 5 asked for, so an overlap in the
        // rounded part shows up too.
        std::memset(block, i & 0xFF, 8);
        blocks.push_back(block);
    }
    // No block overlaps another: each still holds its own pattern.
    for (int i = 0; i < 501; ++i) ASSERT_TRUE(AllBytesAre(blocks[i], 8, i & 0xFF)) << i;

    const MemUsage full = Usage();
    // 64 + 500 * (16 + 8) = 12064 bytes for a pool, whether or not its blocks are in use.
    const uint64_t poolBytes = kPoolHeader + 500 * (kBlockHeader + 8);
    EXPECT_EQ(full.qwHeapAllocs, before.qwHeapAllocs + 2);
    EXPECT_EQ(full.qwHeapBytes, before.qwHeapBytes + 2 * poolBytes);
    EXPECT_EQ(full.qwDataCount, before.qwDataCount + 501);
    EXPECT_EQ(full.qwDataBytes, before.qwDataBytes + 501 * 8);
    // Two pools hold 1000 blocks and 501 are taken, which leaves 499 free ones of 8 bytes.
    EXPECT_EQ(full.qwFreeBlocks, before.qwFreeBlocks + 499);
    EXPECT_EQ(full.qwFreeBytes, before.qwFreeBytes + 499 * 8);

    for (unsigned char *block : blocks) KTFreeFixed(block);
    EXPECT_EQ(UsageFields(Usage()), UsageFields(before));
}

TEST_F(PoolMemoryTest, BlocksCarryTheirPoolAndATagThatMarksFreedBlocks) {
    void *first = _AllocFixed(0, 5);
    void *second = _AllocFixed(0, 5);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(PoolOf(first), PoolOf(second));
    EXPECT_EQ(TagOf(first), 0);
    // Neighbouring blocks of one class pool lie one block header plus the
    // block size apart.
    EXPECT_EQ(static_cast<unsigned char *>(second) - static_cast<unsigned char *>(first),
              static_cast<ptrdiff_t>(kBlockHeader + 8));

    // The second block keeps the pool alive, so the freed one can be looked at.
    KTFreeFixed(first);
    EXPECT_EQ(TagOf(first), 16);
    void *again = _AllocFixed(0, 5);
    EXPECT_EQ(again, first) << "a freed block is served again before a fresh one";
    EXPECT_EQ(TagOf(again), 0);
    KTFreeFixed(again);
    KTFreeFixed(second);
}

TEST_F(PoolMemoryTest, ZeroFlagClearsAReusedBlock) {
    // The keeper holds the pool in place. Without it, freeing the other block would empty the pool
    // and give its memory back, and the next request might not meet the old bytes.
    auto *keeper = static_cast<unsigned char *>(_AllocFixed(0, 30));
    auto *block = static_cast<unsigned char *>(_AllocFixed(0, 30));
    ASSERT_NE(keeper, nullptr);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xAB, 32);
    KTFreeFixed(block);
    auto *zeroed = static_cast<unsigned char *>(_AllocFixed(KT_ALLOC_ZERO, 30));
    // The test means something only if the same block comes back, since only that one is known to
    // hold 0xAB.
    ASSERT_EQ(zeroed, block);
    EXPECT_TRUE(AllBytesAre(zeroed, 32, 0));
    KTFreeFixed(zeroed);
    KTFreeFixed(keeper);
}

TEST_F(PoolMemoryTest, LargeBlockIsASingleBlockPoolAndMovesOnlyBeyondItsSize) {
    const MemUsage before = Usage();
    auto *block = static_cast<unsigned char *>(_AllocFixed(0, 513));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 513; ++i) block[i] = static_cast<unsigned char>(i);

    const MemUsage one = Usage();
    EXPECT_EQ(one.qwHeapAllocs, before.qwHeapAllocs + 1);
    // 513 rounds up to 520, so the heap gives 64 + 16 + 520 = 600 bytes.
    EXPECT_EQ(one.qwHeapBytes, before.qwHeapBytes + kPoolHeader + kBlockHeader + 520);
    EXPECT_EQ(one.qwDataBytes, before.qwDataBytes + 520);
    EXPECT_EQ(one.qwDataCount, before.qwDataCount + 1);
    EXPECT_EQ(one.qwFreeBlocks, before.qwFreeBlocks) << "single-block pools are in no class list";

    // The rounded size is the room the block really has: 520 still fits in place, 521 does not.
    EXPECT_EQ(_ReAllocFixed(block, 0, 520), block);
    auto *moved = static_cast<unsigned char *>(_ReAllocFixed(block, 0, 521));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, block);
    for (int i = 0; i < 513; ++i) ASSERT_EQ(moved[i], static_cast<unsigned char>(i)) << i;
    KTFreeFixed(moved);
    EXPECT_EQ(UsageFields(Usage()), UsageFields(before));
}

TEST_F(PoolMemoryTest, ClassBlockGrowsInPlaceUpToItsClassSize) {
    auto *block = static_cast<unsigned char *>(_AllocFixed(0, 20));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5A, 20);
    EXPECT_EQ(_ReAllocFixed(block, 0, 24), block);
    EXPECT_EQ(_ReAllocFixed(block, 0, 32), block);
    EXPECT_EQ(_ReAllocFixed(block, 0, 1), block) << "shrinking keeps the block";
    // The block was last resized to 1 byte but still has its 32-byte class size, so bytes 20 to 31
    // may be written.
    std::memset(block + 20, 0x5B, 12);

    // 33 bytes need the 64-byte class, so the block moves. The copy covers the old class size of
    // 32 bytes, not the 1 byte last asked for, and zeroing starts at byte 32 and runs to the end
    // of the new class block.
    auto *moved = static_cast<unsigned char *>(_ReAllocFixed(block, KT_ALLOC_ZERO, 33));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, block);
    EXPECT_TRUE(AllBytesAre(moved, 20, 0x5A));
    EXPECT_TRUE(AllBytesAre(moved + 20, 12, 0x5B));
    EXPECT_TRUE(AllBytesAre(moved + 32, 32, 0)) << "the grown part is zeroed when asked";
    KTFreeFixed(moved);
}

TEST_F(PoolMemoryTest, ZeroLengthBlocksNullBlocksAndNullFrees) {
    void *empty = _AllocFixed(KT_ALLOC_ZERO, 0);
    ASSERT_NE(empty, nullptr);
    void *eight = _AllocFixed(0, 8);
    ASSERT_NE(eight, nullptr);
    EXPECT_EQ(PoolOf(empty), PoolOf(eight)) << "a zero-length block comes from the 8-byte class";
    KTFreeFixed(eight);
    KTFreeFixed(empty);
    KTFreeFixed(nullptr);

    const MemUsage before = Usage();
    // Resizing a null block acts as a fresh allocation and honours the zero flag.
    void *fresh = _ReAllocFixed(nullptr, KT_ALLOC_ZERO, 40);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(AllBytesAre(fresh, 40, 0));
    KTFreeFixed(fresh);
    EXPECT_EQ(UsageFields(Usage()), UsageFields(before));
}

TEST_F(PoolMemoryTest, SizesTooLargeForAPoolGiveNullAndLeaveTheOldBlock) {
    const MemUsage before = Usage();
    // Pool header, block header and the size rounded up pass 2147483647.
    const uint64_t sizes[] = {2147483561u, 2147483647u, 0x80000000u, UINT64_MAX - 7, UINT64_MAX};
    // 2147483561 is the smallest size refused: it rounds to 2147483568, and the 80 header bytes
    // make 2147483648. UINT64_MAX - 7 is already a multiple of 8, so there it is adding the
    // headers that would wrap, while for UINT64_MAX the rounding itself would.
    for (uint64_t size : sizes) EXPECT_EQ(_AllocFixed(0, size), nullptr) << size;

    auto *block = static_cast<unsigned char *>(_AllocFixed(0, 16));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x11, 16);
    // The refusal must not free the old block; the caller still owns it.
    EXPECT_EQ(_ReAllocFixed(block, 0, UINT64_MAX), nullptr);
    EXPECT_TRUE(AllBytesAre(block, 16, 0x11));
    KTFreeFixed(block);
    EXPECT_EQ(UsageFields(Usage()), UsageFields(before));
}

TEST_F(PoolMemoryTest, SizesFindTheFirstClassThatHoldsThem) {
    ASSERT_EQ(gwNumPoolTypes, 7u);
    const struct {
        uint64_t size;
        ptrdiff_t index;
    } cases[] = {{0, 0},   {1, 0},   {8, 0},   {9, 1},   {16, 1},  {17, 2},        {64, 3},
                 {65, 4},  {255, 5}, {256, 5}, {257, 6}, {512, 6}, {513, 7},       {UINT64_MAX, 7}};
    // Index 7 equals the number of classes: the entry just past the last class stands for
    // single-block pools, so a size above 512 still gets a handle and not null.
    for (const auto &c : cases) {
        PoolType *pool = KTAllocPool(c.size);
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool - gpatPoolTypes, c.index) << c.size;
    }
}

TEST_F(PoolMemoryTest, ClassHandlesServeBlocksTheyCanHold) {
    // A handle fetched for 5 bytes is that of the 8-byte class, so it serves 8 bytes and refuses 9
    // instead of moving on to a larger class.
    PoolType *small = KTAllocPool(5);
    void *block = _PAllocFixed(small, KT_ALLOC_ZERO, 8);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(AllBytesAre(block, 8, 0));
    EXPECT_EQ(_PAllocFixed(small, 0, 9), nullptr) << "a block of the class cannot hold 9 bytes";
    EXPECT_EQ(_PAllocFixed(nullptr, 0, 8), nullptr);
    // A zeroed entry outside the class table must be turned down by where it lies, before it is
    // used as a class.
    PoolType stranger{};
    EXPECT_EQ(_PAllocFixed(&stranger, 0, 8), nullptr) << "not a class of this start-up";
    KTPFreeFixed(small, block);

    const MemUsage before = Usage();
    // 100000 is above the largest class, so this handle is the entry past the classes, and each
    // block served through it has its own pool.
    PoolType *single = KTAllocPool(100000);
    void *large = _PAllocFixed(single, 0, 100000);
    ASSERT_NE(large, nullptr);
    std::memset(large, 1, 100000);
    KTPFreeFixed(single, large);
    EXPECT_EQ(UsageFields(Usage()), UsageFields(before));
}

TEST_F(PoolMemoryTest, ReallocatedBlocksKeepTheirContentsAcrossClasses) {
    auto pattern = [](uint64_t i) { return static_cast<unsigned char>(i * 7 + 1); };
    unsigned char *block = nullptr;
    uint64_t held = 0;
    // The sizes go up through the classes into single-block pools at 600 and 5000, then back down
    // to a class block. The first round starts from null, where nothing is held and nothing is
    // compared.
    for (uint64_t size : {3u, 10u, 100u, 600u, 5000u, 700u, 2u}) {
        block = static_cast<unsigned char *>(_ReAllocFixed(block, 0, size));
        ASSERT_NE(block, nullptr);
        // Only the smaller of the old and new sizes is promised to survive: 10 bytes when going
        // from 10 to 100, 2 when going from 700 to 2.
        const uint64_t kept = held < size ? held : size;
        for (uint64_t i = 0; i < kept; ++i) ASSERT_EQ(block[i], pattern(i)) << size << " at " << i;
        for (uint64_t i = 0; i < size; ++i) block[i] = pattern(i);
        held = size;
    }
    KTFreeFixed(block);
}

TEST_F(PoolMemoryTest, ShutdownGivesBackPoolsThatStillHoldBlocks) {
    // Blocks left by a careless caller do not outlive the allocator.
    for (int i = 0; i < 10; ++i) ASSERT_NE(_AllocFixed(0, 8u << (i % 7)), nullptr);
    KTEndLibrary(0);
    EXPECT_EQ(gpatPoolTypes, nullptr);
    EXPECT_EQ(gwNumPoolTypes, 0u);
    EXPECT_EQ(_AllocFixed(0, 8), nullptr) << "no class table outside a start-up";
    EXPECT_EQ(KTAllocPool(8), nullptr);
}

}  // namespace
