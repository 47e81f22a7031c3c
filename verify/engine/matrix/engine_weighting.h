// Score weighting of an element's sub-items and the French street scoring
// that goes with it: the weight of one matrix cell, the weighted match
// block of a candidate, the lowering of a French street score for stray
// text, and the small text walks those need (aliases and sub-items of a tag
// text, premise suffixes, the next address token).
//
// Nothing here allocates or signals. The weighting records of the instance
// (EngineScoringSettings::scoreWeighting) keep their overrides and lengths
// as work areas: a French street cell rewrites them.
//
// Limits of the data, handled by skipping: sub-items of a tag text beyond
// the count of its record's weights are ignored; a French record with fewer
// than three weights keeps its received weights; French sub-item flags
// exist for instances 0-2 only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"

namespace kt::engine {

struct EngineInstance;
struct MatrixCell;
struct MapEntry;
struct MatchRecord;
struct CategoryRecord;

// One weighted score of a candidate: per weighting record, instances 0-4
// and, sixth, the element's total.
struct WeightedSlot {
    uint32_t score;
    uint32_t alias;                // 1 when the score came through an alias
};
inline constexpr uint32_t kWeightedSlotTotal = 5;
struct WeightedSlots {
    WeightedSlot slots[kWeightedSlotTotal + 1];
};

// What the French street check found before the cell loop: per street
// sub-item 0-2 whether some cell of that instance passes its minimum
// threshold, and whether the input's street descriptor is wrong.
inline constexpr uint32_t kFrenchStreetSubItems = 3;
struct FrenchStreetFlags {
    uint32_t subItemMatched[kFrenchStreetSubItems];
    uint32_t descriptorIncorrect;
};

// Index of an element in a WeightedMatchBlock; kWeightedMatchBlockSize
// (out of range) for ObjectCodes above 11, levels above 3 or tags above 12.
uint32_t WeightedBlockIndex(uint32_t objectCode, uint32_t level, uint32_t tag);

// The weight of a cell of the candidate lld: its score scaled by the
// element's weighting record (the cell's score, raised to 100 for a
// numeric-always cell below the high threshold, when there is none).
// slots: scoreWeightingCount entries; the first weighted score of each
// instance is kept there.
uint32_t WeightedCellScore(EngineInstance *instance, const LLD *lld, const MatrixCell &cell,
                           const FrenchStreetFlags &french, WeightedSlots *slots);

// Totals the weighted slots of every weighting record and writes the
// element's code into weightedBlock (1 below the minimum threshold, 2
// below the high one, 3 at or above it, +4 through an alias; a total of 0
// writes nothing). A code 1 unmatches the element's tags in the LLD,
// removes its map entries (the count falls) and marks their instances 1
// in standardBlock. French streets may be lowered first; a lowered total
// becomes the category record's street score.
void FillWeightedMatchBlock(EngineInstance *instance, MatchRecord *record, uint8_t *weightedBlock,
                            uint8_t *standardBlock, LLD *lld, MapEntry *map, uint32_t *mapCount,
                            CategoryRecord *categories, WeightedSlots *slots);

// Before the cell loop of a French candidate: sets the sub-item flags of
// the street instances 0-2 that some passing street cell matches, settles
// the alias of the street text that those matches fit best (written into
// every street cell as its alias number and second-kind flag), and marks
// the descriptor incorrect when a stray word (not a premise suffix form
// and not matched) stands right before the street in the input.
void CheckFrenchStreetDescriptor(const EngineInstance *instance, const LLD *lld, MatrixCell *cells,
                                 uint64_t cellCount, FrenchStreetFlags *flags);

// The lowered French street score: for stray characters between several
// street entries, and to 75 + 5 per street entry when a word next to the
// street in its tokens is left unmapped.
uint32_t ScoreDownFrenchStreet(const EngineInstance *instance, const MapEntry *map, uint32_t mapCount,
                               uint32_t score);

// A position in the input: token index and character.
struct InputPosition {
    uint32_t token;
    int32_t character;
};
// The street entries (3,0,0) of the map: their number, the earliest start,
// the latest end and the characters they cover.
struct FrenchStreetSpanInfo {
    uint32_t count;
    InputPosition start;
    InputPosition end;
    uint32_t covered;
};
FrenchStreetSpanInfo FrenchStreetSpan(const MapEntry *map, uint32_t mapCount);
// The characters from start to end (both included) across the tokens.
uint32_t CharactersInSpan(const EngineInstance *instance, InputPosition start, InputPosition end);
// 1 when an unmapped word stands right after the street in its end token,
// or right before it in its start token (a premise suffix form after
// blanks does not count).
uint32_t UnmappedWordInStreetToken(const EngineInstance *instance, const MapEntry *map, uint32_t mapCount,
                                   InputPosition start, InputPosition end);

// French rules of the cell loop: 1 when the cell may be accepted given
// the entries mapped so far. A premise cell must not start before the
// number that precedes the earliest street entry; a place cell (level 1,
// or level 2 tag 0) must not start before the street accepted last unless
// it is a whole-token exact match. Other cells pass.
uint32_t FrenchCellAllowed(const EngineInstance *instance, const MatrixCell &cell, const MapEntry *map,
                           uint32_t mapCount);
// After the cell loop of a French candidate: drops the premise entries of
// the map (the count falls, premise (0,0,0) and (0,0,1) instance 0 get
// code 1 in standardBlock) when no street entry follows the last premise
// number within reach (past a suffix and into the next token when the
// number ends its token). 1 when it dropped them.
uint32_t CheckFrenchPremiseDistance(const EngineInstance *instance, uint8_t *standardBlock, MapEntry *map,
                                    uint32_t *mapCount);

// Skips blanks, a lone letter or a premise suffix form, then blanks; at
// the end of a token moves to the next address token at character 0.
void SkipPremiseSuffix(const EngineInstance *instance, uint32_t *token, int32_t *character);
// Moves to the next token, past one that IsNToken marks.
void NextAddressToken(const EngineInstance *instance, uint32_t *token);

// Copies sub-item subItem of alias alias of a tag text (aliases counted by
// the bytes 5 and 11, sub-items by 17) up to the next separator or the end
// into buffer (size bytes, always terminated when size is not 0). 1 when
// the alias has that sub-item, else 0 (buffer empty).
uint32_t CopyAliasSubItem(const char *text, uint32_t alias, uint32_t subItem, char *buffer, size_t size);

}  // namespace kt::engine
