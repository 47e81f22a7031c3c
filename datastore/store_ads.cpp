// The additional-data-set side of navigation for an instance: with no set
// open, nothing hangs below the main tree.
#include "datastore/store_ads.h"

#include "datastore/store_instance.h"
#include "datastore/store_tree.h"
#include "kt_memory.h"
#include "kt_status_store.h"

namespace kt::store {

// Gives the fixed answers of an instance without additional data sets: moves find no object, tests
// set their flag to 0, and preparation and removal succeed without touching the request. Only
// AdsDestroyChain works on instance state, freeing the records linked from ptAdsChain.
StatusCode AdsMoveDown(StoreInstance *instance) {
    (void)instance;
    return KT_ERR_LL2_NO_OBJECT;
}

StatusCode AdsMoveNext(StoreInstance *instance) {
    (void)instance;
    return KT_ERR_LL2_NO_OBJECT;
}

StatusCode IsAdsLeaf(StoreInstance *instance, const CacheObject *object, int32_t *flag) {
    (void)instance;
    (void)object;
    *flag = 0;
    return KT_OK;
}

StatusCode AdsIsObjectConnected(StoreInstance *instance, const CacheObject *object, uint32_t code, int32_t *flag) {
    (void)instance;
    (void)object;
    (void)code;
    *flag = 0;
    return KT_OK;
}

StatusCode AdsPrepareScanLeaf(StoreInstance *instance, uint64_t position, uint64_t length) {
    (void)instance;
    (void)position;
    (void)length;
    return KT_OK;
}

StatusCode AdsRemoveSubordinates(LL2Request *request, StoreInstance *instance) {
    (void)request;
    (void)instance;
    return KT_OK;
}

StatusCode AdsRemoveSubordinateRange(LL2Request *request, StoreInstance *instance, uint64_t start, uint64_t end) {
    (void)request;
    (void)instance;
    (void)start;
    (void)end;
    return KT_OK;
}

void AdsDestroyChain(StoreInstance *instance) {
    AdsRecord *record = instance->ptAdsChain;
    while (record != nullptr) {
        // The link is read first, as the record is gone after KTFreeFixed.
        AdsRecord *next = record->ptNext;
        // The record is not released with delete, so its destructor is run by hand.
        record->~AdsRecord();
        KTFreeFixed(record);
        record = next;
    }
    // With the head cleared, a second call finds nothing to free.
    instance->ptAdsChain = nullptr;
}

}  // namespace kt::store
