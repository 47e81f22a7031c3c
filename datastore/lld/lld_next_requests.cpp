// Request codes 15 and 16 of KTLL2Access: pack an LLD as the next entry of
// an incremental run, and start a new run.
#include "datastore/lld/lld_next.h"
#include "datastore/store_codes.h"
#include "datastore/store_instance.h"
#include "kt_status_store.h"

namespace kt::store {

// Slots: 5 the LLD, 6 the address of the buffer pointer, 7 the address of
// used, 8 the address of the capacity, 9 the leave-out-ancillary flag (u32).
StatusCode PackNextLLDRequest(StoreInstance *instance, LL2Request *request) {
    return PackNextLLD(instance, reinterpret_cast<const LLD *>(KT_LL2_SLOT(request, 5)),
                       reinterpret_cast<uint8_t **>(KT_LL2_SLOT(request, 6)),
                       reinterpret_cast<uint64_t *>(KT_LL2_SLOT(request, 7)),
                       reinterpret_cast<uint64_t *>(KT_LL2_SLOT(request, 8)),
                       static_cast<uint32_t>(KT_LL2_SLOT(request, 9) & 0xffffffffu));
}

// The next entry shares nothing. The remembered postcode match stays: it is
// only compared while levels are shared.
StatusCode ClearPacking(StoreInstance *instance) {
    if (instance == nullptr) return KT_ERR_LL2_NO_OBJECT;
    instance->dwNextCount = 0;
    return KT_OK;
}

}  // namespace kt::store
