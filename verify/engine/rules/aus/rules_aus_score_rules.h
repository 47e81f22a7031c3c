// The Australian scoring's built-in priority rules, in compiled form: five
// bytes per term (ObjectCode, level, tag, sub-item, test) and operator
// bytes between them.
#pragma once

#include "verify/engine/settings/engine_rules.h"

namespace kt::engine {

// B11 M and B12 M: the postal delivery types 0 and 1 matched.
extern const PriorityRule kAusRuleDeliveryType0;
extern const PriorityRule kAusRuleDeliveryType1;
// P11 M AND NOT P11 C AND NOT P11 E: a building number matched, neither
// close nor exact.
extern const PriorityRule kAusRuleBuildingAmbiguity;
// The street tie-break's tests R1 to R7.
extern const PriorityRule kAusRuleStreetInPlace;      // NOT S11 O AND C11 X AND S11 sub-item 3 X
extern const PriorityRule kAusRuleLocalityMatched;    // (L21 M OR L22 M) AND NOT (L21 U OR L21 I OR L22 U OR L22 I)
extern const PriorityRule kAusRuleStreetType;         // S11 sub-item 2 Y
extern const PriorityRule kAusRuleState1Exact;        // L11 E
extern const PriorityRule kAusRuleState2Exact;        // L12 E
extern const PriorityRule kAusRuleStreetNameExact;    // S11 sub-item 1 E AND NOT S11 U
extern const PriorityRule kAusRuleStreetNameMatched;  // S11 sub-item 1 M AND NOT S11 U

}  // namespace kt::engine
