// Changing address records (LLD): merging one record into another, copying
// a range level with its items and match texts, giving a range item the
// member text a search matched, dropping ancillary bytes, and copying a
// record into a pick-list entry. Records grow through the data store's
// appenders and AddItemToObject, so that whatever was copied before a
// failure hangs in the target and is freed with it.
#include <cstring>

#include "capture/picklist/uf_picklist.h"
#include "datastore/lld/lld_build.h"
#include "datastore/store_lld_copy.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::capture {
namespace {

constexpr const char *kDataCopyingRange = "Copying range";
// A level of an additional data set still to be merged.
constexpr uint32_t kDataToMergeLevel = 0x8000;

StatusCode DataNoMemory(const char *text) { return _ErrorSignal(KT_ERR_NO_MEMORY, text, 1); }

// A copy of a range item's match text; a numeric item's text shorter than
// its digit count gets leading zeros up to that count. *out stays none for
// none.
StatusCode DataCopyMatchText(const RangeItem &from, char **out) {
    *out = nullptr;
    if (from.psMatch == nullptr) return KT_OK;
    const size_t length = std::strlen(from.psMatch);
    const size_t zeros = from.bIsNumeric != 0 && length < from.bySize ? from.bySize - length : 0;
    auto *text = static_cast<char *>(_AllocFixed(0, zeros + length + 1));
    if (text == nullptr) return KT_ERR_NO_MEMORY;
    std::memset(text, '0', zeros);
    std::memcpy(text + zeros, from.psMatch, length + 1);
    *out = text;
    return KT_OK;
}

// Adds a copy of a level of a non-range object to target, tag by tag; only
// tags with a text when textsOnly. A level without tags is kept as a level
// unless textsOnly.
StatusCode DataAddLevel(LLD *target, uint32_t code, const LLDLevel &level, bool textsOnly) {
    const auto add = [&](uint32_t tag, uint32_t matchNum, char *text) {
        return AddItemToObject(target, code, level.wLevelNum, tag, matchNum, text, 1, level.dwPos, level.dwAncLength,
                               level.pbyAncillary, level.wAdsFlags, level.dwMergedOvlPos, level.dwMergedRangeOffset,
                               level.dwMergedOvlPos2);
    };
    if (code == KT_OBJ_NULL) return add(0, KT_LLD_UNMATCHED, nullptr);
    const uint32_t tags = level.ptTag != nullptr ? level.wTagCount : 0;
    if (tags == 0 && !textsOnly) {
        // AddItemToObject always gives a non-null object's level a tag: the
        // bare level is appended through the store's appenders.
        LLDObject *object = nullptr;
        LLDLevel *copy = nullptr;
        StatusCode status = kt::store::FindOrAppendObject(target, code, &object, "Couldn't create new object",
                                                          "Couldn't create new object");
        if (status == KT_OK && (copy = kt::store::FindLevel(object, level.wLevelNum)) == nullptr)
            status = kt::store::AppendLevel(object, level.wLevelNum, &copy, "Couldn't create new level",
                                            "Couldn't create new level");
        if (status != KT_OK) return status;
        if (level.dwPos != 0) copy->dwPos = level.dwPos;
        if (level.dwAncLength != 0 && level.pbyAncillary != nullptr && copy->pbyAncillary == nullptr) {
            copy->pbyAncillary = static_cast<uint8_t *>(KTStoreFixed(level.pbyAncillary, level.dwAncLength));
            if (copy->pbyAncillary == nullptr) return DataNoMemory("Couldn't create ancillary data");
            copy->dwAncLength = level.dwAncLength;
        }
        copy->wAdsFlags = level.wAdsFlags;
        copy->dwMergedOvlPos = level.dwMergedOvlPos;
        copy->dwMergedRangeOffset = level.dwMergedRangeOffset;
        copy->dwMergedOvlPos2 = level.dwMergedOvlPos2;
        return KT_OK;
    }
    for (uint32_t t = 0; t < tags; ++t) {
        const LLDTag &tag = level.ptTag[t];
        if (textsOnly && tag.sTagData == nullptr) continue;
        const StatusCode status = add(tag.wTagNum, tag.wMatchNum, tag.sTagData);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace

StatusCode CopyRangeData(LLD *target, const LLDLevel *source, int withAncillary) {
    LLDObject *object = nullptr;
    LLDLevel *level = nullptr;
    StatusCode status = kt::store::AppendObject(target, KT_OBJ_RANGE, &object, "", "");
    if (status == KT_OK) status = kt::store::AppendLevel(object, source->wLevelNum, &level, "", "");
    if (status != KT_OK) return status;
    level->dwPos = source->dwPos;
    level->wAdsFlags = source->wAdsFlags;
    level->dwMergedOvlPos = source->dwMergedOvlPos;
    level->dwMergedRangeOffset = source->dwMergedRangeOffset;
    level->dwMergedOvlPos2 = source->dwMergedOvlPos2;

    // The store's copy brings every item with its tags and suffixes; the
    // match texts follow here.
    if (kt::store::CopyRangeObject(source->ptRange, &level->ptRange) != KT_OK) return DataNoMemory(kDataCopyingRange);
    if (withAncillary != 0 && source->dwAncLength != 0 && source->pbyAncillary != nullptr) {
        level->pbyAncillary = static_cast<uint8_t *>(KTStoreFixed(source->pbyAncillary, source->dwAncLength));
        if (level->pbyAncillary == nullptr) return DataNoMemory(kDataCopyingRange);
        level->dwAncLength = source->dwAncLength;
    }
    if (source->ptRange == nullptr) return KT_OK;
    const RangeItem *from = &source->ptRange->tFirst;
    for (RangeItem *to = &level->ptRange->tFirst; from != nullptr && to != nullptr;
         from = from->ptNext, to = to->ptNext) {
        if (DataCopyMatchText(*from, &to->psMatch) != KT_OK) return DataNoMemory(kDataCopyingRange);
    }
    return KT_OK;
}

StatusCode MergeData(LLD *target, const LLD *source, int resolvedRangesOnly) {
    if (target == nullptr || source == nullptr || source->pptObj == nullptr) return KT_OK;
    if (target->wObjCount == 0) std::memcpy(target->sDataId, source->sDataId, sizeof target->sDataId);
    for (uint32_t o = 0; o < source->wObjCount; ++o) {
        const LLDObject *object = source->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            StatusCode status = KT_OK;
            if (level->ptRange != nullptr) {
                const bool mergedAway =
                    (level->wAdsFlags & kDataToMergeLevel) != 0 && level->dwMergedRangeOffset != KT_LLD_NONE;
                const bool skip = FindObjectType(target, KT_OBJ_RANGE) != nullptr || mergedAway ||
                                  (resolvedRangesOnly != 0 && RangeHasMatchText(level->ptRange) == 0);
                if (!skip) status = CopyRangeData(target, level, 1);
            } else {
                status = DataAddLevel(target, object->wObjectCode, *level, true);
            }
            if (status != KT_OK) return status;
        }
    }
    return KT_OK;
}

int ApplyRangeMatch(LLD *lld, const char *text, uint32_t objectCode, uint32_t level) {
    if (lld == nullptr || lld->pptObj == nullptr || text == nullptr) return 0;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != KT_OBJ_RANGE || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            LLDLevel *lvl = object->pptLevel[l];
            if (lvl == nullptr || lvl->ptRange == nullptr) continue;
            for (RangeItem *item = &lvl->ptRange->tFirst; item != nullptr; item = item->ptNext) {
                if (item->wObjType != objectCode || item->wLevelNum != level) continue;
                // A failed copy leaves the item as it was and tries the next.
                auto *copy = static_cast<char *>(KTStoreFixed(text, std::strlen(text) + 1));
                if (copy == nullptr) continue;
                KTFreeFixed(item->psMatch);
                item->psMatch = copy;
                return 1;
            }
        }
    }
    return 0;
}

void RemoveAncillaryData(LLD *lld) {
    if (lld == nullptr || lld->pptObj == nullptr) return;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            KTFreeFixed(level->pbyAncillary);
            level->pbyAncillary = nullptr;
            level->dwAncLength = 0;
        }
    }
}

// The entry's former record is freed. Levels of non-range objects above a
// non-zero highest position are left out; objects after stopAfterObject and
// the skipObject are left out; each sets *truncated.
StatusCode CopyWholeObject(const LLD *source, PicklistItem *entry, uint32_t skipObject, uint32_t stopAfterObject,
                           uint64_t highest, int *truncated) {
    int leftOut = 0;
    if (truncated != nullptr) *truncated = 0;
    KTLL2_DestroyData(&entry->ptData);
    if (source == nullptr) return KT_OK;
    auto *copy = static_cast<LLD *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LLD)));
    if (copy == nullptr) return DataNoMemory("Failed to allocate returned object");
    entry->ptData = copy;
    std::memcpy(copy->sDataId, source->sDataId, sizeof copy->sDataId);

    StatusCode status = KT_OK;
    const LLDObject *previous = nullptr;
    for (uint32_t o = 0; status == KT_OK && source->pptObj != nullptr && o < source->wObjCount; ++o) {
        const LLDObject *object = source->pptObj[o];
        if (object == nullptr) continue;
        if (previous != nullptr && previous->wObjectCode == stopAfterObject) {
            leftOut = 1;
            break;
        }
        previous = object;
        if (object->wObjectCode == skipObject) {
            leftOut = 1;
            continue;
        }
        for (uint32_t l = 0; status == KT_OK && object->pptLevel != nullptr && l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            if (object->wObjectCode == KT_OBJ_RANGE) {
                status = CopyRangeData(copy, level, 1);
                entry->dwFlags |= KT_UF_ITEM_RANGE;
            } else if (object->wObjectCode != KT_OBJ_NULL && highest != 0 && level->dwPos > highest) {
                leftOut = 1;
            } else {
                status = DataAddLevel(copy, object->wObjectCode, *level, false);
            }
        }
    }
    if (truncated != nullptr) *truncated = leftOut;
    return status;
}

}  // namespace kt::capture
