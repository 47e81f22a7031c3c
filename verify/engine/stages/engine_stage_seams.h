// Test stand-ins for the search driver's handling of street candidates
// (ProcessStepMatch, ProcessStepMatches, StopSeekingMatchAtThisStage of
// engine_search_driver.h): a stage test installs them to observe what a
// stage hands on; the driver's functions run a stand-in when one is set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"
#include "verify/engine/stages/engine_search_driver.h"

namespace kt::engine {

// Stand-ins for tests; a null member keeps the driver's own function.
struct StageSeamHooks {
    StatusCode (*processStepMatch)(EngineInstance *instance, int32_t stepObject, MapEntry *map, uint32_t *mapCount,
                                   uint64_t stepIndex);
    StatusCode (*processStepMatches)(EngineInstance *instance, int32_t stepObject, MapEntry *map,
                                     uint32_t *mapCount, int32_t *stepValue);
    uint32_t (*stopSeeking)(EngineInstance *instance);
};
// Installs the hooks (copied); nullptr removes them.
void SetStageSeamHooks(const StageSeamHooks *hooks);
// The installed stand-ins (null members where none).
StageSeamHooks InstalledStageSeamHooks();

}  // namespace kt::engine
