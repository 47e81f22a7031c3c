// The compiled fixed priority rules of the USA and German checks.
#include "verify/engine/rules/rules_fixed_priority.h"

#include "kt_vrh_rules.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/scoring/engine_priority.h"

namespace kt::engine {

namespace {

// Short names for the operator and wildcard bytes, so that each array below reads as term, AND,
// NOT, term.
constexpr uint8_t kFixedAnd = KT_VRH_RULE_AND;
constexpr uint8_t kFixedNot = KT_VRH_RULE_NOT;
constexpr uint8_t kFixedAny = KT_VRH_RULE_NONE;

// 00 00 00 FF 00 67 68 00 00 00 FF 02
uint8_t g_fixedUsaPremise[] = {KT_OBJ_PREMISE, 0, 0, kFixedAny, kTestMatch, kFixedAnd, kFixedNot,
                               KT_OBJ_PREMISE, 0, 0, kFixedAny, kTestClose};
// 00 01 00 FF 00 67 68 00 01 00 FF 02
uint8_t g_fixedUsaSubPremise[] = {KT_OBJ_PREMISE, 1, 0, kFixedAny, kTestMatch, kFixedAnd, kFixedNot,
                                  KT_OBJ_PREMISE, 1, 0, kFixedAny, kTestClose};
// 02 00 00 FF 00 67 68 02 00 00 FF 02
uint8_t g_fixedUsaOrganisation[] = {KT_OBJ_ORGANISATION, 0, 0, kFixedAny, kTestMatch, kFixedAnd, kFixedNot,
                                    KT_OBJ_ORGANISATION, 0, 0, kFixedAny, kTestClose};
// 00 00 00 FF 01 67 68 00 00 00 FF 02
uint8_t g_fixedDeuPremise[] = {KT_OBJ_PREMISE, 0, 0, kFixedAny, kTestExact, kFixedAnd, kFixedNot,
                               KT_OBJ_PREMISE, 0, 0, kFixedAny, kTestClose};

// Five bytes for each of the two terms and one for each of the two operators make 12; a term that
// lost or gained a byte stops the build here.
static_assert(sizeof g_fixedUsaPremise == 12 && sizeof g_fixedUsaSubPremise == 12 &&
              sizeof g_fixedUsaOrganisation == 12 && sizeof g_fixedDeuPremise == 12);

}  // namespace

// These constants have external linkage only because the header declares them extern first. Each
// is built from an array's address and size, and the arrays last as long as the program.
const PriorityRule kUsaFixedPremiseExact = BorrowedPriorityRule(g_fixedUsaPremise, sizeof g_fixedUsaPremise);
const PriorityRule kUsaFixedSubPremiseExact = BorrowedPriorityRule(g_fixedUsaSubPremise, sizeof g_fixedUsaSubPremise);
const PriorityRule kUsaFixedOrganisationExact =
    BorrowedPriorityRule(g_fixedUsaOrganisation, sizeof g_fixedUsaOrganisation);
// Differs from the USA premise rule only in the fifth byte: test 1 (exact) in place of test 0
// (matched).
const PriorityRule kDeuFixedPremiseExact = BorrowedPriorityRule(g_fixedDeuPremise, sizeof g_fixedDeuPremise);

// The instance is read without a check, so it must not be null.
uint32_t EvaluateFixedRule(const PriorityRule &rule, EngineInstance *instance, LLD *lld, const uint8_t *standard,
                           const MapEntry *map, const uint32_t *mapCount) {
    // A null mapCount counts as 0 entries, whatever map points to.
    const uint32_t count = mapCount != nullptr ? *mapCount : 0;
    // Any non-zero answer becomes 1, so a caller such as DEUMatchChecks can store the result
    // directly as a flag.
    return CheckPriority(&rule, standard, instance->scoring.weightedMatchBlock, 'n', instance, lld, map, count,
                         nullptr, nullptr, nullptr, nullptr, 0) != 0
               ? 1u
               : 0u;
}

}  // namespace kt::engine
