// A fixture for allocator tests: it holds the application-section keys that
// the start-up reads (MemAllocator, MemBlocks, MemLimit) and begins the
// library only when the test asks, so that each test chooses its allocator
// first. Also helpers to read and compare the usage record.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_thread.h"
#include "support/map_settings.h"

namespace kt::test {

// The usage record as an array, for comparisons that print every field.
inline std::array<uint64_t, 7> UsageFields(const MemUsage &u) {
    return {u.qwHeapAllocs, u.qwLimit, u.qwHeapBytes, u.qwDataBytes, u.qwFreeBytes, u.qwDataCount, u.qwFreeBlocks};
}

inline MemUsage Usage() {
    MemUsage usage{};
    KTMemUsage(&usage);
    return usage;
}

// Sets the limit on heap bytes at run time, as MemLimit does at start-up.
inline void SetHeapLimit(uint64_t limit) {
    _LockGrab(&ghMemStatsLock);
    gdwMaxMemBytes = limit;
    _LockRelease(&ghMemStatsLock);
}

class MemoryTest : public ::testing::Test {
protected:
    // Begins the library with the keys set so far.
    StatusCode Begin() {
        return KTBeginLibrary("kttest", "1.00", ":1 :1.0", KT_APPMODE_INI_OPTIONAL | KT_APPMODE_NO_LOG_FILE, nullptr,
                              nullptr);
    }
    // Sets MemAllocator and begins; the test fails when the start-up does.
    void BeginWith(const std::string &allocator) {
        settings_.Set("MemAllocator", allocator);
        ASSERT_EQ(Begin(), KT_OK);
    }
    void TearDown() override {
        while (gwLibCount > 0) KTEndLibrary(0);
    }

    MapSettings settings_;
};

// Begins the library with the plain allocator under a memory limit of Limit
// bytes (kLimit): squeeze tests take all but a little of what it leaves.
template <uint64_t Limit>
class LimitedMemoryTest : public MemoryTest {
protected:
    static constexpr uint64_t kLimit = Limit;
    void SetUp() override {
        settings_.Set("MemLimit", std::to_string(kLimit));
        BeginWith("Plain");
    }
    // A block taking all but about room bytes of what the limit leaves, so
    // that the call under test meets the limit; null when even that block
    // cannot be had. The caller frees it.
    static void *FillAllBut(uint64_t room) {
        const uint64_t left = kLimit - Usage().qwHeapBytes;
        return _AllocFixed(0, (left > room ? left - room : 0) & ~uint64_t{7});
    }
};

// Begins the library with the pool allocator, default classes, statistics on.
class PoolMemoryTest : public MemoryTest {
protected:
    void SetUp() override { BeginWith("Pools"); }
};

}  // namespace kt::test
