#include "verify/engine/engine_result_seams.h"

namespace kt::engine {

namespace {
ResultSeamHooks g_resultSeamHooks{};
}  // namespace

void SetResultSeamHooks(const ResultSeamHooks *hooks) { g_resultSeamHooks = hooks != nullptr ? *hooks : ResultSeamHooks{}; }

StatusCode AddToPartialMatchArray(EngineInstance *instance, uint64_t objectBits, uint64_t position, uint32_t force) {
    if (g_resultSeamHooks.partialPosition != nullptr) g_resultSeamHooks.partialPosition(instance, objectBits, position, force);
    return KT_OK;
}

void AssessPartiality(EngineInstance *instance, MatchRecord *match) {
    if (g_resultSeamHooks.assessPartiality != nullptr) g_resultSeamHooks.assessPartiality(instance, match);
}

StatusCode StoreMatchBlock(EngineInstance *, const uint8_t *, const uint8_t *) { return KT_OK; }

StatusCode PartialiseReturnAddress(EngineInstance *instance, MatchRecord *candidate, MatchRecord *best, LLD *,
                                   const MapEntry *, uint32_t) {
    if (g_resultSeamHooks.partialise != nullptr) g_resultSeamHooks.partialise(instance, candidate, best);
    return KT_OK;
}

SuppressionResult *ChooseSuppression(EngineInstance *instance, const LLD *lld) {
    if (g_resultSeamHooks.chooseSuppression != nullptr) return g_resultSeamHooks.chooseSuppression(instance, lld);
    return nullptr;
}

void InitSupprMatching(SuppressionResult *) {}

StatusCode EvaluateSuppression(EngineInstance *, const uint8_t *, SuppressionResult *, LLD *, const MapEntry *, uint32_t,
                               uint64_t *) {
    return KT_OK;
}

}  // namespace kt::engine
