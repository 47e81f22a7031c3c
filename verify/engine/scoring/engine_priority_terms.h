// The term tests of the rule evaluator (internal to the rule evaluation).
#pragma once

#include <cstdint>

#include "verify/engine/scoring/engine_priority.h"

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

// S: the candidate's level of the term's element (or a range item standing
// for it in a range object before the element's object) carries level flag
// 0x400 or 0x4.
uint32_t RuleLevelFlagged(const LLD *lld, const uint8_t *term);

// B: the candidate's deepest level (highest data position outside the null
// object) is the term's object and level, and carries the leaf flags unless
// the candidate holds a null object.
uint32_t RuleDeepestLevel(const LLD *lld, const uint8_t *term);

// The Z action: the first tag of the term's object, level and tag number
// gets match number 0 unless its text is empty or starts with a separator
// (byte 17, 5 or 11).
void RuleClearTagMatch(LLD *lld, const uint8_t *term);

// K: 1 when the list holds the term's element. An entry's field above 12
// (object), 4 (level), 13 (tag) or 5 (instance), and a term's field of
// 255, match any value.
uint32_t FrenchListHolds(const FrenchListElement *list, uint32_t count, const uint8_t *term);

}  // namespace kt::engine
