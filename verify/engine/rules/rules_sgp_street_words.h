// Singapore: whether a candidate's street is the street the input typed.
#pragma once

#include <cstdint>

#include "kt_lld.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

struct EngineInstance;

// True when a word of the street phrase of an input line that holds the
// candidate's street match (or, when the map maps no street, its block's
// match) is not the candidate's: no other element took it, and it is no
// typo (at most one edit, two in a word of eight letters or more) of a
// word of the candidate's street name, nor a descriptor that the street's
// match spans and that abbreviates one of those words (AVE for AVENUE;
// AVENUE typed is not STREET). The candidate's street is then another
// street that shares some of the typed words (BEDOK NORTH AVENUE 1 typed,
// BEDOK RESERVOIR ROAD matched on BEDOK alone).
// The street phrase follows the line's first number (a building's name
// comes before the block) and, where the line holds every word of the
// street's name, ends with the last word the street's match covers or the
// last descriptor (a building's name may follow). Words holding a digit
// (block, floor-unit and the number that ends a street name, which the
// numeric check weighs), single letters (a block's suffix) and the
// country's premise forms (BLK) are not weighed. False when the LLD holds
// no street name.
bool SgpStreetLeavesTypedWords(const EngineInstance *instance, const LLD *lld, const MapEntry *map,
                               uint32_t mapCount);

}  // namespace kt::engine
