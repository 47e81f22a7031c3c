// The life cycle of an instance's additional data set records, and what the
// drill-down index reader takes from a set.
#include "datastore/ads/store_ads.h"

#include "datastore/ads/ads_reader.h"
#include "datastore/store_instance.h"
#include "kt_memory.h"

namespace kt::store {

void AdsDestroyChain(AdsRecord *record) {
    while (record != nullptr) {
        AdsRecord *next = record->ptNext;
        AdsCloseRecord(record);
        record->~AdsRecord();
        KTFreeFixed(record);
        record = next;
    }
}

void AdsDestroyChain(StoreInstance *instance) {
    AdsDestroyChain(instance->ptAdsChain);
    instance->ptAdsChain = nullptr;
}

StatusCode GetIndexDetailsForAds(AdsRecord *record, MutTable **dictionary) {
    *dictionary = &record->tDict;
    return KT_OK;
}

}  // namespace kt::store
