// The final pass of the match matrix: the matrix order of scored cells,
// the scoring trace, the search object masks of the tokens and the count
// of premise mismatches.
#include <cstdio>
#include <string>

#include "kernel/memory/kt_allocator.h"
#include "kt_engine_log.h"
#include "kt_verify_client.h"
#include "kt_vrh_lld.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matrix/engine_matrix_build.h"
#include "verify/engine/scoring/engine_score_trace.h"

namespace kt::engine {

namespace {

constexpr uint32_t kFinalTraceScoring = 0x2;
constexpr uint32_t kFinalPremiseObject = 0;
constexpr uint32_t kFinalOrganisationObject = 2;
constexpr int kFinalRangeWidth = 18;

// The range node of the item's level that the trace shows: the first whose
// element equals the item's.
const RangeItem *FinalTraceNode(const DataItem &item) {
    // Two nodes of a level with the same element both show the first of them. The item's own node
    // is the fallback when the level has no range or no node fits.
    if (item.level != nullptr && item.level->ptRange != nullptr) {
        for (const RangeItem *node = &item.level->ptRange->tFirst; node != nullptr; node = node->ptNext)
            if (node->wObjType == item.objectCode && node->wLevelNum == item.levelNumber &&
                CalcRangeTagNum(node) == item.tagNumber)
                return node;
    }
    return item.rangeItem;
}

void FinalTraceItem(kt::String &trace, const DataItem &item) {
    char line[128];
    // Range items show their own ObjectCode and a formatted range; the others show the code of the
    // object that holds them, their instance and the text cut or padded to 20 characters, so that
    // the cells after it line up.
    if (item.rangeFlag != 0) {
        std::snprintf(line, sizeof line, "\n%2u %1u %1u   ", item.objectCode, item.levelNumber, item.tagNumber);
        trace += line;
        char range[kScoreRangeTextSize];
        const uint64_t count = item.level != nullptr && item.level->ptRange != nullptr ? item.level->ptRange->dwCount : 0;
        FormatRange(FinalTraceNode(item), count, kFinalRangeWidth, range, sizeof range);
        trace += range;
        return;
    }
    std::snprintf(line, sizeof line, "\n%2u %1u %1u %1u %-20.20s", item.object != nullptr ? item.object->wObjectCode : 0,
                  item.levelNumber, item.tagNumber, item.instance, item.text != nullptr ? item.text : "");
    trace += line;
}

void FinalTraceCell(kt::String &trace, const MatrixCell &cell) {
    // One mark is shown at most: capped hides the star, and the star hides the dollar.
    char mark = cell.capped != 0 ? '&' : cell.starMark != 0 ? '*' : cell.dollarMark != 0 ? '$' : ' ';
    char line[96];
    // Small values give 23 characters, the same width as the fixed text FinishMatrix writes for a
    // cell without a comparison, which keeps the token columns aligned.
    std::snprintf(line, sizeof line, "%2d(%3u)[%2d-%-2d/%2d-%-2d]%c%c%c", cell.coverage, cell.score, cell.dataFirst,
                  cell.dataLast, cell.firstChar, cell.lastChar, mark, cell.reusedMark != 0 ? '!' : ' ',
                  cell.rewrittenMark != 0 ? '+' : ' ');
    trace += line;
}

}  // namespace

void FinishMatrix(MatrixBuild &build, uint64_t *orderCount, uint32_t *premiseMismatches) {
    EngineInstance *instance = build.instance;
    // The trace text is built only when it can be written, as this runs for every candidate.
    const bool tracing = (gdwTracing & kFinalTraceScoring) != 0 && instance->log != nullptr;
    kt::String trace;
    bool orgMissed = false, orgMatched = false, anyCapped = false;
    uint64_t appended = 0;
    for (uint64_t i = 0; i < build.itemCount; ++i) {
        DataItem &item = instance->matrix.scoreItems[i];
        if (tracing) FinalTraceItem(trace, item);
        bool matched = false, scoredAny = false, allNothing = true;
        for (uint64_t k = 0; k < build.tokenCount; ++k) {
            uint64_t token = instance->settings.tokenScore == 1 ? k : build.tokenCount - 1 - k;
            uint64_t index = i * build.tokenCount + token;
            // A zero tracing entry means that the cell holds no result of this candidate; its
            // contents may be left over and are not read.
            if (instance->matrix.scoreTracing[index] == 0) {
                if (tracing) trace += " 0(  0)[ 0-0 / 0-0 ]~  ";
                continue;
            }
            // Gives back the all-zero state the next candidate starts from.
            instance->matrix.scoreTracing[index] = 0;
            // The order holds plain cell indices: with 5 tokens, index 13 is item 2, token 3. It
            // cannot overflow, since each cell is appended at most once and ReserveMatrix sizes
            // both arrays alike.
            instance->matrix.order[appended++] = index;
            const MatrixCell &cell = instance->matrix.cells[index];
            if (tracing) FinalTraceCell(trace, cell);
            if (cell.capped != 0) anyCapped = true;
            scoredAny = true;
            if (cell.nothingToCompare == 0) allNothing = false;
            if (MatrixCellReaches(instance, cell, 1)) matched = true;
            EngineToken &input = build.tokens[token];
            // The mask is set only for a score of 100 over all words of the token, by an item
            // without sub-items. The limit of 64 keeps the shift valid. The mask is assigned, not
            // combined, so the last such item decides.
            if (cell.score == 100 && cell.firstWord == 0 && cell.lastWord == input.wordCount - 1 &&
                item.hasSubItems == 0 && cell.objectCode < 64 &&
                !MatrixElementListed(instance->compare.dontMask, MatrixItemElement(item, false)))
                input.searchObjectMask = uint64_t{1} << cell.objectCode;
        }
        // An item counts as absent when each of its compared cells had nothing to compare. One
        // without any compared cell is not absent but unmatched.
        bool absent = scoredAny && allNothing && !matched;
        if (absent) {
            if (uint8_t *byte = MatrixBlockByte(build.standardBlock, item.objectCode, item.levelNumber, item.tagNumber,
                                                item.instance))
                *byte = 0;
        } else if (!matched) {
            if (!MatrixElementListed(instance->scoring.premMismatchDontHitScore, MatrixItemElement(item, false))) {
                // Each unmatched premise item counts by itself, while organisation items are only
                // noted here and settled after the loop.
                if (item.objectCode == kFinalPremiseObject) ++*premiseMismatches;
                if (item.objectCode == kFinalOrganisationObject && !build.premiseEligible) orgMissed = true;
            }
            continue;
        }
        // Matched and absent items both arrive here, so either kind keeps the organisation
        // mismatch from being counted.
        if (item.objectCode == kFinalOrganisationObject) orgMatched = true;
    }
    // Needs all rows: three organisation items that all miss add one mismatch, and a single match
    // among them adds none.
    if (orgMissed && !orgMatched) ++*premiseMismatches;
    *orderCount = appended;
    if (tracing) {
        if (anyCapped) trace += "\n\n[WARNING: Cell achieved score over 100 (indicated by '&' in match matrix)]\n\n";
        WriteLogging(instance->log, trace.c_str());
    }
}

}  // namespace kt::engine
