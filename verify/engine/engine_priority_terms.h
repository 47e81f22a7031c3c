// The term tests of the rule evaluator (internal to the rule evaluation).
#pragma once

#include <cstdint>

#include "verify/engine/engine_priority.h"

namespace kt::engine {

// What one evaluation of a rule works on.
struct RuleContext {
    const PriorityRule *rule;
    const uint8_t *standard;
    const uint8_t *weighted;
    EngineInstance *instance;
    LLD *lld;
    const MapEntry *map;
    uint32_t mapCount;
    uint32_t *confidence;
    uint64_t *infoTarget;
    MatchSuffix *suffixes;
    uint32_t *suffixCount;
};

// The value (0 or 1) of the five-byte term at code: an override when the
// rule has one for it, else its test on the candidate.
uint32_t RuleTermValue(const RuleContext &context, const uint8_t *term);

// The premise range test of a term (ObjectCode 0 only).
uint32_t RuleRangeTest(const RuleContext &context, const uint8_t *term);

}  // namespace kt::engine
