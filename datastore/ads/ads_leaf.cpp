// The tests that record building asks of the additional data sets: whether
// an object has a direct child of some code in a set, and whether an object
// of a set is a leaf.
#include "datastore/ads/ads_reader.h"
#include "datastore/store_instance.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

// The block that holds local among the blocks below the main-tree object at
// parent: its end, or 0 when none does (also on -2416).
StatusCode BlockEndBelow(AdsRecord *record, uint64_t parent, uint64_t local, uint64_t *blockEnd) {
    *blockEnd = 0;
    if (record->qwWindowParent == parent && WindowHolds(record, local)) {
        *blockEnd = record->qwWindowEnd;
        return KT_OK;
    }
    // Each block found starts after the one before, so the search ends.
    for (uint64_t after = kAdsNone;;) {
        uint64_t start = 0, end = 0;
        const StatusCode status = LookupDeltaDts(record, parent, after, &start, &end);
        if (status == KT_ERR_LL2_ADS_NO_ENTRY) return KT_OK;
        if (status != KT_OK) return status;
        if (start > local) return KT_OK;
        if (local < end) {
            *blockEnd = end;
            return KT_OK;
        }
        after = start;
    }
}

// Whether a block hanging below the main-tree object begins with an object
// of code, set after set.
StatusCode MainObjectConnected(StoreInstance *instance, const CacheObject *object, uint32_t code, int32_t *flag) {
    if (instance->ptAdsChain == nullptr) return KT_OK;
    CacheObject first;
    for (AdsRecord *record = instance->ptAdsChain; record != nullptr; record = record->ptNext) {
        first.ptAds = record;
        for (uint64_t after = kAdsNone;;) {
            uint64_t start = 0, end = 0;
            StatusCode status = LookupDeltaDts(record, object->qwPos, after, &start, &end);
            if (status == KT_ERR_LL2_ADS_NO_ENTRY) break;
            if (status == KT_OK) status = SetWindow(record, start, end, object->qwPos);
            if (status != KT_OK) return status;
            AdsWalk walk;
            StartWalk(walk, record);
            status = LoadWalkObject(walk, &first);
            if (status != KT_OK) return status;
            const bool found = first.wObjectCode == code;
            ReleaseWalkObject(record, &first);
            if (found) {
                *flag = 1;
                return KT_OK;
            }
            after = start;
        }
    }
    return KT_OK;
}

// Whether a set object has a direct child of code: its block is walked down
// to it and on through its children.
StatusCode SetObjectConnected(const CacheObject *object, uint32_t code, int32_t *flag) {
    if (object->qwNextOffset == 0) return KT_OK;
    AdsRecord *record = object->ptAds;
    const uint64_t local = object->qwPos - record->qwFirst;
    StatusCode status = WindowFor(record, local);
    if (status != KT_OK) return status;
    CacheObject at;
    AdsWalk walk;
    StartWalk(walk, record);
    status = WalkTo(walk, local, &at);
    if (status != KT_OK) return status;
    uint64_t end = record->qwWindowEnd;
    if (at.qwNextOffset != kLastChild) {
        const uint64_t childrenEnd = at.qwPos + at.qwSize + at.qwAncLength + at.qwNextOffset;
        if (childrenEnd < end) end = childrenEnd;
    }
    bool more = StepDown(walk, at);
    if (!more) status = kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "leaf without its children");
    ReleaseWalkObject(record, &at);
    while (more && walk.at < end) {
        status = LoadWalkObject(walk, &at);
        if (status != KT_OK) break;
        if (at.wObjectCode == code) *flag = 1;
        more = *flag == 0 && at.qwNextOffset != kLastChild;
        if (more && !StepOver(walk, at)) {
            more = false;
            status = kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "leaf entry");
        }
        ReleaseWalkObject(record, &at);
    }
    return status == KT_ERR_LL2_NO_OBJECT ? KT_OK : status;
}

}  // namespace

StatusCode AdsIsObjectConnected(StoreInstance *instance, const CacheObject *object, uint32_t code, int32_t *flag) {
    *flag = 0;
    if (object->ptAds == nullptr) return MainObjectConnected(instance, object, code, flag);
    return SetObjectConnected(object, code, flag);
}

StatusCode IsAdsLeaf(StoreInstance *instance, const CacheObject *object, int32_t *flag) {
    (void)instance;
    *flag = 0;
    if (object->ptAds == nullptr) return KT_OK;
    if (object->qwNextOffset == 0) {
        *flag = 1;
        return KT_OK;
    }
    if (object->qwNextOffset != kLastChild) return KT_OK;
    const uint64_t reach = object->qwPos + object->qwSize + object->qwAncLength;
    for (const CacheObject *up = object->ptParent; up != nullptr; up = up->ptParent) {
        if (up->ptAds == nullptr) {
            AdsRecord *record = object->ptAds;
            uint64_t blockEnd = 0;
            const StatusCode status = BlockEndBelow(record, up->qwPos, object->qwPos - record->qwFirst, &blockEnd);
            if (status != KT_OK) return status;
            if (blockEnd != 0 && reach - record->qwFirst >= blockEnd) *flag = 1;
            return KT_OK;
        }
        if (up->qwNextOffset != kLastChild) {
            if (reach >= up->qwPos + up->qwSize + up->qwAncLength + up->qwNextOffset) *flag = 1;
            return KT_OK;
        }
    }
    return KT_OK;
}

}  // namespace kt::store
