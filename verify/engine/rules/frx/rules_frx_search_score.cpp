// France: the scoring of the reconciled combinations and the scan below
// each accepted street.
#include <vector>

#include "verify/engine/engine_country_driver_hooks.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/scoring/engine_match_info.h"
#include "verify/engine/matching/engine_premise_stack.h"
#include "verify/engine/matching/engine_result_scan.h"
#include "verify/engine/stages/engine_search_driver.h"
#include "verify/engine/engine_trace.h"
#include "verify/engine/scoring/engine_tree_score.h"
#include "verify/engine/rules/frx/rules_frx_search_reconcile.h"

namespace kt::engine {
namespace {

constexpr uint32_t kFrxScoreTraceFlow = 0x1;
constexpr int32_t kFrxScoreAnyInstance = 0xffff;
// The time limit is looked at once every this many scored combinations.
constexpr uint64_t kFrxScoreTimeoutEvery = 25;

// Scans below the reconciled position for the step match the scoring of
// that position added.
StatusCode FrxScoreScanStep(EngineInstance *instance, uint64_t stepIndex, uint64_t position, MapEntry *map,
                            uint32_t *mapCount) {
    if (AcceptableStreet(instance, stepIndex) == 0) return KT_OK;
    instance->scan.premises.count = 0;
    StatusCode status = BuildPremiseStack(instance, stepIndex);
    if (status == KT_OK) {
        int32_t stepValue = 0;
        status = ScanForResults(instance, kFrxScoreAnyInstance, position, instance->steps.entries[stepIndex].ambiguity,
                                0, map, mapCount, &stepValue);
        if (status == kScanStopped) status = KT_OK;
    }
    instance->scan.premises.count = 0;
    return status;
}

}  // namespace

StatusCode ScoreFRXStage(EngineInstance *instance, MapEntry *map, uint32_t *mapCount) {
    EngineTrace(instance, kFrxScoreTraceFlow, "\n\nMorvane searching complete, processing step matches...\n\n");
    StatusCode status = CheckStreetAmbiguity(instance);
    if (status != KT_OK) return status;
    FrxReconciledTerms reconciled;
    status = FRXReconcileInstance(instance, reconciled);
    if (status != KT_OK) return status;
    EngineTrace(instance, kFrxScoreTraceFlow, "Reconciled: %ld terms\n", static_cast<long>(reconciled.entries.size()));
    uint64_t scored = 0;  // combinations whose scoring added a step match
    for (const FrxReconciledEntry &entry : reconciled.entries) {
        if (scored % kFrxScoreTimeoutEvery == kFrxScoreTimeoutEvery - 1 && CheckTimeout(instance) != 0) return KT_OK;
        if (FRXReconciledWorthScoring(reconciled, entry) == 0) continue;
        const uint64_t before = instance->steps.count;
        status = ScorePointsInTree(instance, entry.position, kFrxScoreAnyInstance, kObjectMaskStreetLike, 0, 0);
        if (status != KT_OK) return status;
        if (instance->steps.count <= before) continue;
        // The first step match this combination added is the one scanned.
        status = FrxScoreScanStep(instance, before, entry.position, map, mapCount);
        ++scored;
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace kt::engine
