// An Overlay reference from a store instance's position stack: the
// positions from the top object down to the current one, the data id of the
// additional data set that supplied objects, and the leaf flags.
#include <cstring>

#include "datastore/ads/store_ads.h"
#include "datastore/store_instance.h"
#include "datastore/store_navigation.h"
#include "datastore/store_overlay_ref.h"
#include "datastore/tree/store_tree.h"
#include "kt_status_store.h"
#include "kt_string.h"

namespace kt::store {

StatusCode OverlayRefFromLLDInstance(StoreInstance *instance, OverlayRef *reference) {
    reference->sDataId[0] = 0;
    reference->bDtsLeaf = 0;
    reference->bAdsLeaf = 0;
    reference->adwPos[0] = 0;
    uint32_t count = 0;
    bool mainTreeSeen = false;
    for (const CacheObject *object = instance->ptStack; object != nullptr; object = object->ptParent) {
        if (object->qwPos == 0) continue;
        if (count == KT_OVERLAY_REF_SLOTS - 1) return KT_ERR_LL2_TOO_MANY_POS;
        std::memmove(reference->adwPos + 1, reference->adwPos, (count + 1) * sizeof(uint64_t));
        reference->adwPos[0] = object->qwPos;
        ++count;
        if (object->ptAds != nullptr) {
            if (reference->sDataId[0] == 0) {
                KTStrCpyMax(reference->sDataId, object->ptAds->sName, KT_LLD_DATA_ID_SIZE);
                int32_t leaf = 0;
                const StatusCode status = IsAdsLeaf(instance, object, &leaf);
                if (status != KT_OK) return status;
                reference->bAdsLeaf = leaf;
            }
        } else if (!mainTreeSeen) {
            mainTreeSeen = true;
            reference->bDtsLeaf = IsDtsLeaf(instance, object);
        }
    }
    return KT_OK;
}

}  // namespace kt::store
