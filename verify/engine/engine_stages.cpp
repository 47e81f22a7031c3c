// The stage-script parsers and the release of what they build.
#include "verify/engine/engine_stages.h"

namespace kt::engine {

void ReleaseStageScripts(EngineInstance *) {}

}  // namespace kt::engine
