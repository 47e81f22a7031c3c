// Steps of the result scoring that later work builds: partial matching's
// bookkeeping, the merging of equivalent best matches and the suppression
// sets. Until built each does nothing and succeeds (ChooseSuppression
// answers none). Tests may observe the calls through SetResultSeamHooks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_match.h"

namespace kt::engine {

// Records a candidate position for partial matching (premise 0x1, street
// 0x8, place 0x40 by its object bits).
StatusCode AddToPartialMatchArray(EngineInstance *instance, uint64_t objectBits, uint64_t position, uint32_t force);
// Marks the partial level of a partial match in its information bits.
void AssessPartiality(EngineInstance *instance, MatchRecord *match);
// Keeps the instance's copies of the last stored candidate's match blocks.
StatusCode StoreMatchBlock(EngineInstance *instance, const uint8_t *standard, const uint8_t *weighted);
// Reduces the best match to what it shares with an equally good candidate;
// 0 or -1001.
StatusCode PartialiseReturnAddress(EngineInstance *instance, MatchRecord *candidate, MatchRecord *best, LLD *lld,
                                   const MapEntry *map, uint32_t mapCount);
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
