// Lookups in the shared object cache of the tree's top levels. They run in
// the inner loop of every search: no allocation, and the walk descends from
// the highest skip index, reading only the groups up to the target.
#include "datastore/tree/store_object_cache.h"

#include "datastore/tree/store_data_cache.h"

namespace kt::store {

const uint8_t *LookupObjectCache(const DataCache *cache, uint64_t position, uint64_t *available) {
    const ObjectCache *objects = cache->ptObjectCache;
    if (objects == nullptr || objects->dwIndexCount < 2 || objects->dwIndexCount > kObjectCacheEntries ||
        position > objects->qwLastPos) {
        return nullptr;
    }

    uint64_t accPos = 0;
    uint64_t accOffset = 0;
    uint64_t at = 0;  // where the walk of the current index starts
    for (uint32_t k = objects->dwIndexCount - 1; k > kObjectCachePositions; --k) {
        const uint8_t *index = objects->apbyEntry[k];
        const uint64_t size = objects->aqwEntrySize[k];
        // Walk the groups until one ends at or beyond the target; the target
        // then lies inside it, so the lower index is walked from its start.
        for (;;) {
            uint64_t dp = 0, dof = 0, group = 0;
            if (!DecodePositionDelta(index, size, &at, &dp) || !DecodeOffsetDelta(index, size, &at, &dof) ||
                !DecodeGroupOffset(index, size, &at, &group)) {
                return nullptr;
            }
            if (accPos + dp >= position) {
                at = group;
                break;
            }
            accPos += dp;
            accOffset += dof;
        }
    }

    const uint8_t *index = objects->apbyEntry[kObjectCachePositions];
    const uint64_t size = objects->aqwEntrySize[kObjectCachePositions];
    for (;;) {
        uint64_t dp = 0, dof = 0;
        if (!DecodePositionDelta(index, size, &at, &dp) || !DecodeOffsetDelta(index, size, &at, &dof)) {
            return nullptr;
        }
        accPos += dp;
        accOffset += dof;
        if (accPos >= position) break;
    }
    if (accPos != position) return nullptr;

    // The object's bytes end where the next object's begin (the next entry's
    // offset delta), the last object's at the end of the store.
    const uint64_t storeSize = objects->aqwEntrySize[kObjectCacheStore];
    if (accOffset > storeSize) return nullptr;
    uint64_t length = storeSize - accOffset;
    uint64_t dp = 0, next = 0;
    if (at < size) {
        if (!DecodePositionDelta(index, size, &at, &dp) || !DecodeOffsetDelta(index, size, &at, &next) ||
            next > length) {
            return nullptr;
        }
        length = next;
    }
    if (length == 0) return nullptr;
    if (available != nullptr) *available = length;
    return objects->apbyEntry[kObjectCacheStore] + accOffset;
}

}  // namespace kt::store
