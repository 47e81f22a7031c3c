// The rule walk: operators, groups, skipping and the trace.
#include "verify/engine/scoring/engine_priority.h"

#include <cstring>

#include "kt_engine_log.h"
#include "kt_verify_client.h"
#include "kt_vrh_rules.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/scoring/engine_priority_terms.h"

namespace kt::engine {

const RuleOverride kUsaCloseOverrides[1] = {{{2, 0, 0, 255, kTestNoMatch}, 0}};

namespace {

constexpr uint32_t kPriorityTraceBit = 0x2;

struct PriorityWalk {
    RuleContext context;
    const uint8_t *code;
    uint32_t length;
    uint32_t pos;
    uint32_t mode;
    uint32_t depth;                // groups and NOTs being evaluated
    RemoteLogBuffer *log;          // null: no trace
};

bool PriorityIsOperator(uint8_t byte) {
    return (byte >= KT_VRH_RULE_OPEN && byte <= KT_VRH_RULE_NOT) ||
           (byte >= KT_VRH_RULE_THEN && byte <= KT_VRH_RULE_MARK);
}

// Passes over one operand without evaluating it: its NOTs, then a whole
// group (up to and past its matching ')') or a term. Used for an operand
// nested beyond kMaxRuleNesting; iterative so that no depth of code can
// exhaust the stack.
void PrioritySkipOperand(PriorityWalk &walk) {
    while (walk.pos < walk.length && walk.code[walk.pos] == KT_VRH_RULE_NOT) ++walk.pos;
    if (walk.pos >= walk.length) return;
    const uint8_t first = walk.code[walk.pos];
    if (first == KT_VRH_RULE_OPEN) {
        uint32_t depth = 0;
        while (walk.pos < walk.length) {
            const uint8_t byte = walk.code[walk.pos];
            if (!PriorityIsOperator(byte)) {
                walk.pos += KT_VRH_RULE_TERM_SIZE;
                continue;
            }
            ++walk.pos;
            if (byte == KT_VRH_RULE_OPEN) ++depth;
            if (byte == KT_VRH_RULE_CLOSE && --depth == 0) break;
        }
    } else if (!PriorityIsOperator(first)) {
        walk.pos += KT_VRH_RULE_TERM_SIZE;
    }
    if (walk.pos > walk.length) walk.pos = walk.length;
}

void PriorityTrace(PriorityWalk &walk, const char *text) {
    if (walk.log != nullptr) WriteLogging(walk.log, text);
}

// Bytes that end a condition: ')' and the street-list operators.
bool PriorityEndsSequence(uint8_t byte) {
    return byte == KT_VRH_RULE_CLOSE || byte == KT_VRH_RULE_THEN || byte == KT_VRH_RULE_LIST ||
           byte == KT_VRH_RULE_MARK;
}

uint32_t PrioritySequence(PriorityWalk &walk);

uint32_t PriorityTerm(PriorityWalk &walk) {
    if (walk.length - walk.pos < KT_VRH_RULE_TERM_SIZE) {  // truncated code reads false
        walk.pos = walk.length;
        return 0;
    }
    const uint32_t value = RuleTermValue(walk.context, walk.code + walk.pos);
    walk.pos += KT_VRH_RULE_TERM_SIZE;
    PriorityTrace(walk, value != 0 ? "1" : "0");
    return value;
}

uint32_t PriorityGroup(PriorityWalk &walk) {
    PriorityTrace(walk, "(");
    ++walk.pos;
    const uint32_t value = PrioritySequence(walk);
    if (walk.pos < walk.length && walk.code[walk.pos] == KT_VRH_RULE_CLOSE) {
        PriorityTrace(walk, ")");
        ++walk.pos;
    }
    return value;
}

// One operand: a term, a group or a NOT with its operand.
uint32_t PriorityOperand(PriorityWalk &walk) {
    if (walk.pos >= walk.length) return 0;
    const uint8_t byte = walk.code[walk.pos];
    if (byte == KT_VRH_RULE_OPEN || byte == KT_VRH_RULE_NOT) {
        // Too deep: the operand reads 0 and the walk goes on after it.
        if (walk.depth >= kMaxRuleNesting) {
            PrioritySkipOperand(walk);
            return 0;
        }
        ++walk.depth;
        uint32_t value = 0;
        if (byte == KT_VRH_RULE_OPEN) {
            value = PriorityGroup(walk);
        } else {
            PriorityTrace(walk, "!");
            ++walk.pos;
            value = PriorityOperand(walk) != 0 ? 0u : 1u;
        }
        --walk.depth;
        return value;
    }
    if (PriorityEndsSequence(byte) || byte == KT_VRH_RULE_OR || byte == KT_VRH_RULE_AND) return 0;
    return PriorityTerm(walk);
}

// Passes over the rest of the current group, up to (not past) the ')' that
// closes it or the end of the code.
void PrioritySkip(PriorityWalk &walk) {
    PriorityTrace(walk, "<");
    uint32_t depth = 0;
    while (walk.pos < walk.length) {
        const uint8_t byte = walk.code[walk.pos];
        if (byte == KT_VRH_RULE_CLOSE) {
            if (depth == 0) break;
            --depth;
            PriorityTrace(walk, ")");
        } else if (byte == KT_VRH_RULE_OPEN) {
            ++depth;
            PriorityTrace(walk, "(");
        } else if (byte == KT_VRH_RULE_OR) {
            PriorityTrace(walk, "+");
        } else if (byte == KT_VRH_RULE_AND) {
            PriorityTrace(walk, ".");
        } else if (byte == KT_VRH_RULE_NOT) {
            PriorityTrace(walk, "!");
        } else if (byte == KT_VRH_RULE_THEN || byte == KT_VRH_RULE_LIST || byte == KT_VRH_RULE_MARK) {
            if (depth == 0) break;
        } else {
            PriorityTrace(walk, "?");
            walk.pos += KT_VRH_RULE_TERM_SIZE;
            continue;
        }
        ++walk.pos;
    }
    if (walk.pos > walk.length) walk.pos = walk.length;
    PriorityTrace(walk, ">");
}

uint32_t PrioritySequence(PriorityWalk &walk) {
    uint32_t result = 0;
    while (walk.pos < walk.length) {
        const uint8_t byte = walk.code[walk.pos];
        if (PriorityEndsSequence(byte)) break;
        if (byte == KT_VRH_RULE_OR || byte == KT_VRH_RULE_AND) {
            const bool isOr = byte == KT_VRH_RULE_OR;
            PriorityTrace(walk, isOr ? "+" : ".");
            ++walk.pos;
            // Tracing does not change what is evaluated: only mode 1 evaluates
            // an operand that the left side already decided.
            const bool undecided = isOr ? result == 0 : result != 0;
            if (undecided || walk.mode == 1) {
                const uint32_t operand = PriorityOperand(walk);
                result = isOr ? (result | operand) : (result & operand);
            } else {
                PrioritySkip(walk);
            }
        } else {
            result = PriorityOperand(walk);
        }
    }
    return result;
}

}  // namespace

uint32_t CheckPriority(const PriorityRule *rule, const uint8_t *standard, const uint8_t *weighted, char startMode,
                       EngineInstance *instance, LLD *lld, const MapEntry *map, uint32_t mapCount,
                       uint32_t *confidence, uint64_t *infoTarget, MatchSuffix *suffixes, uint32_t *suffixCount,
                       uint32_t trace) {
    (void)startMode;  // every caller starts a plain sequence
    if (rule == nullptr || rule->length == 0 || rule->code == nullptr) return 1;
    PriorityWalk walk{};
    walk.context = RuleContext{rule, standard, weighted, instance, lld, map, mapCount, confidence, infoTarget,
                               suffixes, suffixCount};
    walk.code = rule->code;
    walk.length = rule->length;
    walk.mode = instance != nullptr ? instance->settings.ruleEvalMode : 0;
    if (trace != 0 && (gdwTracing & kPriorityTraceBit) != 0 && instance != nullptr) walk.log = instance->log;
    // The rule is one sequence: a ')' at its top level ends the evaluation
    // there, and what follows it is not evaluated. The trace holds the
    // evaluation's pieces only: each caller writes its own label before
    // and the verdict after.
    return PrioritySequence(walk);
}

uint32_t PriorityRuleNesting(const uint8_t *code, size_t length) {
    if (code == nullptr) return 0;
    // Per open group, the NOTs that wait for it as their operand. Counting
    // stops once the code is too deep, so the groups fit the array.
    uint32_t groups[kMaxRuleNesting + 1];
    uint32_t open = 0, depth = 0, deepest = 0, waiting = 0;
    size_t pos = 0;
    while (pos < length) {
        const uint8_t byte = code[pos];
        if (byte == KT_VRH_RULE_NOT || byte == KT_VRH_RULE_OPEN) {
            if (byte == KT_VRH_RULE_NOT) {
                ++waiting;
            } else {
                groups[open++] = waiting;
                waiting = 0;
            }
            ++depth;
            if (depth > deepest) deepest = depth;
            if (deepest > kMaxRuleNesting) break;
            ++pos;
            continue;
        }
        // Anything else gives the waiting NOTs their operand.
        depth -= waiting;
        waiting = 0;
        if (byte == KT_VRH_RULE_CLOSE) {
            if (open == 0) break;  // the rule ends here
            depth -= 1 + groups[--open];
        }
        pos += PriorityIsOperator(byte) ? 1 : KT_VRH_RULE_TERM_SIZE;
    }
    return deepest;
}

void SetPriorityRuleOverrides(EngineInstance *instance, const MatchRecord *candidate) {
    if (instance == nullptr || candidate == nullptr) return;
    if (instance->settings.country != kCountryUsa || instance->settings.searchMode != 5) return;
    PriorityRule &rule = instance->settings.rules[kRuleClose];
    if (candidate->USASubPremiseExpected != 0) {
        rule.overrides = const_cast<RuleOverride *>(kUsaCloseOverrides);
        rule.overrideCount = 1;
    } else {
        rule.overrides = nullptr;
        rule.overrideCount = 0;
    }
}

}  // namespace kt::engine
