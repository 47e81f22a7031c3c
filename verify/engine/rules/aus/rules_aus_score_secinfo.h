// Whether the input holds valid secondary information (a flat or level
// designator with its number, or a lone number) before the first mapped
// item: a primary point that has secondary addresses is then refused.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

// map: sorted by token and first character. found: 1 when some group of
// the classified text is a flat group, a level group or a lone number.
// Only tokens whose patterns have the premise bit and not the postcode bit
// are read. -1001 when the work arrays cannot grow; a classification
// status is returned unchanged.
StatusCode AusUnmatchedSecondaryInfo(EngineInstance *instance, const MapEntry *map, uint32_t mapCount,
                                     uint32_t *found);

}  // namespace kt::engine
