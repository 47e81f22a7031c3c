// The sorted level list of a record and the element list helpers that the
// match-to-data functions share.
#include "datastore/match/match_context.h"

namespace kt::store {

// Returns the item slots the record may need, while *count gets the number of levels. Levels with
// 3, 0 and 2 tags give a count of 3 and 6 slots, because MatchToObjectLevel makes one pass even
// for a level without tags.
uint32_t SortObjectLevels(const LLD *lld, SortedLevel *sorted, uint32_t *count) {
    uint32_t levels = 0;
    uint64_t slots = 0;
    if (count != nullptr) *count = 0;
    if (lld == nullptr) return 0;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            // sorted needs room for kMaxMatchLevels entries. One level more ends the sort with
            // UINT32_MAX and leaves *count at 0.
            if (levels == kMaxMatchLevels) return UINT32_MAX;
            // Insertion after every level of a lower or equal position keeps
            // the record's order among equal positions.
            uint32_t at = levels;
            while (at > 0 && sorted[at - 1].ptLevel->dwPos > level->dwPos) {
                sorted[at] = sorted[at - 1];
                --at;
            }
            sorted[at] = SortedLevel{object->wObjectCode, level};
            ++levels;
            slots += level->wTagCount != 0 ? level->wTagCount : 1;
        }
    }
    if (count != nullptr) *count = levels;
    return slots >= UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(slots);
}

// Returns 1 when the element was appended. A duplicate and a full array both give 0, so the result
// does not tell them apart.
int AddElementToArray(const OLT *element, OLT *array, uint32_t capacity, uint32_t *count) {
    for (uint32_t i = 0; i < *count; ++i) {
        if (array[i].wObjectCode == element->wObjectCode && array[i].wLevel == element->wLevel &&
            array[i].wTag == element->wTag) {
            return 0;
        }
    }
    if (*count >= capacity) return 0;
    array[(*count)++] = *element;
    return 1;
}

// An absent code gives count, one past the last position; with 5 codes KTLL2_ScoreMatch then adds
// 50 * (12 - 5) = 350.
uint32_t SortOrderPos(const uint32_t *codes, uint32_t count, uint32_t code) {
    for (uint32_t i = 0; i < count; ++i) {
        if (codes[i] == code) return i;
    }
    return count;
}

// The pointer leads into the caller's array, to the first item with exactly this element.
const MatchItem *FindMatchItem(const MatchItem *items, uint32_t count, const OLT *element) {
    for (uint32_t i = 0; i < count && items[i].dwPos != KT_MATCH_END_POS; ++i) {
        const OLT &e = items[i].tElement;
        if (e.wObjectCode == element->wObjectCode && e.wLevel == element->wLevel && e.wTag == element->wTag) {
            return &items[i];
        }
    }
    return nullptr;
}

// KT_LLD_UNMATCHED is a wildcard in the list entries, not in element: an entry with that level and
// tag 2 fits tag 2 on each level of its object code.
int IsMatchingElement(const OLT *element, const OLT *list, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const OLT &e = list[i];
        if (e.wObjectCode != element->wObjectCode) continue;
        if ((e.wLevel == KT_LLD_UNMATCHED || e.wLevel == element->wLevel) &&
            (e.wTag == KT_LLD_UNMATCHED || e.wTag == element->wTag)) {
            return 1;
        }
    }
    return 0;
}

}  // namespace kt::store
