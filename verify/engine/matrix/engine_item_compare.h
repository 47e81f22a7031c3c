// The item comparison: one element instance of a candidate (a DataItem)
// against one input component (an EngineToken with its base table), as
// equivalence classes, giving the 0-100 score of the pairing's MatrixCell
// with the words, characters and marks the matrix and the mapping read.
// Results are remembered per token, level, tag, instance and excluded
// words in the instance's score retention list, so that a later candidate
// sharing the level reuses them.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "verify/engine/scoring/engine_scoring.h"

namespace kt::engine {

struct EngineInstance;
struct EngineToken;
struct DataForm;

// Longest alias text compared (including the terminator).
inline constexpr uint32_t kItemAliasSize = 256;
// Match flag while an alias (not the main text) is compared.
inline constexpr uint32_t kItemMatchFlagAlias = 0x8;
// Comparison passes.
inline constexpr uint32_t kItemPassPlain = 0;
inline constexpr uint32_t kItemPassAbbreviation = 1;
inline constexpr uint32_t kItemPassWordSkip = 2;

// The state of one item comparison (one per PerformItemMatch call).
struct ItemCompareContext {
    EngineInstance *instance;
    EngineToken *token;
    uint64_t tokenIndex;
    MatrixCell *cell;
    DataItem *item;
    char aliasText[kItemAliasSize];   // the current alias
    const char *text;                 // the text being compared (the alias or a formatted range template)
    uint32_t objectCode;
    uint32_t level;                   // element of the item: ObjectCode, level number, tag number
    uint32_t tag;
    uint32_t poBox;                   // the item is a PO box (ObjectCode 5)
    uint32_t aliasNumber;             // 0 main text, n the n-th alias
    uint32_t secondKind;              // the current alias was introduced by byte 11
    uint32_t privateFlags;            // the element's private-alias flags for a second-kind alias
    uint32_t matchFlags;              // kItemMatchFlagAlias while an alias is compared
    uint32_t *ambiguousRange;         // the caller's flag; only ever set to 1
    uint32_t rangeFormBefore;         // set by the range matching
    uint32_t matched;                 // a comparison wrote the cell
    uint32_t rangeText;               // the text compared is a formatted range template
};

// Compares the data item with token tokenIndex of tokens and leaves the
// result in cells[cellIndex]; a remembered result of the same token, level,
// tag, instance and excluded words is copied (reused mark 1). ambiguousRange
// is the caller's flag. 0, -1001 (form block or retention entry), or the
// status of the equivalence store.
StatusCode PerformItemMatch(EngineInstance *instance, DataItem *item, uint64_t tokenIndex, uint64_t cellIndex,
                            uint32_t *ambiguousRange, EngineToken *tokens, MatrixCell *cells);

// Copies the text of alias/sub-item instanceNumber at position into
// destination (size bytes with the terminator) and gives the position after
// the copied text. A leading byte 5 or 11 counts an alias (*aliasCount + 1;
// byte 11 sets *secondKind); then instanceNumber separators 17 are passed;
// then bytes up to the next 0, 5 or 11 are copied.
const char *NextAlias(char *destination, const char *position, uint32_t size, uint32_t instanceNumber,
                      uint32_t *aliasCount, uint32_t *secondKind);

// 1 when c is one of the instance's score-skip characters.
int CanSkipScoreChar(const EngineInstance *instance, unsigned char c);

// Compares text (at most 255 characters used) with the context's token in
// the passes and windows of the item: plain, then abbreviation and word skip
// for listed elements below the high score, then the organisation compare.
// Writes the context's cell when a result beats it. The range matching calls
// this with rangeText / rangeFormBefore set in the context.
StatusCode CompareItemText(ItemCompareContext *context, const char *text);

// Cuts text into data forms (flags 0x1000 split unknown forms into single
// characters, 0x4000 keep unclassified forms after a classified one),
// at most capacity of them. Gives the form count, total and counted letters.
StatusCode BuildDataForms(EngineInstance *instance, EngineToken *token, const char *text, uint32_t flags,
                          DataForm *forms, uint32_t capacity, uint32_t *formCount, uint32_t *totalLetters,
                          uint32_t *countedLetters);

// Releases the instance's form block (for the instance release).
void ReleaseItemCompareScratch(EngineInstance *instance);

}  // namespace kt::engine
