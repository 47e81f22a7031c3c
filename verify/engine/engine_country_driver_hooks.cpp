// The Australian tie-break answers of the search driver (see
// engine_country_driver_hooks.h); the USA ones are in rules/rules_usa_*.cpp.
#include "verify/engine/engine_country_driver_hooks.h"

#include "verify/engine/engine_instance.h"

namespace kt::engine {

void AUSTieBreakReset(EngineInstance *instance) { instance->search.ausTieBreak = AUSTieBreakState{}; }

uint32_t AUSUnresolvedTie(const EngineInstance *instance) { return instance->search.ausTieBreak.RivalFound != 0; }

}  // namespace kt::engine
