// Request code 12: of a list of positions, keep only those that lie in no
// other listed position's subtree.
#include "datastore/store_access.h"
#include "datastore/ads/store_ads.h"
#include "datastore/store_instance.h"
#include "datastore/store_navigation.h"
#include "datastore/tree/store_tree.h"

namespace kt::store {
namespace {

// Removes every listed position p with start < p < end.
void RemoveBetween(uint64_t *positions, uint32_t &count, uint64_t start, uint64_t end) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Both bounds are exclusive: with start 100 and end 200, the list 100, 140, 200 keeps 100
        // and 200, the latter lying behind the subtree. Kept entries move forward in place and
        // hold their order.
        if (positions[i] > start && positions[i] < end) continue;
        positions[kept++] = positions[i];
    }
    count = kept;
}

}  // namespace

StatusCode RemoveSubordinates(StoreInstance *instance, LL2Request *request) {
    auto *positions = reinterpret_cast<uint64_t *>(KT_LL2_SLOT(request, 6));
    auto count = static_cast<uint32_t>(KT_LL2_SLOT(request, 5) & 0xffffffffu);
    if (positions == nullptr) count = 0;
    StatusCode status = KT_OK;
    // Each round takes the smallest position above the previous one, so the list may be unsorted,
    // and an object is handled before those in its subtree. Since previous strictly rises, the
    // loop ends and duplicates are handled once. A listed 0 is never picked and so removes
    // nothing.
    uint64_t previous = 0;
    while (status == KT_OK) {
        bool found = false;
        uint64_t next = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (positions[i] > previous && (!found || positions[i] < next)) {
                next = positions[i];
                found = true;
            }
        }
        if (!found) break;
        status = PositionSearch(instance, next);
        if (status != KT_OK) break;
        if (instance->ptStack->ptAds != nullptr) {
            // The list's length travels in the low half of slot 5, so it is stored before the call
            // and read back after it; the high half is preserved.
            KT_LL2_SLOT(request, 5) = (KT_LL2_SLOT(request, 5) & ~0xffffffffull) | count;
            status = AdsRemoveSubordinates(request, instance);
            count = static_cast<uint32_t>(KT_LL2_SLOT(request, 5) & 0xffffffffu);
        } else {
            const uint64_t end = SubtreeEnd(instance, instance->ptStack);
            RemoveBetween(positions, count, next, end);
            KT_LL2_SLOT(request, 5) = (KT_LL2_SLOT(request, 5) & ~0xffffffffull) | count;
            status = AdsRemoveSubordinateRange(request, instance, next, end);
            count = static_cast<uint32_t>(KT_LL2_SLOT(request, 5) & 0xffffffffu);
        }
        previous = next;
    }
    // Also reached after a failure, so the count then covers the list as reduced so far.
    KT_LL2_SLOT(request, 5) = (KT_LL2_SLOT(request, 5) & ~0xffffffffull) | count;
    return status;
}

}  // namespace kt::store
