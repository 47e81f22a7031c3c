// The range test of code 11 is not available yet.
#include "datastore/store_codes.h"
#include "kt_status_store.h"

namespace kt::store {

StatusCode TestRangeItems(LL2Request *request) {
    (void)request;
    return KT_ERR_LL2_BAD_FUNCTION;
}

}  // namespace kt::store
