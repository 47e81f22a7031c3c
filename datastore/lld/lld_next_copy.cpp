// Deep copies of level stack entries into an LLD being read: the shared
// levels of an entry come from the receiver's stack, whose levels belong to
// the previous record, so everything they point at is copied. Each copy is
// hung in the record before it is filled, with counts true to what exists,
// so that a failure part way frees cleanly with the record.
// kt-build: own-unit
#include <cstring>

#include "datastore/lld/lld_next_record.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace {

StatusCode NoMemory(const char *text) { return _ErrorSignal(KT_ERR_NO_MEMORY, text, 1); }

// A copy of a text, none for none.
StatusCode CopyText(const char *text, char **out) {
    *out = nullptr;
    if (text == nullptr) return KT_OK;
    *out = static_cast<char *>(KTStoreFixed(text, std::strlen(text) + 1));
    return *out != nullptr ? KT_OK : NoMemory("allocating string");
}

// Copies count tags (numbers, match numbers, texts; a none text becomes an
// empty one) into a new array at *tags, *tagCount following the copies.
StatusCode CopyTagArray(const LLDTag *from, uint32_t count, LLDTag **tags, uint32_t *tagCount, const char *arrayText) {
    *tags = nullptr;
    *tagCount = 0;
    if (from == nullptr || count == 0) return KT_OK;
    *tags = static_cast<LLDTag *>(_AllocFixed(KT_ALLOC_ZERO, uint64_t{count} * sizeof(LLDTag)));
    if (*tags == nullptr) return NoMemory(arrayText);
    for (uint32_t i = 0; i < count; ++i) {
        LLDTag &tag = (*tags)[i];
        tag.wTagNum = from[i].wTagNum;
        tag.wMatchNum = from[i].wMatchNum;
        StatusCode status = CopyText(from[i].sTagData != nullptr ? from[i].sTagData : "", &tag.sTagData);
        if (status != KT_OK) return status;
        ++*tagCount;
    }
    return KT_OK;
}

// Copies the item's scalar fields, texts and tags into out, whose chain
// pointer stays as it is.
StatusCode CopyItem(const RangeItem &from, RangeItem &out) {
    RangeItem *next = out.ptNext;
    out = from;
    out.ptNext = next;
    out.ptTag = nullptr;
    out.wTagCount = 0;
    out.psMatch = nullptr;
    out.psStartSuffix = nullptr;
    out.psEndSuffix = nullptr;
    StatusCode status = CopyText(from.psMatch, &out.psMatch);
    if (status == KT_OK) status = CopyText(from.psStartSuffix, &out.psStartSuffix);
    if (status == KT_OK) status = CopyText(from.psEndSuffix, &out.psEndSuffix);
    if (status != KT_OK) return status;
    return CopyTagArray(from.ptTag, from.wTagCount, &out.ptTag, &out.wTagCount, "allocating tag");
}

StatusCode CopyRange(const RangeObject *from, RangeObject **out) {
    if (from == nullptr) return KT_OK;
    auto *range = static_cast<RangeObject *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(RangeObject)));
    if (range == nullptr) return NoMemory("allocating range object");
    *out = range;
    range->dwType = from->dwType;
    range->bIsChildI = from->bIsChildI;
    range->dwCount = from->dwCount;
    RangeItem *item = &range->tFirst;
    StatusCode status = CopyItem(from->tFirst, *item);
    for (const RangeItem *next = from->tFirst.ptNext; status == KT_OK && next != nullptr; next = next->ptNext) {
        item->ptNext = static_cast<RangeItem *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(RangeItem)));
        if (item->ptNext == nullptr) return NoMemory("allocating next range item");
        item = item->ptNext;
        status = CopyItem(*next, *item);
    }
    return status;
}

}  // namespace

namespace kt::store {

StatusCode CopyStackEntry(LLD *lld, const LevelStackEntry &entry) {
    const LLDLevel &from = entry.tLevel;
    LLDObject *object = nullptr;
    StatusCode status =
        FindOrAppendObject(lld, entry.wObjectCode, &object, "allocating object array", "allocating object");
    LLDLevel *level = nullptr;
    if (status != KT_OK) return status;
    status = AppendLevel(object, from.wLevelNum, &level, "allocating level array", "allocating level");
    if (status != KT_OK) return status;
    level->dwPos = from.dwPos;
    level->wAdsFlags = from.wAdsFlags;
    level->dwMergedOvlPos = from.dwMergedOvlPos;
    level->dwMergedRangeOffset = from.dwMergedRangeOffset;
    level->dwMergedOvlPos2 = from.dwMergedOvlPos2;
    if (from.pbyAncillary != nullptr && from.dwAncLength != 0) {
        level->pbyAncillary = static_cast<uint8_t *>(KTStoreFixed(from.pbyAncillary, from.dwAncLength));
        if (level->pbyAncillary == nullptr) return NoMemory("allocating ancillary");
        level->dwAncLength = from.dwAncLength;
    }
    if (entry.wObjectCode == KT_OBJ_RANGE) return CopyRange(from.ptRange, &level->ptRange);
    return CopyTagArray(from.ptTag, from.wTagCount, &level->ptTag, &level->wTagCount, "allocating tag array");
}

}  // namespace kt::store
