// Level arrays in data-position order and KTLL2_BuildLevelStack, which
// rebuilds the receiver's level stack from the record just read.
#include <algorithm>

#include "datastore/lld/lld_next.h"
#include "datastore/lld/lld_next_levels.h"
#include "kt_status_store.h"

namespace {

// A null text counts as empty, and only the first byte is looked at.
bool StartsWithSeparator(const char *text) {
    const auto first = static_cast<unsigned char>(text != nullptr ? text[0] : '\0');
    return first == 0 || first == 5 || first == 11;
}

// True when the level has tags and every one of them is empty or begins
// with a word separator.
bool SeparatorTagsOnly(const LLDLevel &level) {
    // Without this test a level with no tags would pass, since all_of is true for an empty range,
    // and be dropped.
    if (level.ptTag == nullptr || level.wTagCount == 0) return false;
    return std::all_of(level.ptTag, level.ptTag + level.wTagCount,
                       [](const LLDTag &tag) { return StartsWithSeparator(tag.sTagData); });
}

}  // namespace

namespace kt::store {

// Builds the array by insertion, so it stays in ascending dwPos order with one entry per position.
// Entries are shallow copies: their tag pointers still point into lld, which must outlive them.
StatusCode PlaceLevels(const LLD *lld, LevelStackEntry *entries, uint32_t room, uint32_t *count, bool keepAll,
                       uint32_t *postcodeMatch) {
    *count = 0;
    if (postcodeMatch != nullptr) *postcodeMatch = KT_LLD_UNMATCHED;
    if (lld == nullptr || lld->pptObj == nullptr) return KT_OK;
    for (uint32_t i = 0; i < lld->wObjCount; ++i) {
        const LLDObject *object = lld->pptObj[i];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        for (uint32_t j = 0; j < object->wLevelCount; ++j) {
            const LLDLevel *level = object->pptLevel[j];
            if (level == nullptr || (!keepAll && SeparatorTagsOnly(*level))) continue;
            uint32_t low = 0;
            uint32_t high = *count;
            // Finds the first entry whose position is not below the level's.
            while (low < high) {
                const uint32_t mid = (low + high) / 2;
                if (entries[mid].tLevel.dwPos < level->dwPos) {
                    low = mid + 1;
                } else {
                    high = mid;
                }
            }
            // The first level at a position wins: positions 30, 10, 30, 20 give 10, 20, 30. This
            // comes before the room test, so a duplicate is no error even when the array is full.
            if (low < *count && entries[low].tLevel.dwPos == level->dwPos) continue;
            if (*count == room) {
                *count = 0;
                return KT_ERR_LL2_TOO_MANY_POS;
            }
            // Copying from the back keeps the overlapping move up by one slot from overwriting
            // entries not yet moved.
            std::copy_backward(entries + low, entries + *count, entries + *count + 1);
            entries[low] = LevelStackEntry{object->wObjectCode, *level};
            ++*count;
            // Only a level that was placed gets here; if several qualify, the last one placed sets
            // the match.
            if (postcodeMatch != nullptr && object->wObjectCode == KT_OBJ_POSTCODE && level->wLevelNum == 0) {
                const bool tagged = level->ptTag != nullptr && level->wTagCount != 0;
                *postcodeMatch = tagged ? level->ptTag[0].wMatchNum : KT_LLD_UNMATCHED;
            }
        }
    }
    return KT_OK;
}

StatusCode BuildLevelStack(LevelStackEntry *stack, uint32_t room, uint32_t *count, const LLD *lld, bool keepAll) {
    return PlaceLevels(lld, stack, room, count, keepAll, nullptr);
}

}  // namespace kt::store

// The status is dropped, so a record with too many positions gives a count of 0, just as an empty
// one does.
extern "C" KT_API void KTLL2_BuildLevelStack(LevelStackEntry *ptStack, uint32_t *pdwCount, const LLD *lld,
                                             uint32_t bKeepAll) {
    if (pdwCount == nullptr) return;
    if (ptStack == nullptr) {
        *pdwCount = 0;
        return;
    }
    kt::store::BuildLevelStack(ptStack, KT_LEVEL_STACK_SIZE, pdwCount, lld, bKeepAll != 0);
}
