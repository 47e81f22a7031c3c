// The French post-processing of a finished search: for the best match and
// then each further equivalent match, the second street, the match
// information, the retained texts, the street and lieu-dit exchange, the
// repeated lieu-dit, partial to full, a typed premise suffix the premise
// lacks, numbers typed that the match contradicts, the ambiguity mark and, certified,
// the reliability decision.
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/scoring/engine_match_info.h"
#include "verify/engine/rules/extinfo/rules_extinfo_post.h"
#include "verify/engine/rules/frx/rules_frx_info.h"
#include "verify/engine/rules/frx/rules_frx_post.h"

namespace kt::engine {

namespace {

constexpr uint32_t kFrxProcessAmbiguousConfidence = 5;

// The match has data with a street and a commune level (place level 1):
// a second street may be named beside its street.
bool FrxProcessMaySeekSecondStreet(const MatchRecord &match) {
    return match.lld != nullptr && (match.objectsPresent & (uint64_t{1} << KT_OBJ_STREET)) != 0 &&
           ElementExists(match.lld, 0, KT_OBJ_PLACE, 1, kAnyLevelOrTag, 0) != 0;
}

StatusCode FrxProcessMatch(EngineInstance *instance, MatchRecord *match, MapEntry *map, bool isBest) {
    StatusCode status = KT_OK;
    const bool homonym = FRXSameNamedCommunesShareStreet(instance, *match);
    if (FrxProcessMaySeekSecondStreet(*match)) {
        status = FRXSearchSecondStreet(instance, match, map);
        if (status != KT_OK) return status;
    }
    FRXPostMatchState state;
    status = GetFRXMatchInfo(instance, match, isBest ? 1 : 0, &state.swap, &state.streetGroupAmbiguous);
    if (status != KT_OK) return status;
    FRXSurveyMap(instance, match, &state);
    // A retained text that cannot be written stays out of the data only.
    (void)FRXWriteRetainedElements(instance, match);
    if (state.swap != 0) {
        status = FRXSwapStreetAndLieuDit(match);
        if (status == KT_OK) status = FRXRescanPremise(instance, match);
        if (status != KT_OK) return status;
    }
    status = FRXTakeLetterSuffix(instance, match);
    if (status != KT_OK) return status;
    FRXDropDuplicateLieuDit(match, state.streetGroupAmbiguous);
    FRXPartialToFull(match);
    FRXMarkUnconfirmedSuffix(instance, match);
    FRXMarkStreetNumberUnused(instance, match);
    FRXMarkDepartementContradicted(instance, match);
    if (homonym) match->frx.ambiguous = 1;
    if (match->frx.ambiguous != 0) {
        if (match->confidence == 9) match->confidence = kFrxProcessAmbiguousConfidence;
        SetExtInfo(instance, &match->countryInfo, kFrxInfoAmbiguous, 0);
    }
    if (instance->settings.certified != 0) FRXSettleReliability(instance, match, state);
    return KT_OK;
}

}  // namespace

StatusCode FRXPostProcess(EngineInstance *instance, MapEntry *map, uint32_t *) {
    if (instance == nullptr) return KT_OK;
    EngineMatches &matches = instance->matches;
    if (matches.best.score == 0 || (matches.best.matchFlags & kFrxMatchStandsForSeveral) != 0) return KT_OK;
    SearchState &search = instance->search;
    search.bestStepScore = 0;
    search.interimBest = CategoryRecord{};
    search.interimFrxPartialChars = 0;
    search.frxInterimBest = 0;
    StatusCode status = FrxProcessMatch(instance, &matches.best, map, true);
    for (uint32_t i = 0; status == KT_OK && matches.list != nullptr && i < matches.count; ++i)
        status = FrxProcessMatch(instance, &matches.list[i], map, false);
    return status;
}

}  // namespace kt::engine
