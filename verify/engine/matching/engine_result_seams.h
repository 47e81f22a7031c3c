// A test's stand-in for the choice of a candidate's suppression set
// (ChooseSuppression, engine_suppression.h), for tests that observe when
// the scoring asks for it.
#pragma once

#include "verify/engine/engine_instance.h"
#include "verify/engine/reply/engine_suppression.h"

namespace kt::engine {

// A null member keeps the built choice.
struct ResultSeamHooks {
    SuppressionResult *(*chooseSuppression)(EngineInstance *instance, const LLD *lld);
};
// Installs the hooks (copied); nullptr removes them.
void SetResultSeamHooks(const ResultSeamHooks *hooks);

}  // namespace kt::engine
