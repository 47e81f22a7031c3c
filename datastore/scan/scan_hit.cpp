// Hits of the callback scan: the instance moves to the found object (and,
// when asked, down through only children), the LLD of the levels below the
// scan's start is built and handed to the hit callback. Also the decoder of
// a main-tree range's sub-objects.
#include <algorithm>

#include "datastore/scan/scan_context.h"
#include "datastore/scan/scan_requests.h"
#include "datastore/store_instance.h"
#include "datastore/store_lld_build.h"
#include "datastore/store_navigation.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

// The item at index of the range level at position (its last item when it
// has fewer), or none.
RangeItem *FindRangeItem(LLD *lld, uint64_t position, uint32_t index) {
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object->wObjectCode != KT_OBJ_RANGE) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            LLDLevel *level = object->pptLevel[l];
            if (level->dwPos != position || level->ptRange == nullptr) continue;
            RangeItem *item = &level->ptRange->tFirst;
            for (uint32_t i = 0; i < index && item->ptNext != nullptr; ++i) item = item->ptNext;
            return item;
        }
    }
    return nullptr;
}

}  // namespace

StatusCode DescendSingleChildren(StoreInstance *instance) {
    LL2Request move{};
    for (uint32_t depth = 0; depth < kMaxStackDepth; ++depth) {
        StatusCode status = MoveFirstChild(instance, &move);
        if (status != KT_OK) return status;
        if (instance->ptStack->qwNextOffset != kLastChild) return MoveParent(instance, &move);
    }
    return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range without its last child");
}

StatusCode ReportHit(StoreInstance *instance, uint64_t position, LL2Request *request, void *userPointer,
                     uint32_t itemIndex, const char *rest, uint64_t restLength, int leaf) {
    uint64_t limit = ScanStartPosition(request);
    if (limit == kRootPosition) limit = 0;
    StatusCode status = PositionSearch(instance, position);
    if (status != KT_OK) return status;
    const bool range = instance->ptStack->wObjectCode == KT_OBJ_RANGE;
    if (leaf == 0 && (ScanFlagWord(request) & kScanDescendSingle) != 0) {
        status = DescendSingleChildren(instance);
        if (status == KT_ERR_LL2_NO_OBJECT) leaf = 1;
        if (status != KT_OK && status != KT_ERR_LL2_NO_OBJECT) return status;
    }
    status = CreateObjectData(&instance->ptScanLLD, instance, limit, nullptr);
    const KTLL2HitCallback hit = ScanHitCallback(request);
    if (status != KT_OK || hit == nullptr) return status;
    // The matched part of the search travels in the range item while the
    // callback runs; it belongs to the request, not to the record.
    RangeItem *item = range ? FindRangeItem(instance->ptScanLLD, position, itemIndex) : nullptr;
    if (item != nullptr) {
        item->psMatch = const_cast<char *>(rest);
        item->wPsMatchMax = static_cast<uint32_t>(std::min<uint64_t>(restLength, UINT32_MAX));
    }
    status = hit(ScanUserData(request), instance->ptScanLLD, userPointer, leaf);
    if (item != nullptr) item->psMatch = nullptr;
    return status;
}

StatusCode DecodeRangeSubObject(StoreInstance *instance, CacheObject *range, const uint8_t *bytes, uint64_t available,
                                CacheObject *record) {
    const uint64_t position = record->qwPos;
    *record = CacheObject();
    record->qwPos = position;
    record->pbyData = bytes;
    record->qwDataAvail = available;
    record->ptDict = instance->ptDict;
    record->ptParent = range;
    if (bytes == nullptr || available == 0) return KT_ERR_LL2_NO_OBJECT;
    BitCursor cursor{bytes, available, 0};
    record->wObjectCode = DecodeObjectType(cursor);
    if (record->wObjectCode == kNoCode) return KT_ERR_LL2_NO_OBJECT;
    record->qwEncOffset = DecodeEncapsulating(cursor);
    const uint64_t before = cursor.bit;
    record->qwNextOffset = DecodeNext(cursor);
    if (record->qwEncOffset == kLastChild || cursor.bit == before || record->qwEncOffset > position ||
        position - record->qwEncOffset != range->qwPos) {
        return KT_ERR_LL2_NO_OBJECT;
    }
    if (record->wObjectCode == KT_OBJ_RANGE) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "range inside a range");
    record->qwHeaderBits = cursor.bit;
    const StatusCode status = CreateAncillary(&instance->tDataCache, record);
    // The sub-object's own descriptors give nothing to anything the scan reads.
    ClearCacheObject(instance, record);
    record->qwAncLength = 0;
    return status;
}

}  // namespace kt::store
