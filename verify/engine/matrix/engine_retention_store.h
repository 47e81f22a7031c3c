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

// The chunks a store keeps from one search to the next (2,048 entries,
// about 1.4 MB): most searches fit in them and take nothing from the
// allocator; what a larger search took above them is given back when the
// next search starts, so that no one search pins its memory for good.
inline constexpr uint32_t kRetentionKeptChunks = 64;

// The most chunks one search may fill (8,192 entries, about 5.8 MB). When
// they are full the memo forgets what it holds and new comparisons are
// written over the blocks again from the first (engine_item_alias.cpp):
// one search's memory stays bounded, and the comparisons of the street
// being scanned, met again with each of its records, stay remembered on a
// large set where a search compares a hundred thousand items.
inline constexpr uint32_t kRetentionMaxChunks = 256;

// A hashed index over the store's blocks that the list holds, so that a
// comparison is found without a search of the list (which, full, holds
// thousands of entries); while it answers, new entries go last in the list
// and the list is not kept sorted. All-zero bytes are an empty index; it is
// made on first use (engine_retention_index.h).
struct RetentionIndex {
    uint32_t *slots;    // owned: block index + 1 per slot, good only where stamps holds stamp
    uint32_t *stamps;   // owned: the stamp each slot was written under
    uint32_t capacity;  // slots, a power of two, at least twice the blocks one search may fill
    uint32_t stamp;     // the stamp of the slots in use; a new one empties the index
    uint64_t indexed;   // blocks 0 .. indexed - 1 are in the index
};

// All-zero bytes are an empty store.
struct RetentionStore {
    ScoreRetentionEntry **chunks;  // owned, chunkCount of them, each of kRetentionChunkEntries
    uint32_t chunkCount;
    uint32_t chunkCapacity;        // pointers the chunks array holds
    RetentionIndex index;
    // Once a search has filled every block: the block the next comparison
    // is written over (engine_item_alias.cpp). 0 while the list has room.
    uint32_t lapNext;
};

// Whether the store may hand out the block with index index (below
// kRetentionMaxChunks chunks); a search remembers no more when not.
bool RetentionHasRoom(uint64_t index);

// The block with index index (the list's entry count when the entry is
// added), allocating the chunk that holds it when the store has not yet
// had that many blocks. Its bytes are whatever an earlier entry left: the
// caller writes the whole entry. NULL when no memory can be had or the
// index is past the store's bound (nothing signalled; the store is as it
// was).
ScoreRetentionEntry *RetentionBlock(RetentionStore *store, uint64_t index);

// Frees the chunks past the first kRetentionKeptChunks. The list that
// points into the store must be empty (just reset).
void TrimRetentionStore(RetentionStore *store);

// Frees every chunk; the store is empty afterwards. The list that pointed
// into it must hold none of its blocks any more.
void ReleaseRetentionStore(RetentionStore *store);

}  // namespace kt::engine
