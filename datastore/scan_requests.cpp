// The leaf scans of codes 8, 13 and 21 are not available yet.
#include "datastore/store_codes.h"
#include "kt_status_store.h"

namespace kt::store {

StatusCode ScanFromRequest(StoreInstance *instance, LL2Request *request) {
    (void)instance;
    (void)request;
    return KT_ERR_LL2_BAD_FUNCTION;
}

}  // namespace kt::store
