// The Australian test that ends a stage's search for candidates: only a
// best match of full confidence stops it, and in certified mode stage 4
// keeps looking until the street tie-break has seen an exact street.
#include "verify/engine/engine_country_driver_hooks.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {
namespace {

constexpr uint32_t kStopFullConfidence = 9;
constexpr uint32_t kStopTolerantStage = 4;
constexpr uint32_t kStopSievePhase = 5;
constexpr uint32_t kStopPreferPoBox = 2;
constexpr uint32_t kStopPreferStreet = 1;

}  // namespace

uint32_t AUSStopSeekingMatch(EngineInstance *instance) {
    const MatchRecord &best = instance->matches.best;
    if (best.confidence != kStopFullConfidence) return 0;
    const SearchState &search = instance->search;
    const uint32_t preference = instance->settings.preferredAddress;
    if (instance->settings.certified != 0) {
        if (best.poBoxFlag != 0) return search.stage == kStopTolerantStage && preference == kStopPreferPoBox ? 0 : 1;
        if (search.streetExactHeld == 0) return 0;
        if (search.stage != kStopTolerantStage) return 1;
        if (search.ausTieBreak.ExactStreetSeen == 0) return 0;
        if ((instance->input.poBoxFormatMask & 0xffffu) != 0 && preference == kStopPreferStreet) return 0;
        return 1;
    }
    const uint32_t stage = search.stage;
    if (search.stagePhase != kStopSievePhase && stage < kMaxStages &&
        instance->dictionary.processedSteps < instance->settings.stages.stages[stage].stage.minStepMatches)
        return 0;
    return best.poBoxFlag != 0 || search.streetExactHeld != 0 ? 1 : 0;
}

}  // namespace kt::engine
