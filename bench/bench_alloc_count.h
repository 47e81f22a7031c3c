// Counts the allocations a benchmark's timed loop makes: every heap
// allocation of the program, the library's and the C++ runtime's included
// (malloc, calloc, realloc and free replaced here; the C library's own
// entries do the work), and the change in the heap blocks alive (blocks
// made less blocks freed: what the loop keeps or leaks). Defines those C
// entries, so only one source file of a program may include it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace kt::bench {

// The counts, kept in stripes of a cache line each: a thread adds to its
// own stripe, so that threads allocating at once do not all write one
// cache line (which would slow exactly the threaded runs the benchmarks
// measure). A count is the sum of the stripes; threads beyond the number of
// stripes share them, which keeps the sums exact. count: heap allocations
// (every malloc, calloc and realloc); made and freed: blocks that came to
// be (a realloc of no block included) and blocks that were given back (a
// realloc to size 0 included).
struct alignas(64) HeapAllocStripe {
    std::atomic<uint64_t> count{0};
    std::atomic<uint64_t> made{0};
    std::atomic<uint64_t> freed{0};
};
inline constexpr uint32_t kHeapAllocStripes = 64;
inline HeapAllocStripe gBenchHeapAllocs[kHeapAllocStripes];
inline std::atomic<uint32_t> gBenchNextStripe{0};
// The calling thread's stripe number plus one; 0 until its first allocation.
inline thread_local uint32_t tBenchStripe = 0;

inline HeapAllocStripe &OwnStripe() {
    if (tBenchStripe == 0) {
        tBenchStripe = gBenchNextStripe.fetch_add(1, std::memory_order_relaxed) % kHeapAllocStripes + 1;
    }
    return gBenchHeapAllocs[tBenchStripe - 1];
}

// One allocation call; made: whether it brought a new block into being.
inline void CountHeapAlloc(bool made) {
    HeapAllocStripe &stripe = OwnStripe();
    stripe.count.fetch_add(1, std::memory_order_relaxed);
    if (made) stripe.made.fetch_add(1, std::memory_order_relaxed);
}

inline void CountHeapFree() { OwnStripe().freed.fetch_add(1, std::memory_order_relaxed); }

inline uint64_t HeapAllocsSoFar() {
    uint64_t sum = 0;
    for (const HeapAllocStripe &stripe : gBenchHeapAllocs) sum += stripe.count.load(std::memory_order_relaxed);
    return sum;
}

// Blocks made less blocks freed so far (wraps as unsigned; differences of
// two readings are right).
inline uint64_t HeapBlocksAliveSoFar() {
    uint64_t alive = 0;
    for (const HeapAllocStripe &stripe : gBenchHeapAllocs) {
        alive += stripe.made.load(std::memory_order_relaxed) - stripe.freed.load(std::memory_order_relaxed);
    }
    return alive;
}

}  // namespace kt::bench

extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *block, std::size_t size);
void __libc_free(void *block);

void *malloc(std::size_t size) {
    void *block = __libc_malloc(size);
    kt::bench::CountHeapAlloc(block != nullptr);
    return block;
}
void *calloc(std::size_t count, std::size_t size) {
    void *block = __libc_calloc(count, size);
    kt::bench::CountHeapAlloc(block != nullptr);
    return block;
}
void *realloc(void *block, std::size_t size) {
    void *moved = __libc_realloc(block, size);
    kt::bench::CountHeapAlloc(block == nullptr && moved != nullptr);
    // A block given size 0 is freed (and no block is returned).
    if (block != nullptr && size == 0 && moved == nullptr) kt::bench::CountHeapFree();
    return moved;
}
void free(void *block) {
    if (block != nullptr) kt::bench::CountHeapFree();
    __libc_free(block);
}
}

namespace kt::bench {

// What was allocated between an AllocationCounter's making and its Made().
struct AllocationsMade {
    uint64_t heap;   // heap allocations
    int64_t blocks;  // change in the heap blocks alive (made less freed)
    uint64_t Total() const { return heap; }
    bool Any() const { return heap != 0 || blocks != 0; }
};

// Made just before the timed loop; Made() read just after it, before the
// benchmark's own reporting allocates.
class AllocationCounter {
public:
    AllocationCounter() : heapBefore_(HeapAllocsSoFar()), blocksBefore_(HeapBlocksAliveSoFar()) {}

    AllocationsMade Made() const {
        return {HeapAllocsSoFar() - heapBefore_, static_cast<int64_t>(HeapBlocksAliveSoFar() - blocksBefore_)};
    }

private:

    uint64_t heapBefore_;
    uint64_t blocksBefore_;
};

}  // namespace kt::bench
