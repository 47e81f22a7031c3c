// Copying levels between LLD records for the premise-number search: new
// records, one level appended with everything it carries, the highest data
// position of a record.
#include <algorithm>
#include <cstring>

#include "datastore/lld/lld_build.h"
#include "datastore/lld/lld_combine.h"
#include "dictionary/glue/slg_number.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::slg {

// Builds records one level at a time, each owning its own copies. SlgNumberNewRecord gives an
// empty record and SlgNumberAppendLevelCopy adds deep copies to it, so a source record is only
// read and can be destroyed separately. Scoring, level depth and piece cutting share the item
// test, which keeps them agreed on what counts as matched.
bool SlgNumberItemCounts(const MatchItem &item) {
    return (item.dwFlags & (KT_MATCH_FULL | KT_MATCH_NUMBER_RANGE)) != 0 && (item.dwFlags & KT_MATCH_SECONDARY) == 0;
}

StatusCode SlgNumberNewRecord(const LLD *like, LLD **out) {
    auto *lld = static_cast<LLD *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LLD)));
    *out = lld;
    if (lld == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "MVG couldn't allocate output data", 1);
    if (like != nullptr) std::memcpy(lld->sDataId, like->sDataId, sizeof lld->sDataId);
    return KT_OK;
}

StatusCode SlgNumberAppendLevelCopy(LLD *to, uint32_t objectCode, const LLDLevel *level) {
    LLDLevel *copy = nullptr;
    StatusCode status = store::CopyLevel(level, &copy);
    if (status != KT_OK) {
        // copy starts as null, so whatever a failed CopyLevel left in it is released here.
        KTLL2_DestroyLevel(&copy);
        return status;
    }
    LLDObject *object = nullptr;
    LLDLevel *slot = nullptr;
    status = store::FindOrAppendObject(to, objectCode, &object, "re-allocating object array", "allocating object");
    if (status == KT_OK) {
        status = store::AppendLevel(object, copy->wLevelNum, &slot, "re-allocating object level array",
                                    "MVG: allocating object level");
    }
    if (status != KT_OK) {
        KTLL2_DestroyLevel(&copy);
        return status;
    }
    // The record's new level takes over everything the copy owns.
    *slot = *copy;
    // Frees the outer struct alone: the slot now holds the same pointers, and KTLL2_DestroyLevel
    // would free what they point to under the record.
    KTFreeFixed(copy);
    return KT_OK;
}

// Null records, objects and levels are skipped, so 0 can also mean there was nothing to measure.
uint64_t SlgNumberHighestPosition(const LLD *lld) {
    uint64_t highest = 0;
    for (uint32_t o = 0; lld != nullptr && o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        for (uint32_t l = 0; object != nullptr && l < object->wLevelCount; ++l) {
            if (object->pptLevel[l] != nullptr) highest = std::max(highest, object->pptLevel[l]->dwPos);
        }
    }
    return highest;
}

}  // namespace kt::slg
