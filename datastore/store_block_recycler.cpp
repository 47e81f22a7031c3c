// The per-instance keeping of given-back blocks by size class.
#include "datastore/store_block_recycler.h"

#include <bit>
#include <cstring>

#include "kernel/kt_memory_capacity.h"
#include "kt_memory.h"

namespace kt::store {
namespace {

constexpr uint32_t kRecycleSmallestShift = 4;  // the smallest class holds 16 bytes
constexpr uint64_t kRecycleLargest = uint64_t{1} << (kRecycleSmallestShift + kRecycleClasses - 1);

// The smallest class whose blocks hold size bytes (size <= kRecycleLargest).
uint32_t RecycleClassFor(uint64_t size) {
    if (size <= (uint64_t{1} << kRecycleSmallestShift)) return 0;
    return static_cast<uint32_t>(std::bit_width(size - 1)) - kRecycleSmallestShift;
}

uint64_t RecycleClassBytes(uint32_t index) { return uint64_t{1} << (index + kRecycleSmallestShift); }

}  // namespace

void *RecycledAlloc(BlockRecycler *recycler, uint64_t size, bool zero) {
    const uint32_t flags = zero ? KT_ALLOC_ZERO : 0u;
    if (recycler == nullptr || !recycler->bActive || size > kRecycleLargest) return _AllocFixed(flags, size);
    const uint32_t index = RecycleClassFor(size);
    uint32_t &count = recycler->adwCount[index];
    if (count == 0) return _AllocFixed(flags, RecycleClassBytes(index));
    void *block = recycler->apvBlocks[index][--count];
    if (zero) std::memset(block, 0, size);
    return block;
}

void *RecycledStore(BlockRecycler *recycler, const void *source, uint64_t length) {
    if (source == nullptr && length != 0) return nullptr;
    void *block = RecycledAlloc(recycler, length, false);
    if (block != nullptr && length != 0) std::memcpy(block, source, length);
    return block;
}

void RecycleBlock(BlockRecycler *recycler, void *block) {
    if (block == nullptr) return;
    const uint64_t capacity =
        recycler != nullptr && recycler->bActive ? kt::mem::FixedBlockCapacity(block) : 0;
    if (capacity < RecycleClassBytes(0)) {
        KTFreeFixed(block);
        return;
    }
    // The largest class that the block holds whole.
    const uint32_t width = static_cast<uint32_t>(std::bit_width(capacity)) - 1;
    const uint32_t index = width - kRecycleSmallestShift;
    if (index >= kRecycleClasses || recycler->adwCount[index] == kRecycleClassRoom) {
        KTFreeFixed(block);
        return;
    }
    recycler->apvBlocks[index][recycler->adwCount[index]++] = block;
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

void DrainRecycler(BlockRecycler *recycler) {
    for (uint32_t index = 0; index < kRecycleClasses; ++index) {
        for (uint32_t i = 0; i < recycler->adwCount[index]; ++i) KTFreeFixed(recycler->apvBlocks[index][i]);
        recycler->adwCount[index] = 0;
    }
    recycler->bActive = false;
}

}  // namespace kt::store
