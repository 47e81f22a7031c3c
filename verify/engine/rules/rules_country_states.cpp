// The country rules' answers to engine_country_state_hooks.h: each
// country's part of the instance's rule state cleared per search or freed.
#include "verify/engine/engine_country_state_hooks.h"

#include "verify/engine/rules/aus/rules_aus_search_state.h"
#include "verify/engine/rules/frx/rules_frx_state.h"
#include "verify/engine/rules/names/rules_names_state.h"

namespace kt::engine {

void ResetCountryRuleSearch(EngineInstance *instance) { FrxResetSearch(instance); }

void ReleaseCountryRuleStates(EngineInstance *instance) {
    ReleaseNameState(instance);
    FrxReleaseState(instance);
    AusFreeAllocations(instance);
}

}  // namespace kt::engine
