// The street rules of a scored street candidate: StreetFail marks the step
// match rejected, a street that stays (and every French street) gives its
// positions to partial matching, and StreetExact and the street
// permutation are evaluated for a street that stays.
#include "verify/engine/scoring/engine_street_rules.h"

#include "kt_engine_log.h"
#include "kt_general.h"
#include "kt_status_engine.h"
#include "kt_verify_client.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_result_hooks.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/scoring/engine_priority.h"
#include "verify/engine/reply/engine_partial_match.h"
#include "verify/engine/matching/engine_tag_merge.h"

namespace kt::engine {

namespace {

constexpr uint32_t kStreetTraceScoring = 0x2;
constexpr uint32_t kStreetPartialCoverage = 0x100000;  // flag word: the data set covers only part of the country
// These one-bit flags tell AddToPartialMatchArray which kind of level a position belongs to; the
// candidate's own position is recorded with GetObjectTypesBitmap instead.
constexpr uint64_t kStreetPremiseLevel = 0x1;
constexpr uint64_t kStreetStreetLevel = 0x8;
constexpr uint64_t kStreetPlaceLevel = 0x40;
constexpr uint32_t kStreetPlaceLevelNumber = 2;
constexpr uint32_t kStreetTieBreakStage = 4;

// Tracing needs both the scoring bit and a log; the write's status is dropped so that a failed log
// write cannot change how a street is judged.
void StreetTrace(EngineInstance *instance, const char *text) {
    if ((gdwTracing & kStreetTraceScoring) != 0 && instance->log != nullptr) (void)WriteLogging(instance->log, text);
}

// Evaluates a street rule with a local confidence and info target.
uint32_t StreetRuleHolds(EngineInstance *instance, const PriorityRule &rule, const uint8_t *standard, LLD *lld,
                         const MapEntry *map, uint32_t mapCount) {
    uint32_t confidence = 9;
    uint64_t info = 0;
    return CheckPriority(&rule, standard, instance->scoring.weightedMatchBlock, 'n', instance, lld, map, mapCount,
                         &confidence, &info, nullptr, nullptr, 1);
}

// Calls visit(object) for every object of the code; stops at the first
// status that is not 0.
template <typename Visit>
StatusCode StreetEachObject(const LLD *lld, uint32_t objectCode, Visit visit) {
    if (lld == nullptr || lld->pptObj == nullptr) return KT_OK;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        // Objects without a level array are filtered out here, so a visitor may index pptLevel up
        // to wLevelCount; single entries can still be null, and the visitors test for that.
        if (object == nullptr || object->wObjectCode != objectCode || object->pptLevel == nullptr) continue;
        const StatusCode status = visit(*object);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// A rejected French street with postcodes: the first level of each
// postcode object becomes a place partial candidate.
StatusCode StreetAddRejectedPostcodes(EngineInstance *instance, const LLD *lld) {
    return StreetEachObject(lld, KT_OBJ_POSTCODE, [&](const LLDObject &object) -> StatusCode {
        if (object.wLevelCount == 0 || object.pptLevel[0] == nullptr) return KT_OK;
        return AddToPartialMatchArray(instance, kStreetPlaceLevel, object.pptLevel[0]->dwPos, 0);
    });
}

// Every level of the objects of the code that lies before the position.
StatusCode StreetAddLevelsBefore(EngineInstance *instance, const LLD *lld, uint32_t objectCode, uint64_t levelFlag,
                                 uint64_t position) {
    return StreetEachObject(lld, objectCode, [&](const LLDObject &object) -> StatusCode {
        for (uint32_t l = 0; l < object.wLevelCount; ++l) {
            const LLDLevel *level = object.pptLevel[l];
            // The comparison is strict: with position 500 and levels at 300, 500 and 620, just the
            // level at 300 is added, so the street's own position is not recorded again here.
            if (level == nullptr || level->dwPos >= position) continue;
            const StatusCode status = AddToPartialMatchArray(instance, levelFlag, level->dwPos, 0);
            if (status != KT_OK) return status;
        }
        return KT_OK;
    });
}

// Tells StreetAddPartials whether the match used tag 0 of a place level numbered 2; without such
// an entry, or without a map, the place levels are left out.
bool StreetMapsPlace(const MapEntry *map, uint32_t mapCount) {
    if (map == nullptr) return false;
    for (uint32_t m = 0; m < mapCount; ++m) {
        if (map[m].objectCode == KT_OBJ_PLACE && map[m].level == kStreetPlaceLevelNumber && map[m].tag == 0) return true;
    }
    return false;
}

// French place levels numbered 2 before the position: one addition per
// tag numbered 0 the level holds.
StatusCode StreetAddFrenchPlaces(EngineInstance *instance, const LLD *lld, uint64_t position) {
    return StreetEachObject(lld, KT_OBJ_PLACE, [&](const LLDObject &object) -> StatusCode {
        for (uint32_t l = 0; l < object.wLevelCount; ++l) {
            const LLDLevel *level = object.pptLevel[l];
            if (level == nullptr || level->wLevelNum != kStreetPlaceLevelNumber || level->dwPos >= position ||
                level->ptTag == nullptr) {
                continue;
            }
            for (uint32_t t = 0; t < level->wTagCount; ++t) {
                // The scan goes on after a hit, so a level with tags numbered 0, 1 and 0 has the
                // same position added twice.
                if (level->ptTag[t].wTagNum != 0) continue;
                const StatusCode status = AddToPartialMatchArray(instance, kStreetPlaceLevel, level->dwPos, 0);
                if (status != KT_OK) return status;
            }
        }
        return KT_OK;
    });
}

// The partial candidates of a street that stays (every French street).
StatusCode StreetAddPartials(EngineInstance *instance, uint64_t position, LLD *lld, const MapEntry *map,
                             uint32_t mapCount, uint32_t keepNonLeaf) {
    StatusCode status = KT_OK;
    // The street's own position is added here at most once. With keepNonLeaf 0 and IsDTSLeaf
    // returning 0 the first branch adds it; otherwise it is added just when the partial coverage
    // flag is on. IsDTSLeaf is not called when keepNonLeaf is set.
    if (keepNonLeaf == 0 && IsDTSLeaf(lld, position) == 0) {
        status = AddToPartialMatchArray(instance, GetObjectTypesBitmap(lld), position, 0);
    } else if ((instance->settings.flagWord & kStreetPartialCoverage) != 0) {
        status = AddToPartialMatchArray(instance, GetObjectTypesBitmap(lld), position, 0);
    }
    if (status != KT_OK) return status;

    const uint32_t country = instance->settings.country;
    // The country decides what follows: the USA hands over to its own routine, Australia adds
    // nothing more, and the rest record the premise and street levels before the position.
    if (country == kCountryUsa) return USAAddPartialMatches(instance, lld, position);
    if (country == kCountryAus) return KT_OK;
    status = StreetAddLevelsBefore(instance, lld, KT_OBJ_PREMISE, kStreetPremiseLevel, position);
    if (status == KT_OK) status = StreetAddLevelsBefore(instance, lld, KT_OBJ_STREET, kStreetStreetLevel, position);
    if (status == KT_OK && country == kCountryFrx && StreetMapsPlace(map, mapCount)) {
        status = StreetAddFrenchPlaces(instance, lld, position);
    }
    return status;
}

StepMatch *StreetStep(EngineInstance *instance, uint64_t stepIndex) {
    if (instance->steps.entries == nullptr || stepIndex >= instance->steps.count) return nullptr;
    return &instance->steps.entries[stepIndex];
}

StatusCode StreetNoStep() {
    return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: Street rules called without a step match", 1);
}

}  // namespace

// Decides first and records partial candidates afterwards, because the rejected mark chooses which
// ones are recorded. The mark is written on every call with a valid step, so without a StreetFail
// rule an earlier mark is cleared to 0.
StatusCode FailStreet(EngineInstance *instance, uint64_t stepIndex, const uint8_t *standard, LLD *lld,
                      const MapEntry *map, uint32_t mapCount, uint32_t keepNonLeaf) {
    StepMatch *step = StreetStep(instance, stepIndex);
    if (step == nullptr) return StreetNoStep();

    const PriorityRule &rule = instance->settings.rules[kRuleStreetFailure];
    const bool configured = rule.length != 0;
    if (configured) StreetTrace(instance, "StreetFail=");
    step->rejected = configured && StreetRuleHolds(instance, rule, standard, lld, map, mapCount) != 0 ? 1 : 0;
    if (configured) StreetTrace(instance, step->rejected != 0 ? " = 1\n\n" : " = 0\n\n");

    const uint32_t country = instance->settings.country;
    // A rejected street has three outcomes: kCountryFrp records its postcodes, kCountryFrx falls
    // through and is treated like a street that stays, and other countries record nothing.
    if (step->rejected != 0 && country != kCountryFrx) {
        return country == kCountryFrp ? StreetAddRejectedPostcodes(instance, lld) : KT_OK;
    }
    return StreetAddPartials(instance, step->position, lld, map, mapCount, keepNonLeaf);
}

// FailStreet must come first, since it both validates stepIndex, which is then used unchecked, and
// sets the mark that ends the work here for a rejected street.
StatusCode CheckStreet(EngineInstance *instance, uint64_t stepIndex, const uint8_t *standard, LLD *lld,
                       const MapEntry *map, uint32_t mapCount, uint32_t keepNonLeaf, uint32_t evaluateExact) {
    const StatusCode failed = FailStreet(instance, stepIndex, standard, lld, map, mapCount, keepNonLeaf);
    if (failed != KT_OK) return failed;
    if (instance->steps.entries[stepIndex].rejected != 0) return KT_OK;

    EngineSettings &settings = instance->settings;
    SearchState &search = instance->search;
    const bool certified = settings.certified != 0;
    const bool australia = settings.country == kCountryAus;
    // This must precede the ExactStreetSeen test below, because the call is handed the same
    // ausTieBreak state that the test reads.
    if (certified && australia && search.stage == kStreetTieBreakStage) {
        (void)AUSTieBreakProcess(instance, &search.ausTieBreak, evaluateExact, standard, lld, map, mapCount);
    }

    // While either flag is set, later candidates get neither a StreetExact evaluation nor a
    // permutation. An empty StreetExact rule also returns here, so no permutation is built without
    // it, even if a StreetTypeCheck rule exists.
    if (search.ausTieBreak.ExactStreetSeen != 0 || search.streetExactHeld != 0 ||
        settings.rules[kRuleStreetExact].length == 0) {
        return KT_OK;
    }
    // The test above proves streetExactHeld is 0 here, so skipping the evaluation leaves it 0 and
    // the permutation can still be built.
    if (evaluateExact != 0) {
        StreetTrace(instance, "StreetExact=");
        search.streetExactHeld = StreetRuleHolds(instance, settings.rules[kRuleStreetExact], standard, lld, map,
                                                 mapCount) != 0 ? 1 : 0;
        StreetTrace(instance, search.streetExactHeld != 0 ? " = 1\n\n" : " = 0\n\n");
    }
    // Permutations need a certified run in which no exact street is held. Outside Australia the
    // stage does not matter; in Australia it must be 0 or 4, so a candidate at stage 2 can add a
    // permutation elsewhere but not there.
    if (certified && (!australia || search.stage == 0 || search.stage == kStreetTieBreakStage) &&
        search.streetExactHeld == 0 && settings.rules[kRuleStreetCheck].length != 0) {
        return BuildStreetPermutation(instance, stepIndex, standard, lld, map, mapCount);
    }
    return KT_OK;
}

}  // namespace kt::engine
