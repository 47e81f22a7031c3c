// USA ZIP+4 rules: the scan of the data store below a position for a
// plus-four, which the stages reach through DrillForZip4
// (engine_country_stage_hooks.h) and the ZIP look-up uses to pick the
// position that holds the plus-four.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {

// Scans the data store (the instance's store) below start for postcode
// objects whose words match plusFour, with the store's default matcher.
// For each hit the largest data position of the hit's LLD is appended to
// positions while fewer than capacity are held; *count is the number held
// (never above capacity). A null or empty plus-four, or no room, finds
// nothing. The store's status, else 0.
StatusCode UsaScanForPlusFour(EngineInstance *instance, const char *plusFour, uint64_t start, uint64_t *positions,
                              uint32_t *count, uint32_t capacity);

}  // namespace kt::engine
