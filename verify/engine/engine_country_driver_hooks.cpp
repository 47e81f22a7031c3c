// The neutral answers of the search driver's country strategies (see
// engine_country_driver_hooks.h).
#include "verify/engine/engine_country_driver_hooks.h"

#include "verify/engine/engine_instance.h"

namespace kt::engine {

void AUSTieBreakReset(EngineInstance *instance) { instance->search.ausTieBreak = AUSTieBreakState{}; }

uint32_t AUSUnresolvedTie(const EngineInstance *instance) { return instance->search.ausTieBreak.RivalFound != 0; }

uint32_t USAPoorLeafPartialAsked(const EngineInstance *) { return 0; }

StatusCode BestMatchToDTS(EngineInstance *, uint64_t *, uint32_t, uint32_t *count) {
    *count = 0;
    return KT_OK;
}

}  // namespace kt::engine
