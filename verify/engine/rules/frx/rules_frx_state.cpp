// The lifetime of an instance's French state: made on first use, its
// per-search words cleared for every search, freed with the instance's
// contents; and the release of its block array.
#include "verify/engine/rules/frx/rules_frx_state.h"

#include <type_traits>

#include "kt_memory.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/rules/frx/rules_frx_blocks.h"

namespace kt::engine {

// The state is made as zeroed bytes of the kernel's allocator and freed
// without a destructor: it must stay a plain record.
static_assert(std::is_trivially_copyable_v<FrxRuleState> && std::is_trivially_destructible_v<FrxRuleState>,
              "FrxRuleState is made zeroed and freed without a destructor");

FrxRuleState *FrxStateOf(EngineInstance *instance) {
    if (instance == nullptr) return nullptr;
    FrxRuleState *&state = instance->countryRules.frx;
    if (state == nullptr) state = static_cast<FrxRuleState *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(FrxRuleState)));
    return state;
}

const FrxRuleState *FrxStateOf(const EngineInstance *instance) {
    return instance != nullptr ? instance->countryRules.frx : nullptr;
}

void FrxResetSearch(EngineInstance *instance) {
    if (instance == nullptr || instance->countryRules.frx == nullptr) return;
    instance->countryRules.frx->communeConflictCount = 0;
    instance->countryRules.frx->communeConflictSeen = 0;
}

void ReleaseTextBlocks(EngineInstance *instance) {
    if (instance == nullptr || instance->countryRules.frx == nullptr) return;
    FrxRuleState &state = *instance->countryRules.frx;
    KTFreeFixed(state.textBlocks);
    state.textBlocks = nullptr;
    state.textBlockCount = 0;
    state.textBlockCapacity = 0;
}

void FrxReleaseState(EngineInstance *instance) {
    if (instance == nullptr || instance->countryRules.frx == nullptr) return;
    ReleaseTextBlocks(instance);
    KTFreeFixed(instance->countryRules.frx->communeConflicts);
    KTFreeFixed(instance->countryRules.frx);
    instance->countryRules.frx = nullptr;
}

}  // namespace kt::engine
