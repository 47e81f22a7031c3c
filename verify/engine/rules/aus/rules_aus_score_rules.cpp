// The compiled built-in rules of the Australian scoring.
#include "verify/engine/rules/aus/rules_aus_score_rules.h"

#include "kt_lld.h"
#include "kt_vrh_rules.h"
#include "verify/engine/scoring/engine_priority.h"

namespace kt::engine {

namespace {

// Fills a term's fourth byte when the test is not limited to one sub-item. Zero cannot do this,
// because sub-item bytes count from 0 and 0 selects the first one.
constexpr uint8_t kAusRuleNone = KT_VRH_RULE_NONE;
constexpr uint8_t kAusRuleAnd = KT_VRH_RULE_AND;
constexpr uint8_t kAusRuleOr = KT_VRH_RULE_OR;
constexpr uint8_t kAusRuleNot = KT_VRH_RULE_NOT;
constexpr uint8_t kAusRuleOpen = KT_VRH_RULE_OPEN;
constexpr uint8_t kAusRuleClose = KT_VRH_RULE_CLOSE;
constexpr uint8_t kS = KT_OBJ_STREET, kC = KT_OBJ_POSTCODE, kL = KT_OBJ_PLACE, kB = KT_OBJ_POBOX,
                  kP = KT_OBJ_PREMISE;

// Level and tag bytes count from zero, while the header's notation counts from one: {kB, 0, 1} in
// the next array is B12.
uint8_t g_ausRuleDelivery0[] = {kB, 0, 0, kAusRuleNone, kTestMatch};
uint8_t g_ausRuleDelivery1[] = {kB, 0, 1, kAusRuleNone, kTestMatch};
uint8_t g_ausRuleBuilding[] = {kP, 0, 0, kAusRuleNone, kTestMatch,  kAusRuleAnd, kAusRuleNot,
                               kP, 0, 0, kAusRuleNone, kTestClose,  kAusRuleAnd, kAusRuleNot,
                               kP, 0, 0, kAusRuleNone, kTestExact};
// Only the last term names a sub-item: byte 2 is the header's sub-item 3. The first term tests the
// street as a whole.
uint8_t g_ausRuleStreetInPlace[] = {kAusRuleNot, kS, 0, 0, kAusRuleNone, kTestAbsent, kAusRuleAnd,
                                    kC,          0,  0, kAusRuleNone, kTestNotFailed, kAusRuleAnd,
                                    kS,          0,  0, 2,            kTestNotFailed};
// The second bracket puts both tags under one NOT, so an unmapped prefix or suffix on either tag
// fails the rule. For example, L21 matched with L22 having an unmapped suffix gives true AND NOT
// true, which is false.
uint8_t g_ausRuleLocalityMatched[] = {
    kAusRuleOpen, kL, 1, 0, kAusRuleNone, kTestMatch,          kAusRuleOr,  kL, 1, 1, kAusRuleNone, kTestMatch,
    kAusRuleClose, kAusRuleAnd, kAusRuleNot, kAusRuleOpen,
    kL, 1, 0, kAusRuleNone, kTestUnmappedSuffix, kAusRuleOr, kL, 1, 0, kAusRuleNone, kTestUnmappedPrefix, kAusRuleOr,
    kL, 1, 1, kAusRuleNone, kTestUnmappedSuffix, kAusRuleOr, kL, 1, 1, kAusRuleNone, kTestUnmappedPrefix,
    kAusRuleClose};
// A street without a second sub-item also passes, since the test accepts absent as well as exact.
uint8_t g_ausRuleStreetType[] = {kS, 0, 0, 1, kTestAbsentOrExact};
uint8_t g_ausRuleState1[] = {kL, 0, 0, kAusRuleNone, kTestExact};
uint8_t g_ausRuleState2[] = {kL, 0, 1, kAusRuleNone, kTestExact};
// The two terms differ in scope: the exact test reads the first sub-item alone, the unmapped
// suffix test the whole street tag.
uint8_t g_ausRuleNameExact[] = {kS, 0, 0, 0, kTestExact, kAusRuleAnd, kAusRuleNot,
                                kS, 0, 0, kAusRuleNone, kTestUnmappedSuffix};
uint8_t g_ausRuleNameMatched[] = {kS, 0, 0, 0, kTestMatch, kAusRuleAnd, kAusRuleNot,
                                  kS, 0, 0, kAusRuleNone, kTestUnmappedSuffix};

}  // namespace

// The length must come from sizeof on the array itself, here 5 bytes for one term; on a pointer it
// would give the pointer's size.
const PriorityRule kAusRuleDeliveryType0 = BorrowedPriorityRule(g_ausRuleDelivery0, sizeof g_ausRuleDelivery0);
const PriorityRule kAusRuleDeliveryType1 = BorrowedPriorityRule(g_ausRuleDelivery1, sizeof g_ausRuleDelivery1);
const PriorityRule kAusRuleBuildingAmbiguity = BorrowedPriorityRule(g_ausRuleBuilding, sizeof g_ausRuleBuilding);
const PriorityRule kAusRuleStreetInPlace = BorrowedPriorityRule(g_ausRuleStreetInPlace, sizeof g_ausRuleStreetInPlace);
const PriorityRule kAusRuleLocalityMatched =
    BorrowedPriorityRule(g_ausRuleLocalityMatched, sizeof g_ausRuleLocalityMatched);
const PriorityRule kAusRuleStreetType = BorrowedPriorityRule(g_ausRuleStreetType, sizeof g_ausRuleStreetType);
const PriorityRule kAusRuleState1Exact = BorrowedPriorityRule(g_ausRuleState1, sizeof g_ausRuleState1);
const PriorityRule kAusRuleState2Exact = BorrowedPriorityRule(g_ausRuleState2, sizeof g_ausRuleState2);
const PriorityRule kAusRuleStreetNameExact = BorrowedPriorityRule(g_ausRuleNameExact, sizeof g_ausRuleNameExact);
const PriorityRule kAusRuleStreetNameMatched = BorrowedPriorityRule(g_ausRuleNameMatched, sizeof g_ausRuleNameMatched);

}  // namespace kt::engine
