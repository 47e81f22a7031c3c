// Deep copies of LLD levels for combining records: every field is kept,
// match numbers and "psMatch" included. Counts are set before the elements
// are filled and unfilled elements stay none, so that a copy cut short by a
// failure frees cleanly.
#include <cstring>

#include "datastore/lld/lld_combine.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::store {
namespace {

StatusCode NoMemory(const char *text) { return _ErrorSignal(KT_ERR_NO_MEMORY, text, 1); }

// *out = a copy of text; none stays none. False when memory ran out.
bool CopyText(const char *text, char **out) {
    *out = nullptr;
    if (text == nullptr) return true;
    *out = static_cast<char *>(KTStoreFixed(text, std::strlen(text) + 1));
    return *out != nullptr;
}

StatusCode CopyTagArray(const LLDTag *tags, uint32_t count, LLDTag **out, uint32_t *outCount) {
    *out = nullptr;
    *outCount = 0;
    if (tags == nullptr || count == 0) return KT_OK;
    auto *copy = static_cast<LLDTag *>(_AllocFixed(KT_ALLOC_ZERO, uint64_t{count} * sizeof(LLDTag)));
    if (copy == nullptr) return NoMemory("MVG: unable to create tags");
    *out = copy;
    *outCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        copy[i].wTagNum = tags[i].wTagNum;
        copy[i].wMatchNum = tags[i].wMatchNum;
        if (!CopyText(tags[i].sTagData, &copy[i].sTagData)) return NoMemory("MVG: unable to create tag data");
    }
    return KT_OK;
}

// Fills to (zero-filled, its chain link kept) with a copy of from.
StatusCode CopyItem(const RangeItem &from, RangeItem &to) {
    RangeItem *const next = to.ptNext;
    to = from;
    to.ptNext = next;
    to.ptTag = nullptr;
    to.wTagCount = 0;
    to.psMatch = nullptr;
    to.psStartSuffix = nullptr;
    to.psEndSuffix = nullptr;
    const StatusCode status = CopyTagArray(from.ptTag, from.wTagCount, &to.ptTag, &to.wTagCount);
    if (status != KT_OK) return status;
    if (!CopyText(from.psMatch, &to.psMatch)) return NoMemory("MVG: unable to allcoate range match string");
    if (!CopyText(from.psStartSuffix, &to.psStartSuffix) || !CopyText(from.psEndSuffix, &to.psEndSuffix)) {
        return NoMemory("MVG: unable to create range suffix");
    }
    return KT_OK;
}

StatusCode CopyRange(const RangeObject *from, RangeObject **out) {
    *out = nullptr;
    if (from == nullptr) return KT_OK;
    auto *range = static_cast<RangeObject *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(RangeObject)));
    if (range == nullptr) return NoMemory("MVG: unable to create range object");
    *out = range;
    range->dwType = from->dwType;
    range->bIsChildI = from->bIsChildI;
    range->dwCount = from->dwCount;
    StatusCode status = CopyItem(from->tFirst, range->tFirst);
    RangeItem *tail = &range->tFirst;
    for (const RangeItem *item = from->tFirst.ptNext; status == KT_OK && item != nullptr; item = item->ptNext) {
        auto *next = static_cast<RangeItem *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(RangeItem)));
        if (next == nullptr) return NoMemory("MVG: unable to create range item");
        tail->ptNext = next;
        tail = next;
        status = CopyItem(*item, *next);
    }
    return status;
}

}  // namespace

StatusCode CopyLevel(const LLDLevel *level, LLDLevel **out) {
    auto *copy = static_cast<LLDLevel *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LLDLevel)));
    *out = copy;
    if (copy == nullptr) return NoMemory("MVG: unable to create object level");
    copy->wLevelNum = level->wLevelNum;
    copy->dwPos = level->dwPos;
    copy->wAdsFlags = level->wAdsFlags;
    copy->dwMergedOvlPos = level->dwMergedOvlPos;
    copy->dwMergedRangeOffset = level->dwMergedRangeOffset;
    copy->dwMergedOvlPos2 = level->dwMergedOvlPos2;
    if (level->dwAncLength != 0 && level->pbyAncillary != nullptr) {
        copy->pbyAncillary = static_cast<uint8_t *>(KTStoreFixed(level->pbyAncillary, level->dwAncLength));
        if (copy->pbyAncillary == nullptr) return NoMemory("MVG: unable to create object level");
        copy->dwAncLength = level->dwAncLength;
    }
    const StatusCode status = CopyTagArray(level->ptTag, level->wTagCount, &copy->ptTag, &copy->wTagCount);
    if (status != KT_OK) return status;
    return CopyRange(level->ptRange, &copy->ptRange);
}

}  // namespace kt::store
