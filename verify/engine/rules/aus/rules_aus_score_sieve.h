// The Australian acceptability test of a drill-down result position, which
// AusAcceptableSieveMatch runs unless a test stand-in is installed.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {

// acceptable: 1 when the key is a whole alias of some tag (not among the
// stage's excluded elements) of an object of objectCode at the position
// and the stage's street alias use admits the position. Statuses of the
// store are returned unchanged.
StatusCode AusSieveAcceptable(EngineInstance *instance, uint64_t position, uint32_t flags, const char *key,
                              const char *input, uint32_t objectCode, uint32_t *acceptable);

}  // namespace kt::engine
