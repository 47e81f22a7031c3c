/*
 * Neutral answers to the stages' country calls: each returns KT_OK and leaves the instance
 * untouched.
 */
#include "verify/engine/engine_country_stage_hooks.h"

namespace kt::engine {

StatusCode AusAcceptableSieveMatch(EngineInstance *, uint64_t, uint32_t, const char *, const char *, uint32_t,
                                   uint32_t *acceptable) {
    // Accepts whatever the position, key or input; a caller may pass null for acceptable.
    if (acceptable != nullptr) *acceptable = 1;
    return KT_OK;
}

StatusCode AUSLocalityLoop(EngineInstance *, AUSTieBreakState *) { return KT_OK; }

StatusCode DrillForZip4(EngineInstance *, const char *, uint64_t, uint64_t *, uint32_t *count, uint32_t) {
    // The zero count matters because positions is left unwritten.
    if (count != nullptr) *count = 0;
    return KT_OK;
}

StatusCode NewCheckUniqueAddressForPcode(EngineInstance *) { return KT_OK; }

}  // namespace kt::engine
