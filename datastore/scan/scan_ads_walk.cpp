// Levels of additional-data-set objects for the leaf scans.
#include "datastore/scan/scan_ads_walk.h"

#include <algorithm>

#include "datastore/store_instance.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_general.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

// Finds the levels of set objects below an object and steps through them. For a main tree object
// ForEachSetLevelBelow has BlocksBelow ask each set's index; for a set object ChildrenOf walks its
// own set down to it again. Non-empty levels go to the visitor, which loads objects with
// NextSetObject, goes down with ChildSetLevel and ends each object with ReleaseSetObject, the call
// that moves the level on.
StatusCode BlocksBelow(AdsRecord *record, CacheObject *object, SetLevelVisitor visit, void *context) {
    for (uint64_t after = kAdsNone;;) {
        uint64_t start = 0, end = 0;
        StatusCode status = LookupDeltaDts(record, object->qwPos, after, &start, &end);
        if (status == KT_ERR_LL2_ADS_NO_ENTRY) return KT_OK;
        if (status != KT_OK) return status;
        // Each block begins inside the data area and after the one before:
        // an index entry naming no place there, or the same place again,
        // would hold the walk where it is.
        if (start >= AdsDataLength(record) || (after != kAdsNone && start <= after)) {
            return kt::DataCorruptSignal(KT_ERR_LL2_INCONSISTENT, "Additional data set block outside its data area", 1);
        }
        SetLevel level;
        level.tWalk.record = record;
        level.tWalk.at = start;
        level.tWalk.enc = record->qwFirst + start - object->qwPos;
        level.qwEnd = end;
        level.ptParent = object;
        if (!LevelEmpty(level)) status = visit(context, level);
        if (status != KT_OK) return status;
        after = start;
    }
}

// The children of a set object: its block is walked down to it, and the
// level below it begins behind its ancillary bytes.
StatusCode ChildrenOf(AdsRecord *record, CacheObject *object, SetLevelVisitor visit, void *context) {
    const uint64_t local = object->qwPos - record->qwFirst;
    // Must come before qwWindowEnd is read, which has to be the end of the window for this place.
    StatusCode status = WindowFor(record, local);
    if (status != KT_OK) return status;
    SetLevel level;
    level.qwEnd = record->qwWindowEnd;
    StartWalk(level.tWalk, record);
    CacheObject found;
    status = WalkTo(level.tWalk, local, &found);
    if (status != KT_OK) return status;
    SetLevel children;
    status = ChildSetLevel(level, &found, &children);
    ReleaseWalkObject(record, &found);
    // The object found here ends with this function, so the children are hung below the caller's
    // object at the same position.
    children.ptParent = object;
    if (status != KT_OK || LevelEmpty(children)) return status;
    return visit(context, children);
}

}  // namespace

StatusCode ForEachSetLevelBelow(StoreInstance *instance, CacheObject *object, SetLevelVisitor visit, void *context) {
    for (AdsRecord *record = instance->ptAdsChain; record != nullptr; record = record->ptNext) {
        StatusCode status = KT_OK;
        if (object->ptAds == nullptr) {
            status = BlocksBelow(record, object, visit, context);
        } else if (object->ptAds == record) {
            status = ChildrenOf(record, object, visit, context);
        }
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// With qwFirst 1000 and a walk at 40 the object gets position 1040, which ChildrenOf turns back
// into 40.
StatusCode NextSetObject(SetLevel &level, CacheObject *object, bool *done) {
    *done = LevelEmpty(level);
    if (*done) return KT_OK;
    const StatusCode status = LoadWalkObject(level.tWalk, object);
    if (status != KT_OK) return status;
    // Walks count in local offsets; the scans see positions.
    object->qwPos = level.tWalk.record->qwFirst + level.tWalk.at;
    object->ptParent = level.ptParent;
    return KT_OK;
}

// With the walk at 100, size 6, 4 ancillary bytes and qwNextOffset 30, the children fill 110 to
// 140. kLastChild lets them run to the end of the level, and 0 means there are none. The walk is
// copied, so going down does not move the parent level.
StatusCode ChildSetLevel(const SetLevel &level, CacheObject *object, SetLevel *children) {
    const uint64_t contents = object->qwSize + object->qwAncLength;
    const uint64_t first = level.tWalk.at + contents;
    uint64_t end = first;
    if (object->qwNextOffset == kLastChild) {
        end = level.qwEnd;
    } else if (object->qwNextOffset != 0) {
        end = std::min(level.qwEnd, first + object->qwNextOffset);
    }
    *children = SetLevel();
    children->tWalk = level.tWalk;
    children->ptParent = object;
    if (end <= first) return KT_OK;
    // Tested before the code is added, so depth does not pass kAdsMaxDepth.
    if (children->tWalk.depth == kAdsMaxDepth) {
        return kt::DataCorruptSignal(KT_ERR_LL2_INCONSISTENT, "Additional data set objects nested too deep", 1);
    }
    children->tWalk.path[children->tWalk.depth++] = object->wObjectCode;
    children->tWalk.enc = contents;
    children->tWalk.at = first;
    children->qwEnd = end;
    return KT_OK;
}

// The value kLastChild is a mark, not a distance, so the walk stays put and bDone ends the level.
// Otherwise size 6, 4 ancillary bytes and offset 30 move it by 40, past the children as well. The
// sizes are read before the object is released.
void ReleaseSetObject(SetLevel &level, CacheObject *object) {
    if (object->qwNextOffset == kLastChild) {
        level.bDone = true;
    } else {
        const uint64_t step = object->qwSize + object->qwAncLength + object->qwNextOffset;
        level.tWalk.enc += step;
        level.tWalk.at += step;
    }
    ReleaseWalkObject(level.tWalk.record, object);
}

}  // namespace kt::store
