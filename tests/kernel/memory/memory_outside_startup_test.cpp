// The allocator before any start-up of the process: nothing is served and
// the settings keep their defaults. A start-up by an earlier test would
// change them, so the test needs a process of its own.
// kt-test: process-per-test
#include <gtest/gtest.h>

#include <cstdint>

#include "kt_general.h"
#include "kernel/memory/kt_memory_internal.h"
#include "kt_memory.h"

namespace {

TEST(MemoryOutsideStartup, PoolsAreNotServedBeforeAnyStartup) {
    EXPECT_EQ(gwMemAllocator, 0u);
    EXPECT_EQ(gbMemStats, 1u);
    EXPECT_EQ(gdwMaxMemBytes, 0xFFFFFFFFu);
    EXPECT_EQ(_AllocFixed(0, 8), nullptr);
    EXPECT_EQ(_ReAllocFixed(nullptr, 0, 8), nullptr);
    EXPECT_EQ(KTAllocPool(8), nullptr);
    EXPECT_EQ(KTStoreFixed("x", 1), nullptr);
    KTFreeFixed(nullptr);
    MemUsage usage{};
    KTMemUsage(&usage);
    EXPECT_EQ(usage.qwLimit, 0xFFFFFFFFu);
    EXPECT_EQ(usage.qwFreeBlocks, 0u);
}

}  // namespace
