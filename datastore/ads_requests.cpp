// The requests on additional data sets (codes 17-20, 23, 26) are not
// available yet.
#include "datastore/store_codes.h"
#include "kt_status_store.h"

namespace kt::store {

void AdsAdd(LL2Request *request) { request->iStatus = KT_ERR_LL2_BAD_FUNCTION; }
void AdsDelete(LL2Request *request) { request->iStatus = KT_ERR_LL2_BAD_FUNCTION; }
void AdsInfo(LL2Request *request) { request->iStatus = KT_ERR_LL2_BAD_FUNCTION; }
void AdsObjectInfo(LL2Request *request) { request->iStatus = KT_ERR_LL2_BAD_FUNCTION; }
void AdsFlags(LL2Request *request) { request->iStatus = KT_ERR_LL2_BAD_FUNCTION; }
void AdsChildSetInfo(LL2Request *request) { request->iStatus = KT_ERR_LL2_BAD_FUNCTION; }

}  // namespace kt::store
