// Building the object cache's compact index: the delta encodings, the
// builder that appends objects in tree order, and the skip indexes that keep
// a lookup to about kSkipGroupBytes of index per level.
#include <cstring>

#include "datastore/tree/store_object_cache.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::store {
namespace {

// For a value below 2^31 the first byte has bit 7 clear, which is how the decoders tell a
// four-byte delta from a short one.
void PutBigEndian32(uint8_t *out, uint64_t value) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

// Grows a block to capacity bytes; false (block unchanged) when it cannot.
bool GrowBlock(uint8_t **block, uint64_t *capacity, uint64_t newCapacity) {
    // The result goes into a local first, so a failed call leaves the caller's pointer and
    // capacity as they were.
    void *grown = _ReAllocFixed(*block, 0, newCapacity);
    if (grown == nullptr) return false;
    *block = static_cast<uint8_t *>(grown);
    *capacity = newCapacity;
    return true;
}

// Makes room for one more index entry: a block with at most
// kIndexSpareBytes free grows by step.
bool ReserveEntry(uint8_t **block, uint64_t *capacity, uint64_t used, uint64_t step) {
    // The longest entry, in a skip index, is 4 + 4 + 4 = 12 bytes, so an entry fits whenever this
    // passes. A new block with capacity and use both 0 grows at once.
    if (*capacity - used > kIndexSpareBytes) return true;
    return GrowBlock(block, capacity, *capacity + step);
}

}  // namespace

uint32_t EncodePositionDelta(uint8_t *out, uint64_t delta) {
    switch (PositionDeltaSize(delta)) {
    case 2:
        // The delta is below 0x8000, so bit 7 of the high byte is free for the mark: 0x1234
        // becomes 0x92 0x34.
        out[0] = static_cast<uint8_t>(0x80 | (delta >> 8));
        out[1] = static_cast<uint8_t>(delta);
        return 2;
    case 4:
        PutBigEndian32(out, delta);
        return 4;
    default:
        return 0;
    }
}

uint32_t EncodeOffsetDelta(uint8_t *out, uint64_t delta) {
    switch (OffsetDeltaSize(delta)) {
    case 1:
        out[0] = static_cast<uint8_t>(0x80 | delta);
        return 1;
    case 4:
        PutBigEndian32(out, delta);
        return 4;
    default:
        return 0;
    }
}

StatusCode AddToObjectCache(ObjectCacheBuilder *builder, uint64_t position, const uint8_t *bytes, uint64_t length) {
    const bool first = builder->qwIndexUsed == 0;
    // A position that did not rise would make the unsigned subtraction below wrap.
    if (!first && position <= builder->qwLastPos) return KT_ERR_NO_MEMORY;
    const uint64_t positionDelta = first ? position : position - builder->qwLastPos;
    // The last offset is where the previous object's bytes start, so this delta equals that
    // object's length.
    const uint64_t offsetDelta = first ? 0 : builder->qwStoreUsed - builder->qwLastOffset;
    // Tested before anything grows or is written, so the encoders further down cannot return 0 and
    // leave half an entry.
    if (PositionDeltaSize(positionDelta) == 0 || OffsetDeltaSize(offsetDelta) == 0) return KT_ERR_NO_MEMORY;

    // The store keeps at least one byte to spare after the object.
    if (builder->qwStoreCapacity - builder->qwStoreUsed <= length) {
        const uint64_t need = builder->qwStoreUsed + length + 1 - builder->qwStoreCapacity;
        // Rounds up to whole steps: an empty store given 250000 bytes needs 250001, which makes 3
        // steps and a capacity of 300000.
        const uint64_t steps = (need + kStoreGrowStep - 1) / kStoreGrowStep;
        if (!GrowBlock(&builder->pbyStore, &builder->qwStoreCapacity,
                       builder->qwStoreCapacity + steps * kStoreGrowStep)) {
            return KT_ERR_NO_MEMORY;
        }
    }
    // A failure here may leave the store block larger, but its used size and contents stand.
    if (!ReserveEntry(&builder->pbyIndex, &builder->qwIndexCapacity, builder->qwIndexUsed, kIndexGrowStep)) {
        return KT_ERR_NO_MEMORY;
    }

    uint8_t *entry = builder->pbyIndex + builder->qwIndexUsed;
    const uint32_t written = EncodePositionDelta(entry, positionDelta);
    builder->qwIndexUsed += written + EncodeOffsetDelta(entry + written, offsetDelta);
    if (length != 0) std::memcpy(builder->pbyStore + builder->qwStoreUsed, bytes, length);
    builder->qwLastPos = position;
    builder->qwLastOffset = builder->qwStoreUsed;
    builder->qwStoreUsed += length;
    return KT_OK;
}

// Sums the deltas of the lower index group by group and writes one entry per group. The result
// stays in a local block until the whole lower index has decoded and its deltas add up to the last
// position.
StatusCode BuildSkipIndex(ObjectCache *cache, uint32_t k) {
    if (k < 2 || k >= kObjectCacheEntries) return KT_ERR_NO_MEMORY;
    const uint8_t *lower = cache->apbyEntry[k - 1];
    const uint64_t lowerSize = cache->aqwEntrySize[k - 1];
    // Skip entries carry a third field, which must be read past to reach the next entry although
    // its value is not used.
    const bool lowerIsSkip = k - 1 > kObjectCachePositions;
    if (lowerSize > UINT32_MAX) return KT_ERR_NO_MEMORY;  // group offsets are u32

    uint8_t *index = nullptr;
    uint64_t capacity = 0;
    uint64_t used = 0;
    uint64_t at = 0;
    // Runs on across groups, unlike the two group totals.
    uint64_t accPos = 0;
    bool ok = true;
    while (ok && at < lowerSize) {
        const uint64_t groupStart = at;
        uint64_t groupPos = 0;
        uint64_t groupOffset = 0;
        // A group takes at least one entry and closes after the one that reaches kSkipGroupBytes:
        // with 3-byte entries, 333 make 999 bytes, so it takes 334 and spans 1002.
        do {
            uint64_t dp = 0, dof = 0, skipped = 0;
            if (!DecodePositionDelta(lower, lowerSize, &at, &dp) || !DecodeOffsetDelta(lower, lowerSize, &at, &dof) ||
                (lowerIsSkip && !DecodeGroupOffset(lower, lowerSize, &at, &skipped))) {
                ok = false;
                break;
            }
            groupPos += dp;
            groupOffset += dof;
            accPos += dp;
        } while (at - groupStart < kSkipGroupBytes && accPos < cache->qwLastPos && at < lowerSize);
        if (!ok) break;

        // Deltas that each fit can still add up to 2^31 or more within a group.
        if (PositionDeltaSize(groupPos) == 0 || OffsetDeltaSize(groupOffset) == 0 ||
            !ReserveEntry(&index, &capacity, used, kSkipIndexGrowStep)) {
            ok = false;
            break;
        }
        used += EncodePositionDelta(index + used, groupPos);
        used += EncodeOffsetDelta(index + used, groupOffset);
        // In the example above the second group starts at 1002, stored as EA 03 00 00.
        for (uint32_t b = 0; b < 4; ++b) index[used++] = static_cast<uint8_t>(groupStart >> (8 * b));
    }
    if (!ok || accPos != cache->qwLastPos) {
        KTFreeFixed(index);
        return KT_ERR_NO_MEMORY;
    }
    cache->apbyEntry[k] = index;
    cache->aqwEntrySize[k] = used;
    return KT_OK;
}

StatusCode FinishObjectCache(ObjectCache *cache, ObjectCacheBuilder *builder) {
    // The cache's entries must be empty on entry, since they are overwritten without being freed.
    // From here the cache owns both blocks, so a later failure frees them through it.
    cache->apbyEntry[kObjectCacheStore] = builder->pbyStore;
    cache->aqwEntrySize[kObjectCacheStore] = builder->qwStoreUsed;
    cache->apbyEntry[kObjectCachePositions] = builder->pbyIndex;
    cache->aqwEntrySize[kObjectCachePositions] = builder->qwIndexUsed;
    cache->qwLastPos = builder->qwLastPos;
    cache->dwIndexCount = 0;
    *builder = ObjectCacheBuilder{};
    if (cache->aqwEntrySize[kObjectCachePositions] == 0) {
        // Nothing was collected: a cache that never answers.
        FreeObjectCacheEntries(cache);
        return KT_OK;
    }

    uint32_t count = 2;
    // An entry of at most 12 bytes replaces at least 1000, save in the last group, so the indexes
    // shrink fast: 30000 bytes of 3-byte entries give 30 groups, at most 360 bytes, and the loop
    // stops with count 3.
    while (count < kObjectCacheEntries && cache->aqwEntrySize[count - 1] > kSkipGroupBytes) {
        if (BuildSkipIndex(cache, count) != KT_OK) {
            FreeObjectCacheEntries(cache);
            return KT_ERR_NO_MEMORY;
        }
        ++count;
    }
    // Set last, so the count stays 0 until every index is in place. It includes the store and the
    // position index, so 2 means no skip index.
    cache->dwIndexCount = count;
    return KT_OK;
}

void FreeObjectCacheBuilder(ObjectCacheBuilder *builder) {
    KTFreeFixed(builder->pbyStore);
    KTFreeFixed(builder->pbyIndex);
    *builder = ObjectCacheBuilder{};
}

void FreeObjectCacheEntries(ObjectCache *cache) {
    // Goes through every slot rather than dwIndexCount, which is still 0 when finishing fails with
    // blocks already attached.
    for (uint32_t k = 0; k < kObjectCacheEntries; ++k) {
        KTFreeFixed(cache->apbyEntry[k]);
        cache->apbyEntry[k] = nullptr;
        cache->aqwEntrySize[k] = 0;
    }
    cache->qwLastPos = 0;
    cache->dwIndexCount = 0;
}

void DestroyObjectCache(ObjectCache *cache) {
    if (cache == nullptr) return;
    FreeObjectCacheEntries(cache);
    KTFreeFixed(cache);
}

}  // namespace kt::store
