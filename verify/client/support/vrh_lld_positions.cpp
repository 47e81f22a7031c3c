// The data positions of an LLD as a sorted array, and dropping the
// ancillary bytes of its levels.
#include <algorithm>

#include "kt_memory.h"
#include "kt_vrh_lld.h"

// Counts first and writes only when every position and the closing 0 fit,
// so that a short array is never written past.
extern "C" KT_API uint64_t CreateDataposArray(uint64_t *padwPos, uint64_t nSize, const LLD *ptData) {
    if (padwPos == nullptr) nSize = 0;
    if (nSize != 0) padwPos[0] = 0;
    uint64_t count = 0;
    for (uint32_t i = 0; ptData != nullptr && i < ptData->wObjCount; ++i) {
        const LLDObject *obj = ptData->pptObj[i];
        for (uint32_t j = 0; obj != nullptr && j < obj->wLevelCount; ++j) {
            if (obj->pptLevel[j] != nullptr && obj->pptLevel[j]->dwPos != 0) ++count;
        }
    }
    if (count + 1 > nSize) return count + 1;
    uint64_t n = 0;
    for (uint32_t i = 0; ptData != nullptr && i < ptData->wObjCount; ++i) {
        const LLDObject *obj = ptData->pptObj[i];
        for (uint32_t j = 0; obj != nullptr && j < obj->wLevelCount; ++j) {
            if (obj->pptLevel[j] != nullptr && obj->pptLevel[j]->dwPos != 0) padwPos[n++] = obj->pptLevel[j]->dwPos;
        }
    }
    padwPos[n] = 0;
    std::sort(padwPos, padwPos + n);
    return 0;
}

extern "C" KT_API void LoseAncillary(LLDLevel *ptLevel) {
    if (ptLevel == nullptr) return;
    KTFreeFixed(ptLevel->pbyAncillary);
    ptLevel->pbyAncillary = nullptr;
    ptLevel->dwAncLength = 0;
}

extern "C" KT_API void DropAncillaries(LLD *ptData) {
    for (uint32_t i = 0; ptData != nullptr && i < ptData->wObjCount; ++i) {
        LLDObject *obj = ptData->pptObj[i];
        for (uint32_t j = 0; obj != nullptr && j < obj->wLevelCount; ++j) {
            if (obj->pptLevel[j] != nullptr && obj->pptLevel[j]->dwAncLength != 0) LoseAncillary(obj->pptLevel[j]);
        }
    }
}
