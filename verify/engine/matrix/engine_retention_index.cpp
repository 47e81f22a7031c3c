// The hashed index over the score retention list's blocks
// (engine_retention_index.h).
#include "verify/engine/matrix/engine_retention_index.h"

#include <cstring>

#include "kt_memory.h"

namespace kt::engine {
namespace {

// Twice the blocks one search may fill, so that probes stay short.
constexpr uint32_t kIndexCapacity = 2 * kRetentionMaxChunks * kRetentionChunkEntries;
// Probes wrap with a mask of capacity - 1, which reaches each slot only when the capacity is a
// power of two: 2 * 256 * 32 = 16384 slots, mask 16383.
static_assert((kIndexCapacity & (kIndexCapacity - 1)) == 0, "the capacity is a power of two");

bool SameKey(const ScoreRetentionEntry &a, const ScoreRetentionEntry &b) {
    return a.tokenIndex == b.tokenIndex && a.dataPosition == b.dataPosition && a.instance == b.instance &&
           a.tagNumber == b.tagNumber && a.excludedStart == b.excludedStart && a.excludedEnd == b.excludedEnd;
}

uint32_t KeyHash(const ScoreRetentionEntry &key) {
    // Must take in the same six fields as SameKey and no others, or equal keys would start their
    // probes at different slots. The excluded positions pass through uint32_t so that each fills
    // its own half of the 64-bit word.
    uint64_t h = key.dataPosition * 0x9E3779B97F4A7C15ull;
    h ^= (key.tokenIndex + (uint64_t{key.instance} << 32) + key.tagNumber) * 0xC2B2AE3D27D4EB4Full;
    h ^= (uint64_t{static_cast<uint32_t>(key.excludedStart)} << 32 | static_cast<uint32_t>(key.excludedEnd)) *
         0x165667B19E3779F9ull;
    h ^= h >> 31;
    return static_cast<uint32_t>(h * 0x94D049BB133111EBull >> 32);
}

const ScoreRetentionEntry &Block(const RetentionStore *store, uint64_t index) {
    return store->chunks[index / kRetentionChunkEntries][index % kRetentionChunkEntries];
}

bool MakeIndex(RetentionIndex *index) {
    if (index->slots != nullptr) return true;
    auto *slots = static_cast<uint32_t *>(_AllocFixed(0, uint64_t{kIndexCapacity} * sizeof(uint32_t)));
    auto *stamps = static_cast<uint32_t *>(_AllocFixed(0, uint64_t{kIndexCapacity} * sizeof(uint32_t)));
    // Both arrays or neither: a half-made index is given back, and slots stays null so that the
    // next call tries again.
    if (slots == nullptr || stamps == nullptr) {
        KTFreeFixed(slots);
        KTFreeFixed(stamps);
        return false;
    }
    // The slots need no clearing. The live stamp starts at 1, so a stamp of 0 marks a slot as
    // empty and its content is not read.
    std::memset(stamps, 0, uint64_t{kIndexCapacity} * sizeof(uint32_t));
    *index = RetentionIndex{slots, stamps, kIndexCapacity, 1, 0};
    return true;
}

// A new stamp: every slot is empty again.
void EmptyIndex(RetentionIndex *index) {
    // When the stamp wraps to 0, stamps left from earlier rounds could match again, so they are
    // wiped once and counting restarts at 1.
    if (++index->stamp == 0) {
        std::memset(index->stamps, 0, uint64_t{index->capacity} * sizeof(uint32_t));
        index->stamp = 1;
    }
    index->indexed = 0;
}

}  // namespace

bool SyncRetentionIndex(RetentionStore *store, uint64_t entries) {
    RetentionIndex *index = &store->index;
    if (!MakeIndex(index)) return false;
    if (entries < index->indexed) EmptyIndex(index);
    // Blocks past those the store has (an entry that is no block of it)
    // cannot be indexed: the caller searches the list.
    if (entries > uint64_t{store->chunkCount} * kRetentionChunkEntries || entries > index->capacity / 2)
        return false;
    while (index->indexed < entries) IndexRetained(store, index->indexed);
    return true;
}

const ScoreRetentionEntry *FindRetained(const RetentionStore *store, const ScoreRetentionEntry &key) {
    const RetentionIndex &index = store->index;
    const uint32_t mask = index.capacity - 1;
    for (uint32_t slot = KeyHash(key) & mask;; slot = (slot + 1) & mask) {
        // Entries are not removed singly, so the first slot with an old stamp ends the key's probe
        // chain. SyncRetentionIndex accepts at most capacity / 2 entries, so such a slot exists.
        if (index.stamps[slot] != index.stamp) return nullptr;
        const ScoreRetentionEntry &held = Block(store, index.slots[slot] - 1);
        if (SameKey(held, key)) return &held;
    }
}

void IndexRetained(RetentionStore *store, uint64_t block) {
    RelearnRetained(store, block);
    store->index.indexed = block + 1;
}

void RestartRetentionIndex(RetentionStore *store, uint64_t entries) {
    EmptyIndex(&store->index);
    store->index.indexed = entries;
}

// Takes the first empty slot without looking for an equal key, and leaves indexed alone; the block
// must already hold its whole entry, since the key is read from it.
void RelearnRetained(RetentionStore *store, uint64_t block) {
    RetentionIndex *index = &store->index;
    const uint32_t mask = index->capacity - 1;
    uint32_t slot = KeyHash(Block(store, block)) & mask;
    while (index->stamps[slot] == index->stamp) slot = (slot + 1) & mask;
    index->slots[slot] = static_cast<uint32_t>(block + 1);
    index->stamps[slot] = index->stamp;
}

}  // namespace kt::engine
