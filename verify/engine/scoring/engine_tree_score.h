// The tree scoring: data positions a stage found become scored street
// candidates (StepMatch entries) judged by the street rules; result
// records are scored through ScoreResult.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

inline constexpr uint64_t kObjectMaskStreetLike = 0x2c;  // organisation, street, PO box

StatusCode ScorePointsInTree(EngineInstance *instance, uint64_t position, int32_t stepObject, uint64_t objectMask,
                             uint32_t copy, int32_t callerMark);
StatusCode ScoreParentInTree(EngineInstance *instance, uint64_t position, int32_t stepObject, uint64_t objectMask,
                             uint32_t streetOnly);
StatusCode RescoreStepPositions(EngineInstance *instance, uint64_t count, const uint64_t *positions,
                                int32_t stepObject, uint64_t objectMask, uint32_t copy);
StatusCode ScoreResult(EngineInstance *instance, MapEntry *map, uint32_t *mapCount, int32_t stepObject,
                       uint32_t *ambiguousRange, LLD *lld, uint64_t position, int32_t nameValue, int32_t infoMark);
StatusCode RescoreResults(EngineInstance *instance, uint64_t count, const uint64_t *positions,
                          const int32_t *nameValues, MapEntry *map, uint32_t *mapCount, int32_t stepObject,
                          uint32_t *ambiguousRange);

// *covered = 1 when a street-like object of lld (any of its levels) is a
// step match of this search whose records were scanned for results to the
// end: every record below it has had its chance to score. 0 or -1001.
StatusCode InsideScannedStep(EngineInstance *instance, const LLD *lld, uint32_t *covered);

// Internal steps, exposed for tests.
StatusCode ScoreStepPosition(EngineInstance *instance, uint64_t position, LLD *lld, int32_t stepObject,
                             uint64_t objectMask, int32_t leaf, int32_t callerMark);
StatusCode ScanTree(EngineInstance *instance, uint64_t position, int32_t stepObject, uint64_t objectMask,
                    int32_t callerMark);
StatusCode FindScoredPosition(EngineInstance *instance, uint32_t *found, uint64_t position, uint32_t copy);
uint32_t HasObjectOf(const LLD *lld, uint64_t objectMask);
StatusCode ReserveStepMatches(EngineInstance *instance);

}  // namespace kt::engine
