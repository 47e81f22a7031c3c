// Opening and closing store instances: the library count, the shared images
// of the data set, the block cache, the start position and the additional
// data sets named in the request.
#include <cstring>
#include <new>

#include "datastore/scan/scan_pool.h"
#include "datastore/store_access.h"
#include "datastore/ads/store_ads.h"
#include "datastore/words/store_dictionary.h"
#include "datastore/store_instance.h"
#include "datastore/store_navigation.h"
#include "datastore/images/store_shared_images.h"
#include "datastore/tree/store_tree.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_shared_objects.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

constexpr uint32_t kScanPoolElementSizes[3] = {1, 16, 120};
constexpr uint32_t kAdsNameLength = 7;
constexpr uint64_t kAddAdsRequestSize = 48;
constexpr uint32_t kAddAdsRequestVersion = 5;

// Adds each comma-separated name of the open request (cut to 7 characters)
// with a request of code 17, stopping at the first failure.
StatusCode AddNamedSets(StoreInstance *instance, const char *names) {
    if (names == nullptr) return KT_OK;
    const char *p = names;
    // Empty names are skipped and long ones cut: "ab,,cdefghijk" adds "ab" and "cdefghi". A
    // trailing comma leaves p on the terminator, which ends the loop.
    while (*p != 0) {
        const char *end = std::strchr(p, ',');
        const size_t length = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        // One byte longer than the limit and zeroed, so a name cut to 7 characters is still
        // terminated.
        char name[kAdsNameLength + 1] = {};
        std::memcpy(name, p, length < kAdsNameLength ? length : kAdsNameLength);
        if (name[0] != 0) {
            LL2Request add{};
            add.qwSize = kAddAdsRequestSize;
            add.dwVersion = kAddAdsRequestVersion;
            add.dwFunction = KT_LL2_ADS_ADD;
            add.pvInstance = instance;
            // The request carries a pointer to this round's local array, valid only until the call
            // below has returned.
            KT_LL2_SLOT(&add, 5) = reinterpret_cast<uint64_t>(name);
            KT_LL2_SLOT(&add, 6) = 0;
            KTLL2Access(&add);
            if (add.iStatus != KT_OK) return static_cast<StatusCode>(add.iStatus);
        }
        if (end == nullptr) break;
        p = end + 1;
    }
    return KT_OK;
}

// Frees nothing on failure: the caller passes the partly opened instance to CloseInstance. The
// sharing key comes first because CloseInstance releases the shared objects under it.
StatusCode OpenSteps(LL2Request *request, StoreInstance *instance) {
    MakeSharingKey(instance->sSharingKey, request);
    StatusCode status = StringBuffer_Init(&instance->tTagText, kTagTextCapacity);
    if (status == KT_OK) status = AcquireDts(request, instance);
    if (status == KT_OK) status = AcquireTpx(request, instance);
    // The data cache set-up below dereferences both ptDts and ptDict, so no failure may pass this
    // point.
    if (status != KT_OK) return status;
    InitialiseDataCache(&instance->tDataCache, instance->ptDts->hFile, instance->ptDts->pbyImage,
                        instance->ptDts->qwImageSize, instance->ptDict->qwTreeSize, 0);
    status = InitialiseObjectCache(request, instance);
    // Positioning reads through the data cache, so it follows the cache set-up. A start position
    // of 0 or 0xffffffff selects the root.
    if (status == KT_OK) status = PositionSearch(instance, KT_LL2_SLOT(request, 8));
    if (status != KT_OK) return status;
    const CacheObject *start = instance->ptStack;
    // Object code in the low half, flags in the high half: code 0x12 with flags 3 gives
    // 0x300000012. The stack has a head here because positioning succeeded.
    KT_LL2_SLOT(request, 9) =
        static_cast<uint64_t>(start->wObjectCode) | (static_cast<uint64_t>(start->dwFlags) << 32);
    // Slot 13 is read only from requests of version 5 and up.
    if (request->dwVersion > 4) {
        status = AddNamedSets(instance, reinterpret_cast<const char *>(KT_LL2_SLOT(request, 13)));
    }
    return status;
}

void FreeScanPools(StoreInstance *instance) {
    for (ScanPool &pool : instance->atScanPools) DestroyPool(&pool);
}

}  // namespace

StatusCode OpenInstance(LL2Request *request) {
    StatusCode status = KTBeginLibrary("KTLL2LD", "2.40", ":145 :1.148.7.29=+", 0, nullptr, nullptr);
    if (status != KT_OK) {
        KTEndLibrary(status);
        return status;
    }
    void *block = _AllocFixed(KT_ALLOC_ZERO, sizeof(StoreInstance));
    if (block == nullptr) {
        KTEndLibrary(0);
        return KT_ERR_NO_MEMORY;
    }
    // Constructed in place in a block from _AllocFixed, so it is ended by an explicit destructor
    // call and KTFreeFixed, not by delete.
    auto *instance = new (block) StoreInstance();
    instance->tRecycler.bActive = true;
    instance->ptFileContext = reinterpret_cast<DataSetRecord *>(KT_LL2_SLOT(request, 5));
    instance->bOpenFlag = (KT_LL2_SLOT(request, 10) & 0xffffffffu) != 0 ? 1 : 0;
    for (int i = 0; i < 3; ++i) instance->atScanPools[i].qwElementSize = kScanPoolElementSizes[i];

    // Until this succeeds, a failure is unwound by hand: CloseInstance would also shut down a
    // registry use that never started.
    status = UseSharedRegistry(KT_SHU_START);
    if (status != KT_OK) {
        instance->~StoreInstance();
        KTFreeFixed(instance);
        KTEndLibrary(0);
        return status;
    }
    // From here on CloseInstance undoes everything, the registry use and the library count
    // included.
    status = OpenSteps(request, instance);
    if (status != KT_OK) {
        CloseInstance(instance);
        return status;
    }
    // For an open, pvInstance is the address that receives the new instance, not the instance
    // itself as in the add request above. It is written only on success.
    auto **out = static_cast<StoreInstance **>(request->pvInstance);
    if (out != nullptr) *out = instance;
    return KT_OK;
}

// Also takes an instance whose opening stopped halfway, hence the null tests on the shared
// objects. What works on the shared images (scan data, stack, data cache) goes before the images
// are released, and the instance's memory goes after all its members.
void CloseInstance(StoreInstance *instance) {
    if (instance == nullptr) return;
    FreeTagScanResult(instance);
    FreeScanPools(instance);
    KTLL2_DestroyData(&instance->ptLLD);
    KTLL2_DestroyData(&instance->ptScanLLD);
    DestroyCacheChain(instance, instance->ptStack);
    instance->ptStack = nullptr;
    PurgeDataCache(&instance->tDataCache);
    if (instance->tDataCache.ptObjectCache != nullptr) {
        ReleaseSharedObject(KT_SHU_POOL_OBJECT_CACHE, instance->sSharingKey, instance->tDataCache.ptObjectCache);
    }
    if (instance->ptDict != nullptr) {
        ReleaseSharedObject(KT_SHU_POOL_DICTIONARY, instance->sSharingKey, instance->ptDict);
    }
    if (instance->ptDts != nullptr) {
        ReleaseSharedObject(KT_SHU_POOL_TREE_IMAGE, instance->sSharingKey, instance->ptDts);
    }
    KTFreeFixed(instance->pbyAdsResult1);
    KTFreeFixed(instance->pbyAdsResult2);
    AdsDestroyChain(instance);
    StringBuffer_DeInit(&instance->tTagText);
    KTFreeFixed(instance->ptExamine);
    KTFreeFixed(instance->pdwExamineResult);
    KTFreeFixed(instance->pbyBatchInput);
    // Drained only after the stack and the additional data sets are destroyed, since those calls
    // are still given the instance.
    DrainRecycler(&instance->tRecycler);
    FreeInstanceCaches(instance);
    instance->~StoreInstance();
    KTFreeFixed(instance);
    // Comes after the last ReleaseSharedObject, and the library count is given back last.
    UseSharedRegistry(KT_SHU_SHUTDOWN);
    KTEndLibrary(0);
}

}  // namespace kt::store
