// Combining (code 14) and merged reads (code 24) are not available yet.
#include "datastore/store_codes.h"
#include "kt_status_store.h"

namespace kt::store {

void CombineLLDRequest(LL2Request *request) { request->iStatus = KT_ERR_LL2_BAD_FUNCTION; }
void ReadMerged(LL2Request *request) { request->iStatus = KT_ERR_LL2_BAD_FUNCTION; }

}  // namespace kt::store
