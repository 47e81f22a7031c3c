// The Australian strategy's per-instance state and the growth of its DID
// arrays. The state and every array of it are kernel blocks, made on first
// use and freed with the instance's contents.
#include "verify/engine/rules/aus/rules_aus_search_state.h"

#include <type_traits>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/stages/engine_place_lookup.h"

namespace kt::engine {
namespace {

void AusStateFreeBackup(AusSearchBackup *backup) {
    KTFreeFixed(backup->resultPositions);
    KTFreeFixed(backup->resultAmbiguity);
    KTFreeFixed(backup->stepPositions);
    // Saved records past the count may still own groups of an earlier search.
    for (uint64_t i = 0; backup->placeInfos != nullptr && i < backup->placeCapacity; ++i)
        ClearPlaceInfo(&backup->placeInfos[i]);
    KTFreeFixed(backup->placeInfos);
    KTFreeFixed(backup->groupDids);
    KTFreeFixed(backup->localityDids);
    *backup = AusSearchBackup{};
}

}  // namespace

// The state is made as zeroed bytes of the kernel's allocator and freed
// without a destructor: it must stay a plain record.
static_assert(std::is_trivially_copyable_v<AusSearchState> && std::is_trivially_destructible_v<AusSearchState>,
              "AusSearchState is made zeroed and freed without a destructor");

AusSearchState *AusStateOf(EngineInstance *instance) {
    if (instance == nullptr) return nullptr;
    AusSearchState *&state = instance->countryRules.aus;
    if (state == nullptr) state = static_cast<AusSearchState *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(AusSearchState)));
    return state;
}

void AusFreeAllocations(EngineInstance *instance) {
    if (instance == nullptr || instance->countryRules.aus == nullptr) return;
    AusSearchState &state = *instance->countryRules.aus;
    for (AusSearchBackup &backup : state.backup) AusStateFreeBackup(&backup);
    KTFreeFixed(state.secInfoItems);
    KTFreeFixed(state.secInfoGroups);
    KTFreeFixed(instance->countryRules.aus);
    instance->countryRules.aus = nullptr;
}

StatusCode AusAddDidOnce(uint64_t **array, uint64_t *count, uint64_t *capacity, uint64_t position,
                         const char *detail) {
    for (uint64_t i = 0; i < *count; ++i)
        if ((*array)[i] == position) return KT_OK;
    if (*count >= *capacity) {
        const uint64_t grown = *capacity + 8;
        auto *bigger = static_cast<uint64_t *>(_ReAllocFixed(*array, 0, grown * sizeof(uint64_t)));
        if (bigger == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, detail, 1);
        *array = bigger;
        *capacity = grown;
    }
    (*array)[(*count)++] = position;
    return KT_OK;
}

}  // namespace kt::engine
