// Germany's check inside the candidate scoring: whether the premise number
// matched exactly, by the built-in German premise rule.
#include "verify/engine/engine_country_hooks.h"
#include "verify/engine/rules/rules_fixed_priority.h"

namespace kt::engine {

StatusCode DEUMatchChecks(EngineInstance *instance, LLD *lld, MatchRecord *record, uint8_t *standardBlock,
                          MapEntry *map, uint32_t *mapCount) {
    record->DEUPremiseExact = EvaluateFixedRule(kDeuFixedPremiseExact, instance, lld, standardBlock, map, mapCount);
    return KT_OK;
}

}  // namespace kt::engine
