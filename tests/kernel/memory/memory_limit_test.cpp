// The limit on heap bytes: where it refuses, that it is ignored without
// statistics, and a fault-injection sweep that lowers the limit step by step
// under a small workload and checks that every failure gives NULL with
// nothing leaked.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kt_memory.h"
#include "kt_thread.h"
#include "support/memory_fixture.h"

namespace {

using kt::test::MemoryTest;
using kt::test::SetHeapLimit;
using kt::test::Usage;
using kt::test::UsageFields;

constexpr uint64_t kLimit = 100000;

uint64_t RoundUp(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

struct LimitCase {
    const char *allocator;
    uint64_t overhead;  // heap bytes besides the rounded block: header(s)
};

class MemoryLimit : public MemoryTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(MemoryLimit, AllocationThatWouldReachTheLimitGivesNull) {
    settings_.Set("MemLimit", "100000");
    BeginWith(GetParam().allocator);
    const MemUsage before = Usage();
    ASSERT_EQ(before.qwLimit, kLimit);
    ASSERT_LT(before.qwHeapBytes + 1024, kLimit);

    // The smallest large block whose heap bytes make the total reach the limit.
    const uint64_t refused = RoundUp(kLimit - before.qwHeapBytes - GetParam().overhead);
    EXPECT_EQ(_AllocFixed(0, refused), nullptr);
    EXPECT_EQ(UsageFields(Usage()), UsageFields(before)) << "a refusal counts nothing";

    void *block = _AllocFixed(0, refused - 8);
    ASSERT_NE(block, nullptr);
    EXPECT_LT(Usage().qwHeapBytes, kLimit);
    EXPECT_EQ(_ReAllocFixed(block, 0, refused), nullptr) << "growing into the limit is refused as well";
    KTFreeFixed(block);
    EXPECT_EQ(UsageFields(Usage()), UsageFields(before));
}

INSTANTIATE_TEST_SUITE_P(Allocators, MemoryLimit,
                         ::testing::Values(LimitCase{"Plain", 8}, LimitCase{"Pools", 64 + 16}));

TEST_F(MemoryTest, LimitHasNoEffectWithoutStatistics) {
    settings_.Set("MemLimit", "100000");
    for (const char *allocator : {"Plain NoStats", "Pools NoStats"}) {
        BeginWith(allocator);
        void *block = _AllocFixed(0, 200000);
        EXPECT_NE(block, nullptr) << allocator;
        KTFreeFixed(block);
        KTEndLibrary(0);
    }
}

// A small workload through every allocating entry. It gives false at the
// first NULL, after freeing everything it holds.
bool AllocationWorkload() {
    std::vector<void *> held;
    auto release = [&held] {
        for (void *block : held) KTFreeFixed(block);
        return false;
    };
    static const char kText[] = "a block's worth of text to copy around";
    for (int i = 0; i < 40; ++i) {
        void *block = _AllocFixed(KT_ALLOC_ZERO, 8u + 37u * i);
        if (block == nullptr) return release();
        held.push_back(block);
    }
    for (size_t i = 0; i < held.size(); i += 3) {
        void *grown = _ReAllocFixed(held[i], 0, 700 + i * 50);
        if (grown == nullptr) return release();  // the old block is still held
        held[i] = grown;
    }
    void *copy = KTStoreFixed(kText, sizeof kText);
    if (copy == nullptr) return release();
    held.push_back(copy);
    void *updated = KTUpdateFixed(nullptr, kText, sizeof kText);
    if (updated == nullptr) return release();
    held.push_back(updated);
    PoolType *pool = KTAllocPool(100);
    void *pooled = _PAllocFixed(pool, 0, 100);
    if (pooled == nullptr) return release();
    held.push_back(pooled);
    release();
    return true;
}

class MemoryFaults : public MemoryTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(MemoryFaults, EveryRefusalGivesNullAndLeavesNothingBehind) {
    BeginWith(GetParam());
    const MemUsage before = Usage();
    const uint64_t base = before.qwHeapBytes;
    bool succeeded = false;
    int failures = 0;
    for (uint64_t room = 0; room <= 200000 && !succeeded; room += 512) {
        SetHeapLimit(base + room);
        succeeded = AllocationWorkload();
        if (!succeeded) ++failures;
        SetHeapLimit(0xFFFFFFFFu);
        ASSERT_EQ(UsageFields(Usage()), UsageFields(before)) << "room " << room;
    }
    EXPECT_TRUE(succeeded) << "the workload fits once the limit is high enough";
    EXPECT_GT(failures, 10);
}

INSTANTIATE_TEST_SUITE_P(Allocators, MemoryFaults, ::testing::Values("Plain", "Pools"));

}  // namespace
