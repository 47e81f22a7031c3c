// Freeing LLD records and their parts. Every piece was allocated with
// _AllocFixed; a none pointer anywhere is passed over, so that a record cut
// short by a failed build frees as cleanly as a complete one.
#include "datastore/lld/lld_parts.h"
#include "kt_memory.h"

namespace kt::store {

void FreeTags(LLDTag *tags, uint32_t count) {
    if (tags == nullptr) return;
    for (uint32_t i = 0; i < count; ++i) KTFreeFixed(tags[i].sTagData);
    KTFreeFixed(tags);
}

void DestroyObject(LLDObject *object) {
    if (object == nullptr) return;
    if (object->pptLevel != nullptr) {
        for (uint32_t i = 0; i < object->wLevelCount; ++i) KTLL2_DestroyLevel(&object->pptLevel[i]);
        KTFreeFixed(object->pptLevel);
    }
    KTFreeFixed(object);
}

}  // namespace kt::store

namespace {

// Frees what one item owns; not the item itself.
void FreeItemContents(RangeItem *item) {
    kt::store::FreeTags(item->ptTag, item->wTagCount);
    KTFreeFixed(item->psMatch);
    KTFreeFixed(item->psStartSuffix);
    KTFreeFixed(item->psEndSuffix);
}

void DestroyRecord(LLD **pptLLD) {
    if (pptLLD == nullptr || *pptLLD == nullptr) return;
    LLD *lld = *pptLLD;
    if (lld->pptObj != nullptr) {
        for (uint32_t i = 0; i < lld->wObjCount; ++i) kt::store::DestroyObject(lld->pptObj[i]);
        KTFreeFixed(lld->pptObj);
    }
    KTFreeFixed(lld);
    *pptLLD = nullptr;
}

}  // namespace

extern "C" KT_API void KTLL2_DestroyRangeObject(RangeObject *ptRange) {
    if (ptRange == nullptr) return;
    RangeItem *next = ptRange->tFirst.ptNext;
    FreeItemContents(&ptRange->tFirst);
    while (next != nullptr) {
        RangeItem *item = next;
        next = item->ptNext;
        FreeItemContents(item);
        KTFreeFixed(item);
    }
    KTFreeFixed(ptRange);
}

extern "C" KT_API void KTLL2_DestroyLevel(LLDLevel **pptLevel) {
    if (pptLevel == nullptr || *pptLevel == nullptr) return;
    LLDLevel *level = *pptLevel;
    kt::store::FreeTags(level->ptTag, level->wTagCount);
    KTLL2_DestroyRangeObject(level->ptRange);
    KTFreeFixed(level->pbyAncillary);
    KTFreeFixed(level);
    *pptLevel = nullptr;
}

extern "C" KT_API void KTLL2_DestroyData(LLD **pptLLD) { DestroyRecord(pptLLD); }

extern "C" KT_API StatusCode KTLL2_DestroyLLData(LLD **pptLLD) {
    DestroyRecord(pptLLD);
    return KT_OK;
}
