// The comparison rules, closing sections and work lists of the initialise
// request.
#include "verify/engine/engine_settings_compare.h"

namespace kt::engine {

StatusCode ApplyComparisonRules(EngineInstance *, const kt::vrc::InitialiseRecord &) { return KT_OK; }
void ReleaseCompareSettings(EngineCompareSettings *) {}

}  // namespace kt::engine
