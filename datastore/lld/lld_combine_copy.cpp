// Deep copies of LLD levels for combining records: every field is kept,
// match numbers and "psMatch" included. Counts are set before the elements
// are filled and unfilled elements stay none, so that a copy cut short by a
// failure frees cleanly. The new blocks come from the caller's recycler when
// it gives one.
#include <cstring>

#include "datastore/lld/lld_combine.h"
#include "datastore/store_block_recycler.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::store {
namespace {

// Copies a level from the top down. CopyLevel allocates the level, then hands its tags to
// CopyTagArray and its range object to CopyRange, which runs CopyItem on the embedded first item
// and on each chained one. CopyItem goes back to CopyTagArray for the item's own tags. Each new
// block is attached to the copy before anything below it is filled, so an early return leaves no
// block unreachable.
StatusCode NoMemory(const char *text) { return _ErrorSignal(KT_ERR_NO_MEMORY, text, 1); }

// *out = a copy of text; none stays none. False when memory ran out.
bool CopyText(const char *text, char **out, BlockRecycler *kept) {
    *out = nullptr;
    if (text == nullptr) return true;
    *out = static_cast<char *>(RecycledStore(kept, text, std::strlen(text) + 1));
    // Null here means only a failed allocation, since a null text returned above; an empty text
    // still gets a one-byte block.
    return *out != nullptr;
}

StatusCode CopyTagArray(const LLDTag *tags, uint32_t count, LLDTag **out, uint32_t *outCount, BlockRecycler *kept) {
    *out = nullptr;
    *outCount = 0;
    // A null array with a nonzero count is copied as count 0, so the copy's count never promises
    // tags that are not there.
    if (tags == nullptr || count == 0) return KT_OK;
    auto *copy = static_cast<LLDTag *>(RecycledAlloc(kept, uint64_t{count} * sizeof(LLDTag), true));
    if (copy == nullptr) return NoMemory("MVG: unable to create tags");
    *out = copy;
    *outCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        copy[i].wTagNum = tags[i].wTagNum;
        copy[i].wMatchNum = tags[i].wMatchNum;
        // With count 3 and a failure at i = 1, the count already says 3 while texts 1 and 2 are
        // null, which FreeTags passes over.
        if (!CopyText(tags[i].sTagData, &copy[i].sTagData, kept)) return NoMemory("MVG: unable to create tag data");
    }
    return KT_OK;
}

// Fills to (zero-filled, its chain link kept) with a copy of from.
StatusCode CopyItem(const RangeItem &from, RangeItem &to, BlockRecycler *kept) {
    RangeItem *const next = to.ptNext;
    // The assignment brings over the plain fields but also the source's pointers. They are cleared
    // before the first step that can fail; otherwise a partial copy would share blocks with the
    // source and both would free them.
    to = from;
    to.ptNext = next;
    to.ptTag = nullptr;
    to.wTagCount = 0;
    to.psMatch = nullptr;
    to.psStartSuffix = nullptr;
    to.psEndSuffix = nullptr;
    const StatusCode status = CopyTagArray(from.ptTag, from.wTagCount, &to.ptTag, &to.wTagCount, kept);
    if (status != KT_OK) return status;
    if (!CopyText(from.psMatch, &to.psMatch, kept)) return NoMemory("MVG: unable to allcoate range match string");
    if (!CopyText(from.psStartSuffix, &to.psStartSuffix, kept) || !CopyText(from.psEndSuffix, &to.psEndSuffix, kept)) {
        return NoMemory("MVG: unable to create range suffix");
    }
    return KT_OK;
}

StatusCode CopyRange(const RangeObject *from, RangeObject **out, BlockRecycler *kept) {
    *out = nullptr;
    if (from == nullptr) return KT_OK;
    auto *range = static_cast<RangeObject *>(RecycledAlloc(kept, sizeof(RangeObject), true));
    if (range == nullptr) return NoMemory("MVG: unable to create range object");
    *out = range;
    range->dwType = from->dwType;
    range->bIsChildI = from->bIsChildI;
    range->dwCount = from->dwCount;
    StatusCode status = CopyItem(from->tFirst, range->tFirst, kept);
    RangeItem *tail = &range->tFirst;
    // Chain order is kept because ComputeRangeOffset takes the first item that fits. A failed
    // first item skips the loop.
    for (const RangeItem *item = from->tFirst.ptNext; status == KT_OK && item != nullptr; item = item->ptNext) {
        auto *next = static_cast<RangeItem *>(RecycledAlloc(kept, sizeof(RangeItem), true));
        if (next == nullptr) return NoMemory("MVG: unable to create range item");
        // Linked before it is filled, so KTLL2_DestroyRangeObject also reaches an item whose copy
        // fails halfway.
        tail->ptNext = next;
        tail = next;
        status = CopyItem(*item, *next, kept);
    }
    return status;
}

}  // namespace

StatusCode CopyLevel(const LLDLevel *level, LLDLevel **out) { return CopyLevel(level, out, nullptr); }

// The level must not be null; CopyLevels skips null entries before calling.
StatusCode CopyLevel(const LLDLevel *level, LLDLevel **out, BlockRecycler *kept) {
    auto *copy = static_cast<LLDLevel *>(RecycledAlloc(kept, sizeof(LLDLevel), true));
    *out = copy;
    if (copy == nullptr) return NoMemory("MVG: unable to create object level");
    copy->wLevelNum = level->wLevelNum;
    copy->dwPos = level->dwPos;
    copy->wAdsFlags = level->wAdsFlags;
    copy->dwMergedOvlPos = level->dwMergedOvlPos;
    copy->dwMergedRangeOffset = level->dwMergedRangeOffset;
    copy->dwMergedOvlPos2 = level->dwMergedOvlPos2;
    if (level->dwAncLength != 0 && level->pbyAncillary != nullptr) {
        copy->pbyAncillary = static_cast<uint8_t *>(RecycledStore(kept, level->pbyAncillary, level->dwAncLength));
        if (copy->pbyAncillary == nullptr) return NoMemory("MVG: unable to create object level");
        // Set only once the bytes exist, so a length without bytes in the source becomes 0 in the
        // copy.
        copy->dwAncLength = level->dwAncLength;
    }
    const StatusCode status = CopyTagArray(level->ptTag, level->wTagCount, &copy->ptTag, &copy->wTagCount, kept);
    if (status != KT_OK) return status;
    return CopyRange(level->ptRange, &copy->ptRange, kept);
}

}  // namespace kt::store
