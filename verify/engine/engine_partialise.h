// Reducing the best match to what it shares with an equally good
// candidate (batch cleaning), or, in interactive verification, cutting it
// back to the common data path or keeping the candidate beside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_match.h"

namespace kt::engine {

inline constexpr uint32_t kMatchListGrowth = 10;

// Reduces best against the equivalent candidate. 0 or -1001.
StatusCode PartialiseReturnAddress(EngineInstance *instance, MatchRecord *candidate, MatchRecord *best, LLD *lld,
                                   const MapEntry *map, uint32_t mapCount);

}  // namespace kt::engine
