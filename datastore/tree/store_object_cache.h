// The shared copy of the tree's top levels (pool 4): every cached object's
// bytes in tree order, a compact position index and skip indexes over it.
//
// Position index (entry 1): one entry per cached object, in tree order: the
// position delta from the previous object (the first from 0), then the store
// offset delta from the previous object's bytes (the first 0). Skip index k
// (entries 2 to 19) has one entry per group of consecutive entries of index
// k - 1 covering at least kSkipGroupBytes of it: the group's total position
// and store offset deltas, then the u32 little-endian byte offset of the
// group's first entry within index k - 1.
//
// Delta encodings: a position delta below 0x8000 takes two bytes (the high
// byte with bit 7 set, then the low byte), otherwise four bytes big-endian
// with bit 7 of the first clear; a store offset delta below 0x80 takes one
// byte (the value with bit 7 set), otherwise four bytes big-endian.
#pragma once

#include <cstdint>

#include "kt_base.h"

namespace kt::store {

struct CacheObject;
struct DataCache;
struct MutTable;

constexpr uint32_t kObjectCacheEntries = 20;
constexpr uint32_t kObjectCacheStore = 0;
constexpr uint32_t kObjectCachePositions = 1;

constexpr uint64_t kSkipGroupBytes = 1000;      // bytes of the lower index per skip group
constexpr uint64_t kStoreGrowStep = 100000;
constexpr uint64_t kIndexGrowStep = 20000;
constexpr uint64_t kSkipIndexGrowStep = 4096;
constexpr uint64_t kIndexSpareBytes = 12;       // an index grows when at most this many bytes are free

constexpr uint32_t kShortPositionLimit = 0x8000;
constexpr uint32_t kShortOffsetLimit = 0x80;
constexpr uint64_t kLongDeltaLimit = 0x80000000ull;  // long deltas keep bit 31 clear

struct ObjectCache {
    uint8_t *apbyEntry[kObjectCacheEntries] = {};     // 0 store, 1 position index, 2-19 skip indexes
    uint64_t aqwEntrySize[kObjectCacheEntries] = {};  // bytes used in each entry
    uint64_t qwLastPos = 0;                           // position of the last cached object
    uint32_t dwIndexCount = 0;                        // entries in use; 0: an empty cache that never answers
};

// State of an object cache while it is built.
struct ObjectCacheBuilder {
    uint64_t qwStoreCapacity = 0;
    uint64_t qwStoreUsed = 0;
    uint64_t qwIndexCapacity = 0;
    uint64_t qwIndexUsed = 0;
    uint64_t qwLastPos = 0;
    uint64_t qwLastOffset = 0;
    uint8_t *pbyStore = nullptr;
    uint8_t *pbyIndex = nullptr;
};

// ---- Delta codec ----------------------------------------------------------

// Encoded sizes; 0 when the delta cannot be encoded (2^31 or more).
constexpr uint32_t PositionDeltaSize(uint64_t delta) {
    return delta < kShortPositionLimit ? 2 : delta < kLongDeltaLimit ? 4 : 0;
}
constexpr uint32_t OffsetDeltaSize(uint64_t delta) {
    return delta < kShortOffsetLimit ? 1 : delta < kLongDeltaLimit ? 4 : 0;
}

// Write a delta at out (room for 4 bytes); give the bytes written, 0 when the
// delta cannot be encoded.
uint32_t EncodePositionDelta(uint8_t *out, uint64_t delta);
uint32_t EncodeOffsetDelta(uint8_t *out, uint64_t delta);

// Decode one delta from bytes[*at] without reading at or past size; advance
// *at. False (nothing advanced) when the bytes end inside the delta.
inline bool DecodePositionDelta(const uint8_t *bytes, uint64_t size, uint64_t *at, uint64_t *delta) {
    const uint64_t i = *at;
    if (i >= size) return false;
    const uint8_t first = bytes[i];
    if (first & 0x80) {
        if (size - i < 2) return false;
        *delta = (static_cast<uint64_t>(first & 0x7f) << 8) | bytes[i + 1];
        *at = i + 2;
        return true;
    }
    if (size - i < 4) return false;
    *delta = (static_cast<uint64_t>(first) << 24) | (static_cast<uint64_t>(bytes[i + 1]) << 16) |
             (static_cast<uint64_t>(bytes[i + 2]) << 8) | bytes[i + 3];
    *at = i + 4;
    return true;
}

inline bool DecodeOffsetDelta(const uint8_t *bytes, uint64_t size, uint64_t *at, uint64_t *delta) {
    const uint64_t i = *at;
    if (i >= size) return false;
    const uint8_t first = bytes[i];
    if (first & 0x80) {
        *delta = first & 0x7f;
        *at = i + 1;
        return true;
    }
    if (size - i < 4) return false;
    *delta = (static_cast<uint64_t>(first) << 24) | (static_cast<uint64_t>(bytes[i + 1]) << 16) |
             (static_cast<uint64_t>(bytes[i + 2]) << 8) | bytes[i + 3];
    *at = i + 4;
    return true;
}

// The u32 little-endian group offset of a skip index entry.
inline bool DecodeGroupOffset(const uint8_t *bytes, uint64_t size, uint64_t *at, uint64_t *offset) {
    const uint64_t i = *at;
    if (i >= size || size - i < 4) return false;
    *offset = static_cast<uint64_t>(bytes[i]) | (static_cast<uint64_t>(bytes[i + 1]) << 8) |
              (static_cast<uint64_t>(bytes[i + 2]) << 16) | (static_cast<uint64_t>(bytes[i + 3]) << 24);
    *at = i + 4;
    return true;
}

// ---- Building ---------------------------------------------------------------

// Appends one object (its position and its bytes: size + ancillary length)
// to the builder: the index entry first, then the bytes. Positions must rise
// strictly after the first object. 0, or -1001 when a block cannot grow or a
// delta cannot be encoded (the builder keeps what it had).
StatusCode AddToObjectCache(ObjectCacheBuilder *builder, uint64_t position, const uint8_t *bytes, uint64_t length);

// Builds skip index k over index k - 1 of the cache (entries 1 to k - 1 set,
// their sizes in aqwEntrySize); on success entry k and its size are set.
// -1001 when memory runs out or the lower index does not end at the last
// position (nothing is kept).
StatusCode BuildSkipIndex(ObjectCache *cache, uint32_t k);

// Moves the builder's store and position index into the cache (the builder
// is left empty), sets the last position and adds skip indexes while the
// newest index is longer than kSkipGroupBytes. 0, or -1001 with every entry
// freed and the index count 0.
StatusCode FinishObjectCache(ObjectCache *cache, ObjectCacheBuilder *builder);

// Frees the builder's blocks and empties it.
void FreeObjectCacheBuilder(ObjectCacheBuilder *builder);

// Frees the cache's entries (not the record) and empties it.
void FreeObjectCacheEntries(ObjectCache *cache);

// Collects the objects of the top depth levels below parent from position
// onwards (the root is level 1) into the builder. 0 or the first failure.
StatusCode CollectTopObjects(ObjectCacheBuilder *builder, DataCache *cache, MutTable *dictionary, CacheObject *parent,
                             uint64_t position, uint32_t depth);

// Builds the object cache of the top depth levels with the data cache and
// dictionary of the first instance; the record is attached to the data cache
// (depth 0: an empty cache). 0, or -1001 with the data cache left without an
// object cache.
StatusCode BuildObjectCache(DataCache *cache, MutTable *dictionary, uint32_t depth);

// Frees the record and everything it holds.
void DestroyObjectCache(ObjectCache *cache);

}  // namespace kt::store
