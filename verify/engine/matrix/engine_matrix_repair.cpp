// The repair passes of the match matrix after its token passes: cells
// displaced by an order rule are compared again in their first instance,
// two elements met in the reverse of the item order swap their words, and
// a French premise cell over a number with a letter suffix is split.
#include <algorithm>
#include <cstring>

#include "kt_string.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matrix/engine_matrix_build.h"

namespace kt::engine {

namespace {

// Mends scored cells after the token passes, mostly by changing the words an item may not use and
// running MatrixCompare again for that item and token. DisplacementPass and DuplicateSwapPass work
// from records kept in the instance and stop at the first failing status. SplitFrenchPremise
// compares nothing and cuts an existing cell in two by character positions. The shared cells and
// items are written in place, so the passes that compare again copy the recorded cells first.
constexpr uint32_t kRepairLetterAttr = 0x10;

// Cells lie row by row per item: with 4 tokens, item 2 on token 3 is index 11. Callers test this
// mark before they read the cell's score.
bool RepairScored(const MatrixBuild &build, uint64_t item, uint64_t token) {
    return build.instance->matrix.scoreTracing[item * build.tokenCount + token] != 0;
}

bool RepairItemIs(const DataItem &item, const MatrixCell &cell) {
    return item.objectCode == cell.objectCode && item.levelNumber == cell.level && item.tagNumber == cell.tag &&
           item.instance == cell.instance;
}

void RepairClear(MatrixCell &cell, uint32_t rewritten) {
    cell.score = 0;
    cell.coverage = 0;
    cell.dataFirst = 0;
    cell.dataLast = 0;
    cell.firstWord = 0;
    cell.lastWord = 0;
    cell.rewrittenMark = rewritten;
}

uint64_t RepairFirstItem(const MatrixBuild &build, const MatrixCell &cell) {
    for (uint64_t i = 0; i < build.itemCount; ++i)
        if (RepairItemIs(build.instance->matrix.scoreItems[i], cell)) return i;
    return UINT64_MAX;
}

// French: another instance of the element holds a high cell on the token
// on the wrong side of the rewritten cell.
bool RepairFrenchClash(const MatrixBuild &build, uint64_t f, uint64_t token, const MatrixCell &dc) {
    const DataItem *items = build.instance->matrix.scoreItems;
    for (uint64_t i = 0; i < build.itemCount; ++i) {
        if (i == f || items[i].objectCode != items[f].objectCode || items[i].levelNumber != items[f].levelNumber ||
            items[i].tagNumber != items[f].tagNumber || items[i].instance == items[f].instance)
            continue;
        if (!RepairScored(build, i, token)) continue;
        const MatrixCell &other = build.instance->matrix.cells[i * build.tokenCount + token];
        if (!MatrixCellReaches(build.instance, other, 0)) continue;
        // The lower instance must end before the higher one begins, and sharing a word already
        // counts as a clash: instance 1 ending on word 3 clashes with a rewritten instance 2
        // starting on word 3.
        if ((items[i].instance < items[f].instance && other.lastWord >= dc.firstWord) ||
            (items[f].instance < items[i].instance && other.firstWord <= dc.lastWord))
            return true;
    }
    return false;
}

StatusCode RepairDisplacement(MatrixBuild &build, uint64_t winnerCell, uint64_t displacedCell, int32_t start,
                              int32_t end) {
    EngineInstance *instance = build.instance;
    const DataItem *items = instance->matrix.scoreItems;
    const MatrixCell displaced = instance->matrix.cells[displacedCell];
    const MatrixCell winner = instance->matrix.cells[winnerCell];
    const uint64_t token = displaced.token;
    if (token >= build.tokenCount) return 0;
    uint64_t f = UINT64_MAX, w = UINT64_MAX;
    bool scoredHigh = false, otherHigh = false;
    for (uint64_t i = 0; i < build.itemCount && (f == UINT64_MAX || w == UINT64_MAX); ++i) {
        if (f == UINT64_MAX && RepairItemIs(items[i], displaced)) {
            f = i;
            for (uint64_t t = 0; t < build.tokenCount && !scoredHigh; ++t)
                scoredHigh = RepairScored(build, i, t) &&
                             MatrixCellReaches(instance, instance->matrix.cells[i * build.tokenCount + t], 0);
        } else if (items[i].objectCode == displaced.objectCode && items[i].levelNumber == displaced.level &&
                   items[i].tagNumber == displaced.tag && items[i].instance != displaced.instance &&
                   RepairScored(build, i, token) &&
                   MatrixCellReaches(instance, instance->matrix.cells[i * build.tokenCount + token], 0)) {
            otherHigh = true;
        }
        if (w == UINT64_MAX && RepairItemIs(items[i], winner)) w = i;
    }
    if (f == UINT64_MAX) return 0;
    // A displaced instance that still has a high cell on some token needs no second try, unless
    // another instance of its element was found high on this very token.
    if (scoredHigh && !otherHigh) return 0;
    DataItem &item = instance->matrix.scoreItems[f];
    item.excludedStart = start;
    item.excludedEnd = end;
    StatusCode status = MatrixCompare(build, f, token);
    if (status != 0) return status;
    MatrixCell &dc = instance->matrix.cells[f * build.tokenCount + token];
    // On a clash the new match is dropped with mark 0 and the winner keeps its cell. Otherwise the
    // new match is marked as rewritten and the winner's cell is emptied.
    if (build.frx && RepairFrenchClash(build, f, token, dc)) {
        RepairClear(dc, 0);
        return 0;
    }
    dc.rewrittenMark = 1;
    RepairClear(instance->matrix.cells[winnerCell], 1);
    return 0;
}

}  // namespace

StatusCode DisplacementPass(MatrixBuild &build) {
    EngineInstance *instance = build.instance;
    const uint32_t count = std::min<uint32_t>(instance->matrix.displacementCount, kMatrixRepairEntries);
    const bool forward = instance->settings.tokenScore == 1;
    for (uint32_t k = 0; k < count; ++k) {
        // Records are worked off first to last when tokenScore is 1 and last to first otherwise:
        // with 3 records that is 2, 1, 0. A later repair sees the cells an earlier one left, so
        // the direction can change the result.
        const auto entry = instance->matrix.displacements[forward ? k : count - 1 - k];
        if (entry.winner >= build.itemCount * build.tokenCount || entry.displaced >= build.itemCount * build.tokenCount)
            continue;
        StatusCode status = RepairDisplacement(build, entry.winner, entry.displaced, entry.start, entry.end);
        if (status != 0) return status;
    }
    return 0;
}

StatusCode DuplicateSwapPass(MatrixBuild &build) {
    EngineInstance *instance = build.instance;
    const uint32_t count = std::min<uint32_t>(instance->matrix.duplicateSwapCount, kMatrixRepairEntries);
    const uint64_t cells = build.itemCount * build.tokenCount;
    for (uint32_t k = 0; k < count; ++k) {
        const auto pair = instance->matrix.duplicateSwaps[k];
        if (pair.listed >= cells || pair.listing >= cells) continue;
        const MatrixCell q = instance->matrix.cells[pair.listed];
        const MatrixCell p = instance->matrix.cells[pair.listing];
        if (CheckThresholdScore(instance, p.objectCode, p.level, p.tag, p.instance, p.score, 0) == 0 ||
            CheckThresholdScore(instance, p.objectCode, p.level, p.tag, p.instance, q.score, 0) == 0)
            continue;
        uint64_t iP = RepairFirstItem(build, p), iQ = RepairFirstItem(build, q);
        uint32_t pP = 0, pQ = 0;
        if (iP == UINT64_MAX || iQ == UINT64_MAX) continue;
        if (FindOrderPosition(instance, p.objectCode, p.level, p.tag, p.instance, &pP) == 0 ||
            FindOrderPosition(instance, q.objectCode, q.level, q.tag, q.instance, &pQ) == 0)
            continue;
        // The element with the lower order position should come first. With position 2 for p and 5
        // for q, q on word 0 and p on words 1 to 2 is reversed. Overlapping words or equal
        // positions are not, and the pair is left alone.
        bool reversed = (pP < pQ && q.lastWord < p.firstWord) || (pQ < pP && p.lastWord < q.firstWord);
        if (!reversed || p.token >= build.tokenCount || q.token >= build.tokenCount) continue;
        DataItem &itemP = instance->matrix.scoreItems[iP];
        DataItem &itemQ = instance->matrix.scoreItems[iQ];
        // The items exchange their excluded ranges: if p had 0 to 1 and q had 1 to 3, p is
        // compared again with 1 to 3 taken away and q with 0 to 1. p's range is saved because the
        // next lines overwrite it.
        const int32_t formerStart = itemP.excludedStart, formerEnd = itemP.excludedEnd;
        itemP.excludedStart = itemQ.excludedStart;
        itemP.excludedEnd = itemQ.excludedEnd;
        StatusCode status = MatrixCompare(build, iP, p.token);
        if (status != 0) return status;
        instance->matrix.cells[iP * build.tokenCount + p.token].rewrittenMark = 1;
        itemQ.excludedStart = formerStart;
        itemQ.excludedEnd = formerEnd;
        status = MatrixCompare(build, iQ, q.token);
        if (status != 0) return status;
        instance->matrix.cells[iQ * build.tokenCount + q.token].rewrittenMark = 1;
    }
    return 0;
}

void SplitFrenchPremise(MatrixBuild &build) {
    EngineInstance *instance = build.instance;
    const DataItem *items = instance->matrix.scoreItems;
    uint64_t n = UINT64_MAX, s = UINT64_MAX;
    for (uint64_t i = 0; i < build.itemCount && (n == UINT64_MAX || s == UINT64_MAX); ++i) {
        if (items[i].objectCode != 0 || items[i].levelNumber != 0) continue;
        if (items[i].tagNumber == 0) n = i;
        if (items[i].tagNumber == 1) s = i;
    }
    // The suffix item is optional: without it the number cell is still shortened below, but the
    // letter gets no cell of its own.
    if (n == UINT64_MAX) return;
    for (uint64_t j = 0; j < build.tokenCount; ++j) {
        MatrixCell &number = instance->matrix.cells[n * build.tokenCount + j];
        if (!RepairScored(build, n, j) || number.score != 100) continue;
        const char *text = build.tokens[j].text;
        const int32_t length = static_cast<int32_t>(strnlen(text, kEngineTextSize));
        int32_t letter = -1;
        // Finds the first letter inside the matched span. For 12B matched on characters 0 to 2
        // that is 2, so the number keeps 0 to 1 and the suffix gets 2 to 2. A repeated run finds
        // no letter, as the number's span then ends before it.
        for (int32_t c = std::max(number.firstChar, 0); c <= number.lastChar && c < length; ++c) {
            unsigned char plain = gachAsciiCodePage[static_cast<unsigned char>(text[c])];
            if ((gabyAsciiAttr[plain] & kRepairLetterAttr) != 0) {
                letter = c;
                break;
            }
        }
        if (letter < 0) continue;
        // A span that starts with a letter has no number part to keep, and it ends the whole pass,
        // later tokens included.
        if (letter == number.firstChar) return;
        if (s != UINT64_MAX) {
            if (number.secondKindAlias != 0) {
                number.aliasNumber = 0;
                number.secondKindAlias = 0;
                MatrixCell &suffix = instance->matrix.cells[s * build.tokenCount + j];
                // The copy has to come before the number is shortened: the suffix inherits
                // lastChar and lastForm of the full span and then moves its own start up.
                suffix = number;
                suffix.firstChar = letter;
                suffix.firstForm = suffix.lastForm;
                suffix.dataWeight = 1;
                suffix.inputWeight = 1;
                suffix.starMark = 0;
                suffix.tag = 1;
                instance->matrix.scoreTracing[s * build.tokenCount + j] = 1;
            } else {
                instance->matrix.scoreTracing[s * build.tokenCount + j] = 0;
            }
        }
        number.lastChar = letter - 1;
        if (number.lastForm > 0) --number.lastForm;
        --number.dataWeight;
        --number.inputWeight;
    }
}

}  // namespace kt::engine
