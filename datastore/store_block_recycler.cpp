// The per-instance keeping of given-back blocks by size class.
#include "datastore/store_block_recycler.h"

#include <array>
#include <bit>
#include <cstring>

#include "kernel/kt_memory_capacity.h"
#include "kt_memory.h"

namespace kt::store {
namespace {

constexpr uint32_t kRecycleSmallestShift = 4;  // the smallest class holds 16 bytes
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

// Every class size is a multiple of 4, so both class questions depend on
// bytes / 4 only (bytes rounded down for the class at most, up for the class
// that holds): two small tables answer them without the arithmetic.
constexpr uint32_t kRecycleQuarterEntries = static_cast<uint32_t>(kRecycleLargest / 4) + 1;
using RecycleQuarterTable = std::array<uint8_t, kRecycleQuarterEntries>;

constexpr RecycleQuarterTable kRecycleClassAtMostByQuarter = [] {
    RecycleQuarterTable table{};
    for (uint32_t quarter = kRecycleSmallest / 4; quarter < kRecycleQuarterEntries; ++quarter) {
        table[quarter] = static_cast<uint8_t>(ComputeRecycleClassAtMost(uint64_t{quarter} * 4));
    }
    return table;
}();

constexpr RecycleQuarterTable kRecycleClassHoldingByQuarter = [] {
    RecycleQuarterTable table{};
    for (uint32_t quarter = kRecycleSmallest / 4 + 1; quarter < kRecycleQuarterEntries; ++quarter) {
        const uint64_t bytes = uint64_t{quarter} * 4;
        const uint32_t index = ComputeRecycleClassAtMost(bytes);
        table[quarter] = static_cast<uint8_t>(RecycleClassBytes(index) == bytes ? index : index + 1);
    }
    return table;
}();

// The largest class whose bytes are at most bytes (16 <= bytes <= largest).
uint32_t RecycleClassAtMost(uint64_t bytes) { return kRecycleClassAtMostByQuarter[bytes >> 2]; }

// The smallest class whose blocks hold size bytes (size <= kRecycleLargest).
uint32_t RecycleClassFor(uint64_t size) {
    if (size <= kRecycleSmallest) return 0;
    return kRecycleClassHoldingByQuarter[(size + 3) >> 2];
}

// The class a block of capacity bytes is filed in; kNoRecycleClass for
// blocks smaller than the smallest class or larger than the largest.
uint32_t RecycleClassOfBlock(uint64_t capacity) {
    if (capacity < kRecycleSmallest || capacity > kRecycleLargest) return kNoRecycleClass;
    return RecycleClassAtMost(capacity);
}

// A new block of want bytes; when the kernel refuses it, the kept blocks
// are freed and exactly size bytes are asked for once more.
void *NewRecycledBlock(BlockRecycler *recycler, uint32_t flags, uint64_t want, uint64_t size) {
    void *block = _AllocFixed(flags, want);
    if (block != nullptr) return block;
    if (!ReleaseKeptBlocks(recycler) && want == size) return nullptr;
    return _AllocFixed(flags, size);
}

// RecycledAlloc when no kept block serves: an inactive recycler, a size
// above the largest class or an empty class. Kept out of line so that the
// taking of a kept block, which repeated builds do many times per record,
// runs without this path's register saves.
[[gnu::noinline]] void *RecycledAllocNew(BlockRecycler *recycler, uint64_t size, bool zero) {
    const uint32_t flags = zero ? KT_ALLOC_ZERO : 0u;
    if (recycler == nullptr || !recycler->bActive) return _AllocFixed(flags, size);
    if (size > kRecycleLargest) return NewRecycledBlock(recycler, flags, size, size);
    const uint32_t index = RecycleClassFor(size);
    return NewRecycledBlock(recycler, flags, recycler->bExactSizes ? size : RecycleClassBytes(index), size);
}

}  // namespace

void *RecycledAlloc(BlockRecycler *recycler, uint64_t size, bool zero) {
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

void *RecycledStore(BlockRecycler *recycler, const void *source, uint64_t length) {
    if (source == nullptr && length != 0) return nullptr;
    void *block = RecycledAlloc(recycler, length, false);
    if (block != nullptr && length != 0) std::memcpy(block, source, length);
    return block;
}

void RecycleBlock(BlockRecycler *recycler, void *block) {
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

void RecycleTags(BlockRecycler *recycler, LLDTag *tags, uint32_t count) {
    if (tags == nullptr) return;
    for (uint32_t i = 0; i < count; ++i) RecycleBlock(recycler, tags[i].sTagData);
    RecycleBlock(recycler, tags);
}

void RecycleRecord(BlockRecycler *recycler, LLD *lld) {
    if (lld == nullptr) return;
    for (uint32_t i = 0; lld->pptObj != nullptr && i < lld->wObjCount; ++i) {
        LLDObject *object = lld->pptObj[i];
        if (object == nullptr) continue;
        for (uint32_t j = 0; object->pptLevel != nullptr && j < object->wLevelCount; ++j) {
            LLDLevel *level = object->pptLevel[j];
            if (level == nullptr) continue;
            RecycleTags(recycler, level->ptTag, level->wTagCount);
            KTLL2_DestroyRangeObject(level->ptRange);
            RecycleBlock(recycler, level->pbyAncillary);
            RecycleBlock(recycler, level);
        }
        RecycleBlock(recycler, object->pptLevel);
        RecycleBlock(recycler, object);
    }
    RecycleBlock(recycler, lld->pptObj);
    RecycleBlock(recycler, lld);
}

bool ReleaseKeptBlocks(BlockRecycler *recycler) {
    if (recycler == nullptr) return false;
    bool released = false;
    for (uint32_t index = 0; index < kRecycleClasses; ++index) {
        for (uint32_t i = 0; i < recycler->adwCount[index]; ++i) KTFreeFixed(recycler->atBlocks[index][i].pvBlock);
        released = released || recycler->adwCount[index] != 0;
        recycler->adwCount[index] = 0;
    }
    recycler->qwKeptBytes = 0;
    return released;
}

void DrainRecycler(BlockRecycler *recycler) {
    ReleaseKeptBlocks(recycler);
    recycler->bActive = false;
}

}  // namespace kt::store
