// KTLL2Access: the one entry of the address data store. Routes each
// function code to its operation and leaves the status in the request.
#include "datastore/store_access.h"
#include "datastore/store_codes.h"
#include "datastore/words/store_dictionary.h"
#include "datastore/store_instance.h"
#include "datastore/store_lld_build.h"
#include "datastore/store_navigation.h"
#include "datastore/tree/store_tree.h"
#include "kernel/kt_started.h"
#include "kernel/log/kt_no_memory.h"
#include "kt_general.h"
#include "kt_lld.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

StoreInstance *InstanceOf(const LL2Request *request) { return static_cast<StoreInstance *>(request->pvInstance); }

// Needs no open instance: the slot that otherwise names one holds the address of a byte pointer
// here, slot 6 the address of a 64-bit value and slot 7 that of the LLD. Dispatch therefore calls
// it before OnInstance can take the slot for an instance.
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
        // The slot gets the address even when the listing failed. The array is part of the
        // instance record, so a caller must not free it.
        KT_LL2_SLOT(request, 5) = reinterpret_cast<uint64_t>(instance->adwPositionList);
        return status;
    }
    case KT_LL2_INDEX_DISPLAY: {
        // Tags already read keep the texts of the display in force then.
        const StatusCode status = EnsureStackTags(instance);
        if (status != KT_OK) return status;
        // A failure above returns before the switch, so the setting is then unchanged. Each call
        // reverses it, so two calls restore it; without a dictionary nothing changes and the
        // request still succeeds.
        if (instance->ptDict != nullptr) instance->ptDict->bDisplay = !instance->ptDict->bDisplay;
        return KT_OK;
    }
    case KT_LL2_REMOVE_SUBORDINATES: return RemoveSubordinates(instance, request);
    case KT_LL2_COPY_POSITIONS: return CopyPositions(instance, request);
    case KT_LL2_SCAN_TAGS: return ScanTags(instance, request);
    case KT_LL2_CALLBACK_SCAN:
    case KT_LL2_MATCH_SCAN:
    case KT_LL2_TERM_SCAN: return ScanFromRequest(instance, request);
    case KT_LL2_PACK_NEXT: return PackNextLLDRequest(instance, request);
    case KT_LL2_NEW_NEXT_LIST: return ClearPacking(instance);
    default: return KT_ERR_LL2_BAD_FUNCTION;
    }
}

// Codes whose operations leave their status in the request themselves.
bool LeavesItsOwnStatus(LL2Request *request) {
    // KTLL2Access asks this before Dispatch, so these operations run without the range check there
    // and without OnInstance's check for an empty instance slot. True means the operation has run;
    // false means the request is untouched and still has to be dispatched.
    switch (request->dwFunction) {
    case KT_LL2_COMBINE: CombineLLDRequest(request); return true;
    case KT_LL2_ADS_ADD: AdsAdd(request); return true;
    case KT_LL2_ADS_DELETE: AdsDelete(request); return true;
    case KT_LL2_ADS_INFO: AdsInfo(request); return true;
    case KT_LL2_ADS_OBJECT_INFO: AdsObjectInfo(request); return true;
    case KT_LL2_ADS_FLAGS: AdsFlags(request); return true;
    case KT_LL2_READ_MERGED: ReadMerged(request); return true;
    case KT_LL2_ADS_CHILD_SET: AdsChildSetInfo(request); return true;
    default: return false;
    }
}

StatusCode Dispatch(LL2Request *request) {
    // Tested before the instance slot is looked at: a code above the limit is a bad function even
    // with no instance, while an unassigned code below it with no instance gives
    // KT_ERR_LL2_NO_OBJECT from OnInstance.
    if (request->dwFunction > KT_LL2_SCAN_TAGS) return KT_ERR_LL2_BAD_FUNCTION;
    switch (request->dwFunction) {
    case KT_LL2_RANGE_TEST: return TestRangeItems(request);
    case KT_LL2_OPEN: return OpenInstance(request);
    case KT_LL2_CLOSE: {
        // The caller passes the address of its instance pointer, not the instance. With no address
        // there is nothing to close, and the request succeeds all the same.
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
    if (!kt::LibraryStarted()) {
        ptRequest->iStatus = KT_ERR_LL2_NOT_STARTED;
        return;
    }
    // A request that leaves its own status keeps the one it set.
    ptRequest->iStatus = kt::NoExceptionStatus([ptRequest] {
        // The operation runs while the condition is evaluated, so iStatus is read after it was
        // set, and the assignment outside writes the same value back.
        return kt::store::LeavesItsOwnStatus(ptRequest) ? ptRequest->iStatus : kt::store::Dispatch(ptRequest);
    });
}

extern "C" KT_API void KTLL2LD_ResourceDummy(void) {}
