// The items and values that the data plugins build for the reader, and
// their release.
#include "kt_memory.h"
#include "overlay/plugins/ovd_plugin_gen_internal.h"

namespace kt::overlay {

// Allocates an item with its zeroed value array, or releases a set's items from the texts upwards;
// when the value array cannot be had, the item is freed again, so a returned item's count matches
// its array.
OverlayItem *AllocPluginItem(uint64_t valueCount) {
    OverlayItem *item = static_cast<OverlayItem *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(OverlayItem)));
    if (item == nullptr) return nullptr;
    if (valueCount != 0) {
        // Without this test the product below could wrap to a small size that the count would
        // overrun.
        if (valueCount > UINT64_MAX / sizeof(OverlayValue)) {
            KTFreeFixed(item);
            return nullptr;
        }
        item->ptValues = static_cast<OverlayValue *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(OverlayValue) * valueCount));
        if (item->ptValues == nullptr) {
            KTFreeFixed(item);
            return nullptr;
        }
    }
    item->qwValueCount = valueCount;
    return item;
}

void FreePluginItems(OverlayDataSet *set) {
    for (uint64_t i = 0; set->ptItems != nullptr && i < set->qwItemCount; ++i) {
        OverlayItem &item = set->ptItems[i];
        for (uint64_t v = 0; item.ptValues != nullptr && v < item.qwValueCount; ++v) {
            // The texts go too, so this suits only items that own them; GrdPlugin's item borrows
            // its texts from the field states.
            KTFreeFixed(item.ptValues[v].psValue);
        }
        KTFreeFixed(item.ptValues);
    }
    KTFreeFixed(set->ptItems);
    set->ptItems = nullptr;
    set->qwItemCount = 0;
}

}  // namespace kt::overlay
