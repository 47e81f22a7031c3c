// Blocks that a store instance gives back while it decodes objects and
// builds LLD records, kept for its next allocations instead of being freed:
// a walk or a repeated LLD build then takes its objects, tags and texts from
// blocks it used before. Every block is an ordinary _AllocFixed block, so a
// record built from them is freed with KTFreeFixed like any other, and any
// _AllocFixed block may be given back here. Kept blocks stay allocated, so
// the kernel's memory statistics count them as in use.
#pragma once

#include <cstdint>

#include "kt_lld.h"

namespace kt::store {

// Blocks are kept by size class: four classes per doubling from 16 to 4096
// bytes (16, 20, 24, 28, 32, 40, ...), so a block made for a class holds at
// most a quarter more than the size asked for. A block larger than the
// largest class, beyond its class's room or beyond the instance's byte cap
// is freed at once.
constexpr uint32_t kRecycleClasses = 33;
constexpr uint32_t kRecycleClassRoom = 16;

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
struct BlockRecycler {
    bool bActive = false;
    bool bExactSizes = false;
    uint64_t qwKeptBytes = 0;
    KeptBlock atBlocks[kRecycleClasses][kRecycleClassRoom] = {};
    uint32_t adwCount[kRecycleClasses] = {};
};

// A block of at least size bytes (zeroed up to size with zero): a kept block
// of the smallest class that holds size, else a new block of that class's
// size (sizes above the largest class: a new block of exactly size). When
// the kernel refuses a new block, the kept blocks are freed (the recycler
// stays active) and a block of exactly size is asked for once more, so that
// a memory limit accepts what it accepts without kept blocks. Gives none
// when memory runs out. A none or inactive recycler allocates as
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

// Frees every kept block; the recycler stays as active as it was. True when
// there was any block to free.
bool ReleaseKeptBlocks(BlockRecycler *recycler);

// Frees every kept block and makes the recycler inactive.
void DrainRecycler(BlockRecycler *recycler);

}  // namespace kt::store
