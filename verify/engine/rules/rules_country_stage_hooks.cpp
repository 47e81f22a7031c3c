// The rules' answers to engine_country_stage_hooks.h: the Australian sieve
// acceptance and the USA plus-four drill, or the stand-ins a test set.
#include "verify/engine/engine_country_stage_hooks.h"

#include <atomic>

#include "verify/engine/rules/aus/rules_aus_score_sieve.h"
#include "verify/engine/rules/usa/rules_usa_drill.h"

namespace kt::engine {

namespace {

// Set only by tests; atomic because engine threads may read them meanwhile.
std::atomic<decltype(CountryStageHooks::ausAcceptableSieveMatch)> gStageAusAcceptable{nullptr};
std::atomic<decltype(CountryStageHooks::drillForZip4)> gStageDrillForZip4{nullptr};

}  // namespace

void SetCountryStageHooks(const CountryStageHooks *hooks) {
    gStageAusAcceptable = hooks != nullptr ? hooks->ausAcceptableSieveMatch : nullptr;
    gStageDrillForZip4 = hooks != nullptr ? hooks->drillForZip4 : nullptr;
}

StatusCode AusAcceptableSieveMatch(EngineInstance *instance, uint64_t position, uint32_t flags, const char *key,
                                   const char *input, uint32_t objectCode, uint32_t *acceptable) {
    if (const auto hook = gStageAusAcceptable.load(); hook != nullptr) {
        return hook(instance, position, flags, key, input, objectCode, acceptable);
    }
    return AusSieveAcceptable(instance, position, flags, key, input, objectCode, acceptable);
}

StatusCode DrillForZip4(EngineInstance *instance, const char *plusFour, uint64_t start, uint64_t *positions,
                        uint32_t *count, uint32_t capacity) {
    if (const auto hook = gStageDrillForZip4.load(); hook != nullptr) {
        return hook(instance, plusFour, start, positions, count, capacity);
    }
    return UsaScanForPlusFour(instance, plusFour, start, positions, count, capacity);
}

}  // namespace kt::engine
