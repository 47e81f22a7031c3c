// The heap layer beneath the allocator: what it counts, its limit, and its
// behaviour with the statistics off. These tests run without a started
// library, as the kernel's early buffers do (no library locks exist).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"

namespace {

// The four heap counters: allocations, bytes, data bytes, data count.
std::array<uint64_t, 4> Counters() { return {gdwNumMemAllocs, gdwUsedMemBytes, gdwMemDataBytes, gdwMemDataCount}; }

std::array<uint64_t, 4> Plus(std::array<uint64_t, 4> base, uint64_t allocs, uint64_t bytes, uint64_t data,
                             uint64_t count) {
    return {base[0] + allocs, base[1] + bytes, base[2] + data, base[3] + count};
}

TEST(MemoryHeap, CountsBytesAllocationsAndCallerData) {
    ASSERT_EQ(gbLocksAvailable, 0u);
    ASSERT_EQ(gbMemStats, 1u);
    const auto base = Counters();

    void *plainBuffer = AllocBlockX(100, 0);
    ASSERT_NE(plainBuffer, nullptr);
    EXPECT_EQ(Counters(), Plus(base, 1, 100, 0, 0));
    void *data = AllocBlockX(64, 40);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Counters(), Plus(base, 2, 164, 40, 1));

    std::memset(data, 0x3C, 64);
    data = ReAllocBlockX(data, 64, 200, 100);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(static_cast<unsigned char *>(data)[63], 0x3C);
    EXPECT_EQ(Counters(), Plus(base, 2, 300, 140, 1));
    data = ReAllocBlockX(data, 200, 16, -130);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Counters(), Plus(base, 2, 116, 10, 1));

    FreeBlockX(data, 16, 10);
    FreeBlockX(plainBuffer, 100, 0);
    FreeBlockX(nullptr, 100, 0);
    EXPECT_EQ(Counters(), base);
}

TEST(MemoryHeap, ResizeOfNullAllocatesWithoutCallerData) {
    const auto base = Counters();
    void *block = ReAllocBlockX(nullptr, 0, 48, 48);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Counters(), Plus(base, 1, 48, 0, 0));
    FreeBlockX(block, 48, 0);
    EXPECT_EQ(Counters(), base);
}

TEST(MemoryHeap, LimitRefusesWhatWouldReachIt) {
    const auto base = Counters();
    gdwMaxMemBytes = gdwUsedMemBytes + 100;
    EXPECT_EQ(AllocBlockX(100, 0), nullptr);
    EXPECT_EQ(Counters(), base);
    void *block = AllocBlockX(60, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(ReAllocBlockX(block, 60, 100, 0), nullptr) << "growth of 40 reaches the limit";
    EXPECT_EQ(Counters(), Plus(base, 1, 60, 0, 0));
    void *grown = ReAllocBlockX(block, 60, 99, 0);
    ASSERT_NE(grown, nullptr);

    // Below the bytes in use, only shrinking and freeing still work.
    gdwMaxMemBytes = 1;
    EXPECT_EQ(AllocBlockX(0, 0), nullptr);
    void *shrunk = ReAllocBlockX(grown, 99, 8, 0);
    ASSERT_NE(shrunk, nullptr);
    FreeBlockX(shrunk, 8, 0);
    gdwMaxMemBytes = 0xFFFFFFFFu;
    EXPECT_EQ(Counters(), base);
}

TEST(MemoryHeap, WithoutStatisticsNothingIsCountedAndFixAllocStatsBalances) {
    const auto base = Counters();
    void *early = AllocBlockX(256, 0);  // counted while the statistics are on
    ASSERT_NE(early, nullptr);
    gbMemStats = 0;
    gdwMaxMemBytes = 0;  // the limit applies only with statistics
    void *late = AllocBlockX(32, 32);
    ASSERT_NE(late, nullptr);
    late = ReAllocBlockX(late, 32, 64, 32);
    ASSERT_NE(late, nullptr);
    FreeBlockX(late, 64, 64);
    EXPECT_EQ(Counters(), Plus(base, 1, 256, 0, 0));

    FixAllocStats(256, 1);
    EXPECT_EQ(Counters(), base);
    FreeBlockX(early, 256, 0);
    gbMemStats = 1;
    gdwMaxMemBytes = 0xFFFFFFFFu;
    EXPECT_EQ(Counters(), base);
}

}  // namespace
