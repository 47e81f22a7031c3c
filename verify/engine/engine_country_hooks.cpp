// Neutral answers of the country-rule hooks.
#include "verify/engine/engine_country_hooks.h"

namespace kt::engine {

uint32_t IsNToken(const EngineToken &) { return 0; }

}  // namespace kt::engine
