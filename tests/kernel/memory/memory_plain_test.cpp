// The plain allocator: the length header, resizing with zeroing, the
// largest request, and its statistics when they are on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "kt_memory.h"
#include "support/memory_fixture.h"

namespace {

using kt::test::MemoryTest;
using kt::test::Usage;
using kt::test::UsageFields;

// Checks the plain allocator by reading the eight bytes in front of a block, where the length
// asked for is kept unrounded, and by comparing usage records taken before and after each step.
// The fixture starts the library with "Plain" before a test body runs; the last test derives from
// the base fixture and starts it itself, so the default settings apply. Tests that compare usage
// free their blocks before the final comparison or expect no change at all.
uint64_t HeaderOf(const void *block) {
    uint64_t length;
    std::memcpy(&length, static_cast<const unsigned char *>(block) - 8, sizeof length);
    return length;
}

// With n equal to 0 nothing is read and the result is true, so the zero-length case passes without
// touching the block.
bool AllBytesAre(const unsigned char *bytes, uint64_t n, unsigned char value) {
    for (uint64_t i = 0; i < n; ++i) {
        if (bytes[i] != value) return false;
    }
    return true;
}

class PlainMemoryTest : public MemoryTest {
protected:
    void SetUp() override { BeginWith("Plain"); }
};

TEST_F(PlainMemoryTest, BlockHeaderHoldsTheLengthAskedFor) {
    ASSERT_EQ(gwMemAllocator, 1u);
    // The sizes sit on both sides of the 8-byte rounding. The header must give back 7 or 9 itself,
    // not the rounded 8 or 16.
    for (uint64_t size : {0u, 1u, 7u, 8u, 9u, 1000u}) {
        void *block = _AllocFixed(KT_ALLOC_ZERO, size);
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(HeaderOf(block), size);
        EXPECT_TRUE(AllBytesAre(static_cast<unsigned char *>(block), size, 0));
        KTFreeFixed(block);
    }
    KTFreeFixed(nullptr);
}

TEST_F(PlainMemoryTest, ResizingKeepsContentsAndZeroesOnlyTheGrowthWhenAsked) {
    auto *block = static_cast<unsigned char *>(_AllocFixed(0, 5));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xC3, 5);

    // Growing from 5 to 300 must clear bytes 5 to 299. Bytes 5 to 7 were already padding of the
    // old block, so clearing from the rounded length 8 would leave them unset.
    block = static_cast<unsigned char *>(_ReAllocFixed(block, KT_ALLOC_ZERO, 300));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(HeaderOf(block), 300u);
    EXPECT_TRUE(AllBytesAre(block, 5, 0xC3));
    EXPECT_TRUE(AllBytesAre(block + 5, 295, 0)) << "from the old length to the new, padding included";

    block = static_cast<unsigned char *>(_ReAllocFixed(block, KT_ALLOC_ZERO, 3));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(HeaderOf(block), 3u);
    EXPECT_TRUE(AllBytesAre(block, 3, 0xC3));

    void *fresh = _ReAllocFixed(nullptr, KT_ALLOC_ZERO, 12);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(HeaderOf(fresh), 12u);
    KTFreeFixed(fresh);
    KTFreeFixed(block);
}

TEST_F(PlainMemoryTest, RequestsPastTheLargestHeapSizeGiveNull) {
    // Header plus the rounded length pass 0x7FFFFFFE.
    const uint64_t sizes[] = {0x7FFFFFF7u, 0x7FFFFFFFu, 0xFFFFFFFFu, UINT64_MAX - 6, UINT64_MAX};
    // 0x7FFFFFF7 rounds to 0x7FFFFFF8, and the 8-byte header makes it 0x80000000. UINT64_MAX - 6
    // is the smallest size for which adding 7 to round up wraps to 0, so a wrapped sum must not
    // pass as a small request.
    for (uint64_t size : sizes) {
        EXPECT_EQ(_AllocFixed(0, size), nullptr) << size;
    }
    auto *block = static_cast<unsigned char *>(_AllocFixed(0, 4));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x22, 4);
    // A refused resize leaves the old block with the caller, header and contents unchanged, and it
    // still has to be freed.
    EXPECT_EQ(_ReAllocFixed(block, 0, UINT64_MAX), nullptr);
    EXPECT_EQ(HeaderOf(block), 4u);
    EXPECT_TRUE(AllBytesAre(block, 4, 0x22));
    KTFreeFixed(block);
}

TEST_F(PlainMemoryTest, StatisticsCountHeaderAndRoundedLength) {
    ASSERT_EQ(gbMemStats, 1u);
    const MemUsage before = Usage();
    void *block = _AllocFixed(0, 5);
    ASSERT_NE(block, nullptr);
    MemUsage now = Usage();
    EXPECT_EQ(now.qwHeapAllocs, before.qwHeapAllocs + 1);
    // 5 bytes round up to 8, and the 8-byte header makes 16 heap bytes; the data counter leaves
    // the header out.
    EXPECT_EQ(now.qwHeapBytes, before.qwHeapBytes + 16);
    EXPECT_EQ(now.qwDataBytes, before.qwDataBytes + 8);
    EXPECT_EQ(now.qwDataCount, before.qwDataCount + 1);

    // The new size replaces the old one in the counters: 20 rounds to 24, plus 8 gives 32, while
    // both counts stay one above the start.
    block = _ReAllocFixed(block, 0, 20);
    ASSERT_NE(block, nullptr);
    now = Usage();
    EXPECT_EQ(now.qwHeapAllocs, before.qwHeapAllocs + 1);
    EXPECT_EQ(now.qwHeapBytes, before.qwHeapBytes + 32);
    EXPECT_EQ(now.qwDataBytes, before.qwDataBytes + 24);
    EXPECT_EQ(now.qwDataCount, before.qwDataCount + 1);

    // A zero-length block is a data allocation of no bytes, resized both ways.
    void *empty = _AllocFixed(0, 0);
    ASSERT_NE(empty, nullptr);
    empty = _ReAllocFixed(empty, 0, 9);
    ASSERT_NE(empty, nullptr);
    empty = _ReAllocFixed(empty, 0, 0);
    ASSERT_NE(empty, nullptr);
    KTFreeFixed(empty);
    KTFreeFixed(block);
    EXPECT_EQ(UsageFields(Usage()), UsageFields(before));
}

TEST_F(MemoryTest, PlainWithoutStatisticsCountsNothing) {
    // The default configuration: "Plain NoStats".
    ASSERT_EQ(Begin(), KT_OK);
    EXPECT_EQ(gwMemAllocator, 1u);
    EXPECT_EQ(gbMemStats, 0u);
    const MemUsage before = Usage();
    void *block = _AllocFixed(0, 100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(UsageFields(Usage()), UsageFields(before));
    KTFreeFixed(block);
}

}  // namespace
