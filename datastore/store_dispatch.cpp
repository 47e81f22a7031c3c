// KTLL2Access: the one entry of the address data store. Routes each
// function code to its operation and leaves the status in the request.
#include "datastore/store_access.h"
#include "datastore/store_dictionary.h"
#include "datastore/store_instance.h"
#include "datastore/store_lld_build.h"
#include "datastore/store_navigation.h"
#include "kt_general.h"
#include "kt_lld.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

StoreInstance *InstanceOf(const LL2Request *request) { return static_cast<StoreInstance *>(request->pvInstance); }

StatusCode PackFromRequest(LL2Request *request) {
    return PackLLDToString(static_cast<uint8_t **>(request->pvInstance), KT_LL2_SLOT(request, 5),
                           reinterpret_cast<uint64_t *>(KT_LL2_SLOT(request, 6)),
                           reinterpret_cast<const LLD *>(KT_LL2_SLOT(request, 7)), KT_LL2_SLOT(request, 8));
}

// Codes that work on an open instance; none in the instance slot is refused.
StatusCode OnInstance(LL2Request *request) {
    StoreInstance *instance = InstanceOf(request);
    if (instance == nullptr) return KT_ERR_LL2_NO_OBJECT;
    switch (request->dwFunction) {
    case KT_LL2_GET_LLD:
    case KT_LL2_GET_LLD2: return GetPositionLLD(instance, request);
    case KT_LL2_NEXT: return MoveNext(instance, request);
    case KT_LL2_PARENT: return MoveParent(instance, request);
    case KT_LL2_CHILD: return MoveFirstChild(instance, request);
    case KT_LL2_POSITION: return MoveToPosition(instance, request);
    case KT_LL2_LIST_POSITIONS: {
        const StatusCode status = ListStack(instance);
        KT_LL2_SLOT(request, 5) = reinterpret_cast<uint64_t>(instance->adwPositionList);
        return status;
    }
    case KT_LL2_INDEX_DISPLAY:
        if (instance->ptDict != nullptr) instance->ptDict->bDisplay = !instance->ptDict->bDisplay;
        return KT_OK;
    case KT_LL2_REMOVE_SUBORDINATES: return RemoveSubordinates(instance, request);
    case KT_LL2_COPY_POSITIONS: return CopyPositions(instance, request);
    case KT_LL2_SCAN_TAGS: return ScanTags(instance, request);
    default: return KT_ERR_LL2_BAD_FUNCTION;
    }
}

StatusCode Dispatch(LL2Request *request) {
    switch (request->dwFunction) {
    case KT_LL2_OPEN: return OpenInstance(request);
    case KT_LL2_CLOSE: {
        auto **holder = static_cast<StoreInstance **>(request->pvInstance);
        if (holder != nullptr) CloseInstance(*holder);
        return KT_OK;
    }
    case KT_LL2_PACK_LLD: return PackFromRequest(request);
    default: return OnInstance(request);
    }
}

}  // namespace
}  // namespace kt::store

extern "C" KT_API void KTLL2Access(LL2Request *ptRequest) {
    if (ptRequest == nullptr) return;
    if (gwLibCount == 0) {
        ptRequest->iStatus = KT_ERR_LL2_NOT_STARTED;
        return;
    }
    StatusCode status;
    try {
        status = kt::store::Dispatch(ptRequest);
    } catch (...) {
        status = KT_ERR_NO_MEMORY;
    }
    ptRequest->iStatus = status;
}

extern "C" KT_API void KTLL2LD_ResourceDummy(void) {}
