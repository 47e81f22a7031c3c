// The suppression sets' steps of the result scoring, which later work
// builds: ChooseSuppression answers none, the others do nothing and
// succeed. Tests may stand in for ChooseSuppression through
// SetResultSeamHooks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_match.h"

namespace kt::engine {

// The suppression result of the set whose data the candidate comes from,
// or null.
SuppressionResult *ChooseSuppression(EngineInstance *instance, const LLD *lld);
// Clears the set's per-candidate state before a candidate is scored.
void InitSupprMatching(SuppressionResult *result);
// Evaluates the set's rules on a candidate that became the set's best.
StatusCode EvaluateSuppression(EngineInstance *instance, const uint8_t *standard, SuppressionResult *result,
                               LLD *lld, const MapEntry *map, uint32_t mapCount, uint64_t *information);

// A test's stand-in for ChooseSuppression; a null member keeps the seam.
struct ResultSeamHooks {
    SuppressionResult *(*chooseSuppression)(EngineInstance *instance, const LLD *lld);
};
// Installs the hooks (copied); nullptr removes them.
void SetResultSeamHooks(const ResultSeamHooks *hooks);

}  // namespace kt::engine
