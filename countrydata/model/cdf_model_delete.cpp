// Freeing the address model and the per-variation blocks of a handle.
#include "countrydata/model/cdf_model.h"
#include "countrydata/model/cdf_order.h"
#include "countrydata/cdf_record.h"
#include "kt_list.h"
#include "kt_memory.h"

namespace kt::cdf {

// Walks the counted items plus one more slot when the whole-level flag is set: count 3 with the
// flag frees four items. Both fields must therefore describe the filled slots before the call,
// even for a half-built level. Zeroing the record at the end lets a second call find nothing left
// to free.
void FreeLevel(Level *level) {
    if (level->ptItems != nullptr) {
        const int64_t slots = static_cast<int64_t>(level->iItemCount) + (level->bWholeLevel != 0 ? 1 : 0);
        for (int64_t n = 0; n < slots; ++n) {
            Item &item = level->ptItems[n];
            KTFreeFixed(item.psName);
            for (uint32_t s = 0; s < item.dwSubItemCount; ++s) KTFreeFixed(item.ptSubItems[s].psName);
            KTFreeFixed(item.ptSubItems);
            KTFreeFixed(item.psOverlayCode);
            KTFreeFixed(item.psOverlayExtra);
        }
        KTFreeFixed(level->ptItems);
    }
    KTFreeFixed(level->psDescription);
    *level = Level{};
}

// The count goes to 0 along with the order, so loops over the order do not touch the freed array.
void DeleteVariationBlocks(Variation *variation) {
    KTFreeFixed(variation->ptOrder);
    KTFreeFixed(variation->ptOrderCopy);
    variation->ptOrder = nullptr;
    variation->ptOrderCopy = nullptr;
    variation->dwOrderCount = 0;
    variation->hLocalConstructs = KTListDelete(variation->hLocalConstructs);
    variation->hBreaks = KTListDelete(variation->hBreaks);
    FreeConditionals(variation);
}

void DeleteModel(CountryData *cd) {
    ModelBlock &model = cd->tModel;
    for (uint32_t object = 0; object < kLevelObjects; ++object) {
        // The Overlay levels are left to DeleteOverlaySets, which frees them together with the
        // suppression sets.
        if (object == kOverlayObject) continue;
        for (uint32_t n = 0; n < model.adwLevelCount[object]; ++n) FreeLevel(&model.aptLevels[object][n]);
        KTFreeFixed(model.aptLevels[object]);
        model.aptLevels[object] = nullptr;
        model.adwLevelCount[object] = 0;
    }
    DeleteOverlaySets(cd);
    CloseOverlayClient(cd);
    model.hPoBoxNames = KTListDelete(model.hPoBoxNames);
    model.hGlobalElements = KTListDelete(model.hGlobalElements);
    KTFreeFixed(model.ptConstraints);
    model.ptConstraints = nullptr;
    model.dwConstraintCount = 0;
}

}  // namespace kt::cdf
