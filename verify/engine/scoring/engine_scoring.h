// The engine's scoring records shared by the item comparison, the match
// matrix and the candidate scoring: one element instance of a candidate
// (DataItem), the result of comparing it with one input component
// (MatrixCell), the retention entry that remembers that result across
// candidates, and the score thresholds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"

namespace kt::engine {

struct EngineInstance;

inline constexpr size_t kRangeMatchTextSize = 200;
inline constexpr size_t kCellRangeTextSize = 12;
inline constexpr size_t kCellAlternatives = 10;

// One element instance of the candidate being scored.
struct DataItem {
    LLDObject *object;             // the candidate's object that holds the element
    LLDLevel *level;
    LLDTag *tag;                   // none for a range item
    RangeItem *rangeItem;          // none for a tag
    uint32_t instance;             // sub-item number, 0 first
    uint32_t hasSubItems;
    uint32_t consumed;
    uint32_t keepScoring;
    int32_t excludedStart;         // input words [start, end) not to use; 0, 0 none
    int32_t excludedEnd;
    uint64_t nextInstance;
    uint32_t continuation;
    uint64_t previousInstance;
    uint32_t compareCount;
    // From here to rangeScanText: the item state a retention entry keeps.
    uint32_t rangeFlag;
    uint32_t numericRange;
    int32_t rangeStart;
    int32_t rangeStep;
    int32_t rangeEnd;
    char *text;                    // the tag text (a range item: its node's tag text, or empty)
    uint32_t objectCode;
    char rangeMatchText[kRangeMatchTextSize];
    char rangeScanText[kRangeMatchTextSize];
    uint32_t holderObjectCode;     // 1 for every range item
    uint32_t levelNumber;
    uint32_t tagNumber;
};

struct CellAlternative {
    int32_t firstWord;
    int32_t lastWord;
};

// The result of comparing one DataItem with one input component.
struct MatrixCell {
    int32_t coverage;              // 1 whole text and token, 2 part of the token, 3 part of the text
    int32_t dataFirst, dataLast;
    int32_t firstWord, lastWord;
    int32_t firstForm, lastForm;
    int32_t firstChar, lastChar;
    uint32_t score;                // 0 to 100
    uint8_t objectCode, level, tag, instance;
    uint8_t matchKind;             // 1 plain, 2 and 3 lesser kinds
    int32_t dataWeight, inputWeight;
    uint32_t orderValue;
    uint64_t token;
    uint32_t starMark;
    uint32_t aliasNumber;
    uint32_t secondKindAlias;
    uint32_t reusedMark;
    uint32_t nothingToCompare;
    uint32_t rangeFormBefore;
    uint32_t rewrittenMark;
    uint32_t unmatchedNumerics;
    uint32_t dollarMark;
    char rangeText[kCellRangeTextSize];
    uint32_t numericAlways;
    uint32_t aliasMark;
    uint32_t secondOrderValue;
    uint32_t comparisonPass;
    CellAlternative alternatives[kCellAlternatives];
    uint32_t alternativeCount;
    uint32_t displaced;
    uint32_t capped;
};

// The part of a DataItem that a retention entry keeps: from rangeFlag
// through rangeScanText.
inline constexpr size_t kItemStateOffset = offsetof(DataItem, rangeFlag);
inline constexpr size_t kItemStateSize = offsetof(DataItem, holderObjectCode) - kItemStateOffset;

// One remembered comparison (the ScoreRetentionList's entry): the key,
// then the result.
struct ScoreRetentionEntry {
    uint64_t tokenIndex;
    uint64_t dataPosition;
    uint32_t tagNumber;
    uint32_t instance;
    int32_t excludedStart;
    int32_t excludedEnd;
    uint64_t status;
    uint32_t ambiguousRange;
    MatrixCell cell;
    uint8_t itemState[kItemStateSize];
};

// The retention list's order: token index, data position, instance, tag
// number, excluded start, excluded end, ascending and unsigned.
int SortScoreRetention(const void *a, const void *b, void *user);

// ---- Score thresholds -----------------------------------------------------

// Entries of a threshold table: ObjectCodes 0-11. Codes 8-11 (and any code
// past the table) need 100 for both verdicts.
inline constexpr uint32_t kThresholdObjects = 12;

// Chooses the instance's threshold tables for its country (mode 1: the
// Australian strategy's strict stages). 0.
StatusCode SetScoringThreshold(EngineInstance *instance, uint32_t mode);
// 1 when the score reaches the minimum (useMinimum) or the high threshold
// of the element; FRX elements with thresholds of their own are judged by
// those (instanceNumber 255 asks for any instance). Tables never chosen
// count as the defaults.
uint32_t CheckThresholdScore(const EngineInstance *instance, uint32_t objectCode, uint32_t level, uint32_t tag,
                             uint32_t instanceNumber, uint32_t score, uint32_t useMinimum);

}  // namespace kt::engine
