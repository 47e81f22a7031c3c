// The additional-data-set side of the leaf scans. Objects of additional
// data sets that hang below a main-tree object are not scanned yet: the
// scans see the main tree alone, and a range item of a set is never
// decoded.
#include "datastore/scan_context.h"
#include "kt_status_store.h"

namespace kt::store {

StatusCode AdsScanLeaf(StoreInstance *instance, CacheObject *object, LL2Request *request, int *leaf) {
    (void)instance;
    (void)object;
    (void)request;
    (void)leaf;
    return KT_OK;
}

StatusCode AdsScanMatch(StoreInstance *instance, const ScanContext *context, CacheObject *object, ScanFrame *frame,
                        int *found, int *leaf, uint32_t pass) {
    (void)instance;
    (void)context;
    (void)object;
    (void)frame;
    (void)found;
    (void)leaf;
    (void)pass;
    return KT_OK;
}

StatusCode GetAdsDetailsForRange(StoreInstance *instance, CacheObject *range, const uint8_t *bytes,
                                 uint64_t available, CacheObject *record) {
    (void)instance;
    (void)range;
    (void)bytes;
    (void)available;
    (void)record;
    return KT_ERR_LL2_NO_OBJECT;
}

}  // namespace kt::store
