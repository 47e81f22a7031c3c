// Australia's scoring of one result position (every stage but the
// certified street tie-break stage): the delivery-code rules, the postal
// delivery rules, the stage's StopAt rule, premise suffixes, reference
// ranges and the rule that a stage accepts one address only. A refused
// candidate is no error: the status is 0 and nothing is stored.
#include <algorithm>
#include <array>

#include "kt_general.h"
#include "kt_lld.h"
#include "kt_status_engine.h"
#include "kt_status_kernel.h"
#include "verify/engine/engine_country_result_hooks.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/matching/engine_element_checks.h"
#include "verify/engine/scoring/engine_match_info.h"
#include "verify/engine/matrix/engine_matrix.h"
#include "verify/engine/scoring/engine_priority.h"
#include "verify/engine/matching/engine_result_score.h"
#include "verify/engine/scoring/engine_score_data.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/matching/engine_tag_merge.h"
#include "verify/engine/rules/aus/rules_aus_score_rules.h"
#include "verify/engine/rules/aus/rules_aus_score_secinfo.h"
#include "verify/engine/rules/aus/rules_aus_search_state.h"

namespace kt::engine {

namespace {

// One bit with two uses: it is recorded in the candidate's country information and looked up in
// the country ignore mask, where it lifts the refusal.
constexpr uint64_t kAusResultPoBoxBit = 0x40000000;
constexpr uint32_t kAusResultFullConfidence = 9;
constexpr uint32_t kAusResultCappedConfidence = 5;
// The postal delivery types whose own built-in rule refuses a candidate.
constexpr uint32_t kAusResultDeliveryType0 = 0x1;
constexpr uint32_t kAusResultDeliveryType1 = 0x2;

// What one call owns; the destructor restores the candidate's tags and
// frees what the candidate record still holds.
struct AusResultWork {
    // Every return path of AusScoreResult relies on this destructor, including those that leave
    // early with a failed status.
    EngineInstance *instance;
    LLD *lld;
    MatchRecord candidate{};
    std::array<uint8_t, kMatrixBlockSize> block{};
    SavedTagRecord saved{};
    bool merged = false;

    // The record is blanked at once, so the destructor's ResetMatch is valid even if nothing was
    // ever scored.
    AusResultWork(EngineInstance *i, LLD *l) : instance(i), lld(l) { BlankMatch(&candidate); }
    // A copy would restore the same tags and release the same storage a second time, so copying is
    // ruled out.
    AusResultWork(const AusResultWork &) = delete;
    AusResultWork &operator=(const AusResultWork &) = delete;
    ~AusResultWork() {
        (void)Unmerge(nullptr, 0);
        // The saved tags may be released only after Unmerge, which reads them to restore the LLD.
        ReleaseSavedTags(&saved);
        ResetMatch(&candidate);
    }
    StatusCode Unmerge(MapEntry *map, uint32_t count) {
        // Makes repeated calls harmless: after an explicit Unmerge the destructor's call does
        // nothing. The flag is cleared before the work, so a failed restore is not tried again.
        // Explicit calls pass the map along; the destructor passes none.
        if (!merged) return KT_OK;
        merged = false;
        return UnmergeDataTags(instance, lld, &saved, map, count);
    }
    // Asks for a plain yes or no: the null arguments mean that no confidence, information or
    // suffixes are collected, unlike the StopAt evaluation.
    bool Holds(const PriorityRule &rule, const MapEntry *map, uint32_t count) {
        return CheckPriority(&rule, block.data(), instance->scoring.weightedMatchBlock, 'n', instance, lld, map, count,
                             nullptr, nullptr, nullptr, nullptr, 0) != 0;
    }
};

// The postal delivery rule of a candidate whose POBoxMatch rule held:
// true when the candidate is refused.
bool AusResultDeliveryRefuses(EngineInstance *instance, AusResultWork &w, const MapEntry *map, uint32_t count) {
    // Only the low 16 bits select the delivery types. A mask of 0x3 holds two types and is refused
    // unless the ignore mask has the postal bit; 0x1 or 0x2 alone leaves it to that type's rule,
    // where a rule that holds means refusal; 0x4 alone refuses nothing.
    const uint32_t types = instance->input.poBoxFormatMask & 0xffffu;
    if (MultipleBits(types) != 0) {
        (void)SetExtInfo(instance, &w.candidate.countryInfo, kAusResultPoBoxBit, 1);
        return (instance->input.ignore[kIgnoreCountry] & kAusResultPoBoxBit) == 0;
    }
    if (types == kAusResultDeliveryType0) return w.Holds(kAusRuleDeliveryType0, map, count);
    if (types == kAusResultDeliveryType1) return w.Holds(kAusRuleDeliveryType1, map, count);
    return false;
}

// The stage's StopAt rule; false (the candidate is not stored) when the
// stage has none.
bool AusResultMayStop(EngineInstance *instance, AusResultWork &w, const MapEntry *map, uint32_t count,
                      uint32_t *confidence) {
    ResultTrace(instance, "MayStopAt=");
    const uint32_t stage = instance->search.stage;
    // The stage is checked against the table size before it is used as an index; a stage beyond
    // the table is handled like one without a rule.
    const StageScripts *scripts = stage < kMaxStages ? &instance->settings.stages.stages[stage] : nullptr;
    if (scripts == nullptr || scripts->stopAtLength == 0 || scripts->stopAt == nullptr) {
        ResultTrace(instance, " = 0\n");
        return false;
    }
    // The rule only borrows the stage's script; nothing is copied or freed here.
    const PriorityRule stopAt{scripts->stopAtLength, scripts->stopAt, nullptr, 0};
    MatchRecord &c = w.candidate;
    // This evaluation may set the confidence and fill the candidate's information and suffix list.
    // AusScoreResult later refuses the candidate if that list is not empty.
    return CheckPriority(&stopAt, w.block.data(), instance->scoring.weightedMatchBlock, 'n', instance, w.lld, map,
                         count, confidence, &c.genericInfo, c.suffixes, &c.suffixCount, 1) != 0;
}

// The count is lowered before the entry is reset, so a count of 3 resets entries 2, 1 and 0 and
// ends at 0.
void AusResultClearEquivalents(EngineInstance *instance) {
    EngineMatches &m = instance->matches;
    while (m.count > 0) ResetMatch(&m.list[--m.count]);
}

// Stores the accepted candidate as the stage's best match.
StatusCode AusResultStore(EngineInstance *instance, AusResultWork &w, MapEntry *map, uint32_t *mapCount,
                          uint32_t confidence, int32_t streetAmbiguity) {
    SearchState &search = instance->search;
    MatchRecord &c = w.candidate;
    // Marks that the stage has an accepted address. AusScoreResult takes the mark back if a second
    // one turns up.
    search.stopAtLatch = 1;
    c.confidence = confidence;
    search.tryPartial = 0;
    search.unresolvedRangeTagCount = 0;
    if (AusSearchState *state = AusStateOf(instance)) state->bestStreetAmbiguous = static_cast<uint32_t>(streetAmbiguity);
    ResultTrace(instance, "\n[Address stored as best match to date]\n\n");
    // The best credits the source texts that matched.
    StatusCode status = w.Unmerge(map, *mapCount);
    // The tags must be restored before the steps below, since CheckMistakes, the extended
    // information and the copied LLD would otherwise work on merged texts.
    if (status != KT_OK) return status;
    CheckMistakes(instance, w.lld, map, *mapCount, &c.genericInfo);
    SetAUSElementExtendedInfo(instance, w.lld, map, *mapCount, &c.countryInfo);
    // Until the hand-over to the best match, the copy belongs to the candidate, so a failure from
    // here on leaves the work object to free it.
    status = CopyLLData(w.lld, &c.lld);
    if (status != KT_OK) return status;
    status = StoreMap(instance, &c, *mapCount, map, 0);
    if (status != KT_OK) return status;
    // The best takes over the candidate's LLD and map.
    CopyVOVMatch(&instance->matches.best, &c, 1, 1);
    // The best match now owns the LLD and map. Blanking without freeing keeps the destructor's
    // ResetMatch from releasing them.
    BlankMatch(&c);
    AusResultClearEquivalents(instance);
    return KT_OK;
}

}  // namespace

StatusCode AusScoreResult(EngineInstance *instance, MapEntry *map, uint32_t *mapCount, int32_t stepObject,
                          uint32_t *ambiguousRange, LLD *lld, uint64_t position, int32_t streetAmbiguity) {
    // Null arguments are the caller's error and give a status, whereas a refused candidate returns
    // whatever Unmerge reports, normally 0.
    if (instance == nullptr || map == nullptr || mapCount == nullptr || lld == nullptr) return KT_ERR_VOV_INVALID_VALUE;
    SearchState &search = instance->search;
    AusResultWork w(instance, lld);
    MatchRecord &c = w.candidate;

    // Both flags come from one delivery code byte, so at most one of them is 1.
    uint32_t codeR = 0, codeP = 0;
    AusAncillaryInfo(lld, &codeR, &codeP, nullptr, nullptr);
    uint64_t matchedObjects = 0;
    int32_t ambiguousOut[1] = {0};
    // A candidate already marked P skips merging and scoring altogether and is refused below.
    if (codeP == 0) {
        StatusCode status = MergeDataTags(instance, lld, &w.saved);
        // The merged flag is still false here, so after a failed merge the destructor releases the
        // saved tags without trying to restore them.
        if (status != KT_OK) return status;
        w.merged = true;
        uint64_t mismatchedRanges = 0;
        const ScoreDataArgs args{w.block.data(), &c.mismatch, map, instance->settings.maxMapEntries, mapCount,
                                 stepObject, &matchedObjects, ambiguousRange, ambiguousOut, &mismatchedRanges, 1, 0, 0,
                                 position, instance->scan.premises.hasDigit};
        status = ScoreData(lld, instance, &c, args);
        if (status != KT_OK) return status;
        // The scoring may have resolved a range item: read the code again.
        AusAncillaryInfo(lld, &codeR, &codeP, nullptr, nullptr);
    }
    // Catches both a code present from the start and one that appeared only after scoring. In the
    // first case nothing was merged and Unmerge simply returns 0.
    if (codeP != 0) {
        ResultTrace(instance, "[Phantom primary point match not permitted at this search stage]\n");
        return w.Unmerge(map, *mapCount);
    }
    // An R code refuses the candidate only if unmatched secondary information is found; otherwise
    // scoring goes on as for an ordinary position.
    if (codeR != 0) {
        SortMap(map, *mapCount, 1);
        uint32_t found = 0;
        const StatusCode status = AusUnmatchedSecondaryInfo(instance, map, *mapCount, &found);
        if (status != KT_OK) return status;
        if (found != 0) {
            ResultTrace(instance,
                        "[Unmatched valid secondary info - primary point matching prohibited for this search stage]\n");
            return w.Unmerge(map, *mapCount);
        }
    }
    // Candidates refused for their delivery code are not counted, but those refused by the tests
    // that follow are.
    ++search.resultsScored;
    if (c.score == 0) return w.Unmerge(map, *mapCount);
    if (AusUnitOfAnotherBuilding(instance, map, *mapCount)) {
        ResultTrace(instance, "\nAddress not acceptable - a unit of another building than the one typed\n");
        return w.Unmerge(map, *mapCount);
    }

    // The starting value; the StopAt rule receives it by pointer and may replace it.
    uint32_t confidence = kAusResultFullConfidence;
    // Needed even though the R branch sorts too, because candidates without that code have not
    // been sorted yet.
    SortMap(map, *mapCount, 1);
    c.poBoxFlag = EvaluateResultRule(instance, "POBoxMatch=", &instance->settings.rules[kRulePoBoxCheck], 0, false,
                                     w.block.data(), lld, map, *mapCount, nullptr, nullptr, nullptr);
    if (c.poBoxFlag != 0 && AusResultDeliveryRefuses(instance, w, map, *mapCount)) {
        ResultTrace(instance, "\nAddress not acceptable - non-exact postal delivery match\n");
        return w.Unmerge(map, *mapCount);
    }
    // Comes before the order and element checks, so a stage without a StopAt rule ends here for
    // every candidate.
    if (!AusResultMayStop(instance, w, map, *mapCount, &confidence)) return w.Unmerge(map, *mapCount);

    uint32_t excused = 0;
    const uint32_t orderDeficit = CheckOrder(instance, map, *mapCount, &c.genericInfo, &excused, kInfoGeneric);
    // The order deficit counts as extra mismatch and, further down, also limits the confidence.
    c.mismatch += orderDeficit;
    c.orderOverride = excused;
    c.elementDeficit = CheckAllElements(instance, lld, map, *mapCount, c.suffixes, &c.suffixCount, &c.genericInfo,
                                        matchedObjects, kInfoGeneric);

    if (ambiguousOut[0] != 0) {
        ResultTrace(instance, "\nAddress not acceptable - ambiguous reference range item\n");
        return w.Unmerge(map, *mapCount);
    }
    // Tested only now because both the StopAt rule and CheckAllElements are handed the suffix
    // list.
    if (c.suffixCount != 0) {
        ResultTrace(instance, "\nAddress not acceptable - supplied premise no. suffix unmatched\n");
        return w.Unmerge(map, *mapCount);
    }
    // Starts at 0 because the call's own result is ignored: only a count written here can refuse
    // the candidate.
    uint64_t unresolved = 0;
    (void)CheckForUnresolved(lld, &unresolved);
    if (unresolved != 0) {
        ResultTrace(instance, "\nAddress not acceptable - unresolved reference range item\n");
        return w.Unmerge(map, *mapCount);
    }

    if (instance->matches.best.lld != nullptr) {
        // A second acceptable address: the stage cannot settle on one. The
        // stored best stays; the next stage's preparation discards it.
        ResultTrace(instance,
                    "\nNo address acceptable at this search stage - more than one legitimate match possibility\n");
        // Undoes the mark set when the first address was stored and asks the scan to stop. As the
        // best match stays in place, a further acceptable candidate would end here too.
        search.stopAtLatch = 0;
        instance->scan.stop = 1;
        return w.Unmerge(map, *mapCount);
    }
    // Lowers but never raises: a confidence of 9 becomes 5, while one the StopAt rule set to 3
    // stays 3.
    if (c.elementDeficit != 0 || orderDeficit != 0) confidence = std::min(confidence, kAusResultCappedConfidence);
    return AusResultStore(instance, w, map, mapCount, confidence, streetAmbiguity);
}

}  // namespace kt::engine
