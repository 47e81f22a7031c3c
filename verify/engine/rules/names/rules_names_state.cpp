// The lifetime of an instance's name state: made on first use, freed with
// the instance's contents.
#include "verify/engine/rules/names/rules_names_state.h"

#include <type_traits>

#include "kt_memory.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {

// The state is made as zeroed bytes of the kernel's allocator and freed
// without a destructor: it must stay a plain record.
static_assert(std::is_trivially_copyable_v<NameState> && std::is_trivially_destructible_v<NameState>,
              "NameState is made zeroed and freed without a destructor");

NameState *NameStateOf(EngineInstance *instance) {
    if (instance == nullptr) return nullptr;
    NameState *&state = instance->countryRules.names;
    if (state == nullptr) state = static_cast<NameState *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(NameState)));
    return state;
}

const NameState *NameStateOf(const EngineInstance *instance) {
    return instance != nullptr ? instance->countryRules.names : nullptr;
}

void ReleaseNameState(EngineInstance *instance) {
    if (instance == nullptr) return;
    KTFreeFixed(instance->countryRules.names);
    instance->countryRules.names = nullptr;
}

}  // namespace kt::engine
