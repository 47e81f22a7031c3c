// Concurrent allocation: several host threads allocate, grow and free blocks
// of many sizes at once while another reads the usage record; every block
// keeps its owner's bytes and the statistics balance afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "kt_memory.h"
#include "support/memory_fixture.h"

namespace {

using kt::test::MemoryTest;
using kt::test::Usage;
using kt::test::UsageFields;

struct Held {
    unsigned char *block = nullptr;
    uint64_t size = 0;
};

// Allocates, checks and frees blocks with a fixed pseudo-random sequence;
// counts blocks that lost their fill or allocations that failed.
void Churn(unsigned seed, std::atomic<int> &faults) {
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    const auto fill = static_cast<unsigned char>(seed + 1);
    std::vector<Held> held(48);
    for (int round = 0; round < 3000; ++round) {
        Held &slot = held[next() % held.size()];
        if (slot.block != nullptr) {
            for (uint64_t i = 0; i < slot.size; ++i) {
                if (slot.block[i] != fill) {
                    ++faults;
                    break;
                }
            }
        }
        const uint64_t size = next() % 700;  // mostly pool classes, some single-block pools
        if (slot.block != nullptr && next() % 3 == 0) {
            auto *grown = static_cast<unsigned char *>(_ReAllocFixed(slot.block, 0, size));
            if (grown == nullptr) {
                ++faults;
                continue;
            }
            slot.block = grown;
        } else {
            KTFreeFixed(slot.block);
            slot.block = static_cast<unsigned char *>(_AllocFixed(0, size));
            if (slot.block == nullptr) {
                ++faults;
                slot.size = 0;
                continue;
            }
        }
        slot.size = size;
        std::memset(slot.block, fill, size);
    }
    for (Held &slot : held) KTFreeFixed(slot.block);
}

class MemoryThreads : public MemoryTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(MemoryThreads, ConcurrentAllocationKeepsBlocksApartAndStatisticsBalanced) {
    BeginWith(GetParam());
    const MemUsage before = Usage();
    std::atomic<int> faults{0};
    std::atomic<bool> done{false};
    std::thread reader([&done] {
        while (!done.load()) {
            MemUsage usage{};
            KTMemUsage(&usage);
        }
    });
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < 6; ++t) workers.emplace_back(Churn, t, std::ref(faults));
    for (std::thread &worker : workers) worker.join();
    done = true;
    reader.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(UsageFields(Usage()), UsageFields(before));
}

INSTANTIATE_TEST_SUITE_P(Allocators, MemoryThreads, ::testing::Values("Pools", "Plain"));

}  // namespace
