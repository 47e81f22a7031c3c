// Lookups in the shared object cache of the tree's top levels.
#include "datastore/store_object_cache.h"

#include "datastore/store_data_cache.h"

namespace kt::store {

const uint8_t *LookupObjectCache(const DataCache *cache, uint64_t position, uint64_t *available) {
    const ObjectCache *objects = cache->ptObjectCache;
    if (objects == nullptr || objects->dwIndexCount == 0 || position > objects->qwLastPos) return nullptr;
    // Filled in with the object cache builder.
    (void)available;
    return nullptr;
}

}  // namespace kt::store
