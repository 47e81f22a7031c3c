// The three match-to-data entry points: match-to-data (mode 1), single-line
// matching (mode 2) and the verification engine's matching with approximate
// terms (mode 4). Each sets up the level matcher's options and runs the
// shared attempt loop.
#include "datastore/match/match_entry.h"
#include "datastore/match/match_level.h"

namespace {

using kt::store::IsMatchingElement;

// The element a range item stands for: its tag number plus the number of
// its first tag.
OLT RangeItemElement(const RangeItem &item) {
    // The first tag is read only when the count is above zero and the array pointer is set;
    // otherwise 0 is added and the element keeps the item's own tag number. With wTagNumber 3 and
    // a first tag numbered 2 the element's tag is 5.
    const uint32_t tag = item.wTagCount > 0 && item.ptTag != nullptr ? item.ptTag[0].wTagNum : 0;
    return OLT{item.wObjType, item.wLevelNum, item.wTagNumber + tag};
}

// True when every element the record can match lies in the list: the tags
// of every level and, for a range level of object code 1, its range items.
// An empty list never holds them all.
bool EveryElementListed(const LLD *lld, const OLT *list, uint32_t count) {
    // Without a record or a list the answer is no, so a caller that passes no uncounted elements
    // gets countUncounted false. The test also keeps the loops below from reading through a null
    // record.
    if (lld == nullptr || list == nullptr || count == 0) return false;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        // A null object fails the loop condition at once, so it is passed over and cannot turn the
        // answer to false.
        for (uint32_t l = 0; object != nullptr && l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            // Range items replace the level's own tags here: the continue after the item loop
            // skips the tag loop. A range level whose ptRange is null falls through and is judged
            // by its tags instead.
            if (object->wObjectCode == KT_OBJ_RANGE && level->ptRange != nullptr) {
                // tFirst is stored inside the range object itself, so at least one item is checked
                // before ptNext ends the chain.
                for (const RangeItem *item = &level->ptRange->tFirst; item != nullptr; item = item->ptNext) {
                    const OLT element = RangeItemElement(*item);
                    // In the list a level or tag of 0xffff matches any value, so the single entry
                    // {code, 0xffff, 0xffff} covers all elements of that object code. One unlisted
                    // element settles the answer.
                    if (IsMatchingElement(&element, list, count) == 0) return false;
                }
                continue;
            }
            // A level with no tags runs this loop zero times and so counts as listed.
            for (uint32_t t = 0; t < level->wTagCount; ++t) {
                const OLT element{object->wObjectCode, level->wLevelNum, level->ptTag[t].wTagNum};
                if (IsMatchingElement(&element, list, count) == 0) return false;
            }
        }
    }
    // Also reached when the record offered nothing to check, for example with wObjCount 0,
    // provided the list itself is not empty.
    return true;
}

// Shared body of the two mode 4 entry points, which differ only in the slotsCleared value they
// pass. The options and rules live on this stack frame and only point at the caller's arrays, so
// those arrays must stay valid and unchanged until the run returns.
int VireonMatch(LLD *lld, const char *psInput, char *psRangeText, MatchItem *ptItems, uint32_t dwCapacity,
                const char *const *ppsPrefixes, uint32_t dwPrefixCount, const OLT *ptTermElements,
                uint32_t dwTermElementCount, const OLT *ptUncounted, uint32_t dwUncountedCount, uint32_t dwRangeOption,
                uint32_t bStopWhenCounted, uint32_t dwSplitOption, const LL2ApproxTerm *ptApproxTerms,
                uint32_t dwApproxCount, const OLT *ptAbbreviating, uint32_t dwAbbreviatingCount, bool slotsCleared) {
    kt::store::LevelMatchOptions options;
    options.dwMode = kt::store::kModeVireon;
    options.dwRangeOption = dwRangeOption;
    options.dwSplitOption = dwSplitOption;
    options.ppsPrefixes = ppsPrefixes;
    options.dwPrefixCount = dwPrefixCount;
    options.ptTermElements = ptTermElements;
    options.dwTermElementCount = dwTermElementCount;
    options.ptApproxTerms = ptApproxTerms;
    options.dwApproxCount = dwApproxCount;
    options.ptAbbreviating = ptAbbreviating;
    options.dwAbbreviatingCount = dwAbbreviatingCount;
    kt::store::MatchRunRules rules;
    rules.uncounted = ptUncounted;
    rules.uncountedCount = dwUncountedCount;
    rules.stopWhenCounted = bStopWhenCounted != 0;
    // Worked out once per call, before the run starts, by walking the whole record. It becomes
    // true only when no element is left outside the uncounted list.
    rules.countUncounted = EveryElementListed(lld, ptUncounted, dwUncountedCount);
    rules.slotsCleared = slotsCleared;
    return kt::store::RunMatchToData(lld, psInput, psRangeText, ptItems, dwCapacity, options, rules);
}

}  // namespace

// Passes true for slotsCleared. The state of items is not checked here, so keeping that promise is
// up to the caller.
int kt::store::VireonMatchToClearedSlots(LLD *lld, const char *input, char *rangeText, MatchItem *items,
                                         uint32_t capacity, const char *const *prefixes, uint32_t prefixCount,
                                         const OLT *termElements, uint32_t termElementCount, const OLT *uncounted,
                                         uint32_t uncountedCount, uint32_t rangeOption, uint32_t stopWhenCounted,
                                         uint32_t splitOption, const LL2ApproxTerm *approxTerms,
                                         uint32_t approxCount, const OLT *abbreviating, uint32_t abbreviatingCount) {
    // The term, uncounted and abbreviating lists share the same pointer and count types, so two
    // pairs swapped here would still compile. Keep the order in step with VireonMatch.
    return VireonMatch(lld, input, rangeText, items, capacity, prefixes, prefixCount, termElements, termElementCount,
                       uncounted, uncountedCount, rangeOption, stopWhenCounted, splitOption, approxTerms, approxCount,
                       abbreviating, abbreviatingCount, true);
}

int KTLL2_MatchToData(LLD *lld, const char *psInput, char *psRangeText, MatchItem *ptItems, uint32_t dwCapacity,
                      const char *const *ppsPrefixes, uint32_t dwPrefixCount, uint32_t dwRangeOption) {
    kt::store::LevelMatchOptions options;
    options.dwMode = kt::store::kModeMatch;
    options.dwRangeOption = dwRangeOption;
    options.ppsPrefixes = ppsPrefixes;
    options.dwPrefixCount = dwPrefixCount;
    // The empty braces leave the rules at their defaults, and the term, approximate and
    // abbreviating lists stay null with count 0.
    return kt::store::RunMatchToData(lld, psInput, psRangeText, ptItems, dwCapacity, options, {});
}

int KTLL2_SingleLineMatchToData(LLD *lld, const char *psInput, char *psRangeText, MatchItem *ptItems,
                                uint32_t dwCapacity, const char *const *ppsPrefixes, uint32_t dwPrefixCount,
                                const void *pvIgnored, uint32_t dwIgnored, const OLT *ptUncounted,
                                uint32_t dwUncountedCount, uint32_t dwRangeOption, uint32_t bStopWhenCounted) {
    kt::store::LevelMatchOptions options;
    options.dwMode = kt::store::kModeSingleLine;
    options.dwRangeOption = dwRangeOption;
    options.ppsPrefixes = ppsPrefixes;
    options.dwPrefixCount = dwPrefixCount;
    // countUncounted and slotsCleared keep their defaults in this mode; EveryElementListed is
    // consulted for mode 4 alone.
    kt::store::MatchRunRules rules;
    rules.uncounted = ptUncounted;
    rules.uncountedCount = dwUncountedCount;
    rules.stopWhenCounted = bStopWhenCounted != 0;
    return kt::store::RunMatchToData(lld, psInput, psRangeText, ptItems, dwCapacity, options, rules);
}

int KTLL2_VireonMatchToData(LLD *lld, const char *psInput, char *psRangeText, MatchItem *ptItems,
                            uint32_t dwCapacity, const char *const *ppsPrefixes, uint32_t dwPrefixCount,
                            const OLT *ptTermElements, uint32_t dwTermElementCount, const OLT *ptUncounted,
                            uint32_t dwUncountedCount, uint32_t dwRangeOption, uint32_t bStopWhenCounted,
                            uint32_t dwSplitOption, const LL2ApproxTerm *ptApproxTerms, uint32_t dwApproxCount,
                            const OLT *ptAbbreviating, uint32_t dwAbbreviatingCount) {
    // The closing false is the one difference from VireonMatchToClearedSlots: this entry makes no
    // promise about what the item slots hold on arrival.
    return VireonMatch(lld, psInput, psRangeText, ptItems, dwCapacity, ppsPrefixes, dwPrefixCount, ptTermElements,
                       dwTermElementCount, ptUncounted, dwUncountedCount, dwRangeOption, bStopWhenCounted,
                       dwSplitOption, ptApproxTerms, dwApproxCount, ptAbbreviating, dwAbbreviatingCount, false);
}
