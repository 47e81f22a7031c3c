// The hashed index over the score retention list's blocks. The list only
// grows by one entry at a time and is emptied as a whole, and while it
// holds n entries they are the store's blocks 0 .. n-1
// (engine_retention_store.h): so the list's entry count is all the index
// needs to know of it. When the count is below what the index holds the
// list was emptied and the index starts again; when above, the blocks
// added meanwhile are indexed. An entry's key is the list's key (token
// index, data position, instance, tag number, excluded start and end).
#pragma once

#include <cstdint>

#include "verify/engine/matrix/engine_retention_store.h"

namespace kt::engine {

// Brings the index in line with a list of `entries` entries; false when
// its room cannot be had (nothing signalled: the caller searches the list
// instead). The index is made on first use.
bool SyncRetentionIndex(RetentionStore *store, uint64_t entries);

// The block holding the key's entry, NULL when the list holds none; only
// after SyncRetentionIndex said true for the list as it is.
const ScoreRetentionEntry *FindRetained(const RetentionStore *store, const ScoreRetentionEntry &key);

// Records block `index`, just added to the list as its last entry; the
// index must have been in line with the list before that entry.
void IndexRetained(RetentionStore *store, uint64_t index);

// For a full list whose blocks are written over again: the index forgets
// every block and takes the list's `entries` as in line (SyncRetentionIndex
// adds none of them back); RelearnRetained then records each block as it
// is written over. At most `entries` blocks are recorded until the next
// restart, so the index keeps its empty slots.
void RestartRetentionIndex(RetentionStore *store, uint64_t entries);
void RelearnRetained(RetentionStore *store, uint64_t block);

}  // namespace kt::engine
