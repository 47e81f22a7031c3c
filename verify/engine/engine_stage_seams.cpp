/*
 * Routes three calls of the stages to functions installed at run time, falling back to a fixed
 * answer when none is set.
 */
#include "verify/engine/engine_stage_seams.h"

namespace kt::engine {

namespace {
// One table for the whole process, so installed hooks act on every instance.
StageSeamHooks g_stageSeamHooks{};
}  // namespace

// Replaces the whole table: a member left null in the new one drops the hook installed before.
void SetStageSeamHooks(const StageSeamHooks *hooks) { g_stageSeamHooks = hooks != nullptr ? *hooks : StageSeamHooks{}; }

StatusCode ProcessStepMatch(EngineInstance *instance, int32_t stepObject, MapEntry *map, uint32_t *mapCount,
                            uint64_t stepIndex) {
    if (g_stageSeamHooks.processStepMatch != nullptr)
        return g_stageSeamHooks.processStepMatch(instance, stepObject, map, mapCount, stepIndex);
    return KT_OK;
}

StatusCode ProcessStepMatches(EngineInstance *instance, int32_t stepObject, MapEntry *map, uint32_t *mapCount,
                              int32_t *stepValue) {
    if (g_stageSeamHooks.processStepMatches != nullptr)
        return g_stageSeamHooks.processStepMatches(instance, stepObject, map, mapCount, stepValue);
    return KT_OK;
}

uint32_t StopSeekingMatchAtThisStage(EngineInstance *instance) {
    if (g_stageSeamHooks.stopSeeking != nullptr) return g_stageSeamHooks.stopSeeking(instance);
    return 0;
}

}  // namespace kt::engine
