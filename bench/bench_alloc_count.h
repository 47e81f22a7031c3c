// Counts the allocations a benchmark's timed loop makes: every heap
// allocation of the program, the library's and the C++ runtime's included
// (malloc, calloc and realloc replaced here; the C library's own entries do
// the work), and the kernel's live blocks. Defines those C entries, so only
// one source file of a program may include it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kt_memory.h"

namespace kt::bench {

// The count of heap allocations, kept in stripes of a cache line each: a
// thread adds to its own stripe, so that threads allocating at once do not
// all write one cache line (which would slow exactly the threaded runs the
// benchmarks measure). The count is the sum of the stripes; threads beyond
// the number of stripes share them, which keeps the sum exact.
struct alignas(64) HeapAllocStripe {
    std::atomic<uint64_t> count{0};
};
inline constexpr uint32_t kHeapAllocStripes = 64;
inline HeapAllocStripe gBenchHeapAllocs[kHeapAllocStripes];
inline std::atomic<uint32_t> gBenchNextStripe{0};
// The calling thread's stripe number plus one; 0 until its first allocation.
inline thread_local uint32_t tBenchStripe = 0;

inline void CountHeapAlloc() {
    if (tBenchStripe == 0) {
        tBenchStripe = gBenchNextStripe.fetch_add(1, std::memory_order_relaxed) % kHeapAllocStripes + 1;
    }
    gBenchHeapAllocs[tBenchStripe - 1].count.fetch_add(1, std::memory_order_relaxed);
}

inline uint64_t HeapAllocsSoFar() {
    uint64_t sum = 0;
    for (const HeapAllocStripe &stripe : gBenchHeapAllocs) sum += stripe.count.load(std::memory_order_relaxed);
    return sum;
}

}  // namespace kt::bench

extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *block, std::size_t size);

void *malloc(std::size_t size) {
    kt::bench::CountHeapAlloc();
    return __libc_malloc(size);
}
void *calloc(std::size_t count, std::size_t size) {
    kt::bench::CountHeapAlloc();
    return __libc_calloc(count, size);
}
void *realloc(void *block, std::size_t size) {
    kt::bench::CountHeapAlloc();
    return __libc_realloc(block, size);
}
}

namespace kt::bench {

// What was allocated between an AllocationCounter's making and its Made().
struct AllocationsMade {
    uint64_t heap;    // heap allocations
    uint64_t blocks;  // change in the kernel's live blocks
    uint64_t Total() const { return heap + blocks; }
    bool Any() const { return heap != 0 || blocks != 0; }
};

// Made just before the timed loop; Made() read just after it, before the
// benchmark's own reporting allocates.
class AllocationCounter {
public:
    AllocationCounter() : heapBefore_(HeapAllocsSoFar()), blocksBefore_(KernelBlocks()) {}

    AllocationsMade Made() const {
        return {HeapAllocsSoFar() - heapBefore_, KernelBlocks() - blocksBefore_};
    }

private:
    static uint64_t KernelBlocks() { return gdwMemDataCount + gdwNumMemAllocs; }

    uint64_t heapBefore_;
    uint64_t blocksBefore_;
};

}  // namespace kt::bench
