// The score retention list's reusable entry blocks, in chunks that never
// move (engine_retention_store.h).
#include "verify/engine/matrix/engine_retention_store.h"

#include "kt_memory.h"

namespace kt::engine {
namespace {

// The chunks a store keeps from one search to the next (2,048 entries,
// about 1.4 MB): most searches fit in them and take nothing from the
// allocator; what a larger search took above them is given back when the
// next search starts, so that no one search pins its memory for good.
constexpr uint32_t kRetentionKeptChunks = 64;

// The most chunks one search may fill (8,192 entries, about 5.8 MB). Past
// them the search remembers no further comparisons and makes them again
// when it meets them, with the same results: one search's memory stays
// bounded. Searches on a large set may compare a hundred thousand items,
// few of them twice, so the remembered first ones give nearly all the
// reuse there is.
constexpr uint32_t kRetentionMaxChunks = 256;

// Makes room for one more chunk pointer; false without memory.
bool GrowChunkArray(RetentionStore *store) {
    if (store->chunkCount < store->chunkCapacity) return true;
    const uint32_t capacity = store->chunkCapacity == 0 ? 4 : store->chunkCapacity * 2;
    if (capacity <= store->chunkCapacity) return false;
    void *grown = _ReAllocFixed(store->chunks, 0, uint64_t{capacity} * sizeof(ScoreRetentionEntry *));
    if (grown == nullptr) return false;
    store->chunks = static_cast<ScoreRetentionEntry **>(grown);
    store->chunkCapacity = capacity;
    return true;
}

}  // namespace

bool RetentionHasRoom(uint64_t index) { return index / kRetentionChunkEntries < kRetentionMaxChunks; }

ScoreRetentionEntry *RetentionBlock(RetentionStore *store, uint64_t index) {
    if (!RetentionHasRoom(index)) return nullptr;
    const uint64_t chunk = index / kRetentionChunkEntries;
    // Blocks are handed out in order, so at most one new chunk is needed.
    if (chunk > store->chunkCount) return nullptr;
    if (chunk == store->chunkCount) {
        if (!GrowChunkArray(store)) return nullptr;
        void *block = _AllocFixed(0, uint64_t{kRetentionChunkEntries} * sizeof(ScoreRetentionEntry));
        if (block == nullptr) return nullptr;
        store->chunks[store->chunkCount++] = static_cast<ScoreRetentionEntry *>(block);
    }
    return &store->chunks[chunk][index % kRetentionChunkEntries];
}

void TrimRetentionStore(RetentionStore *store) {
    while (store->chunkCount > kRetentionKeptChunks) KTFreeFixed(store->chunks[--store->chunkCount]);
}

void ReleaseRetentionStore(RetentionStore *store) {
    for (uint32_t i = 0; i < store->chunkCount; ++i) KTFreeFixed(store->chunks[i]);
    KTFreeFixed(store->chunks);
    *store = RetentionStore{};
}

}  // namespace kt::engine
