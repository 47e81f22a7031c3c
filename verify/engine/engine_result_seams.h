// Steps of the result scoring that later work builds: the suppression sets
// (ChooseSuppression answers none until then), and until replaced the
// partial-match bookkeeping and the merging of equivalent best matches,
// which do nothing and succeed. Tests may observe the calls through
// SetResultSeamHooks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_match.h"
#include "verify/engine/engine_partial_match.h"
#include "verify/engine/engine_partialise.h"

namespace kt::engine {

// The suppression result of the set whose data the candidate comes from,
// or null.
SuppressionResult *ChooseSuppression(EngineInstance *instance, const LLD *lld);
// Clears the set's per-candidate state before a candidate is scored.
void InitSupprMatching(SuppressionResult *result);
// Evaluates the set's rules on a candidate that became the set's best.
StatusCode EvaluateSuppression(EngineInstance *instance, const uint8_t *standard, SuppressionResult *result,
                               LLD *lld, const MapEntry *map, uint32_t mapCount, uint64_t *information);

// Observers for tests; a null member observes nothing. The seams' answers
// do not change.
struct ResultSeamHooks {
    void (*partialPosition)(EngineInstance *instance, uint64_t objectBits, uint64_t position, uint32_t force);
    void (*assessPartiality)(EngineInstance *instance, MatchRecord *match);
    void (*partialise)(EngineInstance *instance, MatchRecord *candidate, MatchRecord *best);
    SuppressionResult *(*chooseSuppression)(EngineInstance *instance, const LLD *lld);
};
// Installs the hooks (copied); nullptr removes them.
void SetResultSeamHooks(const ResultSeamHooks *hooks);

}  // namespace kt::engine
