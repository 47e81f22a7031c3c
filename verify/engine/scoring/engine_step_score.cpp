// Scoring of one street candidate into a new StepMatch (kept only when
// every step succeeded) with the street rules deciding on it, and the one
// entry through which result records are scored.
#include <cstring>

#include "kt_general.h"
#include "kt_list.h"
#include "kt_verify_client.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_result_hooks.h"
#include "verify/engine/scoring/engine_frx_accredit.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/matrix/engine_matrix.h"
#include "verify/engine/matching/engine_result_score.h"
#include "verify/engine/matching/engine_result_seams.h"
#include "verify/engine/scoring/engine_score_data.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/scoring/engine_street_rules.h"
#include "verify/engine/matching/engine_tag_merge.h"
#include "verify/engine/scoring/engine_tree_score.h"
#include "verify/engine/engine_trace.h"

namespace kt::engine {

namespace {

constexpr uint64_t kStepScoreMarkBit = 0x80000000u;
constexpr uint32_t kStepScorePlace = 6;
// The stage at which Australian results are scored by the generic scorer.
constexpr uint32_t kStepScoreAusGenericStage = 4;


const LLDObject *StepScoreFirstObject(const LLD *lld) {
    return lld != nullptr && lld->wObjCount > 0 ? lld->pptObj[0] : nullptr;
}

// A place at level 0 (the country-wide place) is never a street candidate.
bool StepScoreTopPlace(const LLD *lld) {
    const LLDObject *first = StepScoreFirstObject(lld);
    return first != nullptr && first->wObjectCode == kStepScorePlace && first->wLevelCount > 0 &&
           first->pptLevel[0] != nullptr && first->pptLevel[0]->wLevelNum == 0;
}

// Decides whether the scored record is the best step candidate so far and
// keeps it as the search's interim best when it is.
uint32_t StepScoreBestSoFar(EngineInstance *instance, const MatchRecord &record, LLD *lld, const StepMatch &entry) {
    SearchState &search = instance->search;
    const int32_t score = static_cast<int32_t>(record.score);
    const bool frxCertified = instance->settings.country == kCountryFrx && instance->settings.certified != 0;
    uint32_t best = 0;
    if (frxCertified) {
        uint32_t commune = 0;
        if (FRXCompareInterimScores(instance, record.categories, score, search.interimBest, search.bestStepScore,
                                    record.frxPartialChars, search.interimFrxPartialChars, lld, entry.map,
                                    entry.mapCount, &commune) != 0) {
            EngineTrace(instance, 0x2, "[Interim score is best so far, according to accreditation rules]\n\n");
            search.frxInterimBest = 1;
            best = 1;
        }
    } else {
        best = score > search.bestStepScore ? 1 : 0;
    }
    if (best != 0) {
        search.bestStepScore = score;
        search.interimBest = record.categories;
        if (frxCertified) search.interimFrxPartialChars = record.frxPartialChars;
    } else if (search.ausTieBreak.OneNearMiss != 0 && score > search.ausTieBreak.NearMissBestScore) {
        search.ausTieBreak.NearMissBestScore = score;
        best = 1;
    }
    return best;
}

}  // namespace

StatusCode ScoreStepPosition(EngineInstance *instance, uint64_t position, LLD *lld, int32_t stepObject,
                             uint64_t objectMask, int32_t leaf, int32_t callerMark) {
    position &= ~kStepScoreMarkBit;
    const EngineSettings &settings = instance->settings;
    if (settings.country == kCountryAus) {
        uint32_t flags = 0;
        const StatusCode status = AusAddDIDPosition(instance, lld, GetObjectTypesBitmap(lld), position, &flags);
        if (status != KT_OK) return status;
        if ((flags & kAusDidBelow) != 0) return KT_OK;
    }
    if (StepScoreTopPlace(lld) || instance->search.ausTieBreak.RivalFound != 0) return KT_OK;

    StatusCode status = ReserveStepMatches(instance);
    if (status != KT_OK) return status;
    SavedTagRecord saved{};
    status = MergeDataTags(instance, lld, &saved);
    if (status != KT_OK) {
        ReleaseSavedTags(&saved);
        return status;
    }
    const uint64_t index = instance->steps.count;
    if (index < instance->steps.indexed) ForgetStepIndex(instance->steps);  // an indexed entry is written again
    StepMatch &entry = instance->steps.entries[index];
    const LLDObject *first = StepScoreFirstObject(lld);
    entry.position = position;
    entry.objectCode = first != nullptr ? first->wObjectCode : 0;
    entry.leaf = leaf;
    entry.scanned = 0;
    entry.mapCount = 0;
    entry.score = 0;
    entry.rejected = 0;

    static_assert(kMatrixBlockSize <= 4096, "the standard block lives on the stack");
    // Left as it lies: ScoreData clears the block before anything reads it.
    uint8_t standard[kMatrixBlockSize];
    MatchRecord record;
    BlankMatch(&record);
    uint32_t mismatch = 0, ambiguousIn = 0;
    int32_t ambiguousOut[2] = {0, 0};
    uint64_t matched = 0, mismatchedRanges = 0;
    const ScoreDataArgs args{standard,  &mismatch,      entry.map,         settings.maxMapEntries,
                             &entry.mapCount, stepObject, &matched,     &ambiguousIn,
                             ambiguousOut, &mismatchedRanges, static_cast<uint32_t>(leaf), 1,
                             0,         position,       0};
    status = ScoreData(lld, instance, &record, args);
    if (status != KT_OK) {
        // Restore the candidate's tags; the entry is not kept.
        UnmergeDataTags(instance, lld, &saved, entry.map, 0);
        ReleaseSavedTags(&saved);
        return status;
    }
    entry.score = static_cast<int32_t>(record.score);
    ++instance->search.stepsScored;

    // The street rules look at the entry as a step match of the search: it
    // is counted while they run and taken back when a status arises.
    ++instance->steps.count;
    const bool frxCertified = settings.country == kCountryFrx && settings.certified != 0;
    const bool maskMatched = (matched & objectMask) != 0;
    const uint32_t keepNonLeaf = static_cast<uint32_t>(leaf);
    if (entry.score < 1 || (!frxCertified && !maskMatched)) {
        status = FailStreet(instance, index, standard, lld, entry.map, entry.mapCount, keepNonLeaf);
    } else {
        const uint32_t best = StepScoreBestSoFar(instance, record, lld, entry);
        if (!maskMatched) {
            status = FailStreet(instance, index, standard, lld, entry.map, entry.mapCount, keepNonLeaf);
        } else {
            status = CheckStreet(instance, index, standard, lld, entry.map, entry.mapCount, keepNonLeaf, best);
        }
    }

    // The street rules may call country rules that score further positions
    // and so move the array: find the entry again by its index.
    StepMatch &scored = instance->steps.entries[index];
    const StatusCode restored = UnmergeDataTags(instance, lld, &saved, scored.map, scored.mapCount);
    ReleaseSavedTags(&saved);
    if (status == KT_OK) status = restored;
    if (status != KT_OK) {
        --instance->steps.count;
        return status;
    }
    scored.ambiguity = 0;
    scored.callerMark = callerMark;
    return KT_OK;
}

StatusCode ScoreResult(EngineInstance *instance, MapEntry *map, uint32_t *mapCount, int32_t stepObject,
                       uint32_t *ambiguousRange, LLD *lld, uint64_t position, int32_t nameValue, int32_t infoMark) {
    if (instance->settings.country == kCountryAus && instance->search.stage != kStepScoreAusGenericStage) {
        // The Australian scorer takes the value as the street-ambiguity value.
        return AusScoreResult(instance, map, mapCount, stepObject, ambiguousRange, lld, position, nameValue);
    }
    SuppressionResult *suppression =
        instance->settings.suppressionCount != 0 ? ChooseSuppression(instance, lld) : nullptr;
    return GenericScoreResult(instance, suppression, map, mapCount, stepObject, ambiguousRange, lld, position,
                              nameValue, infoMark);
}

StatusCode RescoreResults(EngineInstance *instance, uint64_t count, const uint64_t *positions,
                          const int32_t *nameValues, MapEntry *map, uint32_t *mapCount, int32_t stepObject,
                          uint32_t *ambiguousRange) {
    // The item comparisons are made afresh for the rescoring.
    if (instance->compare.scoreRetention != nullptr) KTListReset(instance->compare.scoreRetention);
    StatusCode status = KT_OK;
    for (uint64_t i = 0; i < count && status == KT_OK; ++i) {
        uint32_t code = 0;
        status = PositionLLData(instance->sources.store, &code, positions[i]);
        if (status != KT_OK) break;
        LLD *lld = nullptr;
        status = GlueReadLLData(instance->sources.store, &lld, 0);
        if (status != KT_OK) break;
        status = ScoreResult(instance, map, mapCount, stepObject, ambiguousRange, lld, positions[i], nameValues[i], 0);
    }
    return status;
}

}  // namespace kt::engine
