// Australia: whether a candidate is a unit of another building than the
// one the input names.
#pragma once

#include <cstdint>

#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

// True for a candidate that maps a unit element (a premise at level 3) but
// no building number or lot (a premise at level 0), while the input holds a
// number before the street on the street's own line: the building number,
// as Australian addresses are written. "UNIT 48, 3 BEACH ROAD" is then not
// unit 3 of building 2, nor any unit of building 2. The map is the
// candidate's, as its scoring left it.
bool AusUnitOfAnotherBuilding(const EngineInstance *instance, const MapEntry *map, uint32_t count);

}  // namespace kt::engine
