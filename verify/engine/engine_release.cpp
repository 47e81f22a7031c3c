// The release of an engine instance: its data sources closed, everything
// it owns freed, and every byte zeroed, so that it can start empty again;
// and the attached value's destructor.
#include <cstring>

#include "kt_list.h"
#include "kt_memory.h"
#include "kt_vru.h"
#include "verify/client/codecs/search_buffer_codec.h"
#include "verify/engine/engine_country_state_hooks.h"
#include "verify/engine/stages/engine_drilldown.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/matrix/engine_item_compare.h"
#include "verify/engine/matching/engine_match.h"
#include "verify/engine/settings/engine_rules.h"
#include "verify/engine/engine_seams.h"
#include "verify/engine/settings/engine_stages.h"
#include "verify/engine/engine_store.h"

namespace kt::engine {
namespace {

// Takes an engine instance down in stages: sources are closed first, then the owned memory is
// freed, and finally the whole structure is zeroed. Closing comes first because it still reads the
// settings and source handles that the later steps wipe. Token arrays can also be released on
// their own between requests, when they have grown beyond a size the caller wants to keep.
// Destroying an instance runs the same release and then frees the instance's own block.
void ReleaseCloseSources(EngineInstance *instance) {
    if (instance->settings.suppressionCount > 0) CloseSuppressionOverlay(instance);
    if (instance->sources.uspsOpened != 0) {
        VRURequest close;
        VRUBuildClose(&close);
        KTVRUAccess(&close);
        instance->sources.uspsOpened = 0;
    }
    CloseSieveAPI(instance);
    CloseMorvaneAPI(instance, 0);
    CloseMorvaneAPI(instance, 1);
    if (instance->sources.store != nullptr) CloseDataAPI(&instance->sources.store);
}

// Frees contents before their containers throughout, because the inner pointers can only be
// reached through the outer arrays. The freed pointers are not cleared here; the caller's final
// zeroing does that.
void ReleaseSettings(EngineSettings *settings) {
    if (settings->suppressionSets != nullptr) {
        // suppressionCount is the length of both suppressionSets and suppressionResults, so it
        // must keep its value until both loops have run.
        for (uint32_t i = 0; i < settings->suppressionCount; ++i) {
            SuppressionSetInfo &set = settings->suppressionSets[i];
            if (set.rules == nullptr) continue;
            for (uint32_t r = 0; r < set.ruleCount; ++r) FreePriorityRule(&set.rules[r]);
            KTFreeFixed(set.rules);
        }
        KTFreeFixed(settings->suppressionSets);
    }
    if (settings->suppressionResults != nullptr) {
        for (uint32_t i = 0; i < settings->suppressionCount; ++i) {
            ResetMatch(&settings->suppressionResults[i].best);
            ReleaseVisitedList(&settings->suppressionResults[i].visited);
        }
        KTFreeFixed(settings->suppressionResults);
    }
    KTFreeFixed(settings->unresolvedRangeTags);
    KTFreeFixed(settings->identifiedElements);
    // These rules are embedded in the settings, so only what each one holds is freed, not the
    // array itself.
    for (PriorityRule &rule : settings->rules) FreePriorityRule(&rule);
    if (settings->streetPermutations != nullptr) KTListDelete(settings->streetPermutations);
    KTFreeFixed(settings->streetPermStorage);
    KTFreeFixed(settings->itemConstraints);
    KTFreeFixed(settings->mistakeChecks);
    KTFreeFixed(settings->itemOrder);
    KTFreeFixed(settings->outOfOrder);
    KTFreeFixed(settings->cache.dictionaryLevels);
    for (ElementArray &elements : settings->countryElements) KTFreeFixed(elements.items);
    FreeResourceWordList(&settings->streetDescSearch);
    FreeResourceWordList(&settings->premSearchForms);
}

// Leaves records and capacity as they were, so each caller must reset the array afterwards or a
// second release would free the same block.
void ReleaseTokens(EngineTokenArray *array) {
    if (array->records == nullptr) return;
    // Records past the count may hold sub-items from an earlier request.
    DeleteTokenList(array->records, array->capacity);
    KTFreeFixed(array->records);
}

}  // namespace

void ReleaseInputTokens(EngineInstance *instance, uint32_t keep) {
    for (EngineTokenArray *array : {&instance->input.address, &instance->input.names}) {
        // Only an array larger than keep is given up: with keep 64, a capacity of 64 stays for
        // reuse and 65 is freed.
        if (array->capacity <= keep) continue;
        ReleaseTokens(array);
        *array = EngineTokenArray{};
    }
    // Cleared even when the names array itself is kept, so names from an earlier request do not
    // count as present.
    instance->input.namesPresent = 0;
}

void ReleaseEngineInstance(EngineInstance *instance) {
    if (instance == nullptr) return;
    ReleaseCloseSources(instance);
    ReleaseDrillDownState(instance);
    ReleaseStageScripts(instance);
    ReleaseSettings(&instance->settings);
    ReleaseScoringSettings(&instance->scoring);
    ReleaseWordSettings(&instance->words);
    ReleaseCompareSettings(&instance->compare);
    DestroyEquivalenceStore(&instance->equiv);
    ReleaseMatchState(instance);
    ReleaseDictionaryState(instance);
    ReleaseTokens(&instance->input.address);
    ReleaseTokens(&instance->input.names);
    KTFreeFixed(instance->input.extraStrings);
    KTFreeFixed(instance->input.letterPositions);
    ReleaseItemCompareScratch(instance);
    ReleaseCountryRuleStates(instance);
    KTFreeFixed(instance->reply.data);
    KTFreeFixed(instance->log);
    // The recycled record blocks belong to the instance, so they must be drained before the
    // zeroing loses the list.
    store::DrainRecycler(&instance->recordBlocks);
    // This object is released with delete and not KTFreeFixed, so it has to be created with new.
    delete instance->searchRecord;
    // Must stay last, as every step above finds its memory through the instance. Afterwards
    // suppressionCount, uspsOpened and the store handle are zero, so a repeated release skips
    // those closes.
    std::memset(static_cast<void *>(instance), 0, sizeof *instance);
}

// Takes a void pointer so that it can serve as a generic destructor. The instance's block must
// come from the allocator that KTFreeFixed belongs to.
void DestroyEngineInstance(void *instance) {
    if (instance == nullptr) return;
    ReleaseEngineInstance(static_cast<EngineInstance *>(instance));
    KTFreeFixed(instance);
}

}  // namespace kt::engine
