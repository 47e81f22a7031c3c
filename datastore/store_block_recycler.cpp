// The per-instance keeping of given-back blocks by size class.
#include "datastore/store_block_recycler.h"

#include <cstring>

#include "kt_memory.h"

namespace kt::store {
namespace {

// A new block of want bytes; when the kernel refuses it, the kept blocks
// are freed and exactly size bytes are asked for once more.
void *NewRecycledBlock(BlockRecycler *recycler, uint32_t flags, uint64_t want, uint64_t size) {
    void *block = _AllocFixed(flags, want);
    if (block != nullptr) return block;
    // ReleaseKeptBlocks runs in either case. A second request is left out only when it freed
    // nothing and want was already size; with want 64 and size 50 the smaller request is still
    // tried.
    if (!ReleaseKeptBlocks(recycler) && want == size) return nullptr;
    return _AllocFixed(flags, size);
}

}  // namespace

void *RecycledAllocNew(BlockRecycler *recycler, uint64_t size, bool zero) {
    const uint32_t flags = zero ? KT_ALLOC_ZERO : 0u;
    if (recycler == nullptr || !recycler->bActive) return _AllocFixed(flags, size);
    if (size > kRecycleLargest) return NewRecycledBlock(recycler, flags, size, size);
    const uint32_t index = RecycleClassFor(size);
    // The block takes the full size of its class so that it can later serve other requests of that
    // class; bExactSizes gives up this spare room.
    return NewRecycledBlock(recycler, flags, recycler->bExactSizes ? size : RecycleClassBytes(index), size);
}

// Returns a new block with a copy of the source. A length of 0 still asks for a block but copies
// nothing, and a null source with a length gives null.
void *RecycledStore(BlockRecycler *recycler, const void *source, uint64_t length) {
    if (source == nullptr && length != 0) return nullptr;
    void *block = RecycledAlloc(recycler, length, false);
    if (block != nullptr && length != 0) std::memcpy(block, source, length);
    return block;
}

void RecycleTags(BlockRecycler *recycler, LLDTag *tags, uint32_t count) {
    if (tags == nullptr) return;
    // The texts go first, as their pointers lie in the array.
    for (uint32_t i = 0; i < count; ++i) RecycleBlock(recycler, tags[i].sTagData);
    RecycleBlock(recycler, tags);
}

// Works from the inside out, since each block holds the pointers to the ones below it. A null
// array is passed over even when its count is not zero.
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

// The result tells NewRecycledBlock whether anything was given back, which makes a second request
// worthwhile.
bool ReleaseKeptBlocks(BlockRecycler *recycler) {
    if (recycler == nullptr) return false;
    bool released = false;
    for (uint32_t index = 0; index < kRecycleClasses; ++index) {
        for (uint32_t i = 0; i < recycler->adwCount[index]; ++i) KTFreeFixed(recycler->atBlocks[index][i].pvBlock);
        released = released || recycler->adwCount[index] != 0;
        // The block pointers stay in the array; the zero count is what marks them as gone.
        recycler->adwCount[index] = 0;
    }
    recycler->qwKeptBytes = 0;
    if (recycler->ptSpareRecord != nullptr) {
        KTLL2_DestroyData(&recycler->ptSpareRecord);
        released = true;
    }
    return released;
}

// With bActive off, RecycledAllocNew goes straight to _AllocFixed and no longer rounds sizes up.
void DrainRecycler(BlockRecycler *recycler) {
    ReleaseKeptBlocks(recycler);
    recycler->bActive = false;
}

}  // namespace kt::store
