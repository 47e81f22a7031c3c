// The incremental wire form (codes 15 and 16) is not available yet.
#include "datastore/store_codes.h"
#include "kt_status_store.h"

namespace kt::store {

StatusCode PackNextLLDRequest(StoreInstance *instance, LL2Request *request) {
    (void)instance;
    (void)request;
    return KT_ERR_LL2_BAD_FUNCTION;
}

StatusCode ClearPacking(StoreInstance *instance) {
    (void)instance;
    return KT_ERR_LL2_BAD_FUNCTION;
}

}  // namespace kt::store
