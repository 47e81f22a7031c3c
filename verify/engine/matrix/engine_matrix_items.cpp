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

// Appends a copy of the template with the instance number set, chains
// street instances and marks the match blocks.
StatusCode ItemsAppend(MatrixBuild &build, const DataItem &model, uint32_t instances, bool chainStreet) {
    EngineInstance *instance = build.instance;
    for (uint32_t n = 0; n < instances; ++n) {
        StatusCode status = ReserveDataItems(instance, build.itemCount + 1);
        if (status != 0) return status;
        uint64_t index = build.itemCount++;
        DataItem &item = instance->matrix.scoreItems[index];
        item = model;
        item.instance = n;
        if (chainStreet && n > 0) {
            instance->matrix.scoreItems[index - 1].nextInstance = index;
            item.continuation = 1;
            item.previousInstance = index - 1;
        }
        if (uint8_t *byte = MatrixBlockByte(build.standardBlock, item.objectCode, item.levelNumber, item.tagNumber, n))
            *byte = 1;
        const EngineScoringSettings &scoring = instance->scoring;
        if (scoring.scoreWeightingCount != 0 && scoring.weightedMatchBlock != nullptr && item.levelNumber < 4 &&
            item.tagNumber < 13) {
            uint64_t weighted = (static_cast<uint64_t>(item.objectCode) * 4 + item.levelNumber) * 13 + item.tagNumber;
            if (weighted < kWeightedMatchBlockSize) scoring.weightedMatchBlock[weighted] = 255;
        }
    }
    return 0;
}

bool ItemsCombined(const EngineInstance *instance, uint32_t objectCode) {
    return objectCode < 64 && ((instance->scoring.scoreCombined >> objectCode) & 1) != 0;
}

StatusCode ItemsRangeLevel(MatrixBuild &build, LLDObject *object, LLDLevel *level) {
    if (level->ptRange == nullptr) return 0;
    RangeObject *range = level->ptRange;
    for (RangeItem *node = &range->tFirst; node != nullptr; node = node->ptNext) {
        DataItem model{};
        model.object = object;
        model.level = level;
        model.rangeItem = node;
        model.rangeFlag = 1;
        model.numericRange = node->bIsNumeric;
        model.rangeStart = node->bIsNumeric != 0 ? static_cast<int32_t>(node->dwNum)
                                                 : static_cast<int32_t>(static_cast<unsigned char>(KT_RANGE_ITEM_LETTER(node)));
        model.rangeStep = static_cast<int32_t>(node->dwStep);
        model.rangeEnd = range->dwCount != 0
                             ? static_cast<int32_t>((range->dwCount - 1) * node->dwStep) + model.rangeStart
                             : 0;
        bool hasTag = node->ptTag != nullptr && node->wTagCount != 0;
        model.text = hasTag && node->ptTag->sTagData != nullptr ? node->ptTag->sTagData : const_cast<char *>("");
        model.objectCode = node->wObjType;
        if (node->psMatch != nullptr) {
            CopyScanMatchRangeString(build.instance, node->bIsNumeric, node->psMatch, model.rangeScanText,
                                     sizeof model.rangeScanText);
            KTFreeFixed(node->psMatch);
            node->psMatch = nullptr;
        }
        model.holderObjectCode = 1;
        model.levelNumber = node->wLevelNum;
        model.tagNumber = CalcRangeTagNum(node);
        uint32_t instances = 1;
        if (hasTag && !ItemsCombined(build.instance, model.objectCode))
            instances = MatrixInstanceCount(model.text, &model.hasSubItems);
        StatusCode status = ItemsAppend(build, model, instances, false);
        if (status != 0) return status;
    }
    return 0;
}

StatusCode ItemsTagLevel(MatrixBuild &build, LLDObject *object, LLDLevel *level) {
    for (uint32_t t = 0; t < level->wTagCount && level->ptTag != nullptr; ++t) {
        LLDTag *tag = &level->ptTag[t];
        const char *text = tag->sTagData != nullptr ? tag->sTagData : "";
        if (text[0] == '\0' && object->wObjectCode != kItemsPoBoxObject) continue;
        DataItem model{};
        model.object = object;
        model.level = level;
        model.tag = tag;
        model.text = const_cast<char *>(text);
        model.objectCode = object->wObjectCode;
        model.holderObjectCode = object->wObjectCode;
        model.levelNumber = level->wLevelNum;
        model.tagNumber = tag->wTagNum;
        uint32_t instances = 1;
        if (!ItemsCombined(build.instance, model.objectCode)) instances = MatrixInstanceCount(text, &model.hasSubItems);
        StatusCode status = ItemsAppend(build, model, instances, model.objectCode == kItemsStreetObject);
        if (status != 0) return status;
    }
    return 0;
}

}  // namespace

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
        if (c == 0 || c == kItemsAliasSeparator || c == kItemsSecondAliasSeparator) {
            filled += current ? 1 : 0;
            if (filled >= 2) *several = 1;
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
    return std::min(largest, kMatrixBlockInstances);
}

StatusCode BuildMatrixItems(MatrixBuild &build) {
    LLD *lld = build.lld;
    if (lld == nullptr || lld->pptObj == nullptr) return 0;
    build.mergedLevel = ItemsMergedLevel(lld);
    for (uint32_t o = 0; o < lld->wObjCount && o <= 0xfffe; ++o) {
        LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        uint32_t code = object->wObjectCode;
        if (code == kItemsCountryObject || (code == kItemsRangeObject && build.mergedLevel)) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            StatusCode status = code == kItemsRangeObject ? ItemsRangeLevel(build, object, level)
                                                          : ItemsTagLevel(build, object, level);
            if (status != 0) return status;
        }
    }
    return 0;
}

}  // namespace kt::engine
