/*
 * Answers the USA partial-match call with success, adding no candidates.
 */
#include "verify/engine/engine_country_result_hooks.h"

namespace kt::engine {

StatusCode USAAddPartialMatches(EngineInstance *, LLD *, uint64_t) { return KT_OK; }

}  // namespace kt::engine
