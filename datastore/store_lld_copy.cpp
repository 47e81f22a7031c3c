// Deep copies of tag arrays and range objects for LLDs built from tree
// objects.
#include "datastore/store_lld_copy.h"

#include <cstring>

#include "datastore/store_block_recycler.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::store {
namespace {

char *CopyText(const char *text) {
    if (text == nullptr) return nullptr;
    return static_cast<char *>(KTStoreFixed(text, std::strlen(text) + 1));
}

// Copies the item's own fields and texts into out (whose ptNext stays).
StatusCode CopyItem(const RangeItem &from, RangeItem &out) {
    // The caller's link is saved across the struct assignment; otherwise the copy would point into
    // the source's list.
    RangeItem *next = out.ptNext;
    out = from;
    out.ptNext = next;
    // Pointers taken over from the source are cleared before the first allocation, so that
    // destroying a half-made copy does not free the source's texts and tags. The count stays 0
    // until the tags exist.
    out.ptTag = nullptr;
    out.psMatch = nullptr;
    out.psStartSuffix = nullptr;
    out.psEndSuffix = nullptr;
    out.wTagCount = 0;
    if (CopyTags(from.ptTag, from.wTagCount, &out.ptTag) != KT_OK) return KT_ERR_NO_MEMORY;
    out.wTagCount = from.ptTag != nullptr ? from.wTagCount : 0;
    out.psStartSuffix = CopyText(from.psStartSuffix);
    out.psEndSuffix = CopyText(from.psEndSuffix);
    // A null result counts as a failure only where the source had a text, since CopyText also
    // gives null for a missing one.
    if ((from.psStartSuffix != nullptr && out.psStartSuffix == nullptr) ||
        (from.psEndSuffix != nullptr && out.psEndSuffix == nullptr)) {
        return KT_ERR_NO_MEMORY;
    }
    return KT_OK;
}

}  // namespace

StatusCode CopyTags(const LLDTag *tags, uint32_t count, LLDTag **out, BlockRecycler *recycler) {
    *out = nullptr;
    if (tags == nullptr || count == 0) return KT_OK;
    // Every field of every tag is set below before anything reads it.
    auto *copy = static_cast<LLDTag *>(RecycledAlloc(recycler, sizeof(LLDTag) * count, false));
    if (copy == nullptr) return KT_ERR_NO_MEMORY;
    for (uint32_t i = 0; i < count; ++i) {
        copy[i].wTagNum = tags[i].wTagNum;
        copy[i].wMatchNum = KT_LLD_UNMATCHED;
        // A missing text is stored as an empty string, so a null sTagData after the store can only
        // mean that the allocation failed.
        const char *text = tags[i].sTagData != nullptr ? tags[i].sTagData : "";
        copy[i].sTagData = static_cast<char *>(RecycledStore(recycler, text, std::strlen(text) + 1));
        if (copy[i].sTagData == nullptr) {
            // Only the first i tags have texts: a failure at index 2 hands back the array with the
            // texts of tags 0 and 1.
            RecycleTags(recycler, copy, i);
            return KT_ERR_NO_MEMORY;
        }
    }
    *out = copy;
    return KT_OK;
}

StatusCode CopyRangeObject(const RangeObject *range, RangeObject **out) {
    *out = nullptr;
    if (range == nullptr) return KT_OK;
    // Zeroed memory keeps the links and pointers null until they are set, which the cleanup on
    // failure needs.
    auto *copy = static_cast<RangeObject *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(RangeObject)));
    if (copy == nullptr) return KT_ERR_NO_MEMORY;
    copy->dwType = range->dwType;
    copy->bIsChildI = range->bIsChildI;
    copy->dwCount = range->dwCount;
    StatusCode status = CopyItem(range->tFirst, copy->tFirst);
    RangeItem *tail = &copy->tFirst;
    for (const RangeItem *item = range->tFirst.ptNext; status == KT_OK && item != nullptr; item = item->ptNext) {
        auto *next = static_cast<RangeItem *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(RangeItem)));
        if (next == nullptr) {
            status = KT_ERR_NO_MEMORY;
            break;
        }
        // The new item is linked before it is filled, so that a failing CopyItem leaves it
        // reachable from copy for the destroy call below.
        tail->ptNext = next;
        tail = next;
        status = CopyItem(*item, *next);
    }
    if (status != KT_OK) {
        KTLL2_DestroyRangeObject(copy);
        return status;
    }
    *out = copy;
    return KT_OK;
}

}  // namespace kt::store
