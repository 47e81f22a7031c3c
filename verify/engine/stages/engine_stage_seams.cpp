// The test stand-ins of the street-candidate handling (engine_stage_seams.h).
#include "verify/engine/stages/engine_stage_seams.h"

namespace kt::engine {

namespace {
StageSeamHooks g_stageSeamHooks{};
}  // namespace

void SetStageSeamHooks(const StageSeamHooks *hooks) { g_stageSeamHooks = hooks != nullptr ? *hooks : StageSeamHooks{}; }

StageSeamHooks InstalledStageSeamHooks() { return g_stageSeamHooks; }

}  // namespace kt::engine
