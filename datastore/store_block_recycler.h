// Blocks that a store instance gives back while it decodes objects and
// builds LLD records, kept for its next allocations instead of being freed:
// a walk or a repeated LLD build then takes its objects, tags and texts from
// blocks it used before. Every block is an ordinary _AllocFixed block, so a
// record built from them is freed with KTFreeFixed like any other, and any
// _AllocFixed block may be given back here.
#pragma once

#include <cstdint>

#include "kt_lld.h"

namespace kt::store {

// Blocks are kept by size class: 16, 32, ... 4096 bytes; a block larger
// than the largest class, or beyond a class's room, is freed at once.
constexpr uint32_t kRecycleClasses = 9;
constexpr uint32_t kRecycleClassRoom = 48;

// Only an instance opened through the store's open request keeps blocks
// (active); the recycler of any other instance frees and allocates directly.
struct BlockRecycler {
    bool bActive = false;
    void *apvBlocks[kRecycleClasses][kRecycleClassRoom] = {};
    uint32_t adwCount[kRecycleClasses] = {};
};

// A block of at least size bytes (zeroed up to size with zero): a kept block
// of the smallest class that holds size, else a new block of that class's
// size (sizes above the largest class: a new block of exactly size). Gives
// none when memory runs out. A none or inactive recycler allocates as
// _AllocFixed does.
void *RecycledAlloc(BlockRecycler *recycler, uint64_t size, bool zero);

// A block holding a copy of the length bytes at source; none when memory runs out.
void *RecycledStore(BlockRecycler *recycler, const void *source, uint64_t length);

// Takes block back (none is ignored); a none or inactive recycler frees it.
void RecycleBlock(BlockRecycler *recycler, void *block);

// Gives back the texts of the first count tags and the tag array.
void RecycleTags(BlockRecycler *recycler, LLDTag *tags, uint32_t count);

// Gives back an LLD record with its objects, levels, tags, texts and
// ancillary bytes (range objects are freed); none is accepted.
void RecycleRecord(BlockRecycler *recycler, LLD *lld);

// Frees every kept block and makes the recycler inactive.
void DrainRecycler(BlockRecycler *recycler);

}  // namespace kt::store
