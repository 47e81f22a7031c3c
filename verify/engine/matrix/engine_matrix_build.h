// Internal steps of the match matrix shared by its source files.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/matrix/engine_matrix.h"
#include "verify/engine/scoring/engine_scoring.h"

namespace kt::engine {

struct ConflictEntry;

// The state of one BuildMatchMatrix call. Every field but the score stack
// starts at zero; the stack is read only below stackCount, so it is left
// as it lies (clearing its 2 KB for every candidate costs more than the
// rest of the state).
struct MatrixBuild {
    EngineInstance *instance = nullptr;
    LLD *lld = nullptr;
    EngineToken *tokens = nullptr;
    uint64_t tokenCount = 0;
    uint8_t *standardBlock = nullptr;
    uint32_t *ambiguousRange = nullptr;
    uint32_t atStreet = 0;
    uint32_t partialKind = 0;
    bool frx = false;
    bool mergedLevel = false;      // some level carries the merged Overlay flag
    bool premiseEligible = false;  // a premise item was eligible in some token pass
    uint64_t itemCount = 0;
    uint64_t stack[kScoreStackEntries];
    uint32_t stackCount = 0;
    uint32_t conflictCount = 0;
};

// The element of an item as element sets are consulted for it: its own
// ObjectCode, or (holder) the ObjectCode of the object that holds it.
OLT MatrixItemElement(const DataItem &item, bool holder);
// 1 when the array holds the element (mask and wildcard aware).
bool MatrixElementListed(const ElementArray &array, const OLT &element);
// The byte of the standard match block for the element instance; none
// when outside the block.
uint8_t *MatrixBlockByte(uint8_t *block, uint32_t objectCode, uint32_t level, uint32_t tag, uint32_t instance);
// Compares item with token (PerformItemMatch into the cell) and stamps the
// cell with the item's element bytes, token and range text.
StatusCode MatrixCompare(MatrixBuild &build, uint64_t item, uint64_t token);
// 1 when the cell reaches the minimum (useMinimum) or high score of its
// ObjectCode.
bool MatrixCellReaches(const EngineInstance *instance, const MatrixCell &cell, uint32_t useMinimum);

// Instances of a tag text: the largest sub-item count (separators 17) over
// its forms (each form ends at byte 0, 5 or 11), at least 1 and at most
// the block's five. *several: 1 when some form has two or more sub-items
// that hold a character. One pass over the text.
uint32_t MatrixInstanceCount(const char *text, uint32_t *several);

// Step 2: the data items of the candidate, marked in the match blocks.
StatusCode BuildMatrixItems(MatrixBuild &build);
// Step 4: one token pass (eligible items, comparison cycles, contests).
StatusCode ScoreMatrixToken(MatrixBuild &build, uint64_t token);
// The repair passes after the token passes.
StatusCode DisplacementPass(MatrixBuild &build);
StatusCode DuplicateSwapPass(MatrixBuild &build);
void SplitFrenchPremise(MatrixBuild &build);
// Step 8: the matrix order, the trace, mismatch counting.
void FinishMatrix(MatrixBuild &build, uint64_t *orderCount, uint32_t *premiseMismatches);

}  // namespace kt::engine
