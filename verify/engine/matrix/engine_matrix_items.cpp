// The data items of a candidate: one per element instance, in object order.
#include <algorithm>
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_vrh_lld.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matrix/engine_matrix_build.h"
#include "verify/engine/matching/engine_range_match.h"

namespace kt::engine {

namespace {

constexpr uint32_t kItemsRangeObject = 1;
constexpr uint32_t kItemsStreetObject = 3;
constexpr uint32_t kItemsPoBoxObject = 5;
constexpr uint32_t kItemsCountryObject = 7;
constexpr uint32_t kItemsMergedLevelFlag = 0x8000;
constexpr unsigned char kItemsAliasSeparator = 5;
constexpr unsigned char kItemsSecondAliasSeparator = 11;
constexpr unsigned char kItemsSubItemSeparator = 17;

// One flagged level anywhere in the candidate is enough; BuildMatrixItems then leaves out the
// range objects altogether.
bool ItemsMergedLevel(const LLD *lld) {
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l)
            if (object->pptLevel[l] != nullptr && (object->pptLevel[l]->wAdsFlags & kItemsMergedLevelFlag) != 0)
                return true;
    }
    return false;
}

// A new item at the end of the candidate's items, all zero (the slot may
// hold an earlier candidate's item), into *item; ReserveDataItems' status
// when the array cannot grow.
StatusCode ItemsNew(MatrixBuild &build, LLDObject *object, LLDLevel *level, DataItem **item) {
    // Room is made before the count goes up, so a failure leaves itemCount at the items that
    // exist. The pointer handed out holds only until the next growth of the array.
    StatusCode status = ReserveDataItems(build.instance, build.itemCount + 1);
    if (status != 0) return status;
    *item = &build.instance->matrix.scoreItems[build.itemCount++];
    std::memset(static_cast<void *>(*item), 0, sizeof **item);
    (*item)->object = object;
    (*item)->level = level;
    return 0;
}

// Marks the match blocks for instance n of the item.
void ItemsMark(MatrixBuild &build, const DataItem &item, uint32_t n) {
    // An element outside the block has no byte; its item still takes part but leaves no mark.
    if (uint8_t *byte = MatrixBlockByte(build.standardBlock, item.objectCode, item.levelNumber, item.tagNumber, n))
        *byte = 1;
    const EngineScoringSettings &scoring = build.instance->scoring;
    if (scoring.scoreWeightingCount != 0 && scoring.weightedMatchBlock != nullptr && item.levelNumber < 4 &&
        item.tagNumber < 13) {
        // This block has no instance dimension, so all instances of an element share one entry:
        // ObjectCode 3, level 1, tag 2 gives (3 x 4 + 1) x 13 + 2 = 171. The checks on level and
        // tag keep one element from marking another's entry.
        uint64_t weighted = (static_cast<uint64_t>(item.objectCode) * 4 + item.levelNumber) * 13 + item.tagNumber;
        if (weighted < kWeightedMatchBlockSize) scoring.weightedMatchBlock[weighted] = 255;
    }
}

// The last item (made by ItemsNew and filled, instance 0) is marked in the
// match blocks and followed by a copy of itself for each further instance,
// with the instance number set; street instances are chained.
StatusCode ItemsAppend(MatrixBuild &build, uint32_t instances, bool chainStreet) {
    EngineInstance *instance = build.instance;
    // Kept as an index, not a pointer, because the reservations below may move the array. The item
    // must be complete by now, as the copies take over all its fields.
    const uint64_t first = build.itemCount - 1;
    ItemsMark(build, instance->matrix.scoreItems[first], 0);
    for (uint32_t n = 1; n < instances; ++n) {
        StatusCode status = ReserveDataItems(instance, build.itemCount + 1);
        if (status != 0) return status;
        uint64_t index = build.itemCount++;
        DataItem *items = instance->matrix.scoreItems;  // after the array may have moved
        DataItem &item = items[index];
        item = items[first];
        item.instance = n;
        item.nextInstance = 0;  // the first item's own link, once chained, is no part of the copy
        if (chainStreet) {
            // For a street item at index 7 with three instances, the links run 7 to 8 to 9 and
            // back. A nextInstance of 0 can stand for the end, because a following instance has
            // index 1 or more.
            items[index - 1].nextInstance = index;
            item.continuation = 1;
            item.previousInstance = index - 1;
        }
        ItemsMark(build, item, n);
    }
    return 0;
}

// Elements of a combined ObjectCode stay one item with their whole text, and their sub-items are
// not counted. Codes from 64 on have no bit in the mask, and the check keeps the shift valid.
bool ItemsCombined(const EngineInstance *instance, uint32_t objectCode) {
    return objectCode < 64 && ((instance->scoring.scoreCombined >> objectCode) & 1) != 0;
}

StatusCode ItemsRangeLevel(MatrixBuild &build, LLDObject *object, LLDLevel *level) {
    if (level->ptRange == nullptr) return 0;
    RangeObject *range = level->ptRange;
    // The first node is embedded in the range object and the others are linked behind it; each
    // becomes an item of its own.
    for (RangeItem *node = &range->tFirst; node != nullptr; node = node->ptNext) {
        DataItem *made = nullptr;
        StatusCode status = ItemsNew(build, object, level, &made);
        if (status != 0) return status;
        DataItem &item = *made;
        item.rangeItem = node;
        item.rangeFlag = 1;
        item.numericRange = node->bIsNumeric;
        // A range by letter is stored as its character code; the cast through unsigned char keeps
        // codes above 127 from turning negative.
        item.rangeStart = node->bIsNumeric != 0 ? static_cast<int32_t>(node->dwNum)
                                                 : static_cast<int32_t>(static_cast<unsigned char>(KT_RANGE_ITEM_LETTER(node)));
        item.rangeStep = static_cast<int32_t>(node->dwStep);
        // Start 101, step 2 and count 5 give 101 + 4 x 2 = 109. A count of 0 has no last value, so
        // the end is 0 instead of being worked out from count - 1.
        item.rangeEnd = range->dwCount != 0
                             ? static_cast<int32_t>((range->dwCount - 1) * node->dwStep) + item.rangeStart
                             : 0;
        bool hasTag = node->ptTag != nullptr && node->wTagCount != 0;
        // Text is never null in an item, which lets MatrixInstanceCount and the trace read it
        // directly. The item only points at the tag's data and does not own it.
        item.text = hasTag && node->ptTag->sTagData != nullptr ? node->ptTag->sTagData : const_cast<char *>("");
        item.objectCode = node->wObjType;
        // The match text moves from the node into the item: copied, freed, and the pointer cleared
        // so that it is not used or freed again. This has to come before ItemsAppend, whose copies
        // carry the text too. Building items from the same candidate a second time would find no
        // text here.
        if (node->psMatch != nullptr) {
            CopyScanMatchRangeString(build.instance, node->bIsNumeric, node->psMatch, item.rangeScanText,
                                     sizeof item.rangeScanText);
            KTFreeFixed(node->psMatch);
            node->psMatch = nullptr;
        }
        item.holderObjectCode = 1;
        item.levelNumber = node->wLevelNum;
        item.tagNumber = CalcRangeTagNum(node);
        uint32_t instances = 1;
        // Sets hasSubItems before ItemsAppend, so further instances inherit it.
        if (hasTag && !ItemsCombined(build.instance, item.objectCode))
            instances = MatrixInstanceCount(item.text, &item.hasSubItems);
        // ItemsAppend may move the array, so item must not be used after this call.
        status = ItemsAppend(build, instances, false);
        if (status != 0) return status;
    }
    return 0;
}

StatusCode ItemsTagLevel(MatrixBuild &build, LLDObject *object, LLDLevel *level) {
    for (uint32_t t = 0; t < level->wTagCount && level->ptTag != nullptr; ++t) {
        LLDTag *tag = &level->ptTag[t];
        const char *text = tag->sTagData != nullptr ? tag->sTagData : "";
        // Tags without text give no item, except in objects of code 5, which take part even when
        // empty.
        if (text[0] == '\0' && object->wObjectCode != kItemsPoBoxObject) continue;
        DataItem *made = nullptr;
        StatusCode status = ItemsNew(build, object, level, &made);
        if (status != 0) return status;
        DataItem &item = *made;
        item.tag = tag;
        item.text = const_cast<char *>(text);
        item.objectCode = object->wObjectCode;
        item.holderObjectCode = object->wObjectCode;
        item.levelNumber = level->wLevelNum;
        item.tagNumber = tag->wTagNum;
        uint32_t instances = 1;
        if (!ItemsCombined(build.instance, item.objectCode)) instances = MatrixInstanceCount(text, &item.hasSubItems);
        // Only street instances are chained; other tags get independent items for their sub-items.
        status = ItemsAppend(build, instances, item.objectCode == kItemsStreetObject);
        if (status != 0) return status;
    }
    return 0;
}

}  // namespace

// Separators count even around empty sub-items: a lone 17 before "A" gives two instances, but
// *several stays 0 because only one of them holds a character. "A", 17, "B", 5, "C" gives two
// instances from its first form and sets *several.
uint32_t MatrixInstanceCount(const char *text, uint32_t *several) {
    *several = 0;
    // Most texts have no sub-items at all: one instance.
    if (std::strchr(text, kItemsSubItemSeparator) == nullptr) return 1;
    uint32_t largest = 1;
    uint32_t count = 1;    // sub-items of the current form
    uint32_t filled = 0;   // ... that hold a character
    bool current = false;  // the current sub-item holds a character
    for (const char *p = text;; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        // The closing 0 passes through the same branch as the form separators, so the last form is
        // counted before the loop ends.
        if (c == 0 || c == kItemsAliasSeparator || c == kItemsSecondAliasSeparator) {
            filled += current ? 1 : 0;
            if (filled >= 2) *several = 1;
            // Forms are alternatives, not additions: the form with the most sub-items sets the
            // number, and each new form starts counting at one again.
            largest = std::max(largest, count);
            if (c == 0) break;
            count = 1;
            filled = 0;
            current = false;
        } else if (c == kItemsSubItemSeparator) {
            filled += current ? 1 : 0;
            current = false;
            ++count;
        } else {
            current = true;
        }
    }
    // Seven sub-items still give five instances, since the block has five bytes per element and
    // MatrixBlockByte gives none for a higher instance.
    return std::min(largest, kMatrixBlockInstances);
}

StatusCode BuildMatrixItems(MatrixBuild &build) {
    LLD *lld = build.lld;
    if (lld == nullptr || lld->pptObj == nullptr) return 0;
    // Worked out before the loop, because a flag on a later object also decides about range
    // objects met earlier.
    build.mergedLevel = ItemsMergedLevel(lld);
    for (uint32_t o = 0; o < lld->wObjCount && o <= 0xfffe; ++o) {
        LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        uint32_t code = object->wObjectCode;
        // Country objects never become items; range objects do so only while no level is merged.
        if (code == kItemsCountryObject || (code == kItemsRangeObject && build.mergedLevel)) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            StatusCode status = code == kItemsRangeObject ? ItemsRangeLevel(build, object, level)
                                                          : ItemsTagLevel(build, object, level);
            // The items made so far stay counted in the build, and the caller reports them along
            // with the failure.
            if (status != 0) return status;
        }
    }
    return 0;
}

}  // namespace kt::engine
