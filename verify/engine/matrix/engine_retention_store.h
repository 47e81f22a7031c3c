// The blocks that hold the score retention list's entries. The list keeps
// them by pointer and owns none; the store keeps them from one search to
// the next, so that a search remembers its comparisons without taking a
// block from the allocator for each one. It is bounded: one search fills
// a fixed number of chunks at most, and what a large search took beyond
// the chunks kept between searches is freed when the next search starts.
//
// The list only ever grows by one entry at a time and is emptied as a whole
// (a reset), so while it holds n entries they are exactly the store's blocks
// 0 .. n-1, and block n is free: the list's entry count is the store's only
// cursor, and a reset of the list frees every block without the store
// hearing of it.
#pragma once

#include <cstdint>

#include "verify/engine/scoring/engine_scoring.h"

namespace kt::engine {

// Entries per chunk; a chunk, once allocated, stays where it is until the
// store is trimmed or released, so the list's pointers into it stay good.
inline constexpr uint32_t kRetentionChunkEntries = 32;

// All-zero bytes are an empty store.
struct RetentionStore {
    ScoreRetentionEntry **chunks;  // owned, chunkCount of them, each of kRetentionChunkEntries
    uint32_t chunkCount;
    uint32_t chunkCapacity;        // pointers the chunks array holds
};

// Whether the store may hand out the block with index index (it stays
// below a fixed bound of chunks); a search remembers no more when not.
bool RetentionHasRoom(uint64_t index);

// The block with index index (the list's entry count when the entry is
// added), allocating the chunk that holds it when the store has not yet
// had that many blocks. Its bytes are whatever an earlier entry left: the
// caller writes the whole entry. NULL when no memory can be had or the
// index is past the store's bound (nothing signalled; the store is as it
// was).
ScoreRetentionEntry *RetentionBlock(RetentionStore *store, uint64_t index);

// Frees the chunks past those the store keeps from one search to the
// next. The list that points into the store must be empty (just reset).
void TrimRetentionStore(RetentionStore *store);

// Frees every chunk; the store is empty afterwards. The list that pointed
// into it must hold none of its blocks any more.
void ReleaseRetentionStore(RetentionStore *store);

}  // namespace kt::engine
