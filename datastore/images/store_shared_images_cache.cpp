// Pool 4: the object cache of a data set, built by the first instance that
// opens it (with that instance's data cache and dictionary) and then read by
// every instance through its DataCache.
#include "datastore/store_instance.h"
#include "datastore/tree/store_object_cache.h"
#include "datastore/images/store_shared_images.h"

namespace kt::store {

// An image in either the data cache or the tree record counts as the whole tree being in memory,
// so the instance's tree record must be set before this is called. The depth is then 0 whatever
// the request asks for.
uint32_t ObjectCacheDepthFor(const LL2Request *request, const StoreInstance *instance) {
    const bool whole = instance->tDataCache.pbyImage != nullptr ||
                       (instance->ptDts != nullptr && instance->ptDts->pbyImage != nullptr);
    return whole ? 0 : OpenRequestCacheDepth(request);
}

StatusCode InitialiseObjectCache(LL2Request *request, StoreInstance *instance) {
    ObjectCacheAcquire user{&instance->tDataCache, instance->ptDict, ObjectCacheDepthFor(request, instance)};
    void *object = nullptr;
    const StatusCode status = AcquireSharedObject(KT_SHU_POOL_OBJECT_CACHE, instance->sSharingKey, CreateObjectCache,
                                                  ReleaseObjectCache, &user, &object);
    // On failure the object is null, so this also clears any pointer left in the data cache.
    instance->tDataCache.ptObjectCache = static_cast<ObjectCache *>(object);
    return status;
}

void CreateObjectCache(void **value, uint64_t users, ShuRequest *shu) {
    const auto *user = static_cast<const ObjectCacheAcquire *>(shu->u.tAcquire.pvUser);
    // Only an empty slot is built. A later user takes the cache as it stands and its own depth is
    // ignored: if the first asked for 3 and the next for 5, both read the one built with 3.
    if (*value == nullptr) {
        const StatusCode status = BuildObjectCache(user->ptCache, user->ptDict, user->dwDepth);
        if (status != KT_OK) {
            shu->iStatus = status;
            return;
        }
        *value = user->ptCache->ptObjectCache;
    }
    user->ptCache->ptObjectCache = static_cast<ObjectCache *>(*value);
    shu->u.tAcquire.pvObject = *value;
    shu->iStatus = KT_OK;
}

void ReleaseObjectCache(void **value, void *object, uint64_t users) {
    // Each instance was handed the shared object itself, so there is nothing to free per instance,
    // and the cache goes with its last user.
    if (users != 0) return;
    DestroyObjectCache(static_cast<ObjectCache *>(*value));
    *value = nullptr;
}

}  // namespace kt::store
