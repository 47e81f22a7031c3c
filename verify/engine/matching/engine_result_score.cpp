// The scoring of one result record: the candidate is scored, judged by the
// rule slots, given its confidence and information bits, compared with the
// best match and either stored as the new best, merged with an equally
// good best, or dropped.
#include "verify/engine/matching/engine_result_score.h"

#include <algorithm>
#include <array>

#include "kt_lld.h"
#include "kt_status_engine.h"
#include "kt_vrh_rules.h"
#include "verify/engine/scoring/engine_better_match.h"
#include "verify/engine/scoring/engine_street_typo.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_result_hooks.h"
#include "verify/engine/matching/engine_element_checks.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/scoring/engine_match_info.h"
#include "verify/engine/matrix/engine_matrix.h"
#include "verify/engine/scoring/engine_priority.h"
#include "verify/engine/reply/engine_partial_match.h"
#include "verify/engine/reply/engine_partialise.h"
#include "verify/engine/matching/engine_result_seams.h"
#include "verify/engine/scoring/engine_score_data.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/matching/engine_tag_merge.h"

namespace kt::engine {

namespace {

// Generic information bits set here.
constexpr uint64_t kResultTestFail = 0x1;
constexpr uint64_t kResultCallerMark = 0x8000;
constexpr uint64_t kResultAmbiguousRange = 0x10000;
constexpr uint64_t kResultEssentialFailed = 0x100000;
constexpr uint64_t kResultPreferredFailed = 0x20000000;
constexpr uint64_t kResultFlagClose = 0x40000000;
// Country information bit of the Australian PO box check.
constexpr uint64_t kResultAusPoBox = 0x40000000;
// Match flags: partial matching to be considered; the match stands for several.
constexpr uint64_t kResultPartialFlag = 0x1;
constexpr uint64_t kResultSeveralFlag = 0x2;
constexpr uint32_t kResultAmbiguousRangeDeficit = 10;
constexpr uint32_t kResultFullConfidence = 9;
// The most score a candidate whose street is one edit from the typed
// street may lie below a best whose street lies farther (and above it).
constexpr uint32_t kResultTypoMargin = 50;
constexpr uint32_t kResultCappedConfidence = 5;
constexpr uint32_t kResultSearchModeD = 5;
// Initialise flag: the country data marks the data's coverage as partial.
constexpr uint32_t kResultPartialCoverage = 0x100000;
constexpr uint64_t kResultAddressObjects =
    (uint64_t{1} << KT_OBJ_PREMISE) | (uint64_t{1} << KT_OBJ_ORGANISATION) | (uint64_t{1} << KT_OBJ_POBOX);

// The Australian PO box check's two fixed rules: a postcode matched (any
// instance) and a PO box number matched (any instance).
uint8_t g_resultAusPostcodeCode[] = {KT_OBJ_POSTCODE, 0, 0, KT_VRH_RULE_NONE, kTestMatch};
uint8_t g_resultAusPoBoxCode[] = {KT_OBJ_POBOX, 0, 1, KT_VRH_RULE_NONE, kTestMatch};
const PriorityRule kResultAusPostcodeRule{sizeof g_resultAusPostcodeCode, g_resultAusPostcodeCode, nullptr, 0};
const PriorityRule kResultAusPoBoxRule{sizeof g_resultAusPoBoxCode, g_resultAusPoBoxCode, nullptr, 0};

// Everything one call owns; the destructor is the clean-up that every
// path ends with.
struct ResultWork {
    EngineInstance *instance;
    LLD *lld;                      // the caller's candidate
    MapEntry *map;
    uint32_t *mapCount;
    MatchRecord candidate;         // blanked by the constructor
    // On the stack: no allocation per candidate. Left as it lies: ScoreData
    // clears it before anything reads it.
    std::array<uint8_t, kMatrixBlockSize> block;
    MapEntry namesMap[kNameMapEntries] = {};
    uint32_t namesMapCount = 0;
    LLD *names = nullptr;
    SavedTagRecord saved{};
    bool merged = false;
    LLD *newLld = nullptr;         // the new best's LLD until the candidate holds it

    ResultWork(EngineInstance *i, LLD *l, MapEntry *m, uint32_t *c) : instance(i), lld(l), map(m), mapCount(c) {
        BlankMatch(&candidate);
    }
    ResultWork(const ResultWork &) = delete;
    ResultWork &operator=(const ResultWork &) = delete;
    ~ResultWork() {
        Unmerge(map, *mapCount);
        ReleaseSavedTags(&saved);
        if (names != nullptr) KTLL2_DestroyData(&names);
        if (newLld != nullptr) KTLL2_DestroyData(&newLld);
        FreeMatchOwned(&candidate);
    }
    StatusCode Unmerge(MapEntry *entries, uint32_t count) {
        if (!merged) return KT_OK;
        merged = false;
        return UnmergeDataTags(instance, lld, &saved, entries, count);
    }
    uint32_t Rule(const char *label, RuleSlot slot, uint32_t unconfigured, bool traceUnconfigured,
                  uint32_t *confidence, LLD *on = nullptr) {
        return EvaluateResultRule(instance, label, &instance->settings.rules[slot], unconfigured, traceUnconfigured,
                                  block.data(), on != nullptr ? on : lld, map, *mapCount, confidence,
                                  candidate.suffixes, &candidate.suffixCount);
    }
};

// Whether the candidate may beat the best despite a lower score.
bool ResultMaybeBetter(const EngineInstance *instance, const MatchRecord &c, const MatchRecord &b,
                       uint32_t confidence) {
    const uint64_t adjust = instance->settings.adjustScore;
    if ((adjust & kAdjustConfidence) != 0 && b.confidence < kResultFullConfidence && c.score + 10 >= b.score)
        return true;
    if (instance->settings.preferredAddress == 1 && c.poBoxFlag != 0 && b.poBoxFlag == 0) return true;
    const auto category = [](const MatchRecord &r, MatchCategory k) { return r.categories.blocks[k].score; };
    if (category(c, kCategoryPostcode) >= category(b, kCategoryPostcode) &&
        category(c, kCategoryPlace) >= category(b, kCategoryPlace) &&
        category(c, kCategoryStreet) >= category(b, kCategoryStreet) && c.nameScore != 0 &&
        c.nameScore >= b.nameScore)
        return true;
    if ((adjust & kAdjustConfidence) == 0 && (adjust & kAdjustCountryRules) != 0 &&
        (c.mismatch < b.mismatch || confidence > b.confidence || c.exactMappings > b.exactMappings) &&
        c.inputCoverage > b.inputCoverage && c.dataCoverage > b.dataCoverage)
        return true;
    return CountryMaybeBetter(instance, c, b) != 0;
}

// Whether the candidate goes on to the rules (the contender test).
bool ResultContender(const EngineInstance *instance, const MatchRecord &c, const MatchRecord &b, bool maybeBetter,
                     bool essential) {
    if (c.score > b.score || c.nameScore > b.nameScore) return true;
    if (c.score < b.score && maybeBetter && essential) return true;
    if (c.mismatch < b.mismatch || c.elementDeficit < b.elementDeficit) return true;
    if (c.elementDeficit == b.elementDeficit) {
        if (c.inputCoverage > b.inputCoverage) return true;
        if (c.inputCoverage == b.inputCoverage &&
            (c.dataCoverage > b.dataCoverage || c.exactMappings > b.exactMappings || c.alias < b.alias ||
             c.orderOverride < b.orderOverride || c.subItemDistance < b.subItemDistance ||
             ((instance->settings.rangeMatching & kRangeEndPoint) != 0 && c.endPoints > b.endPoints)))
            return true;
    }
    return c.score <= b.score && CountryMaybeBetter(instance, c, b) != 0 &&
           (essential || instance->settings.country == kCountryFrx);
}

// Whether a candidate that is no contender is as good as the best.
bool ResultEquivalent(const MatchRecord &c, const MatchRecord &b) {
    return c.score == b.score && c.nameScore == b.nameScore && c.mismatch == b.mismatch &&
           c.elementDeficit == b.elementDeficit && c.alias == b.alias && c.inputCoverage == b.inputCoverage &&
           c.dataCoverage == b.dataCoverage && c.exactMappings == b.exactMappings && c.endPoints >= b.endPoints &&
           c.subItemDistance == b.subItemDistance && c.orderOverride <= b.orderOverride;
}

void ResultExtendedInfo(EngineInstance *instance, ResultWork &w) {
    MatchRecord &c = w.candidate;
    switch (instance->settings.country) {
        case kCountryAus: SetAUSElementExtendedInfo(instance, w.lld, c.map, c.mapCount, &c.countryInfo); break;
        case kCountryGbr:
            SetGBRElementExtendedInfo(instance, w.lld, c.map, c.mapCount, &c.countryInfo);
            SetGBRElementExtendedInfo2(w.lld, &c);
            break;
        case kCountryNld: SetNLDElementExtendedInfo(instance, w.lld, c.map, c.mapCount, &c.countryInfo); break;
        case kCountryDeu: SetDEUElementExtendedInfo(instance, w.lld, c.map, c.mapCount, &c.countryInfo); break;
        default: break;
    }
}

// Empties the list of equivalent best matches, last first.
void ResultClearEquivalents(EngineInstance *instance) {
    EngineMatches &m = instance->matches;
    while (m.count > 0) ResetMatch(&m.list[--m.count]);
}

// The candidate beat the best: it becomes the new best.
StatusCode ResultStoreBest(EngineInstance *instance, SuppressionResult *suppression, MatchRecord *best,
                           ResultWork &w, uint32_t ambiguous, uint64_t mismatchedRanges, int32_t nameValue) {
    SearchState &search = instance->search;
    MatchRecord &c = w.candidate;
    const uint32_t mode = instance->settings.searchMode;
    if (suppression == nullptr) {
        search.tryPartial = 0;
        search.unresolvedRangeTagCount = 0;
        search.nameRecord = static_cast<uint32_t>(nameValue);
        ResultTrace(instance, "\n[Address stored as best match to date]\n");
    }
    // The tags are restored on the stored map, so the new best credits the
    // source texts that matched.
    StatusCode status = w.Unmerge(c.map, c.mapCount);
    if (status != KT_OK) return status;
    CheckMistakes(instance, w.lld, c.map, c.mapCount, &c.genericInfo);
    if (suppression == nullptr) ResultExtendedInfo(instance, w);

    status = MergeKeptLLData(instance, w.lld, w.names, &w.newLld);
    if (status != KT_OK) return status;

    const uint32_t toMerge = CheckForUnresolved(w.newLld, &mismatchedRanges);
    if ((mismatchedRanges != 0 && toMerge == 0) || (ambiguous != 0 && mode == kResultSearchModeD)) {
        c.matchFlags |= kResultPartialFlag;
        if (mode == kResultSearchModeD) {
            search.tryPartial = 1;
            ResultTrace(instance,
                        "\nBUT partial matches will be considered - unresolved/ambiguous reference range item\n");
        }
    }
    if (search.tryPartial == 0 && suppression == nullptr) {
        if (mode == kResultSearchModeD && c.suffixCount > 0) {
            search.tryPartial = 1;
            ResultTrace(instance,
                        "\nBUT partial matches will be considered - supplied premise no. suffix unmatched\n");
        } else if (c.confidence == kResultCappedConfidence) {
            search.tryPartial =
                w.Rule("\nAveConfTryPartial=", kRuleAveConfTryPartial, 0, true, nullptr, w.newLld);
        } else if (c.confidence == 0) {
            search.tryPartial = instance->settings.interactive != 0
                                    ? 1u
                                    : w.Rule("\nLowConfTryPartial=", kRuleLowConfTryPartial, 1, true, nullptr,
                                             w.newLld);
        }
    }

    if (instance->input.namesPresent != 0) {
        status = StoreMap(instance, &c, kNameMapEntries, w.namesMap, 1);
        if (status != KT_OK) return status;
    }
    c.lld = w.newLld;  // the candidate owns it from here
    w.newLld = nullptr;
    if (suppression != nullptr) {
        status = EvaluateSuppression(instance, w.block.data(), suppression, c.lld, c.map, c.mapCount,
                                     &c.genericInfo);
        if (status != KT_OK) return status;
    }

    if ((c.matchFlags & kResultPartialFlag) != 0) AssessPartiality(instance, &c);
    // The best takes over the candidate's LLD and maps; the candidate is
    // then only emptied, so nothing is freed twice.
    CopyVOVMatch(best, &c, 1, 1);
    BlankMatch(&c);
    if (instance->settings.country == kCountryFrx) {
        status = StoreMatchBlock(instance, w.block.data(), instance->scoring.weightedMatchBlock);
        if (status != KT_OK) return status;
    }
    if ((instance->settings.flagWord & kResultPartialCoverage) != 0 &&
        (GetObjectTypesBitmap(best->lld) & kResultAddressObjects) == 0) {
        ResultTrace(instance, "\nForcing partial matching due to data coverage\n");
        search.tryPartial = 1;
    }
    // The equivalents belong to the search's own best, not to a set's.
    if (suppression == nullptr) ResultClearEquivalents(instance);
    return KT_OK;
}

// The candidate is as good as the best: the best keeps what both share.
StatusCode ResultMergeEquivalent(EngineInstance *instance, MatchRecord *best, ResultWork &w) {
    StatusCode status = w.Unmerge(w.map, *w.mapCount);
    if (status != KT_OK) return status;
    w.candidate.confidence = best->confidence;
    if (*w.mapCount != 0) {
        const uint32_t before = instance->matches.count;
        status = PartialiseReturnAddress(instance, &w.candidate, best, w.lld, w.map, *w.mapCount);
        if (status != KT_OK) return status;
        AssessPartiality(instance, best);
        if (instance->matches.count > before && instance->matches.list != nullptr)
            AssessPartiality(instance, &instance->matches.list[instance->matches.count - 1]);
    }
    if (instance->settings.searchMode == kResultSearchModeD) instance->search.tryPartial = 1;
    return KT_OK;
}

}  // namespace

StatusCode GenericScoreResult(EngineInstance *instance, SuppressionResult *suppression, MapEntry *map,
                              uint32_t *mapCount, int32_t stepObject, uint32_t *ambiguousRange, LLD *lld,
                              uint64_t position, int32_t nameValue, int32_t infoMark) {
    if (instance == nullptr || map == nullptr || mapCount == nullptr || lld == nullptr) return KT_ERR_VOV_INVALID_VALUE;
    SearchState &search = instance->search;
    const EngineSettings &settings = instance->settings;
    MatchRecord *best = &instance->matches.best;
    if (suppression != nullptr) {
        best = &suppression->best;
        InitSupprMatching(suppression);
        ResultTrace(instance, "\n\n====== Scoring suppression set: %s ======\n",
                    suppression->set != nullptr ? suppression->set->code : "");
    }
    const uint32_t infoType = suppression != nullptr ? kInfoSuppression : kInfoGeneric;

    ResultWork w(instance, lld, map, mapCount);
    MatchRecord &c = w.candidate;
    StatusCode status = MergeDataTags(instance, lld, &w.saved);
    if (status != KT_OK) return status;
    w.merged = true;

    uint64_t matchedObjects = 0;
    uint64_t mismatchedRanges = 0;
    int32_t ambiguousOut[1] = {0};
    const ScoreDataArgs args{w.block.data(), &c.mismatch, map, settings.maxMapEntries, mapCount, stepObject,
                             &matchedObjects, ambiguousRange, ambiguousOut, &mismatchedRanges, 1, 0, 0, position,
                             instance->scan.premises.hasDigit};
    status = ScoreData(lld, instance, &c, args);
    ++search.resultsScored;
    if (status != KT_OK || c.score == 0) return status;
    if (settings.country == kCountryAus && AusUnitOfAnotherBuilding(instance, map, *mapCount)) {
        ResultTrace(instance, "\nAddress not acceptable - a unit of another building than the one typed\n");
        return KT_OK;
    }
    const uint32_t ambiguous = ambiguousOut[0] != 0 ? 1u : 0u;
    c.postcodeDistance = ContradictedPostcodeDistance(instance, lld, map, *mapCount);

    uint32_t confidence = kResultFullConfidence;
    if (instance->input.namesPresent != 0) {
        status = ScoreNames(instance, position, w.block.data(), &c.nameScore, &c.nameInfo, w.namesMap,
                            &w.namesMapCount, &w.names, 1);
        if (status != KT_OK) return status;
    }

    SortMap(map, *mapCount, 1);
    c.poBoxFlag = w.Rule("POBoxMatch=", kRulePoBoxCheck, 0, false, nullptr);
    bool essential = w.Rule("Essential=", kRuleEssential, 1, true, &confidence) != 0;
    // A Singapore street that leaves typed street words unmatched is another
    // street sharing a word with the typed one: a block found on it is not
    // the typed building.
    const bool singapore = settings.country == kCountrySgp || settings.country == kCountrySgf;
    if (essential && singapore && SgpStreetLeavesTypedWords(instance, lld, map, *mapCount)) {
        ResultTrace(instance, "\nBUT the street leaves typed street words unmatched\n");
        essential = false;
    }

    const bool maybeBetter = ResultMaybeBetter(instance, c, *best, confidence);
    bool equivalent = false;
    bool contender = true;
    bool surerThanBest = false;
    // A lower score whose street lies one edit from the typed street (one
    // typo), while the best's lies farther, is weighed all the same: the
    // best then matched a shorter part of the street (THE alone for THE
    // GREN) and the typo cost the candidate its item score. A street typed
    // exactly is left to the scoring.
    // Without a postcode only: a typed postcode tells the streets apart.
    const bool weighTypedStreet = settings.country != kCountryFrx && !StreetTypoPostcodeTyped(instance);
    bool nearerTypedStreet = false;
    if (c.score < best->score && !maybeBetter && essential && best->confidence < kResultFullConfidence &&
        weighTypedStreet && c.score + kResultTypoMargin >= best->score &&
        c.mismatch <= best->mismatch && c.inputCoverage >= best->inputCoverage && c.poBoxFlag == best->poBoxFlag) {
        const StreetTypoPair edits = StreetTypoCompare(instance, lld, map, *mapCount, best->lld, best->map, best->mapCount);
        nearerTypedStreet = edits.candidate == 1 && edits.best > 1;
    }
    // And the other way round: a best whose street lies one edit from the
    // typed street keeps its place against a candidate whose street
    // lies farther, unless that one is sure: against a higher score that
    // explains no more of the input, and against a lower one that another
    // rule let through.
    bool fartherTypedStreet = false;
    if (best->score != 0 && best->confidence < kResultFullConfidence && weighTypedStreet &&
        c.score <= best->score + kResultTypoMargin && c.poBoxFlag == best->poBoxFlag &&
        (c.score < best->score ? maybeBetter : c.inputCoverage <= best->inputCoverage)) {
        const StreetTypoPair edits = StreetTypoCompare(instance, lld, map, *mapCount, best->lld, best->map, best->mapCount);
        fartherTypedStreet = edits.best == 1 && edits.candidate > 1;
    }
    uint32_t orderDeficit = 0;
    if (c.score < best->score && !maybeBetter && !nearerTypedStreet) {
        if (!essential) ResultTrace(instance, "\nBUT best score = %d\n", static_cast<int>(best->score));
        contender = false;
    } else {
        if (!essential) ResultTrace(instance, "\nBUT nothing yet so persevere...\n\n");
        uint32_t excused = 0;
        orderDeficit = CheckOrder(instance, map, *mapCount, &c.genericInfo, &excused, infoType);
        c.mismatch += orderDeficit;
        c.orderOverride = excused;
        TraceMatchComparison(instance, &c, best, suppression);
        contender = c.score > best->score || maybeBetter || c.mismatch <= best->mismatch ||
                    (c.score == best->score && c.inputCoverage > best->inputCoverage);
    }
    if (contender) {
        c.elementDeficit = CheckAllElements(instance, lld, map, *mapCount, c.suffixes, &c.suffixCount,
                                            &c.genericInfo, matchedObjects, infoType);
        // Of two addresses otherwise as good as each other, the one whose
        // postcode lies nearer the input's mistyped one is meant: it goes on
        // to the rules and the comparison, and the farther one is no
        // equivalent to merge with.
        const bool frx = settings.country == kCountryFrx;
        contender = ResultContender(instance, c, *best, maybeBetter, essential) || (!frx && NearerPostcode(c, *best)) ||
                    nearerTypedStreet;
        if (!contender) equivalent = !frx && ResultEquivalent(c, *best) && !NearerPostcode(*best, c);
        // Of two addresses that score alike, one the country's rules call
        // only close (a street type the input left out, a premise it did
        // not give) is no equal of one they do not: the sure one is meant.
        if (equivalent) {
            uint32_t unused = confidence;
            const bool close = w.Rule("Close=", kRuleClose, 0, false, &unused) != 0;
            const bool bestClose = (best->genericInfo & kResultFlagClose) != 0;
            if (close != bestClose) {
                equivalent = false;
                surerThanBest = bestClose;
                contender = surerThanBest;
            }
        }
        // Of two addresses that score alike, one whose street lies one edit
        // from the typed street while the other's lies farther is meant:
        // the typo hid the difference from the item scoring.
        if (equivalent && weighTypedStreet) {
            const StreetTypoPair edits =
                StreetTypoCompare(instance, lld, map, *mapCount, best->lld, best->map, best->mapCount);
            if (std::min(edits.candidate, edits.best) == 1 && std::max(edits.candidate, edits.best) > 1) {
                equivalent = false;
                nearerTypedStreet = edits.candidate < edits.best;
                contender = nearerTypedStreet;
            }
        }
    }

    // A candidate let through only to be weighed against a best that is
    // merely close may not end the stage unless it takes the best's place.
    const uint32_t stopLatchBefore = search.stopAtLatch;
    if (contender) {
        // The rules.
        const bool codeUnique = settings.country == kCountryFrx && search.frxUniquePostcode == 1;
        const bool preferred =
            (codeUnique ? w.Rule("PreferredCodeUnique=", kRulePreferredCodeUnique, 1, true, &confidence)
                        : w.Rule("Preferred=", kRulePreferred, 1, true, &confidence)) != 0;
        if (!preferred) c.genericInfo |= kResultPreferredFailed;
        const bool close = w.Rule("Close=", kRuleClose, 0, true, &confidence) != 0;
        if (close) c.genericInfo |= kResultFlagClose;
        PriorityRule stopAt{};
        if (search.stage < kMaxStages) {
            const StageScripts &stage = settings.stages.stages[search.stage];
            stopAt = BorrowedPriorityRule(stage.stopAt, stage.stopAtLength);
        }
        const uint32_t mayStop = EvaluateResultRule(instance, "MayStopAt=", &stopAt, 0, true, w.block.data(), lld,
                                                    map, *mapCount, &confidence, c.suffixes, &c.suffixCount);
        if (mayStop != 0) search.stopAtLatch = 1;
        uint32_t ausDeficit = 0;
        bool ausPoBox = false;
        if (settings.country == kCountryAus && c.poBoxFlag != 0) {
            const uint32_t forms = instance->input.poBoxFormatMask & 0xffffu;
            const auto fixed = [&](const PriorityRule &rule) {
                return CheckPriority(&rule, w.block.data(), instance->scoring.weightedMatchBlock, 'n', instance, lld,
                                     map, *mapCount, nullptr, nullptr, nullptr, nullptr, 0) != 0;
            };
            if (MultipleBits(forms) != 0 || (forms == 1 && !fixed(kResultAusPostcodeRule) && fixed(kResultAusPoBoxRule))) {
                ausDeficit = SetExtInfo(instance, &c.countryInfo, kResultAusPoBox, 1);
                ausPoBox = true;
            }
        }

        // The confidence.
        if (!essential) {
            c.confidence = 0;
            c.genericInfo |= kResultEssentialFailed;
        } else {
            if (ambiguous != 0)
                c.elementDeficit += SetInfo(instance, &c.genericInfo, kResultAmbiguousRange,
                                            kResultAmbiguousRangeDeficit, kInfoGeneric);
            c.elementDeficit += ausDeficit;
            // A candidate whose postcode the input's well-formed postcode
            // contradicts would replace that postcode with its own: it is
            // never sure.
            const bool contradicted = PostcodeContradicted(instance, lld, map, *mapCount);
            if (contradicted) ResultTrace(instance, "\nBUT input postcode contradicts this address\n");
            const bool cap = !preferred || close || c.elementDeficit != 0 || orderDeficit != 0 ||
                             ausPoBox || contradicted;
            c.confidence = cap ? std::min(confidence, kResultCappedConfidence) : confidence;
        }
        if (c.confidence == kResultFullConfidence &&
            w.Rule("TestFail=", kRuleAcceptance, 0, false, nullptr) != 0) {
            c.confidence = kResultCappedConfidence;
            c.genericInfo |= kResultTestFail;
        }
        if (infoMark != 0) c.genericInfo |= kResultCallerMark;
        status = StoreMap(instance, &c, *mapCount, map, 0);
        if (status != KT_OK) return status;
        uint32_t better = 0;
        status = BetterMatch(instance, &c, best, lld, map, *mapCount, settings.preferredAddress, settings.adjustScore,
                             maybeBetter ? 1u : 0u, suppression != nullptr ? 1u : 0u, 0, &better);
        if (status != KT_OK) return status;
        if (surerThanBest && c.confidence > best->confidence) better = 1;
        if (nearerTypedStreet && c.confidence >= best->confidence) better = 1;
        if (fartherTypedStreet && c.confidence < kResultFullConfidence) better = 0;
        if (surerThanBest && better == 0) search.stopAtLatch = stopLatchBefore;
        if (better != 0) {
            status = ResultStoreBest(instance, suppression, best, w, ambiguous, mismatchedRanges, nameValue);
            if (status != KT_OK) return status;
        } else {
            equivalent = settings.country == kCountryFrx && c.frxComparison.equivalent != 0;
            ResetMatch(&c);
        }
    }
    if (equivalent) {
        status = ResultMergeEquivalent(instance, best, w);
        if (status != KT_OK) return status;
    }

    if (instance->compare.forcePartialEval != 0 &&
        (best->matchFlags & (kResultPartialFlag | kResultSeveralFlag)) == kResultPartialFlag)
        search.tryPartial = 1;
    ResultTrace(instance, "\n\n");
    return w.Unmerge(map, *mapCount);
}

}  // namespace kt::engine
