// Match numbers of the entries stepped through, passed on to an address.
#include "capture/navigation/uf_nav.h"
#include "capture/picklist/uf_picklist.h"

namespace kt::capture {

namespace {

// Entries that stand for a status or for data not listed carry no match
// numbers of their own.
constexpr uint64_t kMatchNumbersSkipped =
    KT_UF_ITEM_ERROR_MESSAGE | KT_UF_ITEM_INFORMATIONAL | KT_UF_ITEM_DUMMY_PO_BOX | KT_UF_ITEM_NO_STREET;

// Lists nest no deeper than the step levels a session can hold; the bound
// only keeps a broken back pointer from looping.
constexpr int kMatchNumbersMaxDepth = 4096;

void MatchNumbersFromEntry(const LLD *source, LLD *address) {
    if (source == nullptr || source->pptObj == nullptr) return;
    for (uint32_t o = 0; o < source->wObjCount; ++o) {
        const LLDObject *object = source->pptObj[o];
        if (object == nullptr || object->wObjectCode == KT_OBJ_RANGE || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->ptTag == nullptr) continue;
            for (uint32_t t = 0; t < level->wTagCount; ++t) {
                const LLDTag &tag = level->ptTag[t];
                if (tag.wMatchNum == KT_LLD_UNMATCHED) continue;
                uint32_t objectIndex = 0;
                uint32_t levelIndex = 0;
                uint32_t tagIndex = 0;
                if (FindDataItem(address, object->wObjectCode, level->wLevelNum, tag.wTagNum, &objectIndex,
                                 &levelIndex, &tagIndex) == 0)
                    continue;
                LLDLevel *target = address->pptObj[objectIndex]->pptLevel[levelIndex];
                if (target->ptTag != nullptr && tagIndex < target->wTagCount)
                    target->ptTag[tagIndex].wMatchNum = tag.wMatchNum;
            }
        }
    }
}

}  // namespace

void CopyMatchNumbers(const PicklistItem *entry, LLD *address) {
    if (address == nullptr) return;
    int depth = 0;
    for (const PicklistItem *at = entry; at != nullptr && depth < kMatchNumbersMaxDepth; ++depth) {
        if ((at->dwFlags & kMatchNumbersSkipped) == 0) MatchNumbersFromEntry(at->ptData, address);
        at = at->ptHead != nullptr ? at->ptHead->ptStepFrom : nullptr;
    }
}

}  // namespace kt::capture
