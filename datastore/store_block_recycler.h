// Blocks that a store instance gives back while it decodes objects and
// builds LLD records, kept for its next allocations instead of being freed:
// a walk or a repeated LLD build then takes its objects, tags and texts from
// blocks it used before. Every block is an ordinary _AllocFixed block, so a
// record built from them is freed with KTFreeFixed like any other, and any
// _AllocFixed block may be given back here. Kept blocks stay allocated, so
// the kernel's memory statistics count them as in use.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "kernel/memory/kt_memory_capacity.h"
#include "kt_lld.h"
#include "kt_memory.h"

namespace kt::store {

// Blocks are kept by size class: four classes per doubling from 16 to 4096
// bytes (16, 20, 24, 28, 32, 40, ...), so a block made for a class holds at
// most a quarter more than the size asked for. A block larger than the
// largest class, beyond its class's room or beyond the instance's byte cap
// is freed at once. A class holds 64 blocks: the verification engine gives
// back four LLD records at the end of a search (a record of a few objects
// has a dozen or more texts, tag arrays and level arrays of the smallest
// classes), and 16 made it free and allocate again what the next search
// takes.
constexpr uint32_t kRecycleClasses = 33;
constexpr uint32_t kRecycleClassRoom = 64;

// The bytes one instance keeps at most. A walk position or an LLD record
// takes a few KiB of blocks (objects, levels, tag arrays, texts), so 64 KiB
// holds what repeated builds and a walk's object stack give back many times
// over, while N open instances hold at most N x 64 KiB that the rest of the
// library cannot use.
constexpr uint64_t kRecycleKeptBytesCap = 64 * 1024;

struct KeptBlock {
    void *pvBlock;
    uint64_t qwCapacity;  // the block's usable bytes, counted in qwKeptBytes
};

// Only an instance opened through the store's open request keeps blocks
// (active); the recycler of any other instance frees and allocates directly.
// With bExactSizes a new block is made at the size asked, as _AllocFixed
// would: set while a build runs again after memory ran out.
// ptSpareRecord: an LLD record that a build replaced, kept whole so that
// the next build takes its blocks in place; not counted in qwKeptBytes.
struct BlockRecycler {
    bool bActive = false;
    bool bExactSizes = false;
    uint64_t qwKeptBytes = 0;
    KeptBlock atBlocks[kRecycleClasses][kRecycleClassRoom] = {};
    uint32_t adwCount[kRecycleClasses] = {};
    LLD *ptSpareRecord = nullptr;
};

// Class sizes: four steps per doubling from 16 bytes, every one a multiple
// of 4, so the class questions depend on bytes / 4 only and two small
// tables answer them. They sit here so that the taking and giving back of
// a kept block, which repeated builds do dozens of times per record, are
// expanded where they are called.
constexpr uint32_t kRecycleSmallestShift = 4;
constexpr uint32_t kRecycleStepsPerDoubling = 4;
constexpr uint64_t kRecycleSmallest = uint64_t{1} << kRecycleSmallestShift;
constexpr uint64_t kRecycleLargest =
    uint64_t{1} << (kRecycleSmallestShift + (kRecycleClasses - 1) / kRecycleStepsPerDoubling);
constexpr uint32_t kNoRecycleClass = kRecycleClasses;

constexpr uint64_t RecycleClassBytes(uint32_t index) {
    const uint32_t doubling = index / kRecycleStepsPerDoubling + kRecycleSmallestShift;
    const uint64_t step = index % kRecycleStepsPerDoubling;
    return (kRecycleStepsPerDoubling + step) << (doubling - 2);
}

// The largest class whose bytes are at most bytes (bytes >= 16), computed.
constexpr uint32_t ComputeRecycleClassAtMost(uint64_t bytes) {
    const uint32_t doubling = static_cast<uint32_t>(std::bit_width(bytes)) - 1;
    const uint64_t step = (bytes - (uint64_t{1} << doubling)) >> (doubling - 2);
    return (doubling - kRecycleSmallestShift) * kRecycleStepsPerDoubling + static_cast<uint32_t>(step);
}

constexpr uint32_t kRecycleQuarterEntries = static_cast<uint32_t>(kRecycleLargest / 4) + 1;
using RecycleQuarterTable = std::array<uint8_t, kRecycleQuarterEntries>;

inline constexpr RecycleQuarterTable kRecycleClassAtMostByQuarter = [] {
    RecycleQuarterTable table{};
    for (uint32_t quarter = kRecycleSmallest / 4; quarter < kRecycleQuarterEntries; ++quarter) {
        table[quarter] = static_cast<uint8_t>(ComputeRecycleClassAtMost(uint64_t{quarter} * 4));
    }
    return table;
}();

inline constexpr RecycleQuarterTable kRecycleClassHoldingByQuarter = [] {
    RecycleQuarterTable table{};
    for (uint32_t quarter = kRecycleSmallest / 4 + 1; quarter < kRecycleQuarterEntries; ++quarter) {
        const uint64_t bytes = uint64_t{quarter} * 4;
        const uint32_t index = ComputeRecycleClassAtMost(bytes);
        table[quarter] = static_cast<uint8_t>(RecycleClassBytes(index) == bytes ? index : index + 1);
    }
    return table;
}();

// The smallest class whose blocks hold size bytes (size <= kRecycleLargest).
inline uint32_t RecycleClassFor(uint64_t size) {
    if (size <= kRecycleSmallest) return 0;
    return kRecycleClassHoldingByQuarter[(size + 3) >> 2];
}

// The class a block of capacity bytes is filed in; kNoRecycleClass for
// blocks smaller than the smallest class or larger than the largest.
inline uint32_t RecycleClassOfBlock(uint64_t capacity) {
    if (capacity < kRecycleSmallest || capacity > kRecycleLargest) return kNoRecycleClass;
    return kRecycleClassAtMostByQuarter[capacity >> 2];
}

// RecycledAlloc when no kept block serves: an inactive recycler, a size
// above the largest class or an empty class.
void *RecycledAllocNew(BlockRecycler *recycler, uint64_t size, bool zero);

// A block of at least size bytes (zeroed up to size with zero): a kept block
// of the smallest class that holds size, else a new block of that class's
// size (sizes above the largest class: a new block of exactly size). When
// the kernel refuses a new block, the kept blocks are freed (the recycler
// stays active) and a block of exactly size is asked for once more, so that
// a memory limit accepts what it accepts without kept blocks. Gives none
// when memory runs out. A none or inactive recycler allocates as
// _AllocFixed does.
inline void *RecycledAlloc(BlockRecycler *recycler, uint64_t size, bool zero) {
    if (recycler != nullptr && recycler->bActive && size <= kRecycleLargest) {
        const uint32_t index = RecycleClassFor(size);
        uint32_t &count = recycler->adwCount[index];
        if (count != 0) {
            const KeptBlock kept = recycler->atBlocks[index][--count];
            recycler->qwKeptBytes -= kept.qwCapacity;
            if (zero) std::memset(kept.pvBlock, 0, size);
            return kept.pvBlock;
        }
    }
    return RecycledAllocNew(recycler, size, zero);
}

// A block holding a copy of the length bytes at source; none when memory runs out.
void *RecycledStore(BlockRecycler *recycler, const void *source, uint64_t length);

// Takes block back (none is ignored); a none or inactive recycler frees it.
inline void RecycleBlock(BlockRecycler *recycler, void *block) {
    if (block == nullptr) return;
    if (recycler == nullptr || !recycler->bActive) {
        KTFreeFixed(block);
        return;
    }
    const uint64_t capacity = kt::mem::FixedBlockCapacity(block);
    const uint32_t index = RecycleClassOfBlock(capacity);
    if (index == kNoRecycleClass || recycler->adwCount[index] == kRecycleClassRoom ||
        recycler->qwKeptBytes + capacity > kRecycleKeptBytesCap) {
        KTFreeFixed(block);
        return;
    }
    recycler->atBlocks[index][recycler->adwCount[index]++] = KeptBlock{block, capacity};
    recycler->qwKeptBytes += capacity;
}

// Gives back the texts of the first count tags and the tag array.
void RecycleTags(BlockRecycler *recycler, LLDTag *tags, uint32_t count);

// Gives back an LLD record with its objects, levels, tags, texts and
// ancillary bytes (range objects are freed); none is accepted.
void RecycleRecord(BlockRecycler *recycler, LLD *lld);

// Frees every kept block and the spare record; the recycler stays as active
// as it was. True when there was any block to free.
bool ReleaseKeptBlocks(BlockRecycler *recycler);

// Frees every kept block and makes the recycler inactive.
void DrainRecycler(BlockRecycler *recycler);

}  // namespace kt::store
