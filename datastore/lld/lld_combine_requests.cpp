// Request codes 14 (combine two LLDs) and 24 (the merged LLD of the current
// position). Both leave their status in the request themselves.
#include "datastore/lld/lld_combine.h"
#include "datastore/store_codes.h"
#include "datastore/store_instance.h"
#include "datastore/store_lld_build.h"
#include "kt_lld_combine.h"
#include "kt_status_store.h"

namespace kt::store {

// Instance slot: the first LLD; slot 5: the second; slot 6: the address of
// the caller's result pointer, without which nothing can be handed back.
void CombineLLDRequest(LL2Request *request) {
    auto **result = reinterpret_cast<LLD **>(KT_LL2_SLOT(request, 6));
    if (result == nullptr) {
        request->iStatus = KT_ERR_LL2_NO_OBJECT;
        return;
    }
    request->iStatus = CombineLLD(static_cast<const LLD *>(request->pvInstance),
                                  reinterpret_cast<const LLD *>(KT_LL2_SLOT(request, 5)), result);
}

// Slot 5 out: the LLD (held by the instance like the one of codes 2 and 25);
// slot 6: the limit position; slot 7: u32 keep-range flag; slot 8: lowest
// position in and out. A failed build writes neither out field; after a
// failed merge both are written and the record is merged as far as it got.
void ReadMerged(LL2Request *request) {
    auto *instance = static_cast<StoreInstance *>(request->pvInstance);
    if (instance == nullptr) {
        request->iStatus = KT_ERR_LL2_NO_OBJECT;
        return;
    }
    uint64_t lowest = KT_LL2_SLOT(request, 8);
    StatusCode status = CreateObjectData(&instance->ptLLD, instance, KT_LL2_SLOT(request, 6), &lowest);
    if (status == KT_OK) {
        status = KTLL2_MergeFromPTData(instance->ptLLD, static_cast<uint32_t>(KT_LL2_SLOT(request, 7)));
        KT_LL2_SLOT(request, 5) = reinterpret_cast<uint64_t>(instance->ptLLD);
        KT_LL2_SLOT(request, 8) = lowest;
    }
    request->iStatus = status;
}

}  // namespace kt::store
