// The two large caches of a store instance, made at their first use: the
// word cache of the tag readers and the scan-miss cache of the term scans.
#include <new>

#include "datastore/store_instance.h"
#include "kt_memory.h"

namespace kt::store {
namespace {

// A zeroed block of the kernel's allocator holding a new T; none when the
// allocator refuses.
template <typename T>
T *MakeCache() {
    void *block = _AllocFixed(0, sizeof(T));
    return block != nullptr ? new (block) T() : nullptr;
}

}  // namespace

WordCache *InstanceWordCache(StoreInstance *instance) {
    if (instance->ptWordCache == nullptr) instance->ptWordCache = MakeCache<WordCache>();
    return instance->ptWordCache;
}

ScanMissCache *InstanceScanMisses(StoreInstance *instance) {
    if (instance->ptScanMisses == nullptr) instance->ptScanMisses = MakeCache<ScanMissCache>();
    return instance->ptScanMisses;
}

void ForgetCachedWords(StoreInstance *instance) {
    if (instance->ptWordCache != nullptr) instance->ptWordCache->Forget();
}

void FreeInstanceCaches(StoreInstance *instance) {
    KTFreeFixed(instance->ptWordCache);
    instance->ptWordCache = nullptr;
    KTFreeFixed(instance->ptScanMisses);
    instance->ptScanMisses = nullptr;
}

}  // namespace kt::store
