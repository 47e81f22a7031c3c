// Suppression cleaning: a returned match takes on the result data of the
// searched suppression sets that won (the highest priority among the sets
// with a rule that held for it).
#include <algorithm>

#include "kt_store.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/results/vrc_prepare.h"

namespace kt::vrc {
namespace {

// The searched set behind suppression match i, or null.
const SuppressionSetEntry *SearchedSet(const VerifySettings &settings, uint64_t i) {
    if (settings.pqwSearchedSets == nullptr || i >= settings.qwSearchedSetCount) return nullptr;
    const uint64_t index = settings.pqwSearchedSets[i];
    if (settings.ptSuppressionSets == nullptr || index >= settings.qwSuppressionSetCount) return nullptr;
    return &settings.ptSuppressionSets[index];
}

bool AnyRuleHeld(const SuppressionSetEntry &set, const SuppressionMatch &result) {
    const uint64_t rules = std::min<uint64_t>(set.qwRuleCount, kVrcSuppressionRules);
    for (uint64_t r = 0; r < rules; ++r)
        if (result.ruleResults[r] != 0) return true;
    return false;
}

// The data store's combination (code 14) of first and second into *result.
StatusCode CombineData(LLD *first, const LLD *second, LLD **result) {
    LL2Request request{};
    request.qwSize = sizeof request;
    request.dwFunction = KT_LL2_COMBINE;
    request.pvInstance = first;
    KT_LL2_SLOT(&request, 5) = reinterpret_cast<uint64_t>(second);
    KT_LL2_SLOT(&request, 6) = reinterpret_cast<uint64_t>(result);
    KTLL2Access(&request);
    return static_cast<StatusCode>(request.iStatus);
}

}  // namespace

StatusCode StoreSuppressionMatch(VRCInstance *ptInstance, VRCMatch *ptMatch) {
    const VerifySettings &settings = ptInstance->tSettings;
    const VrcSearchState &search = ptInstance->tSearch;
    const uint64_t count = std::min(search.qwSuppressionMatchCount, settings.qwSearchedSetCount);
    uint32_t winning = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const SuppressionSetEntry *set = SearchedSet(settings, i);
        if (set != nullptr && AnyRuleHeld(*set, search.ptSuppressionMatches[i]))
            winning = std::max(winning, set->dwPriority);
    }
    if (winning == 0) return KT_OK;
    for (uint64_t i = 0; i < count; ++i) {
        const SuppressionSetEntry *set = SearchedSet(settings, i);
        const LLD *result = search.ptSuppressionMatches[i].ptResultData;
        if (set == nullptr || set->dwPriority != winning || result == nullptr) continue;
        LLD *combined = nullptr;
        const StatusCode status = CombineData(ptMatch->ptData, result, &combined);
        if (status != KT_OK) {
            KTLL2_DestroyData(&combined);
            return status;
        }
        KTLL2_DestroyData(&ptMatch->ptData);
        ptMatch->ptData = combined;
    }
    return KT_OK;
}

}  // namespace kt::vrc
