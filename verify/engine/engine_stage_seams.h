// The search driver's handling of street candidates, which the stages call
// and a later step builds: until then ProcessStepMatch and
// ProcessStepMatches succeed doing nothing and StopSeekingMatchAtThisStage
// says go on. Tests may stand in for them through SetStageSeamHooks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_match.h"

namespace kt::engine {

// Scans below one new street candidate (immediate mode).
StatusCode ProcessStepMatch(EngineInstance *instance, int32_t stepObject, MapEntry *map, uint32_t *mapCount,
                            uint64_t stepIndex);
// Processes every step match from the cursor to the end of the array.
StatusCode ProcessStepMatches(EngineInstance *instance, int32_t stepObject, MapEntry *map, uint32_t *mapCount,
                              int32_t *stepValue);
// 1 when the running stage should stop looking for candidates.
uint32_t StopSeekingMatchAtThisStage(EngineInstance *instance);

// Stand-ins for tests; a null member keeps the seam.
struct StageSeamHooks {
    StatusCode (*processStepMatch)(EngineInstance *instance, int32_t stepObject, MapEntry *map, uint32_t *mapCount,
                                   uint64_t stepIndex);
    StatusCode (*processStepMatches)(EngineInstance *instance, int32_t stepObject, MapEntry *map,
                                     uint32_t *mapCount, int32_t *stepValue);
    uint32_t (*stopSeeking)(EngineInstance *instance);
};
// Installs the hooks (copied); nullptr removes them.
void SetStageSeamHooks(const StageSeamHooks *hooks);

}  // namespace kt::engine
