// Starting and stopping the allocator: the allocator and statistics chosen
// by MemAllocator, size classes from MemBlocks, refused MemBlocks settings
// with their details, and what a shut-down gives back.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "kt_general.h"
#include "kernel/memory/kt_memory_internal.h"
#include "kt_memory.h"
#include "support/memory_fixture.h"

namespace {

using kt::test::MemoryTest;
using kt::test::Usage;

// Starts the library with different settings and checks which allocator, statistics flag and class
// table result, then that a shut-down undoes them. Settings must be in place before Begin, which
// reads them and returns the status. A refused MemBlocks setting leaves no class table, so later
// pool requests give null, and the reason is read back from the newest error log entry. The heap
// counters are compared across a whole start and stop, which takes in the allocator's own tables.
TEST_F(MemoryTest, MemAllocatorChoosesTheAllocatorAndTheStatistics) {
    // "Plain" counts only as a whole word, in either case: "Plainly" and "PlainXXXXXXX" both end
    // up with pools. Statistics stay on unless "NoStats" follows, with one space or more; "Plain
    // Stats" leaves them on. An absent key behaves like "Plain NoStats".
    const struct {
        const char *value;  // nullptr: key absent
        uint32_t plain;
        uint32_t stats;
    } cases[] = {
        {nullptr, 1, 0},         {"Plain NoStats", 1, 0}, {"plain nostats", 1, 0}, {"Plain", 1, 1},
        {"Pools", 0, 1},         {"Pools NoStats", 0, 0}, {"Plainly", 0, 1},       {"PlainXXXXXXX", 0, 1},
        {"Plain  NoStats", 1, 0}, {"Plain Stats", 1, 1},  {"", 0, 1},
    };
    for (const auto &c : cases) {
        if (c.value == nullptr) {
            // Removes what an earlier round may have set, because an absent key is a case of its
            // own.
            settings_.Erase("MemAllocator");
        } else {
            settings_.Set("MemAllocator", c.value);
        }
        ASSERT_EQ(Begin(), KT_OK) << (c.value ? c.value : "(absent)");
        EXPECT_EQ(gwMemAllocator, c.plain) << (c.value ? c.value : "(absent)");
        EXPECT_EQ(gbMemStats, c.stats) << (c.value ? c.value : "(absent)");
        // Both allocators serve blocks, and the class table exists for both.
        EXPECT_EQ(gwNumPoolTypes, 7u);
        void *block = _AllocFixed(KT_ALLOC_ZERO, 24);
        EXPECT_NE(block, nullptr);
        KTFreeFixed(block);
        // Ends this round's start-up so that the next value is read by a fresh one.
        KTEndLibrary(0);
        EXPECT_EQ(gbMemStats, 1u) << "statistics are on again after a shut-down";
    }
}

TEST_F(MemoryTest, MemBlocksLinesGiveTheSizeClasses) {
    settings_.Set("MemAllocator", "Pools");
    // The value is the number of lines, and each line gives a block size and the blocks per pool.
    // Comma, slash and colon all separate them, spaces around them do not matter, and sizes may be
    // hexadecimal: 0x100 is 256.
    settings_.Set("MemBlocks", "3", {"20, 10", "48/4", " 0x100 : 2"});
    ASSERT_EQ(Begin(), KT_OK);
    ASSERT_EQ(gwNumPoolTypes, 3u);
    EXPECT_EQ(KTAllocPool(21) - gpatPoolTypes, 0) << "20 is rounded up to a 24-byte class";
    EXPECT_EQ(KTAllocPool(25) - gpatPoolTypes, 1);
    EXPECT_EQ(KTAllocPool(256) - gpatPoolTypes, 2);
    // 257 passes the largest class, so the handle is the entry after the three classes, the one
    // for single-block pools.
    EXPECT_EQ(KTAllocPool(257) - gpatPoolTypes, 3);

    // Ten blocks per pool of the first class: the eleventh needs a second pool.
    const MemUsage before = Usage();
    std::vector<void *> blocks;
    for (int i = 0; i < 11; ++i) blocks.push_back(_AllocFixed(0, 24));
    for (void *block : blocks) ASSERT_NE(block, nullptr);
    const MemUsage full = Usage();
    EXPECT_EQ(full.qwHeapAllocs, before.qwHeapAllocs + 2);
    // Each pool takes 64 + 10 * (16 + 24) = 464 bytes, 928 for both. Of their 20 blocks 11 are in
    // use, which leaves 9 free.
    EXPECT_EQ(full.qwHeapBytes, before.qwHeapBytes + 2 * (64 + 10 * (16 + 24)));
    EXPECT_EQ(full.qwFreeBlocks, before.qwFreeBlocks + 9);
    for (void *block : blocks) KTFreeFixed(block);
    EXPECT_EQ(kt::test::UsageFields(Usage()), kt::test::UsageFields(before));
}

// The count is kept apart from the lines so that a case can make the two disagree. The detail is
// the full text expected between parentheses in the log entry.
struct BadBlocks {
    const char *name;
    std::string allocator;
    std::string count;
    std::vector<std::string> lines;
    const char *detail;
};

// GoogleTest finds this function through the type's namespace and prints the case's name in
// messages in place of its raw bytes.
void PrintTo(const BadBlocks &c, std::ostream *os) { *os << c.name; }

class MemBlocksRefused : public MemoryTest, public ::testing::WithParamInterface<BadBlocks> {};

TEST_P(MemBlocksRefused, StartupFailsWithTheDetailAndNoClassTable) {
    const BadBlocks &c = GetParam();
    settings_.Set("MemAllocator", c.allocator);
    settings_.Set("MemBlocks", c.count, c.lines);
    EXPECT_EQ(Begin(), KT_ERR_MEM_CONFIG);
    EXPECT_EQ(gpatPoolTypes, nullptr);
    EXPECT_EQ(gwNumPoolTypes, 0u);
    const char *newest = LowErrorLogGet(0, 0);
    ASSERT_NE(newest, nullptr);
    // The parentheses are part of the search, so the whole detail must match and not just a piece
    // of a longer one.
    EXPECT_NE(std::string(newest).find(std::string("(") + c.detail + ")"), std::string::npos) << newest;
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the entry begins with "> ".
    EXPECT_EQ(std::string(newest).rfind("> ", 0), 0u) << "signalled where it arises (level 1): " << newest;
    // Only pools depend on the class table for serving blocks, so the case that uses "Plain" skips
    // these checks.
    if (c.allocator == "Pools") {
        EXPECT_EQ(_AllocFixed(0, 8), nullptr) << "pools without a class table serve nothing";
        EXPECT_EQ(KTAllocPool(8), nullptr);
        KTFreeFixed(nullptr);
    }
}

// Messages quote the size as written, while the previous size is the rounded one: 9 becomes 16, so
// 14 is refused although it is larger than 9. The minimum is tested before rounding, since 4 would
// round up to an acceptable 8. A missing block count reads as 0. The huge size must appear in
// full, which shows it was not cut to 32 bits. The names become parts of test names, so they must
// be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Settings, MemBlocksRefused,
    ::testing::Values(
        BadBlocks{"EqualSizes", "Pools", "2", {"16,10", "16,10"}, "16 < previous blocksize, 16. Settings must be in size order"},
        BadBlocks{"SmallerSize", "Pools", "2", {"16,10", "12,10"}, "12 < previous blocksize, 16. Settings must be in size order"},
        BadBlocks{"EqualAfterRounding", "Pools", "2", {"9,10", "14,10"}, "14 < previous blocksize, 16. Settings must be in size order"},
        BadBlocks{"TooFewLines", "Pools", "3", {"8,10", "16,10"}, "Number of MemBlock ini lines does not match"},
        BadBlocks{"NoLines", "Pools", "1", {}, "Number of MemBlock ini lines does not match"},
        BadBlocks{"NegativeCount", "Pools", "-1", {"8,10"}, "Number of MemBlock ini lines does not match"},
        BadBlocks{"BelowPointerSize", "Pools", "1", {"4,10"}, "4 < minimum block size of pointer, 8"},
        BadBlocks{"NegativeSize", "Pools", "1", {"-8,10"}, "-8 < minimum block size of pointer, 8"},
        BadBlocks{"ZeroBlocks", "Pools", "1", {"16,0"}, "cannot set 0 number of blocks"},
        BadBlocks{"MissingBlockCount", "Pools", "1", {"16"}, "cannot set 0 number of blocks"},
        BadBlocks{"NegativeBlockCount", "Pools", "1", {"16,-1"}, "-1 blocks of 16 bytes do not fit in one pool"},
        BadBlocks{"PoolTooLarge", "Pools", "1", {"0x7FFFFFF0,2"}, "2 blocks of 2147483632 bytes do not fit in one pool"},
        BadBlocks{"HugeSize", "Pools", "1", {"0xFFFFFFFFFFFF,1"}, "1 blocks of 281474976710655 bytes do not fit in one pool"},
        // The first failure ends the reading.
        BadBlocks{"FirstFailureEndsReading", "Pools", "3", {"4,1", "16,0"}, "4 < minimum block size of pointer, 8"},
        // The plain allocator builds the class table too.
        BadBlocks{"PlainAllocatorToo", "Plain", "2", {"16,10", "16,10"}, "16 < previous blocksize, 16. Settings must be in size order"}),
    [](const ::testing::TestParamInfo<BadBlocks> &info) { return std::string(info.param.name); });

TEST_F(MemoryTest, ShutdownBalancesTheHeapCountersOfAStartup) {
    // Blocks left in pools, the pools and the class table all go back.
    const uint64_t allocs = gdwNumMemAllocs;
    // The counters are read directly and before the start-up, so the class table's own allocation
    // falls inside the span compared.
    const uint64_t bytes = gdwUsedMemBytes;
    const uint64_t dataBytes = gdwMemDataBytes;
    const uint64_t dataCount = gdwMemDataCount;
    BeginWith("Pools");
    // Twenty blocks put three in each class from 8 to 256 bytes and two in the 512-byte class;
    // none is freed, so the shut-down has to take them off the data counters itself.
    for (int i = 0; i < 20; ++i) ASSERT_NE(_AllocFixed(0, 8u << (i % 7)), nullptr);
    KTEndLibrary(0);
    EXPECT_EQ(gdwNumMemAllocs, allocs);
    EXPECT_EQ(gdwUsedMemBytes, bytes);
    EXPECT_EQ(gdwMemDataBytes, dataBytes);
    EXPECT_EQ(gdwMemDataCount, dataCount);
    EXPECT_EQ(gpatPoolTypes, nullptr);
    EXPECT_EQ(_AllocFixed(0, 8), nullptr) << "no class table outside a start-up";
}

}  // namespace
