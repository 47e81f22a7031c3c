// The Australian search strategy: a fixed sequence of stages in place of
// the scripted stage loop. Stage 0 searches exactly, stage 1 rescores its
// streets by their aliases, stages 2 and 3 do the same against bordering
// localities, stage 4 searches tolerantly from what stage 0 found, and in
// certified mode stages 5 and 6 score the delivery points (DIDs) that
// stage 0 collected. Backups between stages let stage 4 start again from
// stage 0's results.
#include <algorithm>
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_mvs.h"
#include "kt_vrh_text.h"
#include "verify/engine/stages/engine_dictionary.h"
#include "verify/engine/stages/engine_drilldown.h"
#include "verify/engine/stages/engine_place_lookup.h"
#include "verify/engine/scoring/engine_scoring.h"
#include "verify/engine/stages/engine_search_driver.h"
#include "verify/engine/scoring/engine_tree_score.h"
#include "verify/engine/rules/aus/rules_aus_search_state.h"

namespace kt::engine {
namespace {

// Drives one address through numbered stages, with search.stage as the shared switch that the
// helpers read to decide aliases, exclusions, resets and backups. A stage therefore sets its
// number, is prepared, searches or rescores, and logs its matches. Preparing stages 0 to 4 empties
// the live steps and result lists, so whatever a later stage needs must be backed up before the
// next one is prepared. The exact backup feeds stages 1, 4, 5 and 6, and the bordering backup
// feeds stage 3. An error, termination or the stop latch ends the main sequence early, while the
// delivery point passes have a condition of their own.
constexpr int32_t kStagesAnyToken = 0xffff;
constexpr uint32_t kStagesAliasesOnly = 0x1;
constexpr uint32_t kStagesMainOnly = 0x2;
constexpr uint64_t kStagesStreetObjects = uint64_t{1} << KT_OBJ_STREET;
constexpr StatusCode kStagesNoTerms = -2;
constexpr StatusCode kStagesDictionaryStopped = -3;
// Stage phases (which step of a stage runs).
constexpr uint32_t kPhasePlaceLookup = 1;
constexpr uint32_t kPhaseBordering = 3;
constexpr uint32_t kPhaseDictionary = 4;
constexpr uint32_t kPhaseSieve = 5;
constexpr uint32_t kLookupPlaces = 0;
constexpr uint32_t kLookupBordering = 2;
constexpr uint64_t kGroupPass = 0x10;
constexpr uint64_t kLocalityPass = 0x20;
constexpr uint32_t kExcludedRoom = 3;

// Whether the sequence goes on to the next stage.
bool StagesGoOn(const EngineInstance *instance, StatusCode status) {
    // The latch is cleared only when a stage is prepared, so once a stage leaves it set, the
    // remaining stages that ask here are skipped too.
    return status == KT_OK && instance->search.terminated == 0 && instance->search.stopAtLatch == 0;
}

// These codes mean the dictionary step ended early without an error. StagesDictionary turns them
// into KT_OK so that the sequence can go on.
bool StagesDictionaryDone(StatusCode status) {
    return status == kStagesNoTerms || status == kStagesDictionaryStopped || status == KT_ERR_MVS_TIME_LIMIT;
}

// The elements a stage leaves out of the match matrix: the bordering
// postcode and locality, or (stages 2 and 3) the ordinary forms.
StatusCode StagesSetExcluded(EngineInstance *instance, uint32_t stage) {
    ElementArray &excluded = instance->matrix.stageDontScore;
    // Emptied first, so a stage above 6 or a failed allocation leaves nothing excluded rather than
    // the previous stage's list.
    excluded.count = 0;
    excluded.mask = 0;
    if (stage > 6) return KT_OK;
    if (excluded.items == nullptr) {
        // Allocated once and reused by later stages; the room of 3 is exactly the longer of the
        // two lists below.
        excluded.items = static_cast<OLT *>(_AllocFixed(KT_ALLOC_ZERO, kExcludedRoom * sizeof(OLT)));
        if (excluded.items == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: AUS excluded elements", 1);
    }
    const bool bordering = stage == 2 || stage == 3;
    const OLT ordinary[] = {{KT_OBJ_POSTCODE, 0, 0}, {KT_OBJ_PLACE, 1, 0}, {KT_OBJ_PLACE, 1, 1}};
    const OLT border[] = {{KT_OBJ_POSTCODE, 0, 1}, {KT_OBJ_PLACE, 1, 2}};
    // The two lists are complementary. Stages 2 and 3 drop the ordinary forms so that only
    // bordering ones can score, and the other stages drop the bordering forms.
    const OLT *list = bordering ? ordinary : border;
    const uint32_t n = bordering ? 3 : 2;
    for (uint32_t i = 0; i < n; ++i) AddElement(excluded.items, &excluded.count, &list[i]);
    // One mask serves both lists, because both hold a postcode element and a place element.
    excluded.mask = (uint64_t{1} << KT_OBJ_POSTCODE) | (uint64_t{1} << KT_OBJ_PLACE);
    return KT_OK;
}

void StagesSetAliasUse(EngineInstance *instance, uint32_t stage) {
    // Stages 1 and 3 take aliases only, stages 0, 2, 4 and 5 main names only. Stage 6 falls
    // through with mode 0, which also leaves the object mask empty.
    uint32_t mode = 0;
    if (stage == 1 || stage == 3) mode = kStagesAliasesOnly;
    else if (stage == 0 || stage == 2 || stage == 4 || stage == 5) mode = kStagesMainOnly;
    instance->aliasMode = mode;
    instance->aliasModeMask = mode != 0 ? kStagesStreetObjects : 0;
}

// Every stage starts without step matches, results or a best match.
void AusResetStageState(EngineInstance *instance, AusSearchState *state) {
    // Only the counts are reset and the arrays stay allocated for reuse. The old positions can no
    // longer be reached through the lists, which is why the backups have to be taken before this
    // runs.
    instance->steps.count = 0;
    instance->steps.cursor = 0;
    SearchState &search = instance->search;
    search.bestStepScore = 0;
    for (VisitedList &list : instance->scan.visited) list.count = 0;
    search.unresolvedRangeTagCount = 0;
    state->bestStreetAmbiguous = 0;
    search.streetExactHeld = 0;
    search.stopAtLatch = 0;
    ResetMatch(&instance->matches.best);
}

// Makes room for at least the needed number of items, with 8 to spare: a capacity of 8 and a need
// of 9 give 17. On failure the old array and capacity stay as they were, so the caller still owns
// a valid block.
template <typename T>
StatusCode StagesGrow(T **array, uint64_t *capacity, uint64_t needed, const char *detail) {
    if (needed <= *capacity) return KT_OK;
    const uint64_t grown = needed + 8;
    auto *bigger = static_cast<T *>(_ReAllocFixed(*array, 0, grown * sizeof(T)));
    if (bigger == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, detail, 1);
    *array = bigger;
    *capacity = grown;
    return KT_OK;
}

StatusCode StagesSaveSteps(EngineInstance *instance, AusSearchBackup *backup, const char *detail) {
    // Zeroed before the growth, so that a failure leaves an empty list and not the positions of an
    // earlier search.
    backup->stepCount = 0;
    const StepMatchArray &steps = instance->steps;
    StatusCode status = StagesGrow(&backup->stepPositions, &backup->stepCapacity, steps.count, detail);
    if (status != KT_OK) return status;
    // Only the position of a step match is kept; that is all the rescoring in stages 1 and 3 is
    // given.
    for (uint64_t i = 0; i < steps.count; ++i) backup->stepPositions[i] = steps.entries[i].position;
    backup->stepCount = steps.count;
    return KT_OK;
}

// The backups (after stages 0 and 2 only).
StatusCode AusBackupSearchState(EngineInstance *instance, AusSearchState *state) {
    const uint32_t stage = instance->search.stage;
    if (stage == 0) {
        AusSearchBackup &exact = state->backup[kAusBackupExact];
        exact.resultCount = 0;
        const VisitedList &results = instance->scan.visited[1];
        if (results.count > exact.resultCapacity) {
            const uint64_t grown = results.count + 8;
            auto *positions =
                static_cast<uint64_t *>(_ReAllocFixed(exact.resultPositions, 0, grown * sizeof(uint64_t)));
            if (positions == nullptr)
                return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: AUS visited match positions exact backup", 1);
            // Stored at once, because the reallocation may have released the old block. The
            // capacity is raised only after both arrays have grown; if the second one fails, the
            // old capacity still holds for both and the next call grows them again.
            exact.resultPositions = positions;
            auto *ambiguity =
                static_cast<int32_t *>(_ReAllocFixed(exact.resultAmbiguity, 0, grown * sizeof(int32_t)));
            if (ambiguity == nullptr)
                return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: AUS street ambiguity match positions exact backup", 1);
            exact.resultAmbiguity = ambiguity;
            exact.resultCapacity = grown;
        }
        // With no results the arrays may still be null, and memcpy must not be given null pointers
        // even for zero bytes.
        if (results.count != 0) {
            std::memcpy(exact.resultPositions, results.positions, results.count * sizeof(uint64_t));
            std::memcpy(exact.resultAmbiguity, results.ambiguity, results.count * sizeof(int32_t));
        }
        // Set only after both arrays are filled, so the count describes positions and ambiguity
        // marks alike.
        exact.resultCount = results.count;
        const StatusCode status = StagesSaveSteps(instance, &exact, "VOV: AUS step position exact backup");
        return status == KT_OK ? AusSavePlaceInfos(instance, &exact) : status;
    }
    if (stage == 2) {
        AusSearchBackup &border = state->backup[kAusBackupBordering];
        // Stage 3 needs just the step positions, so the other counts are held at 0.
        border.resultCount = border.placeCount = border.groupDidCount = border.localityDidCount = 0;
        return StagesSaveSteps(instance, &border, "VOV: AUS step position bordering localities backup");
    }
    return KT_OK;
}

// Stage 4 starts from stage 0's results and place lookups.
StatusCode AusRestoreExact(EngineInstance *instance, const AusSearchBackup &exact) {
    // This is the same visited list that the stage 0 backup was read from.
    VisitedList &results = instance->scan.visited[1];
    if (exact.resultCount > results.capacity) {
        auto *positions = static_cast<uint64_t *>(
            _ReAllocFixed(results.positions, 0, (exact.resultCount + 8) * sizeof(uint64_t)));
        if (positions == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: AUS place data info exact restore", 1);
        results.positions = positions;
        auto *ambiguity = static_cast<int32_t *>(
            _ReAllocFixed(results.ambiguity, 0, (exact.resultCount + 8) * sizeof(int32_t)));
        if (ambiguity == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: AUS place data info exact restore", 1);
        results.ambiguity = ambiguity;
        // As in the backup, the capacity follows only when both arrays have their new size.
        results.capacity = exact.resultCount + 8;
    }
    if (exact.resultCount != 0) {
        std::memcpy(results.positions, exact.resultPositions, exact.resultCount * sizeof(uint64_t));
        std::memcpy(results.ambiguity, exact.resultAmbiguity, exact.resultCount * sizeof(int32_t));
    }
    // Replaces the count outright: the list holds stage 0's results and nothing that a stage in
    // between added.
    results.count = exact.resultCount;
    ForgetVisitedIndex(&results);  // the positions were written in place
    // The tokens' place lookups go back as well, so stage 4 does not depend on what the bordering
    // lookup of stage 2 left in them.
    return AusRestorePlaceInfos(instance, exact);
}

StatusCode AusPrepareStage(EngineInstance *instance, AusSearchState *state) {
    const uint32_t stage = instance->search.stage;
    // Reads search.stage, so the caller must set the stage number before calling.
    instance->scan.stop = 0;
    StagesSetAliasUse(instance, stage);
    StatusCode status = StagesSetExcluded(instance, stage);
    if (status != KT_OK) return status;
    // Passed to SetScoringThreshold at the end: stages 0 to 3, 5 and 6 use 1, while stage 4 and
    // unknown stages use 0.
    uint32_t mode = 1;
    switch (stage) {
    case 0: {
        AusSearchBackup &exact = state->backup[kAusBackupExact];
        exact.resultCount = exact.stepCount = exact.placeCount = 0;
        // The delivery point counts have to be cleared here, before the search that collects them;
        // the backup after stage 0 leaves them alone.
        exact.groupDidCount = exact.localityDidCount = 0;
        AusResetStageState(instance, state);
        break;
    }
    case 1:
    case 3:
        AusResetStageState(instance, state);
        break;
    case 2:
        state->backup[kAusBackupBordering].stepCount = 0;
        AusResetStageState(instance, state);
        break;
    case 4:
        AusResetStageState(instance, state);
        // Must come after the reset, which would otherwise empty the visited list that has just
        // been restored.
        status = AusRestoreExact(instance, state->backup[kAusBackupExact]);
        if (status != KT_OK) return status;
        mode = 0;
        break;
    case 5:
    case 6:
        // The delivery point passes keep the steps, results and best match of the earlier stages.
        // Only the latch is dropped, so that it tells whether this pass set it.
        instance->search.stopAtLatch = 0;
        break;
    default:
        mode = 0;
        break;
    }
    return SetScoringThreshold(instance, mode);
}

// One dictionary search over the tokens marked for the current stage; -2
// when no token is a term. A single term is never sent.
StatusCode AusDictionaryStage(EngineInstance *instance, MapEntry *map, uint32_t *mapCount) {
    // Places the cursor behind the step matches already held, where those of this search will
    // begin.
    instance->steps.cursor = instance->steps.count;
    EngineTokenArray &tokens = instance->input.address;
    // A token takes part when the bit of the current stage is set in its stageIn; stage 4 tests
    // 0x10.
    const uint32_t bit = 1u << instance->search.stage;
    uint32_t terms = 0;
    for (uint32_t i = 0; i < tokens.count; ++i)
        if ((tokens.records[i].stageIn & bit) != 0) ++terms;
    // Zero terms and one term both skip the search, but only zero is reported with its own code.
    // StagesDictionary hides the difference, and its callers see KT_OK in both cases.
    if (terms == 0) return kStagesNoTerms;
    if (terms < 2) return KT_OK;
    instance->dictionary.joinCounter = 0;
    StatusCode status = MorvaneSearch(instance, tokens.records, tokens.count, map, mapCount, 1);
    // Running out of time is not treated as an error here: the step matches found up to then are
    // still processed below.
    if (status != KT_OK && status != KT_ERR_MVS_TIME_LIMIT) return status;
    if (instance->search.terminated != 0) return KT_OK;
    const uint32_t stage = instance->search.stage;
    // With the stage's immediate setting on, the pass over the collected step matches is skipped.
    // The bound check comes first because the stage number indexes the settings table.
    if (stage < kMaxStages && instance->settings.stages.stages[stage].stage.immediate != 0) return KT_OK;
    return ProcessDictionaryStepMatches(instance);
}

StatusCode StagesDictionary(EngineInstance *instance, MapEntry *map, uint32_t *mapCount) {
    instance->search.stagePhase = kPhaseDictionary;
    const StatusCode status = AusDictionaryStage(instance, map, mapCount);
    return StagesDictionaryDone(status) ? KT_OK : status;
}

StatusCode StagesRescoreSteps(EngineInstance *instance, const AusSearchBackup &backup, MapEntry *map,
                              uint32_t *mapCount) {
    instance->search.stagePhase = kPhaseDictionary;
    // The live step list was emptied when the stage was prepared, so the positions come from the
    // backup: the exact one for stage 1, the bordering one for stage 3. This call scores them
    // under the current alias mode, and ProcessStepMatches then works on the outcome.
    StatusCode status = RescoreStepPositions(instance, backup.stepCount, backup.stepPositions, kStagesAnyToken,
                                             kObjectMaskStreetLike, 0);
    if (status != KT_OK) return status;
    int32_t stepValue = 0;
    return ProcessStepMatches(instance, kStagesAnyToken, map, mapCount, &stepValue);
}

// Stages 2 and 3: the bordering localities.
StatusCode StagesBordering(EngineInstance *instance, AusSearchState *state, MapEntry *map, uint32_t *mapCount) {
    SearchState &search = instance->search;
    // If any of the low 16 format bits is set, both bordering stages are skipped. They are still
    // logged under their own numbers, so the log has its entry for each.
    if ((instance->input.poBoxFormatMask & 0xffffu) != 0) {
        search.stage = 2;
        LogMatchesScored(instance);
        search.stage = 3;
        LogMatchesScored(instance);
        return KT_OK;
    }
    search.stage = 2;
    StatusCode status = AusPrepareStage(instance, state);
    if (status == KT_OK) {
        search.stagePhase = kPhaseBordering;
        status = MorvanePlaceLookup(instance, kLookupBordering);
    }
    if (status != KT_OK) return status;
    // No bordering locality was confirmed, so there is nothing to search. Stage 3 is logged
    // without running, and an error from the backup is still returned.
    if (instance->placeLookupState.borderingConfirmed == 0) {
        LogMatchesScored(instance);
        status = AusBackupSearchState(instance, state);
        search.stage = 3;
        LogMatchesScored(instance);
        return status;
    }
    status = StagesDictionary(instance, map, mapCount);
    LogMatchesScored(instance);
    if (status == KT_OK) status = AusBackupSearchState(instance, state);
    // The backup above is taken even if the latch is set; only the move to stage 3 depends on it.
    if (!StagesGoOn(instance, status)) return status;
    search.stage = 3;
    // Clears the live steps, so the backup of stage 2 must already have been made.
    status = AusPrepareStage(instance, state);
    if (status == KT_OK) status = StagesRescoreSteps(instance, state->backup[kAusBackupBordering], map, mapCount);
    LogMatchesScored(instance);
    return status;
}

// Stage 4: tolerant search from stage 0's results.
StatusCode StagesTolerant(EngineInstance *instance, AusSearchState *state, MapEntry *map, uint32_t *mapCount) {
    SearchState &search = instance->search;
    search.stage = 4;
    StatusCode status = AusPrepareStage(instance, state);
    if (status == KT_OK) {
        search.stagePhase = kPhaseDictionary;
        const AusSearchBackup &exact = state->backup[kAusBackupExact];
        uint32_t ambiguousRange = 0;
        // Stage 0's results are scored first, now under the threshold of stage 4, before any new
        // search is tried. The ambiguity marks travel with the positions, index by index.
        status = RescoreResults(instance, exact.resultCount, exact.resultPositions, exact.resultAmbiguity, map,
                                mapCount, kStagesAnyToken, &ambiguousRange);
    }
    // Searching gets wider step by step, and each wider step runs only while
    // StopSeekingMatchAtThisStage returns 0. The dictionary comes first and the sieve last, the
    // sieve also requiring that the search was not terminated.
    if (status == KT_OK && StopSeekingMatchAtThisStage(instance) == 0) status = StagesDictionary(instance, map, mapCount);
    if (status == KT_OK && search.terminated == 0 && StopSeekingMatchAtThisStage(instance) == 0) {
        search.stagePhase = kPhaseSieve;
        status = SieveSearch(instance, map, mapCount);
    }
    LogMatchesScored(instance);
    return status;
}

// Stages 5 and 6: the delivery points stage 0 collected.
StatusCode StagesDidPasses(EngineInstance *instance, AusSearchState *state, MapEntry *map, uint32_t *mapCount) {
    SearchState &search = instance->search;
    // The caller enters only in certified mode, and only if tryPartial is set or there is no best
    // match yet.
    const AusSearchBackup &exact = state->backup[kAusBackupExact];
    search.stage = 5;
    StatusCode status = AusPrepareStage(instance, state);
    if (status == KT_OK)
        status = AusScoreDIDArray(instance, map, mapCount, exact.groupDids, exact.groupDidCount, kGroupPass);
    LogMatchesScored(instance);
    // A latch set by the group pass skips the locality pass; it has to be read here, because
    // preparing stage 6 clears it.
    if (StagesGoOn(instance, status)) {
        search.stage = 6;
        status = AusPrepareStage(instance, state);
        if (status == KT_OK)
            status = AusScoreDIDArray(instance, map, mapCount, exact.localityDids, exact.localityDidCount,
                                      kLocalityPass);
        LogMatchesScored(instance);
    }
    if (status != KT_OK) return status;
    // Without a latch the stage number moves past the last pass. With one it stays at the pass
    // that set it, 5 or 6, and tryPartial is switched off.
    if (search.stopAtLatch == 0) search.stage = 7;
    else search.tryPartial = 0;
    return KT_OK;
}

}  // namespace

StatusCode AusSearch(EngineInstance *instance, MapEntry *map, uint32_t *mapCount) {
    if (instance == nullptr || map == nullptr || mapCount == nullptr) return KT_OK;
    // With no terms set up there is nothing to search, and that counts as success; the map and the
    // stage number are left as they were.
    if (AusSetUpTerms(instance) == 0) return KT_OK;
    AusSearchState *state = AusStateOf(instance);
    // The state is created on first use, and as the instance was checked above, a null here can
    // only mean that memory ran out.
    if (state == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: AUS visited match positions exact backup", 1);
    SearchState &search = instance->search;

    // Stage 0: exact.
    search.stage = 0;
    StatusCode status = AusPrepareStage(instance, state);
    if (status == KT_OK) {
        search.stagePhase = kPhasePlaceLookup;
        status = MorvanePlaceLookup(instance, kLookupPlaces);
    }
    if (status == KT_OK) status = StagesDictionary(instance, map, mapCount);
    // Runs after a failed lookup or search too, so stage 0 is logged whatever the status.
    LogMatchesScored(instance);
    // Has to happen before stage 1 is prepared, which empties the lists being saved. It depends on
    // the status alone, so a set latch does not prevent it.
    if (status == KT_OK) status = AusBackupSearchState(instance, state);

    // Stage 1: stage 0's streets by their aliases.
    if (StagesGoOn(instance, status)) {
        search.stage = 1;
        status = AusPrepareStage(instance, state);
        if (status == KT_OK) status = StagesRescoreSteps(instance, state->backup[kAusBackupExact], map, mapCount);
        LogMatchesScored(instance);
    }
    // Stages 2 and 3 share one call, and its status and latch decide whether the tolerant stage
    // runs.
    if (StagesGoOn(instance, status)) status = StagesBordering(instance, state, map, mapCount);
    if (StagesGoOn(instance, status)) status = StagesTolerant(instance, state, map, mapCount);

    // The DID passes run on their own condition, whatever the latch says.
    if (status == KT_OK && search.terminated == 0 && instance->settings.certified != 0 &&
        (search.tryPartial != 0 || instance->matches.best.lld == nullptr))
        status = StagesDidPasses(instance, state, map, mapCount);
    return status;
}

}  // namespace kt::engine
