// The score retention list's reusable entry blocks, in chunks that never
// move (engine_retention_store.h).
#include "verify/engine/matrix/engine_retention_store.h"

#include "kt_memory.h"

namespace kt::engine {
namespace {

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
    store->lapNext = 0;
}

void ReleaseRetentionStore(RetentionStore *store) {
    for (uint32_t i = 0; i < store->chunkCount; ++i) KTFreeFixed(store->chunks[i]);
    KTFreeFixed(store->chunks);
    KTFreeFixed(store->index.slots);
    KTFreeFixed(store->index.stamps);
    *store = RetentionStore{};
}

}  // namespace kt::engine
