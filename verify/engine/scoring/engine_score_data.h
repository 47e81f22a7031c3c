// Scoring of one candidate against the tokenised input of the running
// search: the match matrix's cells are walked best first and accepted when
// their element and characters are still free and the restriction rules
// allow them; the accepted cells make the candidate's map, its match codes
// and its category scores and total. The country hooks run at the end.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"
#include "verify/engine/scoring/engine_priority.h"

namespace kt::engine {

struct MatrixCell;
struct FrenchStreetFlags;

// Match codes of the StandardMatchBlock.
inline constexpr uint8_t kCodeAbsent = 0;      // not in the candidate's data
inline constexpr uint8_t kCodeNoMatch = 1;     // present, not matched
inline constexpr uint8_t kCodeClose = 2;
inline constexpr uint8_t kCodeExact = 3;
inline constexpr uint8_t kCodeAliasBit = 4;    // matched through an alias
inline constexpr uint8_t kCodeSecondAliasBit = 8;  // ... of the second kind

// Step object of callers without a search step.
inline constexpr int32_t kNoStepObject = 0xffff;
// Initialise flag word bit: premise deficits off, missing-data bonus on.
inline constexpr uint32_t kFlagMissingDataBonus = 0x10000;
// Deficit per premise mismatch, and for a premise match below a leaf.
inline constexpr uint32_t kPremiseDeficit = 90;


// Arguments of ScoreData beyond the candidate, the instance and the record.
struct ScoreDataArgs {
    uint8_t *standardBlock;        // kMatrixBlockSize bytes
    uint32_t *mismatch;            // out
    MapEntry *map;                 // mapCapacity entries
    uint32_t mapCapacity;          // accepting stops when the map is full
    uint32_t *mapCount;            // out
    int32_t stepObject;            // ObjectCode of the search step; kNoStepObject none
    uint64_t *matchedObjects;      // out
    uint32_t *ambiguousRangeIn;    // the caller's ambiguous-range flag (to the matrix builder)
    int32_t *ambiguousRangeOut;    // out: [0] 1 when an accepted cell is an ambiguous range match
    uint64_t *mismatchedRanges;    // out
    uint32_t leaf;
    uint32_t atStreet;
    uint32_t partialKind;
    uint64_t dataPosition;         // for the trace and the USA checks
    uint32_t premiseNumber;        // some premise stack entry holds a digit
};

// Scores lld (owned by the caller; it receives range match texts and
// alias match numbers) into record (blanked by the caller). A failing
// matrix build is returned with nothing else done; a status of a country
// hook stops the later hooks and is returned.
StatusCode ScoreData(LLD *lld, EngineInstance *instance, MatchRecord *record, const ScoreDataArgs &args);

// The total after the premise deficits (none while the initialise flag word
// holds kFlagMissingDataBonus): kPremiseDeficit less per premise mismatch
// the matrix build counted, and kPremiseDeficit more for a candidate that
// is neither a leaf nor scored as a street; never below 0.
uint32_t ScorePremiseDeficits(const EngineInstance *instance, uint32_t total, uint32_t premiseMismatches,
                              uint32_t leaf, uint32_t atStreet);

// The country hooks of the candidate's end, each only while no status was
// returned: AUS checks, sub-item distance, USA checks, FRX checks, DEU
// checks, then the priority-rule overrides. The first failing status is
// returned. A test's stand-ins (SetCountryCheckHooks) replace the country
// checks when set.
StatusCode RunScoreDataHooks(EngineInstance *instance, LLD *lld, MatchRecord *record, const ScoreDataArgs &args);

// The score weighting of the cell loop (kept apart from the rule
// evaluation's declarations): whether weighting applies to the instance,
// the start of a candidate, the weight of an accepted cell (French street
// cells use what the French street check found before the loop) and the
// weighted block's fill after the loop (which may remove map entries).
bool ScoreWeightingActive(const EngineInstance *instance);
void ScoreWeightingBegin(const EngineInstance *instance);
uint32_t ScoreWeightedCell(EngineInstance *instance, const LLD *lld, const MatrixCell &cell,
                           const FrenchStreetFlags &french);
void ScoreWeightingFinish(EngineInstance *instance, MatchRecord *record, uint8_t *standardBlock, LLD *lld,
                          MapEntry *map, uint32_t *mapCount, CategoryRecord *categories);

// The sub-item counts of a tag text's forms (main text, then each alias
// after a separator 5 or 11; sub-items end at a separator 17): the count
// of form number alias and where that form starts (none when the text has
// fewer forms), and the largest count of any form. One pass over the text.
struct ScoreDataSubItems {
    uint32_t chosen = 0;
    uint32_t largest = 0;
    const char *chosenText = nullptr;  // start of the chosen form
};
ScoreDataSubItems ScoreDataCountSubItems(const char *text, uint32_t alias);

// The value byte of one element of the standard match block over its five
// instances, as BitValue gives it for any instance of one level and tag
// when no weighted byte stands in: the code of the highest rank (close,
// exact, no match, not in the data) with the alias bits of every instance.
// *noMatch: the instances that read no match. ObjectCode 0-11, level 0-3,
// tag 0-12.
uint8_t ScoreDataTagValue(const uint8_t *block, uint32_t object, uint32_t level, uint32_t tag, uint32_t *noMatch);

// The sum over the map (in its order) of the gaps between two sub-items of
// one element of the SubItemDistanceCount list.
uint32_t ComputeSubItemDistance(const EngineInstance *instance, const MapEntry *map, uint32_t count);

}  // namespace kt::engine
