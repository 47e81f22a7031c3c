// The entry of the leaf scans (request codes 8, 13 and 21): the instance is
// positioned at the start, the start's whole subtree is loaded into one
// block of the data cache, and the scan of the request's code walks it.
#include "datastore/scan/scan_requests.h"

#include <algorithm>

#include "datastore/ads/store_ads.h"
#include "datastore/store_codes.h"
#include "datastore/tree/store_data_cache.h"
#include "datastore/store_instance.h"
#include "datastore/store_navigation.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

// Replaces the start object's bytes by a block that holds its subtree.
StatusCode LoadSubtree(StoreInstance *instance, CacheObject *start, uint64_t length) {
    DataCache *cache = &instance->tDataCache;
    const uint8_t *bytes = nullptr;
    uint64_t available = 0;
    CacheSlot *slot = nullptr;
    // The new block is obtained before the old entry is given up, so on failure start keeps the
    // bytes and slot it had.
    const StatusCode status = ManageDataCache(cache, start->qwPos, length, &bytes, &available, &slot, start->qwPos);
    if (status != KT_OK) return status;
    DisassociateCacheEntry(cache, start);
    start->pbyData = bytes;
    // Cuts the block at the cache's limit: with qwLimit 1000, qwPos 400 and 900 bytes available,
    // 600 remain.
    start->qwDataAvail = std::min(available, cache->qwLimit - start->qwPos);
    start->ptSlot = slot;
    start->qwSlotKey = start->qwPos;
    return KT_OK;
}

StatusCode ScanBelow(StoreInstance *instance, LL2Request *request) {
    CacheObject *current = instance->ptStack;
    if (current->ptAds == nullptr) {
        const uint64_t end = SubtreeEnd(instance, current);
        // Tested before the subtraction, because the lengths are unsigned and an end before the
        // object would wrap to a huge value.
        if (end <= current->qwPos) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "subtree ends before its object");
        const uint64_t length = end - current->qwPos;
        StatusCode status = AdsPrepareScanLeaf(instance, current->qwPos, length);
        if (status == KT_OK) status = LoadSubtree(instance, current, length);
        if (status != KT_OK) return status;
        // Must be set before the scan runs: the child walk stops at qwScanEnd and passes it to the
        // end callback.
        instance->qwScanEnd = end;
        return RecurseScanLeaf(instance, current, request);
    }
    // For a start with ptAds set, the nearest ancestor without it supplies the range to prepare:
    // its own bytes and ancillary bytes, not its subtree. The start's bytes are not reloaded on
    // this path.
    const CacheObject *main = current->ptParent;
    while (main != nullptr && main->ptAds != nullptr) main = main->ptParent;
    if (main == nullptr) return KT_ERR_LL2_INCONSISTENT;
    const StatusCode status = AdsPrepareScanLeaf(instance, main->qwPos, main->qwSize + main->qwAncLength);
    if (status != KT_OK) return status;
    return RecurseScanLeaf(instance, current, request);
}

}  // namespace

uint64_t ScanStartPosition(const LL2Request *request) {
    return request->dwFunction == KT_LL2_TERM_SCAN ? KT_LL2_SLOT(request, 5) : KT_LL2_SLOT(request, 6);
}

StatusCode DoScanLeaf(StoreInstance *instance, uint64_t start, LL2Request *request) {
    StatusCode status = PositionSearch(instance, start);
    if (status == KT_OK) status = ScanBelow(instance, request);
    // Also reached when positioning or the scan fails, so the LLD does not outlive the request.
    KTLL2_DestroyData(&instance->ptScanLLD);
    return status;
}

StatusCode RecurseScanLeaf(StoreInstance *instance, CacheObject *start, LL2Request *request) {
    switch (request->dwFunction) {
        case KT_LL2_CALLBACK_SCAN: return CallbackScan(instance, start, request);
        case KT_LL2_MATCH_SCAN:
        case KT_LL2_TERM_SCAN: return MatchScan(instance, start, request);
        // An unknown code is no error here; the subtree has been loaded by then, but nothing is
        // scanned.
        default: return KT_OK;
    }
}

StatusCode ScanFromRequest(StoreInstance *instance, LL2Request *request) {
    if (request->dwFunction == KT_LL2_CALLBACK_SCAN && KT_LL2_SLOT(request, 11) == 0) {
        // Stored in the caller's request itself, so the slot still holds DefaultMatch after the
        // return.
        KT_LL2_SLOT(request, 11) = reinterpret_cast<uint64_t>(&DefaultMatch);
    }
    return DoScanLeaf(instance, ScanStartPosition(request), request);
}

}  // namespace kt::store
