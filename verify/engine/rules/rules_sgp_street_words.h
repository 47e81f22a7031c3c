// Singapore: whether a candidate's street is the street the input typed.
#pragma once

#include <cstdint>

#include "kt_lld.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

struct EngineInstance;

// True when a word typed in the input line the candidate's street was
// matched in is matched by nothing and is no typo (at most one edit) of
// any word of the candidate's street name: the candidate's street is then
// another street that shares some of the typed words (BEDOK NORTH AVENUE 1
// typed, BEDOK RESERVOIR ROAD matched on BEDOK alone). Words holding a
// digit (block, floor-unit and the number that ends a street name, which
// the numeric check weighs) and single letters (a block's suffix) are not
// weighed. False when the map maps no street.
bool SgpStreetLeavesTypedWords(const EngineInstance *instance, const LLD *lld, const MapEntry *map,
                               uint32_t mapCount);

}  // namespace kt::engine
