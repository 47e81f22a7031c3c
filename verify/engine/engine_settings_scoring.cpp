// The scoring settings of the initialise request.
#include "verify/engine/engine_settings_scoring.h"

namespace kt::engine {

StatusCode ApplyScoringSettings(EngineInstance *, const kt::vrc::InitialiseRecord &) { return KT_OK; }
void ReleaseScoringSettings(EngineScoringSettings *) {}

}  // namespace kt::engine
