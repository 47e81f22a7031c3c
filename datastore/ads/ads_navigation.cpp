// Moves that lead into or between the blocks of additional data sets, and
// the read-ahead of a leaf scan. Below one main-tree object, its own
// children come first, then the blocks that hang below it, set after set in
// chain order and block after block within a set.
#include "datastore/ads/ads_reader.h"
#include "datastore/store_instance.h"
#include "datastore/store_navigation.h"
#include "kernel/files/kt_file_positional.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

// A copy of a set's window fields, taken before a step that may fail so that PutBack can restore
// them.
struct Window {
    uint64_t start, end, parent;
};

Window NoteWindow(const AdsRecord *record) {
    return Window{record->qwWindowStart, record->qwWindowEnd, record->qwWindowParent};
}

void PutBack(AdsRecord *record, const Window &window) {
    record->qwWindowStart = window.start;
    record->qwWindowEnd = window.end;
    record->qwWindowParent = window.parent;
}

// The start of the first block below position, or where the index goes on
// after position when nothing hangs below it (-2416).
StatusCode StartOrFollowing(AdsRecord *record, uint64_t position, uint64_t *offset) {
    uint64_t start = 0, end = 0;
    // The lookup sets end even when it finds no block: it starts at the data length and is lowered
    // to the offset of the first entry past position. With blocks at offsets 0, 400 and 900 tied
    // to positions 10, 20 and 30, position 20 gives 400 and position 25 gives 900.
    const StatusCode status = LookupDeltaDts(record, position, kAdsNone, &start, &end);
    if (status == KT_OK) {
        *offset = start;
    } else if (status == KT_ERR_LL2_ADS_NO_ENTRY) {
        *offset = end;
    } else {
        return status;
    }
    return KT_OK;
}

// Resets the fields together: a capacity of 0 makes the next Prefetch allocate, and a start of
// kAdsNone marks the buffer as empty.
void DropPrefetch(AdsRecord *record) {
    KTFreeFixed(record->pbyPrefetch);
    record->pbyPrefetch = nullptr;
    record->qwPrefetchCapacity = 0;
    record->qwPrefetchLength = 0;
    record->qwPrefetchStart = kAdsNone;
}

// Reads [s, t) of the data area into the set's prefetch buffer.
StatusCode Prefetch(AdsRecord *record, uint64_t s, uint64_t t) {
    if (t > AdsDataLength(record)) t = AdsDataLength(record);
    // An empty range must still drop the old buffer, or bytes of an earlier scan would pass for
    // this one's.
    if (t <= s) {
        DropPrefetch(record);
        return KT_OK;
    }
    const uint64_t length = t - s;
    if (record->qwPrefetchCapacity < length) {
        auto *grown = static_cast<uint8_t *>(_ReAllocFixed(record->pbyPrefetch, 0, length));
        if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "AdsPrepareScanLeaf", 1);
        record->pbyPrefetch = grown;
        record->qwPrefetchCapacity = length;
    }
    const int64_t got =
        kt::files::ReadAt(record->tDataCache.hFile, record->tDataCache.qwBase + s, record->pbyPrefetch, length);
    // t was cut to the data length above, so a short read is a failure and not the end of the
    // data.
    if (got < 0 || static_cast<uint64_t>(got) != length) {
        return _ErrorSignal(KT_ERR_READ_SEEK, "Additional data set prefetch", 1);
    }
    record->qwPrefetchStart = s;
    record->qwPrefetchLength = length;
    return KT_OK;
}

}  // namespace

StatusCode AdsMoveDown(StoreInstance *instance) {
    const CacheObject *current = instance->ptStack;
    if (current == nullptr) return KT_ERR_LL2_NO_OBJECT;
    AdsRecord *record = current->ptAds;
    uint64_t child = 0;
    if (record != nullptr) {
        // A next offset of 0 means no children. kLastChild does not settle it, so such an object
        // goes on to the probe.
        if (current->qwNextOffset == 0) return KT_ERR_LL2_NO_OBJECT;
        child = current->qwPos + current->qwSize + current->qwAncLength;
    } else {
        for (record = instance->ptAdsChain; record != nullptr; record = record->ptNext) {
            uint64_t start = 0, end = 0;
            StatusCode status = LookupDeltaDts(record, current->qwPos, kAdsNone, &start, &end);
            if (status == KT_ERR_LL2_ADS_NO_ENTRY) continue;
            if (status == KT_OK) status = SetWindow(record, start, end, current->qwPos);
            if (status != KT_OK) return status;
            child = record->qwFirst + start;
            break;
        }
        if (record == nullptr) return KT_ERR_LL2_NO_OBJECT;
    }
    // Noted after the loop, so for a main-tree object a failed probe puts back the window of the
    // block just found, not the one before the call.
    const Window noted = NoteWindow(record);
    const StatusCode status = ProbeForSubObjects(instance, current->qwPos, child - current->qwPos);
    if (status != KT_OK) PutBack(record, noted);
    return status;
}

StatusCode AdsMoveNext(StoreInstance *instance) {
    const CacheObject *current = instance->ptStack;
    if (current == nullptr) return KT_ERR_LL2_NO_OBJECT;
    const CacheObject *parent = current->ptParent;
    if (parent == nullptr || parent->ptAds != nullptr) return KT_ERR_LL2_NO_OBJECT;
    AdsRecord *record = current->ptAds != nullptr ? current->ptAds : instance->ptAdsChain;
    // The search takes the first block that starts beyond after. With blocks at 0, 200 and 512
    // below the parent and the current object at local offset 300, the next is 512. A main-tree
    // object has no place in a set yet, so it starts with the first set's first block.
    uint64_t after = current->ptAds != nullptr ? current->qwPos - record->qwFirst : kAdsNone;
    const uint64_t below = parent->qwPos;
    // Offsets are local to a set, so after must not carry over into the next one.
    for (; record != nullptr; record = record->ptNext, after = kAdsNone) {
        uint64_t start = 0, end = 0;
        StatusCode status = LookupDeltaDts(record, below, after, &start, &end);
        if (status == KT_ERR_LL2_ADS_NO_ENTRY) continue;
        if (status == KT_OK) status = SetWindow(record, start, end, below);
        if (status != KT_OK) return status;
        return PositionSearch(instance, record->qwFirst + start);
    }
    return KT_ERR_LL2_NO_OBJECT;
}

StatusCode AdsPrepareScanLeaf(StoreInstance *instance, uint64_t position, uint64_t length) {
    for (AdsRecord *record = instance->ptAdsChain; record != nullptr; record = record->ptNext) {
        uint64_t s = 0, t = 0;
        StatusCode status = StartOrFollowing(record, position, &s);
        // The two lookups bound the blocks tied to positions from position up to, but not
        // including, position + length: 1000 and 200 give the blocks for 1000 to 1199. The lower
        // key goes first, as the index resumes cheaply when searches ascend.
        if (status == KT_OK) status = StartOrFollowing(record, position + length, &t);
        if (status == KT_OK) status = Prefetch(record, s, t);
        if (status != KT_OK) {
            // Drops the buffers of the sets already done and of the failed one, whose bytes a
            // failed read may have left half replaced.
            for (AdsRecord *done = instance->ptAdsChain; done != record->ptNext; done = done->ptNext) {
                DropPrefetch(done);
            }
            return status;
        }
    }
    return KT_OK;
}

}  // namespace kt::store
