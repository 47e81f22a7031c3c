// The stages' calls into the country rules. Tests may stand in for
// DrillForZip4 and AusAcceptableSieveMatch through SetCountryStageHooks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/stages/engine_search_words.h"

namespace kt::engine {

// Australia: whether a drill-down result position may be scored.
StatusCode AusAcceptableSieveMatch(EngineInstance *instance, uint64_t position, uint32_t flags, const char *key,
                                   const char *input, uint32_t objectCode, uint32_t *acceptable);
// Australia: the locality loop of the certified tie-break.
StatusCode AUSLocalityLoop(EngineInstance *instance, AUSTieBreakState *state);
// USA: the positions below start that hold the plus-four, at most capacity
// (rules/rules_usa_drill.h).
StatusCode DrillForZip4(EngineInstance *instance, const char *plusFour, uint64_t start, uint64_t *positions,
                        uint32_t *count, uint32_t capacity);
// France: whether the input's postcode leads to a single address.
StatusCode NewCheckUniqueAddressForPcode(EngineInstance *instance);

// Stand-ins for tests, each with the signature of its hook; a null member
// keeps the hook's own answer.
struct CountryStageHooks {
    StatusCode (*ausAcceptableSieveMatch)(EngineInstance *instance, uint64_t position, uint32_t flags,
                                          const char *key, const char *input, uint32_t objectCode,
                                          uint32_t *acceptable);
    StatusCode (*drillForZip4)(EngineInstance *instance, const char *plusFour, uint64_t start, uint64_t *positions,
                               uint32_t *count, uint32_t capacity);
};
// Installs the stand-ins (copied); nullptr removes them.
void SetCountryStageHooks(const CountryStageHooks *hooks);

}  // namespace kt::engine
