// The priority rules held in the library in compiled form for the USA and
// German per-candidate checks, and their evaluation against one candidate.
// Each rule is two five-byte terms {ObjectCode, level, tag, sub-item (255
// any), test} joined by AND NOT: "the element matched (test 0) or is exact
// (test 1), and is not close (test 2)", which holds for match value 3 only.
#pragma once

#include <cstdint>

#include "kt_lld.h"
#include "verify/engine/matching/engine_match.h"
#include "verify/engine/settings/engine_rules.h"

namespace kt::engine {

struct EngineInstance;

// Premise number matched and not close.
extern const PriorityRule kUsaFixedPremiseExact;
// Sub-premise (premise, level 1) matched and not close.
extern const PriorityRule kUsaFixedSubPremiseExact;
// Organisation, level 0, tag 0 matched and not close.
extern const PriorityRule kUsaFixedOrganisationExact;
// Premise number exact and not close.
extern const PriorityRule kDeuFixedPremiseExact;

// 1 when the rule holds for the candidate, else 0: CheckPriority in mode
// 'n' over the candidate's standard block and the instance's weighted
// block, without confidence, info or suffix outputs and without tracing.
// mapCount may be null (no map).
uint32_t EvaluateFixedRule(const PriorityRule &rule, EngineInstance *instance, LLD *lld, const uint8_t *standard,
                           const MapEntry *map, const uint32_t *mapCount);

}  // namespace kt::engine
