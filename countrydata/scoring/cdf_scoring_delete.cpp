// Freeing the scoring block of a CountryData handle.
#include "countrydata/scoring/cdf_scoring.h"
#include "countrydata/scoring/cdf_scoring_lines.h"

namespace kt::cdf {
namespace {

using namespace scoring;

// The handle is cleared so that the block does not go on pointing at a deleted list.
void DeleteList(HLIST *list) {
    KTListDelete(*list);
    *list = nullptr;
}

// The combined-tag entries own their member lists.
void DeleteCombinedTags(HLIST *list) {
    // Starting from 0 keeps the loop from running on an undefined count if KTListEntries does not
    // set it.
    uint64_t count = 0;
    KTListEntries(*list, &count);
    for (uint64_t i = 0; i < count; ++i) {
        auto *entry = static_cast<CombinedTagEntry *>(KTListLock(*list, i));
        if (entry == nullptr) continue;
        // The members go before the outer list, since their handles are held in its entries.
        KTListDelete(entry->hMembers);
        entry->hMembers = nullptr;
        KTListUnLock(*list, i);
    }
    DeleteList(list);
}

}  // namespace

// Nested storage is freed before the array or list that refers to it.
void DeleteScoringBlock(CountryData *cd) {
    ScoringBlock &block = cd->tScoring;
    for (ElementArray &array : block.atElements) ClearElementArray(&array);
    // The texts need the stopword array to be found, so they go first.
    for (uint32_t i = 0; i < block.dwStopwordCount; ++i) KTFreeFixed(block.ptStopwords[i].psText);
    KTFreeFixed(block.ptStopwords);
    DeleteCacheOptions(cd);
    for (HLIST &list : block.ahElements) DeleteList(&list);
    for (HLIST &list : block.ahWords) DeleteList(&list);
    DeleteList(&block.hScoreWeighting);
    DeleteCombinedTags(&block.hCombinedTags);
    for (HLIST &list : block.ahPrivateAliases) DeleteList(&list);
    DeleteList(&block.hPreferredOrder);
    DeleteList(&block.hScoreObjectOrder);
    DeleteList(&block.hPostcodeAlphaSubs);
    DeleteList(&block.hPostcodeNumericSubs);
    DeleteList(&block.hPostcodeFormats);
    DeleteList(&block.hPartialPostcodes);
    DeleteList(&block.hPOBoxFormats);
    DeleteList(&block.hPremiseRetention);
    // Every slot is visited, whatever dwEquivRuleCount says.
    for (EquivRuleSlot &slot : block.atEquivRules) DeleteList(&slot.hEntries);
    FreeRuleArray(&block.tRestrictions);
    DeleteList(&block.hExclusions);
    FreeRuleArray(&block.tSingleEquivs);
    FreeRuleArray(&block.tUnusedTextInsertions);
    FreeRuleArray(&block.tRetainUnused);
    FreeRuleArray(&block.tSortReverse);
    // This also resets the counts and the pointers not cleared above, such as ptStopwords, so none
    // is left referring to freed memory.
    block = ScoringBlock{};
}

}  // namespace kt::cdf
