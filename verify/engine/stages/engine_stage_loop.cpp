// The stage loop of the generic search and the handling of the street
// candidates (step matches) that the stages collect: which may be scanned,
// processing them, the street-ambiguity check of certified searches, the
// test that ends a stage's search early and the per-stage counters.
#include <cstring>
#include <string>
#include <string_view>

#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_list.h"
#include "kt_status_engine.h"
#include "kt_status_kernel.h"
#include "kt_status_mvs.h"
#include "kt_string.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_driver_hooks.h"
#include "verify/engine/stages/engine_dictionary.h"
#include "verify/engine/stages/engine_drilldown.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/stages/engine_place_lookup.h"
#include "verify/engine/stages/engine_scan_bound.h"
#include "verify/engine/matching/engine_premise_stack.h"
#include "verify/engine/matching/engine_result_scan.h"
#include "verify/engine/settings/engine_script.h"
#include "verify/engine/stages/engine_search_driver.h"
#include "verify/engine/stages/engine_stage_seams.h"
#include "verify/engine/engine_trace.h"

namespace kt::engine {
namespace {

// Trace bits handed to EngineTrace: one for progress text, one for the per-stage counters that
// LogMatchesScored writes.
constexpr uint32_t kStageLoopTraceFlow = 0x1;
constexpr uint32_t kStageLoopTraceScoring = 0x2;
// Passed as the step object when the step matches of a dictionary stage are scanned.
constexpr int32_t kStageLoopDictionaryStepObject = 0xffff;
// Score distance below the best step score within which a candidate is
// scanned: with a PO box search intensity, and for the other countries.
constexpr int64_t kStageLoopIntensityReach = 300;
constexpr int64_t kStageLoopOtherReach = 150;
// Results a dictionary stage gives that end it early without failing.
constexpr StatusCode kStageLoopDictionaryStopped = -3;
constexpr StatusCode kStageLoopDictionaryNoMore = -2;
// Stage phases.
constexpr uint32_t kPhaseObjectLookup = 1;
constexpr uint32_t kPhasePnrLookup = 2;
constexpr uint32_t kPhaseBorderingLookup = 3;
constexpr uint32_t kPhaseDictionary = 4;
constexpr uint32_t kPhaseSieve = 5;
constexpr uint32_t kPhaseSieveScript = 6;
// The place lookups, in the order a stage runs them.
constexpr uint32_t kLookupObjectCode = 0;
// These kinds index firstPlaceLookup and count from 0, while the matching phases count from 1, so
// the two sets of constants must not be swapped.
constexpr uint32_t kLookupPnr = 1;
constexpr uint32_t kLookupBordering = 2;

// Null once the stage number is past the array. NecessaryTermsHold and TermsNotPresentFound then
// act as if the stage had no term conditions.
const StageScripts *StageLoopScripts(const EngineInstance *instance) {
    const uint32_t stage = instance->search.stage;
    return stage < kMaxStages ? &instance->settings.stages.stages[stage] : nullptr;
}

// The best match counts as premise-exact when the country checks found the
// premise number matched exactly (USA or German rule).
bool StageLoopBestPremiseExact(const EngineInstance *instance) {
    const MatchRecord &best = instance->matches.best;
    return best.USAPremiseExact != 0 || best.DEUPremiseExact != 0;
}

// One place lookup of the loop's first step, when the stage is its stage.
StatusCode StageLoopPlaceLookup(EngineInstance *instance, uint32_t kind, uint32_t phase) {
    const uint32_t stage = instance->search.stage;
    // The settings name one stage per kind of lookup. In any other stage this is a success that
    // leaves stagePhase untouched.
    if (instance->settings.stages.firstPlaceLookup[kind] != stage) return KT_OK;
    instance->search.stagePhase = phase;
    return MorvanePlaceLookup(instance, kind);
}

// Runs the dictionary search when the stage's term conditions allow it; a stage ruled out by its
// terms is a success with nothing searched. In immediate mode the step matches are not processed
// here, otherwise ProcessDictionaryStepMatches handles what the search collected.
StatusCode StageLoopDictionary(EngineInstance *instance, const StageScripts &scripts, SearchMap *map) {
    instance->search.stagePhase = kPhaseDictionary;
    if (NecessaryTermsHold(instance) == 0 || TermsNotPresentFound(instance) != 0) return KT_OK;
    instance->dictionary.joinCounter = 0;
    EngineTokenArray &tokens = instance->input.address;
    // Tells the search whether the object code lookup has had its turn. With that lookup set for
    // stage 2, stages 0 and 1 pass 0, and stage 2 and later pass 1. RunStageLoop runs the lookups
    // before the stage's engine, so the lookup's own stage already counts as after it.
    const uint32_t afterLookup = instance->search.stage >= instance->settings.stages.firstPlaceLookup[kLookupObjectCode] ? 1 : 0;
    StatusCode status = MorvaneSearch(instance, tokens.records, tokens.count, map->entries, &map->count, afterLookup);
    // These three results end the dictionary search but not the stage: turned into KT_OK, they let
    // the step matches collected so far still be processed below.
    if (status == kStageLoopDictionaryNoMore || status == kStageLoopDictionaryStopped ||
        status == KT_ERR_MVS_TIME_LIMIT)
        status = KT_OK;
    if (status != KT_OK || instance->search.terminated != 0 || scripts.stage.immediate != 0) return status;
    return ProcessDictionaryStepMatches(instance);
}

// Hands the sieve the first address token whose stageIn mask has the bit of this stage; in stage 2
// that is bit value 4. Later tokens with the same bit are not looked at, and without such a token
// the stage succeeds with nothing done.
StatusCode StageLoopScriptedTerm(EngineInstance *instance, SearchMap *map) {
    instance->search.stagePhase = kPhaseSieveScript;
    const uint32_t bit = 1u << instance->search.stage;
    EngineTokenArray &tokens = instance->input.address;
    for (uint32_t i = 0; i < tokens.count; ++i) {
        if ((tokens.records[i].stageIn & bit) != 0)
            return Sieve_SingleScriptedTerm(instance, &tokens.records[i], map->entries, &map->count);
    }
    return KT_OK;
}

// One step match's index after its ">"; false when the entry has none or
// it names no step match of the array.
bool StageLoopEntryStep(const EngineInstance *instance, std::string_view entry, uint64_t *index) {
    // The last ">" is taken, so a ">" earlier in the text does no harm.
    const size_t mark = entry.rfind('>');
    if (mark == std::string_view::npos || mark + 1 >= entry.size()) return false;
    uint64_t value = 0;
    for (size_t i = mark + 1; i < entry.size(); ++i) {
        const char c = entry[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Tested after each digit, which both rejects an index outside the array and keeps value
        // from overflowing on a long run of digits. With 12 step matches, "11" is accepted and
        // "12" is refused; with none, every number is refused.
        if (value >= instance->steps.count) return false;
    }
    *index = value;
    return true;
}

// Reads entry i of the permutations list; -1001 when it cannot be locked.
StatusCode StageLoopReadEntry(HLIST list, uint64_t i, kt::String *entry) {
    const char *text = static_cast<const char *>(KTListLock(list, i));
    if (text == nullptr)
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't lock street permutations list entry", 1);
    // Copied before the unlock, so the caller's text stays valid when the entry is later removed
    // from the list.
    entry->assign(text);
    KTListUnLock(list, i);
    return KT_OK;
}

// The part of an entry that its group members share: up to and with the
// second "<" (first pass) or before the first "<" (second pass); the
// texts before ">" when the entry has no flag group.
std::string_view StageLoopGroupKey(std::string_view entry, bool withFlag) {
    // For "A<1<B>7" the first pass gives "A<1<" and the second gives "A". So the first pass groups
    // entries that agree in text and flag, the second those that agree in text alone.
    const size_t first = entry.find('<');
    if (first == std::string_view::npos) return entry.substr(0, entry.find('>'));
    if (!withFlag) return entry.substr(0, first);
    const size_t second = entry.find('<', first + 1);
    return second == std::string_view::npos ? entry : entry.substr(0, second + 1);
}

// True when the character right after the first "<" is "1". Entries without a "<" are therefore
// passed over by the first pass and left for the second.
bool StageLoopFirstFlagSet(std::string_view entry) {
    const size_t first = entry.find('<');
    return first != std::string_view::npos && first + 1 < entry.size() && entry[first + 1] == '1';
}

// Comparing the lengths first keeps "A" from matching "AB", and the views need not end in a null
// character. Letter case is ignored.
bool StageLoopSameKey(std::string_view a, std::string_view b) {
    return a.size() == b.size() && KTStrNICmpAnsi(a.data(), b.data(), a.size()) == 0;
}

// One pass of the ambiguity check over the list (see CheckStreetAmbiguity).
StatusCode StageLoopAmbiguityPass(EngineInstance *instance, bool firstPass) {
    // Groups are runs of neighbouring entries with the same key, so equal keys that are not next
    // to each other in the list are not joined. A group of two or more has the step matches its
    // entries name marked ambiguous.
    EngineSettings &settings = instance->settings;
    HLIST list = settings.streetPermutations;
    uint64_t count = 0;
    StatusCode status = KTListEntries(list, &count);
    if (status != KT_OK) return status;
    kt::String head;
    kt::String next;
    uint64_t i = 0;
    while (i < count) {
        status = StageLoopReadEntry(list, i, &head);
        if (status != KT_OK) return status;
        if (firstPass && !StageLoopFirstFlagSet(head)) {
            ++i;
            continue;
        }
        // The key is a view into head, so head must stay unchanged while the group is gathered;
        // that is why the following entries are read into next.
        const std::string_view key = StageLoopGroupKey(head, firstPass);
        uint64_t end = i + 1;
        for (; end < count; ++end) {
            status = StageLoopReadEntry(list, end, &next);
            if (status != KT_OK) return status;
            // The first different key ends the group. Members after the head are marked as they
            // are found, since one match already proves a group of two.
            if (!StageLoopSameKey(key, StageLoopGroupKey(next, firstPass))) break;
            uint64_t step = 0;
            if (StageLoopEntryStep(instance, next, &step)) instance->steps.entries[step].ambiguity = 1;
        }
        const uint64_t members = end - i;
        // The head can be marked only now, once it is known not to stand alone. For "A<1<x>0" and
        // "A<1<y>1", step 1 is marked in the loop above and step 0 here. A lone flagged entry of
        // the first pass is removed unmarked and so takes no part in the second.
        if (members >= 2) {
            uint64_t step = 0;
            if (StageLoopEntryStep(instance, head, &step)) instance->steps.entries[step].ambiguity = 1;
        } else if (!firstPass) {
            ++i;
            continue;
        }
        // The group (or, in the first pass, the lone entry) leaves the list.
        for (uint64_t k = 0; k < members; ++k) {
            // Removing at the same index each time takes out the whole group, because the entries
            // behind it move down. For the same reason i is not advanced afterwards: it already
            // points at the next unread entry.
            status = KTListRemove(list, i);
            if (status != KT_OK) return status;
        }
        count -= members;
        settings.streetPermCount = count;
    }
    return KT_OK;
}

// Whether the check applies to this search (certified, rules configured,
// at least two permutations).
bool StageLoopAmbiguityRuns(const EngineInstance *instance) {
    // For Australia the check is limited to stages 0 and 4. A held exact street, or either street
    // rule being empty, also switches it off, and a list whose entries cannot be counted is
    // treated as not applying rather than as an error.
    const EngineSettings &settings = instance->settings;
    if (settings.certified == 0 || settings.streetPermutations == nullptr) return false;
    if (settings.country == kCountryAus && instance->search.stage != 0 && instance->search.stage != 4) return false;
    if (instance->search.streetExactHeld != 0) return false;
    if (settings.rules[kRuleStreetExact].length == 0 || settings.rules[kRuleStreetCheck].length == 0) return false;
    uint64_t count = 0;
    return KTListEntries(settings.streetPermutations, &count) == KT_OK && count >= 2;
}

}  // namespace

// Different expressions may be met by different tokens. A stage without expressions passes, but
// one with an expression fails when the input has no address tokens.
uint32_t NecessaryTermsHold(EngineInstance *instance) {
    const StageScripts *scripts = StageLoopScripts(instance);
    if (scripts == nullptr) return 1;
    const uint32_t tokens = instance->input.address.count;
    for (uint32_t e = 0; e < scripts->necessaryCount; ++e) {
        bool holds = false;
        for (uint32_t t = 0; t < tokens && !holds; ++t) holds = ExprHolds(instance, t, scripts->necessary[e]);
        if (!holds) return 0;
    }
    return 1;
}

// One token meeting one expression is enough to rule the stage out; without tokens or expressions
// nothing is found.
uint32_t TermsNotPresentFound(EngineInstance *instance) {
    const StageScripts *scripts = StageLoopScripts(instance);
    if (scripts == nullptr) return 0;
    const uint32_t tokens = instance->input.address.count;
    for (uint32_t e = 0; e < scripts->notPresentCount; ++e) {
        for (uint32_t t = 0; t < tokens; ++t) {
            if (ExprHolds(instance, t, scripts->notPresent[e])) return 1;
        }
    }
    return 0;
}

StatusCode RunStageLoop(EngineInstance *instance, SearchMap *map) {
    SearchState &search = instance->search;
    // The limit keeps the index into the stages array in range whatever count the settings hold.
    const uint64_t stageCount = instance->settings.stages.count < kMaxStages ? instance->settings.stages.count
                                                                              : kMaxStages;
    search.stage = 0;
    StatusCode status = KT_OK;
    while (search.stage < stageCount) {
        const StageScripts &scripts = instance->settings.stages.stages[search.stage];
        // Each lookup runs only if the one before succeeded and did not terminate the search.
        status = StageLoopPlaceLookup(instance, kLookupObjectCode, kPhaseObjectLookup);
        if (status == KT_OK && search.terminated == 0)
            status = StageLoopPlaceLookup(instance, kLookupPnr, kPhasePnrLookup);
        if (status == KT_OK && search.terminated == 0)
            status = StageLoopPlaceLookup(instance, kLookupBordering, kPhaseBorderingLookup);
        // Leaving here keeps search.stage at the current stage, and its counters are neither
        // traced nor zeroed.
        if (status != KT_OK || search.terminated != 0) break;
        // A failure here ends the loop, but status is still KT_OK, so the caller sees a success
        // with whatever best match exists.
        if (PreProcessStage(instance, search.stage) != KT_OK) break;
        switch (scripts.stage.engine) {
        case kStageEngineDictionary:
            status = StageLoopDictionary(instance, scripts, map);
            break;
        case kStageEngineSieve:
            search.stagePhase = kPhaseSieve;
            status = SieveSearch(instance, map->entries, &map->count);
            break;
        case kStageEngineSieveScript:
            status = StageLoopScriptedTerm(instance, map);
            break;
        default:
            break;
        }
        // Must be read before LogMatchesScored, which zeroes the counter; the stopping test below
        // needs to know whether this stage scored any result.
        const bool resultsScored = search.resultsScored != 0;
        LogMatchesScored(instance);
        const uint32_t country = instance->settings.country;
        if (country == kCountryDeu || country == kCountryFrx) {
            EngineTokenArray &tokens = instance->input.address;
            ResetMorvaneSearch(instance, tokens.records, tokens.count);
        }
        // Advanced before the exit tests, so after a break below search.stage is one past the
        // stage that ran. The scripts reference still belongs to the stage that ran, and so does
        // its stoppingConfidence.
        ++search.stage;
        if (status != KT_OK || search.terminated != 0) break;
        // A good best match left by an earlier stage does not end the loop by itself: the stage
        // just run must also have scored a result.
        if (search.stopAtLatch != 0 && instance->matches.best.confidence >= scripts.stoppingConfidence &&
            resultsScored)
            break;
    }
    return status;
}

StatusCode ProcessStepMatch(EngineInstance *instance, int32_t stepObject, MapEntry *map, uint32_t *mapCount,
                            uint64_t stepIndex) {
    // An installed hook replaces the whole function, including the acceptance test and the marking
    // as scanned.
    if (const auto hook = InstalledStageSeamHooks().processStepMatch)
        return hook(instance, stepObject, map, mapCount, stepIndex);
    if (instance->scan.stop != 0 || AcceptableStreet(instance, stepIndex) == 0) return KT_OK;
    const StepMatch &step = instance->steps.entries[stepIndex];
    // The premise stack lives in the instance and is shared by all scans, so it is emptied before
    // building and again on the way out, also after a failure.
    instance->scan.premises.count = 0;
    StatusCode status = BuildPremiseStack(instance, stepIndex);
    if (status == KT_OK) {
        int32_t stepValue = 0;
        status = ScanForResults(instance, stepObject, step.position, step.ambiguity,
                                static_cast<uint32_t>(step.callerMark), map, mapCount, &stepValue);
        // Found again by its index: scoring results may have moved the array.
        // A step match standing for a result scores only its own position.
        StepMatch &scanned = instance->steps.entries[stepIndex];
        if (status == KT_OK && scanned.callerMark == 0) scanned.scanned = 1;
        // A stopped scan is a normal end for the caller, but the step match is not marked as
        // scanned, because the test above has already seen the stop status.
        if (status == kScanStopped) status = KT_OK;
    }
    instance->scan.premises.count = 0;
    return status;
}

StatusCode ProcessStepMatches(EngineInstance *instance, int32_t stepObject, MapEntry *map, uint32_t *mapCount,
                              int32_t *stepValue) {
    if (const auto hook = InstalledStageSeamHooks().processStepMatches)
        return hook(instance, stepObject, map, mapCount, stepValue);
    StatusCode status = KT_OK;
    // Once the best explains the whole input, only the candidates that
    // could still tie with or beat it are scanned (engine_scan_bound.h);
    // one passed over counts as scanned, as a scan to its end leaves it.
    bool complete = BestMatchComplete(instance);
    // The count is read anew on each round, so step matches appended while results are scored are
    // visited too. A stop request ends the loop with success.
    for (uint64_t i = instance->steps.cursor; i < instance->steps.count && instance->scan.stop == 0; ++i) {
        if (AcceptableStreet(instance, i) == 0) continue;
        const StepMatch &step = instance->steps.entries[i];
        if (complete && !StepMayRivalCompleteBest(instance, step)) {
            if (step.callerMark == 0) instance->steps.entries[i].scanned = 1;
            continue;
        }
        instance->scan.premises.count = 0;
        status = BuildPremiseStack(instance, i);
        if (status == KT_OK)
            status = ScanForResults(instance, stepObject, step.position, step.ambiguity,
                                    static_cast<uint32_t>(step.callerMark), map, mapCount, stepValue);
        // Indexed again instead of using step, since the scan may have moved the array.
        if (status == KT_OK && instance->steps.entries[i].callerMark == 0) instance->steps.entries[i].scanned = 1;
        instance->scan.premises.count = 0;
        if (status == kScanStopped) return KT_OK;
        if (status != KT_OK) break;
        // The scan may have improved the best match, so later candidates are judged against its
        // new state.
        complete = BestMatchComplete(instance);
    }
    return status;
}

StatusCode ProcessDictionaryStepMatches(EngineInstance *instance) {
    EngineTrace(instance, kStageLoopTraceFlow, "\n\nMorvane searching complete, processing step matches...\n\n");
    // Must come before the scan, which is given each step match's ambiguity mark.
    StatusCode status = CheckStreetAmbiguity(instance);
    if (status != KT_OK) return status;
    DictionaryState &state = instance->dictionary;
    uint32_t noMapCount = 0;
    int32_t stepValue = 0;
    // The map count may be absent, in which case a local zero stands in so that the scan has a
    // counter to work on.
    return ProcessStepMatches(instance, kStageLoopDictionaryStepObject, state.map,
                              state.mapCount != nullptr ? state.mapCount : &noMapCount, &stepValue);
}

uint32_t AcceptableStreet(const EngineInstance *instance, uint64_t stepIndex) {
    if (stepIndex >= instance->steps.count) return 0;
    const StepMatch &step = instance->steps.entries[stepIndex];
    if (step.rejected != 0) return 0;
    // Signed 64-bit values let the lower bound go below zero instead of wrapping: with a best
    // score of 100 and a reach of 300 the bound is -200.
    const int64_t score = step.score;
    const int64_t best = instance->search.bestStepScore;
    // Tested before the country, so a PO box format also puts a bound on GBR and USA, which
    // otherwise accept any score. With a best score of 1000, 700 passes here and 699 does not; for
    // the other countries below, the limit is 850.
    if (instance->input.poBoxFormatMask != 0) return score >= best - kStageLoopIntensityReach ? 1 : 0;
    const uint32_t country = instance->settings.country;
    if (country == kCountryGbr || country == kCountryUsa) return 1;
    return score >= best - kStageLoopOtherReach ? 1 : 0;
}

uint32_t StopSeekingMatchAtThisStage(EngineInstance *instance) {
    if (const auto hook = InstalledStageSeamHooks().stopSeeking) return hook(instance);
    const uint32_t country = instance->settings.country;
    if (country == kCountryAus) return AUSStopSeekingMatch(instance);
    const SearchState &search = instance->search;
    // The scripted sieve of a USA search is not cut short here, however good the best match is.
    if (country == kCountryUsa && search.stagePhase == kPhaseSieveScript) return 0;
    if (instance->matches.best.confidence != 9) return 0;
    const StageScripts *scripts = StageLoopScripts(instance);
    // A dictionary stage goes on until it has processed its configured minimum of step matches.
    // With a minimum of 3, two processed steps keep it searching and three let the last test
    // decide.
    if (search.stagePhase == kPhaseDictionary && scripts != nullptr &&
        instance->dictionary.processedSteps < scripts->stage.minStepMatches)
        return 0;
    // Confidence alone is not enough: either the premise number was matched exactly or an exact
    // street is held.
    if (!StageLoopBestPremiseExact(instance) && search.streetExactHeld == 0) return 0;
    return 1;
}

StatusCode CheckStreetAmbiguity(EngineInstance *instance) {
    EngineSettings &settings = instance->settings;
    if (StageLoopAmbiguityRuns(instance)) {
        StatusCode status = StageLoopAmbiguityPass(instance, true);
        uint64_t left = 0;
        if (status == KT_OK) status = KTListEntries(settings.streetPermutations, &left);
        // A group needs two entries, so the second pass is skipped when the first leaves fewer.
        if (status == KT_OK && left > 1) status = StageLoopAmbiguityPass(instance, false);
        if (status != KT_OK) return status;
    }
    // The list is emptied even when the check did not apply, so permutations of one stage do not
    // mix with those of the next. The stored count is cleared along with it.
    settings.streetPermCount = 0;
    if (settings.streetPermutations == nullptr) return KT_OK;
    const StatusCode status = KTListReset(settings.streetPermutations);
    if (status != KT_OK) return _ErrorSignal(status, "VOV: Resetting street permutations list", 0);
    return KT_OK;
}

void LogMatchesScored(EngineInstance *instance) {
    SearchState &search = instance->search;
    // Stages count from 0 inside the engine and from 1 in the trace.
    const unsigned stage = search.stage + 1;
    EngineTrace(instance, kStageLoopTraceScoring, "\nNumber of step matches scored at stage %u: %llu\n", stage,
                static_cast<unsigned long long>(search.stepsScored));
    EngineTrace(instance, kStageLoopTraceScoring, "Number of match results scored at stage %u: %llu\n", stage,
                static_cast<unsigned long long>(search.resultsScored));
    // Zeroed whether or not the trace bit is on, so that each stage starts counting afresh.
    search.stepsScored = 0;
    search.resultsScored = 0;
}

}  // namespace kt::engine
