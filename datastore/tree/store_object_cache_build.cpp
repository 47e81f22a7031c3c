// Building a data set's object cache: collect the top levels of the tree,
// then finish the compact index with its skip indexes. The cache is built
// once, by the first instance that opens the data set, and then only read.
#include <new>

#include "datastore/tree/store_data_cache.h"
#include "datastore/tree/store_object_cache.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::store {

StatusCode BuildObjectCache(DataCache *cache, MutTable *dictionary, uint32_t depth) {
    cache->ptObjectCache = nullptr;
    void *block = _AllocFixed(0, sizeof(ObjectCache));
    if (block == nullptr) return KT_ERR_NO_MEMORY;
    auto *objects = new (block) ObjectCache();
    // Attached while it is built: with no index in use it answers nothing,
    // so the collection reads every object from the tree itself.
    cache->ptObjectCache = objects;
    if (depth == 0) return KT_OK;

    ObjectCacheBuilder builder;
    StatusCode status = CollectTopObjects(&builder, cache, dictionary, nullptr, 0, depth);
    if (status == KT_OK) {
        status = FinishObjectCache(objects, &builder);
    } else {
        FreeObjectCacheBuilder(&builder);
    }
    if (status != KT_OK) {
        cache->ptObjectCache = nullptr;
        DestroyObjectCache(objects);
        return KT_ERR_NO_MEMORY;
    }
    return KT_OK;
}

}  // namespace kt::store
