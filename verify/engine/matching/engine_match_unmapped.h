// Whether significant input text lies next to an element's mapped words
// without being mapped itself: before its first mapped span, or after it.
#pragma once

#include <cstdint>

#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

struct EngineInstance;

// 1 when significant text (BeefyInterim) lies before the first map entry of
// the element: from the end of the previous entry when that entry is in the
// same token, else from the start of the token. Premise, postcode, PO box
// and person elements always give 0, as does an element not in the map.
uint32_t CheckUnmappedPrefix(EngineInstance *instance, const MapEntry *entries, uint32_t count,
                             const MapElement &element);

// 1 when significant text follows the first map entry of the element: from
// its last character on past the significant characters that continue the
// span, up to the next entry when that one is in the same token, else to
// the end of the token. testCode picks the test: 13 BeefyInterim, 14
// BeefyNonStreetDesc, any other BeefyPreLastStreetDesc. Premise, postcode,
// PO box and person elements always give 0.
uint32_t CheckUnmappedSuffix(uint32_t testCode, EngineInstance *instance, const MapEntry *entries, uint32_t count,
                             const MapElement &element);

}  // namespace kt::engine
