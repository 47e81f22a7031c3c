// Taking elements and positions out of an LLD record in place.
#include "datastore/lld/lld_parts.h"
#include "kt_memory.h"

namespace {

constexpr uint32_t kAny = 0xffff;

bool Selects(uint32_t wanted, uint32_t value) { return wanted == kAny || wanted == value; }

// Removes the tags of level that tag selects (the later tags move down).
// True when one was removed.
bool RemoveTags(LLDLevel *level, uint32_t tag) {
    bool removed = false;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < level->wTagCount; ++i) {
        LLDTag &current = level->ptTag[i];
        if (Selects(tag, current.wTagNum)) {
            KTFreeFixed(current.sTagData);
            removed = true;
        } else {
            level->ptTag[kept++] = current;
        }
    }
    level->wTagCount = kept;
    return removed;
}

// An object of the OLT's own code: the selected tags of the selected levels
// go, and a selected level left without tags goes with them. True when a tag
// was removed.
bool RemoveFromObject(LLDObject *object, const OLT &olt) {
    bool removed = false;
    uint32_t i = 0;
    while (i < object->wLevelCount) {
        LLDLevel *level = object->pptLevel[i];
        if (level == nullptr || !Selects(olt.wLevel, level->wLevelNum)) {
            ++i;
            continue;
        }
        if (RemoveTags(level, olt.wTag)) removed = true;
        if (level->wTagCount == 0) {
            KTLL2_DestroyLevel(&object->pptLevel[i]);
            kt::store::TakeOut(object->pptLevel, object->wLevelCount, i);
        } else {
            ++i;
        }
    }
    return removed;
}

// A range object of another code: its first level goes when the first item
// of that level's range stands for the element. True when it went.
bool RemoveStandIn(LLDObject *object, const OLT &olt) {
    if (object->wLevelCount == 0 || object->pptLevel[0] == nullptr) return false;
    const RangeObject *range = object->pptLevel[0]->ptRange;
    if (range == nullptr) return false;
    const RangeItem &item = range->tFirst;
    const uint32_t firstTag = item.wTagCount != 0 && item.ptTag != nullptr ? item.ptTag[0].wTagNum : 0;
    if (item.wObjType != olt.wObjectCode || !Selects(olt.wLevel, item.wLevelNum) ||
        !Selects(olt.wTag, item.wTagNumber + firstTag)) {
        return false;
    }
    KTLL2_DestroyLevel(&object->pptLevel[0]);
    kt::store::TakeOut(object->pptLevel, object->wLevelCount, 0);
    return true;
}

}  // namespace

// Objects are examined in order until one examination removes a tag or a
// range level that stands for the element; an examined object left without
// levels is taken out of the record.
extern "C" KT_API void KTLL2_RemoveElement(LLD *lld, const OLT *ptOlt) {
    if (lld == nullptr || ptOlt == nullptr || lld->pptObj == nullptr) return;
    uint32_t i = 0;
    while (i < lld->wObjCount) {
        LLDObject *object = lld->pptObj[i];
        bool examined = false;
        bool removed = false;
        if (object != nullptr && object->wObjectCode == ptOlt->wObjectCode) {
            examined = true;
            removed = RemoveFromObject(object, *ptOlt);
        } else if (object != nullptr && object->wObjectCode == KT_OBJ_RANGE) {
            examined = true;
            removed = RemoveStandIn(object, *ptOlt);
        }
        if (examined && object->wLevelCount == 0) {
            kt::store::DestroyObject(object);
            kt::store::TakeOut(lld->pptObj, lld->wObjCount, i);
        } else {
            ++i;
        }
        if (removed) return;
    }
}

extern "C" KT_API void KTLL2_DestroyLLDPos(LLD *lld, uint64_t qwPos) {
    if (lld == nullptr || lld->pptObj == nullptr) return;
    for (uint32_t i = 0; i < lld->wObjCount; ++i) {
        LLDObject *object = lld->pptObj[i];
        if (object == nullptr) continue;
        for (uint32_t j = 0; j < object->wLevelCount; ++j) {
            if (object->pptLevel[j] == nullptr || object->pptLevel[j]->dwPos != qwPos) continue;
            KTLL2_DestroyLevel(&object->pptLevel[j]);
            kt::store::TakeOut(object->pptLevel, object->wLevelCount, j);
            if (object->wLevelCount == 0) {
                kt::store::DestroyObject(object);
                kt::store::TakeOut(lld->pptObj, lld->wObjCount, i);
            }
            return;
        }
    }
}
