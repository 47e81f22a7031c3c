// The candidate scoring's use of the score weighting: one slot set per
// weighting record, kept per thread and cleared per candidate (no
// allocation per candidate).
#include <algorithm>
#include <array>

#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"
#include "verify/engine/settings/engine_settings_scoring.h"
#include "verify/engine/matrix/engine_weighting.h"

namespace kt::engine {

bool ScoreWeightingActive(const EngineInstance *instance);
void ScoreWeightingBegin(const EngineInstance *instance);
uint32_t ScoreWeightedCell(EngineInstance *instance, const LLD *lld, const MatrixCell &cell,
                           const FrenchStreetFlags &french);
void ScoreWeightingFinish(EngineInstance *instance, MatchRecord *record, uint8_t *standardBlock, LLD *lld,
                          MapEntry *map, uint32_t *mapCount, CategoryRecord *categories);

namespace {
// The weighting records are bounded by the elements a weighted block holds.
thread_local std::array<WeightedSlots, kWeightedMatchBlockSize> scoreWeightsSlots;
}  // namespace

bool ScoreWeightingActive(const EngineInstance *instance) {
    const EngineScoringSettings &scoring = instance->scoring;
    return scoring.scoreWeightingCount != 0 && scoring.scoreWeighting != nullptr &&
           scoring.weightedMatchBlock != nullptr && scoring.scoreWeightingCount <= kWeightedMatchBlockSize;
}

void ScoreWeightingBegin(const EngineInstance *instance) {
    std::fill_n(scoreWeightsSlots.begin(), instance->scoring.scoreWeightingCount, WeightedSlots{});
}

uint32_t ScoreWeightedCell(EngineInstance *instance, const LLD *lld, const MatrixCell &cell,
                           const FrenchStreetFlags &french) {
    return WeightedCellScore(instance, lld, cell, french, scoreWeightsSlots.data());
}

void ScoreWeightingFinish(EngineInstance *instance, MatchRecord *record, uint8_t *standardBlock, LLD *lld,
                          MapEntry *map, uint32_t *mapCount, CategoryRecord *categories) {
    FillWeightedMatchBlock(instance, record, instance->scoring.weightedMatchBlock, standardBlock, lld, map, mapCount,
                           categories, scoreWeightsSlots.data());
}

}  // namespace kt::engine
