// Whether an address holds a range, and whether that range is resolved.
#include "capture/client/uf_data.h"
#include "capture/picklist/uf_picklist.h"

namespace kt::capture {

int IsRange(const LLD *lld, int *resolved) {
    if (resolved != nullptr) *resolved = 0;
    const LLDObject *range = FindObjectType(lld, KT_OBJ_RANGE);
    if (range == nullptr) return 0;
    if (resolved != nullptr && range->wLevelCount > 0 && range->pptLevel != nullptr && range->pptLevel[0] != nullptr) {
        *resolved = RangeHasMatchText(range->pptLevel[0]->ptRange);
    }
    return 1;
}

}  // namespace kt::capture
