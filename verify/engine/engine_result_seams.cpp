/*
 * Forwards the choice of a suppression result to an installed hook and otherwise answers none; the
 * clearing and evaluating steps leave their arguments untouched.
 */
#include "verify/engine/engine_result_seams.h"

namespace kt::engine {

namespace {
ResultSeamHooks g_resultSeamHooks{};
}  // namespace

void SetResultSeamHooks(const ResultSeamHooks *hooks) { g_resultSeamHooks = hooks != nullptr ? *hooks : ResultSeamHooks{}; }

SuppressionResult *ChooseSuppression(EngineInstance *instance, const LLD *lld) {
    if (g_resultSeamHooks.chooseSuppression != nullptr) return g_resultSeamHooks.chooseSuppression(instance, lld);
    return nullptr;
}

void InitSupprMatching(SuppressionResult *) {}

StatusCode EvaluateSuppression(EngineInstance *, const uint8_t *, SuppressionResult *, LLD *, const MapEntry *, uint32_t,
                               uint64_t *) {
    // The information bits are not written, so the caller's value stands.
    return KT_OK;
}

}  // namespace kt::engine
