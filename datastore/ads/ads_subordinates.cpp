// Request code 12 on positions of additional data sets: the positions that
// lie in the subtree of a set object, or in the blocks that hang below a
// main-tree subtree, leave the list.
#include "datastore/ads/ads_reader.h"
#include "datastore/store_instance.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

struct PositionList {
    uint64_t *positions;
    uint32_t count;
};

PositionList ListOf(LL2Request *request) {
    auto *positions = reinterpret_cast<uint64_t *>(KT_LL2_SLOT(request, 6));
    const auto count = static_cast<uint32_t>(KT_LL2_SLOT(request, 5) & 0xffffffffu);
    return PositionList{positions, positions != nullptr ? count : 0u};
}

void StoreCount(LL2Request *request, uint32_t count) {
    KT_LL2_SLOT(request, 5) = (KT_LL2_SLOT(request, 5) & ~0xffffffffull) | count;
}

// Removes every listed position p with low < p < high (open) or, with
// closedLow, low <= p < high; later entries move down.
void Remove(LL2Request *request, uint64_t low, uint64_t high, bool closedLow) {
    PositionList list = ListOf(request);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list.count; ++i) {
        const uint64_t p = list.positions[i];
        if ((p > low || (closedLow && p == low)) && p < high) continue;
        list.positions[kept++] = p;
    }
    StoreCount(request, kept);
}

bool ListsPositionIn(LL2Request *request, uint64_t low, uint64_t high) {
    const PositionList list = ListOf(request);
    for (uint32_t i = 0; i < list.count; ++i) {
        if (list.positions[i] >= low && list.positions[i] < high) return true;
    }
    return false;
}

// The start of the first block below position, or where the index goes on
// when nothing hangs below it.
StatusCode BlockBoundary(AdsRecord *record, uint64_t position, uint64_t *offset) {
    uint64_t start = 0, end = 0;
    const StatusCode status = LookupDeltaDts(record, position, kAdsNone, &start, &end);
    if (status == KT_OK) *offset = start;
    if (status == KT_ERR_LL2_ADS_NO_ENTRY) *offset = end;
    return status == KT_ERR_LL2_ADS_NO_ENTRY ? KT_OK : status;
}

}  // namespace

StatusCode AdsRemoveSubordinates(LL2Request *request, StoreInstance *instance) {
    const CacheObject *current = instance->ptStack;
    if (current == nullptr || current->ptAds == nullptr) return KT_OK;
    for (const CacheObject *up = current; up != nullptr; up = up->ptParent) {
        if (up->ptAds == nullptr) {
            AdsRecord *record = current->ptAds;
            uint64_t start = 0, end = 0, parent = 0;
            const StatusCode status =
                LookupDeltaAds(record, current->qwPos - record->qwFirst, &start, &end, &parent);
            if (status != KT_OK) return status;
            Remove(request, current->qwPos, record->qwFirst + end, false);
            return KT_OK;
        }
        if (up->qwNextOffset != kLastChild) {
            Remove(request, current->qwPos, up->qwPos + up->qwSize + up->qwAncLength + up->qwNextOffset, false);
            return KT_OK;
        }
    }
    return KT_OK;
}

StatusCode AdsRemoveSubordinateRange(LL2Request *request, StoreInstance *instance, uint64_t start, uint64_t end) {
    for (AdsRecord *record = instance->ptAdsChain; record != nullptr; record = record->ptNext) {
        if (!ListsPositionIn(request, record->qwFirst, record->qwEnd)) continue;
        uint64_t s = 0, t = 0;
        StatusCode status = BlockBoundary(record, start, &s);
        if (status == KT_OK) status = BlockBoundary(record, end, &t);
        if (status != KT_OK) return status;
        if (s < t) Remove(request, record->qwFirst + s, record->qwFirst + t, true);
    }
    return KT_OK;
}

}  // namespace kt::store
