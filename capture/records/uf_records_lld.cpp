// The framework's edits of address data (LLD): adding a tag with its level
// and object, copying a whole level into a record, and clearing the match
// texts of range items. Records grow through the data store's appenders,
// so that whatever is added hangs in the record at once and a failure part
// way leaves a record that KTLL2_DestroyData frees cleanly.
#include <cstdint>
#include <cstring>

#include "datastore/lld/lld_build.h"
#include "datastore/lld/lld_next_record.h"
#include "kt_capture_records.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace {

StatusCode UfLldNoMemory(const char *text) { return _ErrorSignal(KT_ERR_NO_MEMORY, text, 1); }

LLDTag *UfLldFindTag(LLDLevel *level, uint32_t item) {
    for (uint32_t i = 0; i < level->wTagCount; ++i) {
        if (level->ptTag[i].wTagNum == item) return &level->ptTag[i];
    }
    return nullptr;
}

// Appends a tag of the item to the level holding the text (a copy with
// bCopy, else the caller's block, which the level then owns).
StatusCode UfLldAppendTag(LLDLevel *level, uint32_t item, uint32_t matchNum, const char *text, bool copy) {
    char *held = copy ? static_cast<char *>(KTStoreFixed(text, std::strlen(text) + 1)) : const_cast<char *>(text);
    if (held == nullptr) return UfLldNoMemory("Couldn't create new tag");
    if (kt::store::AppendTag(level, item, held, "Couldn't create new tag") != KT_OK) {
        if (copy) KTFreeFixed(held);
        return KT_ERR_NO_MEMORY;
    }
    level->ptTag[level->wTagCount - 1].wMatchNum = matchNum;
    return KT_OK;
}

}  // namespace

// Adds the tag (item, match number, text) to the level of the object in the
// record, appending object, level and tag as needed; object 9 (null) gets
// its level but never a tag. A tag already there keeps its text and match
// number. The level then takes a non-zero data position, ancillary bytes
// when it has none yet, and always the level flags and the three merged
// Overlay values. Without bCopy the record takes over psText and
// pbyAncillary (_AllocFixed blocks) when it uses them; the caller keeps
// them otherwise. A missing text stands for the empty text and is always
// allocated, never taken over. 0 or -1001 (signalled); what was added
// before the failure stays in the record. ptLLD must be given.
extern "C" KT_API int AddItemToObject(LLD *ptLLD, uint32_t wObjectCode, uint32_t wLevelNum, uint32_t wItem,
                                      uint32_t wMatchNum, char *psText, int bCopy, uint64_t dwPos,
                                      uint64_t dwAncLength, uint8_t *pbyAncillary, uint32_t wLevelFlags,
                                      uint64_t dwMergedOvlPos, uint64_t dwMergedRangeOffset,
                                      uint64_t dwMergedOvlPos2) {
    const bool copyText = bCopy != 0 || psText == nullptr;
    const char *text = psText != nullptr ? psText : "";

    LLDObject *object = nullptr;
    StatusCode status = kt::store::FindOrAppendObject(ptLLD, wObjectCode, &object, "Couldn't create new object",
                                                      "Couldn't create new object");
    if (status != KT_OK) return status;
    LLDLevel *level = kt::store::FindLevel(object, wLevelNum);
    if (level == nullptr) {
        status = kt::store::AppendLevel(object, wLevelNum, &level, "Couldn't create new level",
                                        "Couldn't create new level");
        if (status != KT_OK) return status;
    }
    if (wObjectCode != KT_OBJ_NULL && UfLldFindTag(level, wItem) == nullptr) {
        status = UfLldAppendTag(level, wItem, wMatchNum, text, copyText);
        if (status != KT_OK) return status;
    }

    if (dwPos != 0) level->dwPos = dwPos;
    if (dwAncLength != 0 && pbyAncillary != nullptr && level->pbyAncillary == nullptr) {
        uint8_t *bytes = bCopy != 0 ? static_cast<uint8_t *>(KTStoreFixed(pbyAncillary, dwAncLength)) : pbyAncillary;
        if (bytes == nullptr) return UfLldNoMemory("Couldn't create ancillary data");
        level->pbyAncillary = bytes;
        level->dwAncLength = dwAncLength;
    }
    level->wAdsFlags = wLevelFlags;
    level->dwMergedOvlPos = dwMergedOvlPos;
    level->dwMergedRangeOffset = dwMergedRangeOffset;
    level->dwMergedOvlPos2 = dwMergedOvlPos2;
    return KT_OK;
}

// Appends a copy of the source level, with everything below it, as a new
// level of the object in the record (the object appended when there is
// none). The copy has the source's level number, data position, tags
// (numbers, match numbers and texts) and, for a range object, a copy of its
// range with every item, tag and text; a range level's own tags are not
// copied and its tag count is 0. Ancillary bytes are copied only with
// bCopy. Level flags are 0 and the merged values none. 0 or -1001
// (signalled); a part-made copy stays in the record. Both records must
// be given.
extern "C" KT_API int AddLevelToObject(LLD *ptLLD, const LLDLevel *ptSource, uint32_t wObjectCode, int bCopy) {
    LevelStackEntry entry{};
    entry.wObjectCode = wObjectCode;
    entry.tLevel.wLevelNum = ptSource->wLevelNum;
    entry.tLevel.dwPos = ptSource->dwPos;
    entry.tLevel.wTagCount = ptSource->wTagCount;
    entry.tLevel.ptTag = ptSource->ptTag;
    entry.tLevel.ptRange = ptSource->ptRange;
    entry.tLevel.dwMergedOvlPos = KT_LLD_NONE;
    entry.tLevel.dwMergedRangeOffset = KT_LLD_NONE;
    entry.tLevel.dwMergedOvlPos2 = KT_LLD_NONE;
    if (bCopy != 0) {
        entry.tLevel.dwAncLength = ptSource->dwAncLength;
        entry.tLevel.pbyAncillary = ptSource->pbyAncillary;
    }
    return kt::store::CopyStackEntry(ptLLD, entry);
}

// Clears the match text of every range item of the first level of each
// range object; with bFree the texts are freed first (they belong to the
// record), without it they belong to someone else and are only dropped.
extern "C" KT_API void ClearRangeMatcher(LLD *ptLLD, int bFree) {
    if (ptLLD == nullptr || ptLLD->pptObj == nullptr) return;
    for (uint32_t i = 0; i < ptLLD->wObjCount; ++i) {
        const LLDObject *object = ptLLD->pptObj[i];
        if (object == nullptr || object->wObjectCode != KT_OBJ_RANGE) continue;
        if (object->wLevelCount == 0 || object->pptLevel == nullptr || object->pptLevel[0] == nullptr) continue;
        RangeObject *range = object->pptLevel[0]->ptRange;
        if (range == nullptr) continue;
        for (RangeItem *item = &range->tFirst; item != nullptr; item = item->ptNext) {
            if (bFree != 0) KTFreeFixed(item->psMatch);
            item->psMatch = nullptr;
        }
    }
}
