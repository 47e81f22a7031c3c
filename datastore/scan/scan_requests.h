// The request side of the leaf scans: the common entry DoScanLeaf, the
// dispatch by function code, and the slots of the callback scan's request.
#pragma once

#include <cstdint>

#include "datastore/scan/scan_context.h"
#include "kt_store.h"

namespace kt::store {

// Bit of the callback scan's flag word: after a hit on an object with
// children, descend through only children before reporting.
constexpr uint64_t kScanDescendSingle = 1ull << 31;
// Requests of version above this give the callback scan an end callback.
constexpr uint32_t kScanEndCallbackVersion = 2;

// The slots of a callback scan request (code 8).
inline const char *ScanSearchText(const LL2Request *request) {
    return reinterpret_cast<const char *>(KT_LL2_SLOT(request, 5));
}
inline uint64_t ScanObjectMask(const LL2Request *request) { return KT_LL2_SLOT(request, 7); }
inline uint64_t ScanFlagWord(const LL2Request *request) { return KT_LL2_SLOT(request, 8); }
inline void *ScanUserData(const LL2Request *request) { return reinterpret_cast<void *>(KT_LL2_SLOT(request, 10)); }
inline KTLL2ScanMatchFn ScanMatchFunction(const LL2Request *request) {
    auto fn = reinterpret_cast<KTLL2ScanMatchFn>(KT_LL2_SLOT(request, 11));
    return fn != nullptr ? fn : DefaultMatch;
}
inline KTLL2HitCallback ScanHitCallback(const LL2Request *request) {
    return reinterpret_cast<KTLL2HitCallback>(KT_LL2_SLOT(request, 12));
}
inline KTLL2EndCallback ScanEndCallback(const LL2Request *request) {
    if (request->dwVersion <= kScanEndCallbackVersion) return nullptr;
    return reinterpret_cast<KTLL2EndCallback>(KT_LL2_SLOT(request, 13));
}

// The start position of a scan request: slot 6 for codes 8 and 13, slot 5
// for code 21.
uint64_t ScanStartPosition(const LL2Request *request);

// Positions the instance at start, loads the bytes of its subtree into one
// block and runs the scan of the request's code below it; the scan's LLD
// is freed afterwards.
StatusCode DoScanLeaf(StoreInstance *instance, uint64_t start, LL2Request *request);

// Runs the callback scan (8), match scan (13) or term scan (21) below the
// start object; any other code returns 0.
StatusCode RecurseScanLeaf(StoreInstance *instance, CacheObject *start, LL2Request *request);

}  // namespace kt::store
