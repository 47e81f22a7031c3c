// One token pass of the match matrix: the eligible items are compared with
// the token in cycles; cells that reach their high score and overlap in
// the token's characters contest, and every loser is compared again with
// the winner's words taken away.
#include <algorithm>
#include <cstring>

#include "kt_general.h"
#include "kt_list.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matrix/engine_item_compare.h"
#include "verify/engine/matrix/engine_matrix_build.h"
#include "verify/engine/settings/engine_settings_compare.h"

namespace kt::engine {

namespace {

// Scores one token against the items allowed to take it and lets items that want the same
// characters compete until none has to be compared again. ScoreMatrixToken stacks the items,
// compares them, enters good cells in the conflict array, and the contests put losers back on the
// stack for the next cycle. The stack is emptied before the contests refill it, while the conflict
// array lasts for the whole token, so earlier winners still defend their characters. Entries name
// cells by index and thus see what the latest compare wrote.
constexpr uint32_t kTokenStreetObject = 3;
constexpr uint32_t kTokenSubItemIntoInput = 0x40;

bool TokenListsElement(const EngineToken &token, const OLT &element) {
    ElementArray batch{token.batchCount, const_cast<OLT *>(token.batchItems), 0};
    ElementArray user{token.userCount, const_cast<OLT *>(token.userItems), 0};
    return MatrixElementListed(batch, element) || MatrixElementListed(user, element);
}

bool TokenSameElement(const DataItem &a, const DataItem &b) {
    return a.objectCode == b.objectCode && a.levelNumber == b.levelNumber && a.tagNumber == b.tagNumber;
}

// partialKind picks the list that applies, and kinds other than 0 do not consult the general
// dontScore list. The stage list is asked for all kinds, after the switch.
bool TokenSkipped(const MatrixBuild &build, const OLT &element) {
    const EngineScoringSettings &scoring = build.instance->scoring;
    switch (build.partialKind) {
        case 0:
            if (MatrixElementListed(scoring.dontScore, element)) return true;
            if (build.atStreet == 1 && MatrixElementListed(scoring.dontScoreStreet, element)) return true;
            break;
        case 1: if (MatrixElementListed(scoring.dontScorePartialPremise, element)) return true; break;
        case 2: if (MatrixElementListed(scoring.dontScorePartialStreet, element)) return true; break;
        default: if (MatrixElementListed(scoring.dontScorePartialPlace, element)) return true; break;
    }
    return MatrixElementListed(build.instance->matrix.stageDontScore, element);
}

// Step a: the items eligible for the token go on the score stack.
StatusCode TokenStackEligible(MatrixBuild &build, uint64_t token) {
    EngineInstance *instance = build.instance;
    DataItem *items = instance->matrix.scoreItems;
    build.stackCount = 0;
    for (uint64_t i = 0; i < build.itemCount; ++i) {
        DataItem &item = items[i];
        OLT element = MatrixItemElement(item, false);
        // A consumed instance is freed again while a lower instance of its element, earlier in the
        // list, is still open: if 2 was taken and 1 was not, 2 may be compared on this token too.
        // Items are walked upwards, so freeing 2 can in turn free 3.
        if (item.consumed != 0 && MatrixElementListed(instance->compare.checkSubItemOrder, element)) {
            for (uint64_t j = 0; j < i; ++j) {
                if (TokenSameElement(items[j], item) && items[j].instance < item.instance && items[j].consumed == 0) {
                    item.consumed = 0;
                    break;
                }
            }
        }
        if (item.consumed != 0 || TokenSkipped(build, element)) continue;
        // Set before the token's own lists are asked, so it becomes true even when this token does
        // not accept the premise item.
        if (item.objectCode == 0) build.premiseEligible = true;
        if (!TokenListsElement(build.tokens[token], element)) continue;
        if (build.stackCount >= kScoreStackEntries)
            return _ErrorSignal(-1001, "VOV: Unable to score element, stack overflow", 1);
        // Outside FRX an item with a following instance goes to the front and is compared earlier:
        // items 4, 5 and 7, of which 5 and 7 have one, end up as 7, 5, 4.
        if (!build.frx && item.nextInstance != 0) {
            std::memmove(build.stack + 1, build.stack, build.stackCount * sizeof build.stack[0]);
            build.stack[0] = i;
        } else {
            build.stack[build.stackCount] = i;
        }
        ++build.stackCount;
        // A new token starts with all its words available and a fresh compare count; a range left
        // by an earlier token would take away words here.
        item.excludedStart = 0;
        item.excludedEnd = 0;
        item.compareCount = 0;
        instance->matrix.scoreTracing[i * build.tokenCount + token] = 1;
    }
    return 0;
}

// A new conflict entry for the item's cell on the token (none past 256).
void TokenEnterConflict(MatrixBuild &build, uint64_t itemIndex, uint64_t token) {
    // With a full array the cell keeps its score but takes no part in the contests.
    if (build.conflictCount >= kConflictArrayEntries) return;
    EngineInstance *instance = build.instance;
    const DataItem *items = instance->matrix.scoreItems;
    ConflictEntry &entry = instance->matrix.conflictArray[build.conflictCount];
    entry = ConflictEntry{};
    entry.cell = itemIndex * build.tokenCount + token;
    entry.dataItem = itemIndex;
    entry.ownIndex = build.conflictCount;
    // Index 0 ends the chain, so item 0 cannot be named as a following instance. With 3 tokens,
    // following item 6 on token 1 is stored as cell 19.
    for (uint64_t next = items[itemIndex].nextInstance; next != 0 && next < build.itemCount && entry.followingCount < 5;
         next = items[next].nextInstance)
        entry.following[entry.followingCount++] = next * build.tokenCount + token;
    for (uint64_t at = itemIndex; items[at].continuation != 0 && entry.precedingCount < 5;) {
        at = items[at].previousInstance;
        if (at >= build.itemCount) break;
        entry.preceding[entry.precedingCount++] = at * build.tokenCount + token;
    }
    entry.keepScoring = items[itemIndex].keepScoring;
    entry.tokens = build.tokens;
    entry.tokenCount = build.tokenCount;
    ++build.conflictCount;
}

// The cell of the item is tried at alternative k of its matches: accepted
// unless the new score falls below the old (then cell and words return).
StatusCode TokenSetAlternativeSpan(MatrixBuild &build, uint64_t itemIndex, uint64_t token, uint32_t k, bool *accepted) {
    EngineInstance *instance = build.instance;
    DataItem &item = instance->matrix.scoreItems[itemIndex];
    MatrixCell &cell = instance->matrix.cells[itemIndex * build.tokenCount + token];
    *accepted = false;
    const CellAlternative alternative = cell.alternatives[k];
    if (item.excludedStart < alternative.lastWord && alternative.firstWord < item.excludedEnd) return 0;
    const int32_t savedStart = item.excludedStart, savedEnd = item.excludedEnd;
    const MatrixCell saved = cell;
    // Takes away all words before the alternative, so that the match is sought from its first word
    // on: an alternative starting on word 3 excludes words 0 to 2.
    item.excludedStart = 0;
    item.excludedEnd = alternative.firstWord;
    StatusCode status = MatrixCompare(build, itemIndex, token);
    if (status != 0) return status;
    // An equal score is accepted, since the aim is another place and not a better score: 95 after
    // 95 stays, while 90 after 95 puts back the cell and the old range.
    if (cell.score < saved.score) {
        cell = saved;
        item.excludedStart = savedStart;
        item.excludedEnd = savedEnd;
        return 0;
    }
    *accepted = true;
    return 0;
}

// Instances of an element listed in CheckSubItemOrder that matched out of
// order are moved to other spans where the data text also matched.
StatusCode TokenSubItemOrder(MatrixBuild &build, uint64_t token) {
    EngineInstance *instance = build.instance;
    DataItem *items = instance->matrix.scoreItems;
    MatrixCell *cells = instance->matrix.cells;
    for (uint32_t s = 0; s < build.stackCount; ++s) {
        uint64_t i = build.stack[s];
        if (!MatrixElementListed(instance->compare.checkSubItemOrder, MatrixItemElement(items[i], false))) continue;
        uint64_t c = i * build.tokenCount + token;
        if (!MatrixCellReaches(instance, cells[c], 1)) continue;
        uint64_t nItem = UINT64_MAX;
        // Instances are expected side by side on the stack in rising order; another element or a
        // lower instance ends the search. The first one that passes the check is the neighbour to
        // order against.
        for (uint32_t f = s + 1; f < build.stackCount; ++f) {
            const DataItem &next = items[build.stack[f]];
            if (!TokenSameElement(next, items[i]) || next.instance < items[i].instance) break;
            if (MatrixCellReaches(instance, cells[build.stack[f] * build.tokenCount + token], 1)) {
                nItem = build.stack[f];
                break;
            }
        }
        if (nItem == UINT64_MAX) continue;
        uint64_t n = nItem * build.tokenCount + token;
        // The later instance begins before the earlier one has ended, so it moves to the first
        // alternative in list order that starts behind the earlier one and does not lower its
        // score.
        if (cells[n].firstChar <= cells[c].lastChar) {
            const int32_t cLast = cells[c].lastWord;
            const uint32_t count = std::min<uint32_t>(cells[n].alternativeCount, kCellAlternatives);
            for (uint32_t k = 0; k < count; ++k) {
                if (cells[n].alternatives[k].firstWord <= cLast) continue;
                bool accepted = false;
                StatusCode status = TokenSetAlternativeSpan(build, nItem, token, k, &accepted);
                if (status != 0) return status;
                if (accepted) break;
            }
        }
        // Read again because the later instance may have moved. The earlier one may then advance
        // into the gap: if it ends on word 1 and the next starts on 5, alternatives ending on 2 to
        // 4 are tried. The loop does not stop at a success, so a further alternative can replace
        // an accepted one.
        const int32_t cLast = cells[c].lastWord, nFirst = cells[n].firstWord;
        const uint32_t count = std::min<uint32_t>(cells[c].alternativeCount, kCellAlternatives);
        for (uint32_t k = 0; k < count; ++k) {
            const CellAlternative a = cells[c].alternatives[k];
            if (a.lastWord <= cLast || a.lastWord >= nFirst) continue;
            bool accepted = false;
            StatusCode status = TokenSetAlternativeSpan(build, i, token, k, &accepted);
            if (status != 0) return status;
        }
    }
    return 0;
}

bool TokenSpansOverlap(const MatrixCell &x, const MatrixCell &y) {
    return x.firstChar <= y.lastChar && y.firstChar <= x.lastChar;
}

// Keeps an item from contesting with itself, which includes an entry left by its earlier compare
// on the same token.
bool TokenOtherInstance(const MatrixCell &x, const MatrixCell &y) {
    return x.objectCode != y.objectCode || x.level != y.level || x.tag != y.tag || x.instance != y.instance;
}

// The hold-both rule: two instances of one element over the same words
// whose order values rank as their instance numbers both stay.
bool TokenHoldBoth(const EngineInstance *instance, const MatrixCell &w, const MatrixCell &l) {
    if ((instance->settings.rangeMatching & kTokenSubItemIntoInput) == 0) return false;
    if (w.objectCode != l.objectCode || w.level != l.level || w.tag != l.tag || w.instance == l.instance) return false;
    if (w.firstWord != l.firstWord || w.lastWord != l.lastWord || w.orderValue == l.orderValue) return false;
    // Instance 1 with order value 10 and instance 2 with 20 both stay; with the values exchanged
    // the loser is put back as usual.
    return (w.instance < l.instance) == (w.orderValue < l.orderValue);
}

StatusCode TokenDuplicateWord(const EngineInstance *instance, uint64_t token, int32_t word, bool *found) {
    *found = false;
    HLIST list = instance->compare.inputDuplicates;
    if (list == nullptr) return 0;
    InputDuplicateEntry key{token, static_cast<uint64_t>(word), 0};
    uint64_t index = 0;
    int present = 0;
    StatusCode status = KTListFind(list, &key, &index, &present);
    if (status != 0) return _ErrorSignal(status, "VOV: Input duplicate look-up", 0);
    *found = present != 0;
    return 0;
}

StatusCode TokenListEntry(HLIST list, uint64_t position, ConflictEntry *entry) {
    void *locked = KTListLock(list, position);
    if (locked == nullptr) return _ErrorSignal(-1001, "Unable to retrieve conflict", 1);
    std::memcpy(entry, locked, sizeof *entry);
    KTListUnLock(list, position);
    return 0;
}

StatusCode TokenSettleWinner(MatrixBuild &build, ConflictEntry &winner) {
    EngineInstance *instance = build.instance;
    DataItem &item = instance->matrix.scoreItems[winner.dataItem];
    const MatrixCell &cell = instance->matrix.cells[winner.cell];
    OLT holder = MatrixItemElement(item, true);
    bool multiUse = holder.wObjectCode == 1;
    if (!multiUse && item.hasSubItems != 0) {
        StatusCode status = TokenDuplicateWord(instance, cell.token, cell.firstWord, &multiUse);
        if (status != 0) return status;
    }
    if (multiUse || MatrixElementListed(instance->compare.scoreContinue, holder)) {
        item.keepScoring = 1;
    } else if (cell.score > 98 && cell.matchKind == 1 && cell.displaced == 0) {
        // TokenStackEligible leaves consumed items out on later tokens. It takes a score of 99 or
        // more, match kind 1 and no displacement; a 98 leaves the item open for a better token.
        item.consumed = 1;
    }
    winner.resolved = 1;
    winner.held = 1;
    return 0;
}

StatusCode TokenPutBack(MatrixBuild &build, const ConflictEntry &winner, ConflictEntry &loser) {
    EngineInstance *instance = build.instance;
    const MatrixCell &w = instance->matrix.cells[winner.cell];
    const MatrixCell &l = instance->matrix.cells[loser.cell];
    // Records in which the loser had displaced another cell no longer hold once the loser is
    // compared again, and DisplacementPass would still act on them. Walking backwards lets a
    // record be removed without skipping its neighbour.
    for (uint32_t e = instance->matrix.displacementCount; e-- > 0;) {
        if (instance->matrix.displacements[e].winner != loser.cell) continue;
        std::memmove(&instance->matrix.displacements[e], &instance->matrix.displacements[e + 1],
                     (instance->matrix.displacementCount - e - 1) * sizeof instance->matrix.displacements[0]);
        --instance->matrix.displacementCount;
    }
    DataItem &item = instance->matrix.scoreItems[loser.dataItem];
    // Word spans include their last word, the excluded range does not include its end: a winner on
    // words 2 to 3 gives 2 to 4. Where characters overlap but words do not, the item keeps the
    // range it had. A new range replaces the old one and is not joined to it.
    if (l.firstWord <= w.lastWord && w.firstWord <= l.lastWord) {
        item.excludedStart = w.firstWord;
        item.excludedEnd = w.lastWord + 1;
    }
    if (build.stackCount >= kScoreStackEntries)
        return _ErrorSignal(-1001, "VOV: Unable to rescore element, stack overflow", 1);
    build.stack[build.stackCount++] = loser.dataItem;
    loser.resolved = 1;
    // Counted here and tested in ScoreMatrixToken, so that two items which keep beating one
    // another come to an end.
    ++item.compareCount;
    return 0;
}

// The contests of one cycle over the token's conflict array.
StatusCode TokenContests(MatrixBuild &build) {
    EngineInstance *instance = build.instance;
    ConflictEntry *conflicts = instance->matrix.conflictArray;
    const MatrixCell *cells = instance->matrix.cells;
    HLIST list = instance->compare.conflicts;
    for (uint32_t x = 0; x < build.conflictCount; ++x) {
        if (conflicts[x].resolved != 0 || conflicts[x].held != 0) continue;
        StatusCode status = list != nullptr ? KTListReset(list) : 0;
        if (status != 0) return _ErrorSignal(status, "VOV: Conflict list", 0);
        uint64_t added = 0;
        for (uint32_t y = 0; list != nullptr && y < build.conflictCount; ++y) {
            const MatrixCell &cx = cells[conflicts[x].cell];
            const MatrixCell &cy = cells[conflicts[y].cell];
            if (!TokenOtherInstance(cx, cy) || !TokenSpansOverlap(cx, cy)) continue;
            // x goes on the list together with its first rival. Without a rival the list stays
            // empty and x wins unopposed, as it also does when there is no list.
            if (added == 0) {
                status = _ListAdd(list, &conflicts[x], nullptr);
                if (status != 0) return _ErrorSignal(status, "VOV: Conflict list", 0);
                ++added;
            }
            status = _ListAdd(list, &conflicts[y], nullptr);
            if (status != 0) return _ErrorSignal(status, "VOV: Conflict list", 0);
            ++added;
        }
        ConflictEntry *winner = &conflicts[x];
        if (added != 0) {
            ConflictEntry first{};
            status = TokenListEntry(list, 0, &first);
            if (status != 0) return status;
            // Position 0 wins, so the order the list keeps picks the winner, which need not be x.
            // The list entry is a copy, and ownIndex leads back to the array entry that has to be
            // changed.
            winner = &conflicts[first.ownIndex];
        }
        if (winner->held == 0) {
            status = TokenSettleWinner(build, *winner);
            if (status != 0) return status;
        }
        uint64_t entries = 0;
        if (added != 0 && (status = KTListEntries(list, &entries)) != 0)
            return _ErrorSignal(status, "VOV: Conflict list", 0);
        for (uint64_t p = 1; p < entries; ++p) {
            ConflictEntry copy{};
            status = TokenListEntry(list, p, &copy);
            if (status != 0) return status;
            ConflictEntry &loser = conflicts[copy.ownIndex];
            // Covers entries settled earlier and ones already put back, which would otherwise land
            // on the stack twice.
            if (loser.resolved != 0) continue;
            if (TokenHoldBoth(instance, cells[winner->cell], cells[loser.cell])) {
                loser.resolved = 1;
                loser.held = 1;
                continue;
            }
            status = TokenPutBack(build, *winner, loser);
            if (status != 0) return status;
        }
    }
    return 0;
}

}  // namespace

// Callers set the excluded range on the item beforehand. Identity and token are stamped on the
// cell after the match, because the contests and repair passes recognise a cell's item by them. A
// failing status returns before the stamping.
StatusCode MatrixCompare(MatrixBuild &build, uint64_t itemIndex, uint64_t token) {
    EngineInstance *instance = build.instance;
    DataItem &item = instance->matrix.scoreItems[itemIndex];
    uint64_t cellIndex = itemIndex * build.tokenCount + token;
    StatusCode status = PerformItemMatch(instance, &item, token, cellIndex, build.ambiguousRange, build.tokens,
                                         instance->matrix.cells);
    if (status != 0) return status;
    MatrixCell &cell = instance->matrix.cells[cellIndex];
    cell.rangeText[0] = '\0';
    if (item.rangeFlag != 0 && item.rangeMatchText[0] != '\0') {
        std::strncpy(cell.rangeText, item.rangeMatchText, kCellRangeTextSize - 1);
        cell.rangeText[kCellRangeTextSize - 1] = '\0';
    }
    cell.objectCode = static_cast<uint8_t>(item.objectCode);
    cell.level = static_cast<uint8_t>(item.levelNumber);
    cell.tag = static_cast<uint8_t>(item.tagNumber);
    cell.instance = static_cast<uint8_t>(item.instance);
    cell.token = token;
    return 0;
}

StatusCode ScoreMatrixToken(MatrixBuild &build, uint64_t token) {
    EngineInstance *instance = build.instance;
    StatusCode status = TokenStackEligible(build, token);
    build.conflictCount = 0;
    while (status == 0 && build.stackCount != 0) {
        for (uint32_t s = 0; status == 0 && s < build.stackCount; ++s) {
            uint64_t i = build.stack[s];
            // An item at its limit is passed over but still leaves the stack with the others, so
            // the loop can end. Its last cell stays as it is.
            if (instance->matrix.scoreItems[i].compareCount >= kMatrixCompareLimit) continue;
            status = MatrixCompare(build, i, token);
            if (status != 0) break;
            const MatrixCell &cell = instance->matrix.cells[i * build.tokenCount + token];
            bool enters = MatrixCellReaches(instance, cell, 0) ||
                          (build.frx && cell.objectCode == kTokenStreetObject && MatrixCellReaches(instance, cell, 1));
            if (enters) TokenEnterConflict(build, i, token);
        }
        // Has to run before the stack is emptied, as it reads the instances from it, and before
        // the contests, so that they see the moved spans.
        if (status == 0 && instance->compare.checkSubItemOrder.count != 0) status = TokenSubItemOrder(build, token);
        build.stackCount = 0;
        if (status == 0) status = TokenContests(build);
    }
    return status;
}

}  // namespace kt::engine
