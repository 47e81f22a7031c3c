// Readers of filled MatchItem arrays: the score of a match, the resolution
// of secondary matches, the search for a range match that is both full and
// partial, and the order test of matched elements. An array ends at its
// count or at the first item whose data position is KT_MATCH_END_POS.
#include <cstdint>

#include "datastore/match/match_level.h"

namespace {

using kt::store::FindMatchItem;
using kt::store::SortOrderPos;

constexpr uint64_t kMatchedBits = KT_MATCH_FULL | KT_MATCH_PARTIAL | KT_MATCH_APPROX;

bool IsMatched(const MatchItem &item) { return (item.dwFlags & kMatchedBits) != 0; }

// The number of items before the end marker, at most count.
uint32_t UsedItems(const MatchItem *items, uint32_t count) {
    uint32_t used = 0;
    while (used < count && items[used].dwPos != KT_MATCH_END_POS) ++used;
    return used;
}

// Object codes whose full match (or a matched number of a number range)
// earns the bonus: premises, organisations, PO boxes, and persons other
// than the element (level 1, tag 1).
bool EarnsElementBonus(const MatchItem &item) {
    const OLT &e = item.tElement;
    const bool code = e.wObjectCode == KT_OBJ_PREMISE || e.wObjectCode == KT_OBJ_ORGANISATION ||
                      e.wObjectCode == KT_OBJ_POBOX ||
                      (e.wObjectCode == KT_OBJ_PERSON && !(e.wLevel == 1 && e.wTag == 1));
    return code && (item.dwFlags & (KT_MATCH_FULL | KT_MATCH_RANGE_FIRST | KT_MATCH_RANGE_SECOND)) != 0;
}

}  // namespace

// Terms may go below zero: the score is computed in unsigned 32-bit
// arithmetic and handed back as int.
int KTLL2_ScoreMatch(const MatchItem *ptItems, uint32_t dwCount, const uint32_t *pdwSortOrder,
                     uint32_t dwSortOrderCount, const OLT *ptItemOrder, uint32_t dwItemOrderCount) {
    uint32_t score = 0;
    bool first = true;
    const uint32_t used = ptItems != nullptr ? UsedItems(ptItems, dwCount) : 0;
    for (uint32_t i = 0; i < used; ++i) {
        const MatchItem &item = ptItems[i];
        if ((item.dwFlags & KT_MATCH_SECONDARY) != 0 || !IsMatched(item)) continue;
        score = first ? 0xF000u : score - 0x1000u;
        first = false;
        if (EarnsElementBonus(item)) score += 1000u;
        const OLT &e = item.tElement;
        if (pdwSortOrder != nullptr) {
            score += 50u * (12u - SortOrderPos(pdwSortOrder, dwSortOrderCount, e.wObjectCode));
        }
        score += 4u * (12u - e.wLevel);
        if (e.wObjectCode == KT_OBJ_PERSON) score += 12u - e.wTag;
    }
    if (ptItemOrder != nullptr && KTLL2_ObeysItemOrder(ptItems, dwCount, ptItemOrder, dwItemOrderCount)) ++score;
    return static_cast<int>(score);
}

// A secondary item (0x200, matched after the input was used up) displaces
// the first other matched item that began at the same input position: that
// item is cleared and the secondary one becomes a plain match.
int KTLL2_SecondaryMatch(MatchItem *ptItems, uint32_t dwCount, int *pbFullRange) {
    int fullRange = 0;
    int changed = 0;
    const uint32_t used = ptItems != nullptr ? UsedItems(ptItems, dwCount) : 0;
    for (uint32_t i = 0; i < used; ++i) {
        MatchItem &item = ptItems[i];
        if ((item.dwFlags & (KT_MATCH_RANGE | KT_MATCH_FULL)) == (KT_MATCH_RANGE | KT_MATCH_FULL)) fullRange = 1;
        if ((item.dwFlags & KT_MATCH_SECONDARY) == 0) continue;
        for (uint32_t j = 0; j < used; ++j) {
            MatchItem &other = ptItems[j];
            if (j == i || !IsMatched(other) || other.dwInputPos != item.dwInputPos) continue;
            other.dwFlags = 0;
            item.dwFlags &= ~KT_MATCH_SECONDARY;
            changed = 1;
            break;
        }
    }
    if (pbFullRange != nullptr) *pbFullRange = fullRange;
    return changed;
}

uint32_t KTLL2_IsFullAndPartRangeMatch(const MatchItem *ptItems, uint32_t dwCount) {
    constexpr uint64_t kWanted = KT_MATCH_RANGE | KT_MATCH_FULL | KT_MATCH_PARTIAL;
    const uint32_t used = ptItems != nullptr ? UsedItems(ptItems, dwCount) : 0;
    for (uint32_t i = 0; i < used; ++i) {
        if ((ptItems[i].dwFlags & kWanted) == kWanted) return i;
    }
    return dwCount;
}

// Elements are compared exactly (0xffff is no wildcard here); an element
// that is absent or unmatched does not break the order.
int KTLL2_ObeysItemOrder(const MatchItem *ptItems, uint32_t dwCount, const OLT *ptOlts, uint32_t dwOltCount) {
    uint64_t last = 0;
    for (uint32_t k = 0; ptItems != nullptr && ptOlts != nullptr && k < dwOltCount; ++k) {
        const MatchItem *item = FindMatchItem(ptItems, dwCount, &ptOlts[k]);
        if (item == nullptr || !IsMatched(*item)) continue;
        if (item->dwInputPos < last) return 0;
        last = item->dwInputPos;
    }
    return 1;
}

int ___DummyCRoutine(void) { return 0; }
