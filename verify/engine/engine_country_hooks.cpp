// Neutral answers of the country-rule hooks.
#include "verify/engine/engine_country_hooks.h"

namespace kt::engine {

StatusCode USAMatchChecks(EngineInstance *, LLD *, MatchRecord *, uint8_t *, MapEntry *, uint32_t *, uint64_t) {
    return 0;
}
StatusCode DEUMatchChecks(EngineInstance *, LLD *, MatchRecord *, uint8_t *, MapEntry *, uint32_t *) { return 0; }

}  // namespace kt::engine
