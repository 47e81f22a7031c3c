// A compiled priority rule as the engine keeps it: the rule's byte code in
// its own block, and the table of term values fixed for it (none until the
// rule evaluator sets some). Used by the rule slots of an instance, the
// suppression sets and the stop records of the stages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"

namespace kt::engine {

struct RuleOverride;

struct PriorityRule {
    uint32_t length;               // bytes of code; 0: no rule configured
    uint8_t *code;                 // owned; none when length is 0
    RuleOverride *overrides;       // none here
    uint32_t overrideCount;
};

// A rule over compiled code the caller keeps (built-in rules, a stage's
// code): nothing to free.
constexpr PriorityRule BorrowedPriorityRule(uint8_t *code, uint32_t length) {
    return PriorityRule{length, code, nullptr, 0};
}

// Copies length bytes of rule code into a block of exactly that size (none
// for length 0). -1001 with failText as detail when the block cannot be
// had; the rule is then left empty. The rule must be empty on entry.
StatusCode CopyPriorityRule(PriorityRule *rule, const uint8_t *code, size_t length, const char *failText);

// Frees the rule's code and empties it.
void FreePriorityRule(PriorityRule *rule);

}  // namespace kt::engine
