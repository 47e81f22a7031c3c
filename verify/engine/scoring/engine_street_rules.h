// The street rules applied to a scored street candidate: StreetFail
// rejects it, StreetExact says it is certainly the input's street, and the
// StreetTypeCheck rule builds the street permutation strings that the
// street ambiguity check of the search compares. A street that is not
// rejected becomes a source of partial candidates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

inline constexpr uint32_t kStreetPermGrowth = 480;

// Evaluates StreetFail on step match stepIndex (its rejected mark) and
// records partial candidates. 0 or a status.
StatusCode FailStreet(EngineInstance *instance, uint64_t stepIndex, const uint8_t *standard, LLD *lld,
                      const MapEntry *map, uint32_t mapCount, uint32_t keepNonLeaf);
// FailStreet, then for a street not rejected the tie-break, StreetExact
// (when evaluateExact) and the street permutation. 0 or a status.
StatusCode CheckStreet(EngineInstance *instance, uint64_t stepIndex, const uint8_t *standard, LLD *lld,
                       const MapEntry *map, uint32_t mapCount, uint32_t keepNonLeaf, uint32_t evaluateExact);

// Adds the street permutation of step match stepIndex to the instance's
// list when the StreetTypeCheck rule's condition holds. 0 or a status.
StatusCode BuildStreetPermutation(EngineInstance *instance, uint64_t stepIndex, const uint8_t *standard, LLD *lld,
                                  const MapEntry *map, uint32_t mapCount);

}  // namespace kt::engine
