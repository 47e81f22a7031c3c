// The additional-data-set side of the callback scan: the set objects below
// an object are scanned as if they were its children, and the decoder of a
// set range's sub-objects.
#include <utility>

#include "datastore/scan/scan_ads_walk.h"
#include "datastore/scan/scan_requests.h"
#include "datastore/store_instance.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_memory.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

// Scans the set objects below one object depth first, and decodes the sub-objects of ranges held
// in a set. AdsScanLeaf starts the scan, VisitLevel clears the caller's leaf flag for each level
// it is handed, and ScanLevel and ScanSetObject then call each other downwards, children before
// their parent. GetAdsDetailsForRange is not called directly but goes to ScanRange as the decoder
// for ranges met on the way.
bool Selected(uint64_t mask, uint32_t code) { return mask == 0 || (code < 64 && ((mask >> code) & 1) != 0); }

struct SetScan {
    StoreInstance *instance;
    LL2Request *request;
    int *leaf;  // the leaf flag of the object the sets hang below
};

StatusCode ScanSetObject(SetScan &scan, SetLevel &level, CacheObject *object);

StatusCode ScanLevel(SetScan &scan, SetLevel &level) {
    for (;;) {
        CacheObject object;
        bool done = false;
        StatusCode status = NextSetObject(level, &object, &done);
        if (status != KT_OK || done) return status;
        status = ScanSetObject(scan, level, &object);
        // Runs even when the object's scan failed. It also moves the level on: without it
        // NextSetObject would load the same object again.
        ReleaseSetObject(level, &object);
        if (status != KT_OK) return status;
    }
}

StatusCode ScanSetObject(SetScan &scan, SetLevel &level, CacheObject *object) {
    LL2Request *request = scan.request;
    if (object->wObjectCode == KT_OBJ_RANGE) {
        return ScanRange(scan.instance, object, request, GetAdsDetailsForRange, ScanUserData(request), 1);
    }
    SetLevel children;
    StatusCode status = ChildSetLevel(level, object, &children);
    if (status != KT_OK) return status;
    const int leaf = LevelEmpty(children) ? 1 : 0;
    if (leaf == 0) {
        // The leaf flag belongs to the object at the top and is written by VisitLevel alone, so
        // deeper levels carry none.
        SetScan inner{scan.instance, request, nullptr};
        status = ScanLevel(inner, children);
        if (status != KT_OK) return status;
    }
    // The mask decides on this object alone: its children have been scanned by now even when its
    // own code is not selected.
    if (!Selected(ScanObjectMask(request), object->wObjectCode)) return KT_OK;
    return ScanObject(scan.instance, object, request, leaf);
}

StatusCode VisitLevel(void *context, SetLevel &level) {
    auto *scan = static_cast<SetScan *>(context);
    *scan->leaf = 0;
    return ScanLevel(*scan, level);
}

}  // namespace

StatusCode AdsScanLeaf(StoreInstance *instance, CacheObject *object, LL2Request *request, int *leaf) {
    if (instance->ptAdsChain == nullptr) return KT_OK;
    SetScan scan{instance, request, leaf};
    return ForEachSetLevelBelow(instance, object, VisitLevel, &scan);
}

StatusCode GetAdsDetailsForRange(StoreInstance *instance, CacheObject *range, const uint8_t *bytes,
                                 uint64_t available, CacheObject *record) {
    (void)instance;
    AdsRecord *set = range->ptAds;
    // Saved first, since the reset below wipes the position that the caller passes in through the
    // record.
    const uint64_t position = record->qwPos;
    *record = CacheObject();
    record->qwPos = position;
    // The comparison with qwFirst comes before the subtraction, which would wrap around for a
    // smaller position.
    if (set == nullptr || bytes == nullptr || available == 0 || position < set->qwFirst ||
        position - set->qwFirst >= AdsDataLength(set)) {
        return KT_ERR_LL2_NO_OBJECT;
    }
    // The codes of the item's enclosing objects of the set, from the top.
    uint32_t path[kAdsMaxDepth];
    uint32_t depth = 0;
    for (const CacheObject *up = range; up != nullptr && up->ptAds == set; up = up->ptParent) {
        if (depth == kAdsMaxDepth) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "object nested too deep");
        path[depth++] = up->wObjectCode;
    }
    // The codes were collected from the range upwards, so they are turned round: 7, 5, 2 becomes
    // 2, 5, 7.
    for (uint32_t i = 0; i < depth / 2; ++i) std::swap(path[i], path[depth - 1 - i]);
    record->ptAds = set;
    record->ptDict = &set->tDict;
    record->ptParent = range;
    record->pbyData = bytes;
    record->qwDataAvail = available;
    record->qwEncOffset = position - range->qwPos;
    StatusCode status = DecodeAdsObjectHeader(&set->tDataCache, record, path, depth);
    if (status == KT_OK) AdsCalculateAncillarySize(record);
    // The sub-object's own descriptors give nothing to anything the scan reads.
    KTFreeFixed(record->ptAnc);
    record->ptAnc = nullptr;
    record->qwAncCount = 0;
    if (status == KT_OK && record->wObjectCode == KT_OBJ_RANGE) {
        status = kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range inside a range");
    }
    return status;
}

}  // namespace kt::store
