// One verification search (VireonSearch): the per-search set-up and
// clean-up, the choice of strategy (USPS component, postcode update search,
// country strategy or the stage loop of engine_stage_loop.cpp), the
// fall-back to partial matches, the post-processing of the best match and
// the reply.
#include "verify/engine/stages/engine_search_driver.h"

#include <algorithm>
#include <cstring>

#include "kt_general.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_status_engine.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_vrh_lld.h"
#include "kt_vru.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_driver_hooks.h"
#include "verify/engine/stages/engine_dictionary.h"
#include "verify/engine/stages/engine_drilldown.h"
#include "verify/engine/reply/engine_flatten.h"
#include "verify/engine/scoring/engine_frx_accredit.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/matrix/engine_item_compare.h"
#include "verify/engine/matrix/engine_retention_store.h"
#include "verify/engine/scoring/engine_match_info.h"
#include "verify/engine/reply/engine_partial_match.h"
#include "verify/engine/stages/engine_place_lookup.h"
#include "verify/engine/reply/engine_search_reply.h"
#include "verify/engine/engine_seams.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/reply/engine_suppression.h"
#include "verify/engine/engine_trace.h"

namespace kt::engine {
namespace {

// The trace calls pass these masks with the message; all bits set is used for the update search's
// messages, 0x2 for the note on a rejected French best.
constexpr uint32_t kDriverTraceAny = 0xffffffffu;
constexpr uint32_t kDriverTraceScoring = 0x2;
constexpr uint32_t kDriverSearchModeUpdate = 2;
constexpr uint64_t kDriverPostcodeBit = 0x10;
constexpr uint64_t kDriverPlaceBit = 0x40;
constexpr uint32_t kDriverPostcodeObject = 4;
constexpr uint32_t kDriverPartialAllLevels = 73;   // premise, street and place levels
constexpr uint32_t kDriverPartialPremiseLevel = 1;
// Covers two bits, one of them the 0x2 of kDriverMultipleMatches, so an update search that found
// several matches also counts as partial wherever this mask is tested.
constexpr uint64_t kDriverPartialFlags = 0x3;
constexpr uint64_t kDriverAusKeepAncillaries = 0x30;
constexpr uint64_t kDriverAusUnresolvedTie = 0x10000000;
constexpr uint64_t kDriverNameRecord = 0x20000000;
constexpr uint64_t kDriverAusCeilingBit = 0x10000;
constexpr uint32_t kDriverAusCeilingDeficit = 10;
constexpr uint32_t kDriverNameConfidence = 5;
constexpr uint32_t kDriverPartialCoverage = 0x100000;
constexpr uint64_t kDriverMultipleMatches = 0x2;
// Same bit values as kDriverNameRecord and, below, kDriverAusUnresolvedTie, and written to the
// same countryInfo word. A reader of countryInfo has to know which kind of search set the bit.
constexpr uint64_t kDriverRecodedSeveral = 0x20000000;
constexpr uint64_t kDriverRecodedOne = 0x10000000;
constexpr uint32_t kDriverUspsRejected = 0x52;     // result code 1 "R"
constexpr uint32_t kDriverMaxConfidence = 9;
constexpr uint32_t kDriverNoMatch = 0xffff;

bool DriverIsCountry(const EngineInstance *instance, EngineCountry country) {
    return instance->settings.country == static_cast<uint32_t>(country);
}

// Empties the best match and every match of the list; the best's record
// goes back to the kept record blocks for the next search's copies.
void DriverEmptyMatches(EngineInstance *instance) {
    EngineMatches &matches = instance->matches;
    // The record has to be handed over while the match still points to it, so this comes before
    // ResetMatch. The list's matches are only reset: the array stays allocated, and a count of 0
    // marks its slots as unused.
    GiveBackLLData(instance, &matches.best.lld);
    ResetMatch(&matches.best);
    for (uint32_t i = 0; matches.list != nullptr && i < matches.count; ++i) ResetMatch(&matches.list[i]);
    matches.count = 0;
}

// A list that was never created counts as already empty, so callers need no null test of their
// own.
StatusCode DriverResetList(HLIST list) { return list != nullptr ? KTListReset(list) : KT_OK; }

// The French strategy: the place lookup, the dictionary search and its scoring.
StatusCode DriverFrenchSearch(EngineInstance *instance, SearchMap *map) {
    // The phase stays at 1 through the lookup, search and scoring; DriverPartialFallBack puts it
    // back to 0.
    instance->search.stagePhase = 1;
    // Kind 0 is the object lookup. A place search that timed out also returns 0 here, so the
    // French search then goes on with what was found.
    StatusCode status = MorvanePlaceLookup(instance, 0);
    if (status != KT_OK) return status;
    EngineTokenArray &tokens = instance->input.address;
    // The dictionary hits of each token, put in order once.
    DictionaryState &dictionary = instance->dictionary;
    // The loop is bounded by both counts because the feedback array outlives a search and may be
    // longer than this input's token array.
    for (uint32_t t = 0; dictionary.feedback != nullptr && t < dictionary.feedbackCount && t < tokens.count; ++t) {
        DictionaryFeedback &feedback = dictionary.feedback[t];
        if (feedback.sorted != 0) continue;
        // The sort takes the count less one, 4 for five entries, so an empty array must be kept
        // out: its argument would fall below zero.
        if (feedback.count != 0 && feedback.entries != nullptr) SortFeedbackArray(feedback.entries, feedback.count - 1);
        feedback.sorted = 1;
    }
    // The search fills the map's entries and count, and the scoring then reads the same map, so
    // neither call can be moved or left out alone.
    status = MorvaneFRXSearch(instance, tokens.records, tokens.count, map->entries, &map->count);
    if (status == KT_OK) status = ScoreFRXStage(instance, map->entries, &map->count);
    return status;
}

StatusCode DriverCountryStrategy(EngineInstance *instance, SearchMap *map) {
    // France and Australia have strategies of their own. Any other country runs the stage loop,
    // but only when the input may hold a place or postcode; otherwise this returns KT_OK with the
    // best match still empty, which sends the search to partial matching.
    switch (instance->settings.country) {
    case kCountryFrx:
        return DriverFrenchSearch(instance, map);
    case kCountryAus:
        return AusSearch(instance, map->entries, &map->count);
    default:
        return HasPlaceOrPostcodeInput(instance) != 0 ? RunStageLoop(instance, map) : KT_OK;
    }
}

// A French best match worse than the best interim match seen gives way to
// partial matching.
void DriverFrenchInterimCheck(EngineInstance *instance) {
    // Both conditions are needed: an interim comparison was made for this best, and the comparison
    // function returns non-zero. In all other cases the best match stays.
    if (instance->matches.best.frxComparison.interimCompared == 0 || FRXCompareBestAgainstInterim(instance) == 0)
        return;
    // Emptying the matches is what forces partial matching: DriverPartialFallBack, which runs
    // next, sees a best without a record and asks for all levels.
    DriverEmptyMatches(instance);
    EngineTrace(instance, kDriverTraceScoring,
                "\n\n[Rejecting best match as worse than best interim match seen. Forcing partial matching]\n\n");
}

StatusCode DriverPartialFallBack(EngineInstance *instance, SearchMap *map) {
    // Reset before the early return, so the phase of a French search does not linger when the
    // search was terminated.
    instance->search.stagePhase = 0;
    if (instance->search.terminated != 0) return KT_OK;
    const MatchRecord &best = instance->matches.best;
    uint32_t level = 0;
    // Asked for by the search or forced by the lack of a record. Update and certified searches
    // pass through here too, so one that stored no record also takes this branch.
    if (instance->search.tryPartial != 0 || best.lld == nullptr) {
        level = kDriverPartialAllLevels;
    } else if (DriverIsCountry(instance, kCountryUsa) && USAPoorLeafPartialAsked(instance) != 0 &&
               best.USAPremiseExact == 0 && best.USASubPremiseExact == 0 && best.USAOrganisationExact == 0) {
        // A USA best that has a record is kept in play and only the premise level is tried, and
        // only while none of its premise, sub-premise and organisation is exact.
        level = kDriverPartialPremiseLevel;
    }
    return level != 0 ? ScorePartialMatches(instance, map->entries, level) : KT_OK;
}

// The information the finished search adds to the best match.
void DriverFinishBest(EngineInstance *instance) {
    SearchState &search = instance->search;
    MatchRecord &best = instance->matches.best;
    const bool aus = DriverIsCountry(instance, kCountryAus);
    // The cases are ordered by weight: an interrupted search drops its best whatever it holds,
    // then an unresolved Australian tie drops it, and only a best that survives both gets the name
    // record treatment.
    if (search.timedOut != 0 || search.terminated != 0) {
        ResetMatch(&best);
    } else if (aus && AUSUnresolvedTie(instance) != 0) {
        ResetMatch(&best);
        // Set after the reset, which would otherwise wipe it; the emptied best carries this bit as
        // the reason for having no match.
        SetExtInfo(instance, &best.countryInfo, kDriverAusUnresolvedTie, 0);
    } else if (search.nameRecord != 0) {
        // The cap depends on SetExtInfo returning non-zero. With it, a confidence of 9 becomes 5,
        // while 3 stays 3 because the cap never raises a value.
        if (SetExtInfo(instance, &best.countryInfo, kDriverNameRecord, 1) != 0 &&
            best.confidence > kDriverNameConfidence)
            best.confidence = kDriverNameConfidence;
    }
    // A ceiling of 9 could not lower any confidence, so only values up to 8 count. Partial matches
    // are left out, as is the marker value for no ceiling.
    if (aus && best.confidenceCeiling != kNoConfidenceCeiling && best.confidenceCeiling <= 8 &&
        (best.matchFlags & kDriverPartialFlags) == 0) {
        best.confidence = std::min(best.confidence, best.confidenceCeiling);
        // Recorded even when the ceiling changed nothing: a confidence of 4 under a ceiling of 6
        // stays 4, yet the information is still set.
        SetInfo(instance, &best.genericInfo, kDriverAusCeilingBit, kDriverAusCeilingDeficit, 0);
    }
}

StatusCode DriverPostProcess(EngineInstance *instance, SearchMap *map) {
    StatusCode status = KT_OK;
    // Runs ahead of the general post-processing, and a failure here ends the step before the best
    // match is touched further.
    if ((instance->settings.flagWord & kDriverPartialCoverage) != 0) status = UpdatePartialDataMatch(instance);
    if (status != KT_OK) return status;
    status = GluePostProcess(instance, map->entries, &map->count);
    // Termination at this late point is not an error for the caller: the best is emptied and KT_OK
    // returned, so a reply without a match is still written.
    if (status == KT_ERR_VOV_TERMINATED) {
        ResetMatch(&instance->matches.best);
        return KT_OK;
    }
    // Verify level and flattening belong to interactive use alone; a batch search ends here.
    // Flattening runs after the verify level has been set.
    if (status != KT_OK || instance->settings.interactive == 0) return status;
    SetVerifyLevel(instance);
    return instance->search.flatten != 0 ? FlattenMatches(instance) : KT_OK;
}

// Ends a text the USPS component wrote within its field, whatever it wrote.
template <size_t N>
void DriverEndText(char (&text)[N]) {
    // N is deduced from the field, so each text is cut at its own size: a field of 10 characters
    // keeps at most 9. Passing a pointer instead of an array does not compile.
    text[N - 1] = '\0';
}

const EngineToken *DriverUpdateToken(const EngineInstance *instance) {
    const EngineTokenArray &tokens = instance->input.address;
    for (uint32_t i = 0; i < tokens.count; ++i) {
        const EngineToken &token = tokens.records[i];
        // The object bits are compared for equality, not masked: a token that may be a postcode or
        // a place (0x10 | 0x40 = 0x50) does not qualify unless its line mark is 1. The first token
        // that fits wins.
        if (token.lineMark == 1 || token.objectBits == kDriverPostcodeBit) return &token;
    }
    return nullptr;
}

// The one result of an update search: reads the LLD at each of its
// positions and tests it for a recoded postcode.
StatusCode DriverUpdateOneResult(EngineInstance *instance, const SieveResult &result) {
    void *store = instance->sources.store;
    // A result without a reference array counts as having no positions, which keeps the loop from
    // indexing a null pointer.
    const uint32_t positions = result.ptRefs != nullptr ? result.dwRefCount : 0;
    bool recoded = false;
    LLD *read = nullptr;
    StatusCode last = KT_OK;
    for (uint32_t k = 0; k < positions; ++k) {
        uint32_t objectCode = 0;
        last = PositionLLData(store, &objectCode, result.ptRefs[k].qwDataPosition);
        if (last == KT_OK) last = GlueReadLLData(store, &read, 0);
        if (last == KT_OK && read != nullptr && IsPostcodeRecoded(read, result.szKey) != 0) recoded = true;
    }
    if (last != KT_OK) return last;
    MatchRecord &best = instance->matches.best;
    uint64_t bit = 0;
    // One sieve result can still stand for several records. With three positions of which one is
    // recoded, the best gets the multiple-match flag and no record; with three and none recoded,
    // the record read last is taken. With fewer than two positions and nothing read, the best is
    // left as it was.
    if (read == nullptr || (positions > 1 && recoded)) {
        if (positions < 2) return KT_OK;
        EngineTrace(instance, kDriverTraceAny, "\nMultiple Matches\n");
        best.matchFlags |= kDriverMultipleMatches;
        bit = kDriverRecodedSeveral;
    } else {
        LLD *copy = nullptr;
        // The best gets a copy of its own, made before the reset so that a failed copy leaves the
        // best match unchanged.
        const StatusCode status = CopyLLData(read, &copy);
        if (status != KT_OK) return status;
        ResetMatch(&best);
        best.lld = copy;
        best.confidence = kDriverMaxConfidence;
        bit = kDriverRecodedOne;
    }
    // The bit chosen above tells one record from several, but it is stored only when a recoded
    // postcode was really seen.
    if (recoded) best.countryInfo |= bit;
    return KT_OK;
}

}  // namespace

uint32_t HasPlaceOrPostcodeInput(const EngineInstance *instance) {
    const uint32_t country = instance->settings.country;
    // For these countries the question is not asked of the input at all; even an input without
    // tokens gives 1.
    if (country == kCountrySgp || country == kCountrySgf || country == kCountryFrx) return 1;
    const EngineTokenArray &tokens = instance->input.address;
    if (tokens.count == 0) return 0;
    const EngineToken &first = tokens.records[0];
    // The first token is held to a stricter test than later ones: a mere possibility of a place in
    // its object bits is not enough here, and a postcode must be its only possible meaning.
    if ((first.userBits & kDriverPlaceBit) != 0 || first.lineMark == 1 || first.objectBits == kDriverPostcodeBit)
        return 1;
    // The whole address on one line: its one token may hold the place after
    // the street, which the stages' own term rules then find.
    if (tokens.count == 1 && (first.objectBits & kDriverPlaceBit) != 0) return 1;
    // From the second token on, one possible reading is enough. Two tokens with object bits 0 and
    // 0x50 give 1, while 0x40 followed by 0 gives 0.
    for (uint32_t i = 1; i < tokens.count; ++i) {
        if ((tokens.records[i].objectBits & (kDriverPostcodeBit | kDriverPlaceBit)) != 0) return 1;
    }
    return 0;
}

StatusCode StartSearch(EngineInstance *instance, SearchMap *map) {
    // At least one entry is allocated, so a setting of 0 does not turn into a request for zero
    // bytes.
    const uint32_t entries = std::max<uint32_t>(instance->settings.maxMapEntries, 1);
    map->count = 0;
    map->entries = static_cast<MapEntry *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(MapEntry) * entries));
    // The map is left with no entries and a count of 0. VireonSearch still calls FinishSearch
    // after this failure, so whatever is added here must leave the map in a state that can be
    // cleaned up.
    if (map->entries == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Search mapping allocation", 1);
    SearchState &search = instance->search;
    EngineSettings &settings = instance->settings;
    ResetMatch(&instance->matches.best);
    const bool frx = DriverIsCountry(instance, kCountryFrx);
    if (frx) {
        // Interim results are compared with the best at the end of a French search, so values left
        // from an earlier input could wrongly reject this one's best.
        search.interimBest = CategoryRecord{};
        search.interimFrxPartialChars = 0;
        search.frxInterimBest = 0;
        ResetMatch(&instance->matches.frxBestWithSuffix);
        ResetMatch(&instance->matches.frxBestWithoutSuffix);
    }
    for (uint32_t i = 0; settings.suppressionResults != nullptr && i < settings.suppressionCount; ++i)
        ResetSupprMatch(&settings.suppressionResults[i]);
    // Only counts and the cursor go back to 0 here and for the arrays below; their memory is kept
    // for reuse by the next search.
    instance->steps.count = 0;
    instance->steps.cursor = 0;
    settings.streetPermCount = 0;
    for (PartialMatchArray &partial : instance->scan.partial) partial.count = 0;
    // Positions scored by an earlier search are scored again in this one.
    for (VisitedList &visited : instance->scan.visited) visited.count = 0;
    for (uint32_t i = 0; settings.suppressionResults != nullptr && i < settings.suppressionCount; ++i)
        settings.suppressionResults[i].visited.count = 0;
    StatusCode status = DriverResetList(settings.streetPermutations);
    if (status != KT_OK) return _ErrorSignal(status, "VOV: Resetting street permutations list", 0);
    search.stage = 0;
    if (DriverIsCountry(instance, kCountryAus)) AUSTieBreakReset(instance);
    // Cleared for every country, not just the USA, so that no USPS texts or codes of an earlier
    // search remain on the instance.
    instance->usps = UspsSearchResult{};
    status = DriverResetList(instance->compare.scoreRetention);
    // The list is empty: what an earlier large search took above the kept
    // chunks goes back to the allocator.
    if (status == KT_OK) TrimRetentionStore(&instance->compare.retentionStore);
    if (status == KT_OK) status = DriverResetList(instance->compare.plusFourRetention);
    if (status != KT_OK) return status;
    if (frx) {
        search.frxCommune = FrenchCommuneState{};
        search.frxUniquePostcode = 0;
        search.frxSecondStreet = 0;
        // The dictionary terms fed back to each input item belong to this
        // search alone: the arrays stay allocated, their entries go, so that
        // no term of an earlier input is reconciled with this one (nor
        // slows it down as the arrays would grow with every search).
        DictionaryState &dictionary = instance->dictionary;
        for (uint32_t t = 0; dictionary.feedback != nullptr && t < dictionary.feedbackCount; ++t) {
            DictionaryFeedback &feedback = dictionary.feedback[t];
            feedback.count = 0;
            // Clearing this flag makes DriverFrenchSearch sort the token's new entries; were it
            // left at 1, they would be scored in the order they arrived.
            feedback.sorted = 0;
            feedback.streetInPlace = 0;
            feedback.placeCheck = 0;
        }
    }
    return KT_OK;
}

void FinishSearch(EngineInstance *instance, SearchMap *map) {
    // The matches are emptied here, so everything that reads them, the reply above all, has to be
    // done before this call.
    DriverEmptyMatches(instance);
    EngineTokenArray &tokens = instance->input.address;
    for (uint32_t i = 0; tokens.records != nullptr && i < tokens.count; ++i) {
        EngineToken &token = tokens.records[i];
        std::memset(token.searchCounters, 0, sizeof token.searchCounters);
        token.searchObjectMask = 0;
        // The place groups found by a lookup live on the tokens until this point, which lets later
        // stages of the same search use them. Clearing an info that was never filled is allowed.
        ClearPlaceInfo(&token.placeLookup);
    }
    // The map is set back to empty after its entries are freed, so the caller's struct keeps no
    // pointer to freed memory.
    KTFreeFixed(map->entries);
    *map = SearchMap{};
}

StatusCode USPSCertifiedSearch(EngineInstance *instance) {
    UspsSearchResult &usps = instance->usps;
    usps = UspsSearchResult{};
    const char *lines[6];
    for (size_t i = 0; i < 6; ++i) lines[i] = instance->input.usaLines[i];
    LLD *lld = nullptr;
    uint32_t weighted = 0;
    uint32_t confidence = 0;
    uint64_t generic = 0;
    uint64_t country = 0;
    uint64_t extra = 0;
    VRURequest request;
    // Prepares the request as a search before any field is filled in. The fields hold pointers to
    // locals and to the instance's result, so the request must not be used after this function
    // returns.
    VRUBuildSearch(&request);
    VRUSearchFields &fields = request.u.tSearch;
    fields.qwCountryIgnore = instance->input.ignore[kIgnoreCountry];
    fields.qwExtraIgnore = instance->input.ignore[kIgnoreExtraCountry];
    // The component uses the server's own output setting; the client's text
    // is never handed on as the name of anything.
    fields.psStandardizedOutput = nullptr;
    fields.ppsLines = lines;
    fields.psText1 = usps.text1;
    fields.qwText1Size = sizeof usps.text1;
    fields.psText2 = usps.text2;
    fields.qwText2Size = sizeof usps.text2;
    fields.psText3 = usps.text3;
    fields.qwText3Size = sizeof usps.text3;
    fields.psText4 = usps.text4;
    fields.qwText4Size = sizeof usps.text4;
    fields.psText5 = usps.text5;
    fields.qwText5Size = sizeof usps.text5;
    // The component hands back a record through this pointer, and until the best match takes it
    // over, each early return below has to destroy it.
    fields.pptLLD = &lld;
    fields.pdwWeightedScore = &weighted;
    fields.pdwResultCode1 = &usps.resultCode1;
    fields.pdwResultCode2 = &usps.resultCode2;
    fields.pdwConfidence = &confidence;
    fields.pqwGeneric = &generic;
    fields.pqwCountry = &country;
    fields.pqwExtraCountry = &extra;
    fields.pchCode1 = &usps.codes[0];
    fields.pchCode2 = &usps.codes[1];
    fields.pchCode3 = &usps.codes[2];
    fields.pchCode4 = &usps.codes[3];
    fields.pdwValueA = &usps.valueA;
    fields.pdwValueB = &usps.valueB;
    fields.ptLog = instance->log;
    const StatusCode status = KTVRUAccess(&request);
    if (status != KT_OK) {
        if (lld != nullptr) KTLL2_DestroyData(&lld);
        // The component may have written some of its outputs before failing, so the result is
        // blanked and its present flag stays 0.
        usps = UspsSearchResult{};
        return _ErrorSignal(status, "VOV: USPS search failed", 0);
    }
    // Confidence runs from 0 to 9. A 10 fails the search, and the record, not yet owned by the
    // best match, is destroyed first.
    if (confidence > kDriverMaxConfidence) {
        if (lld != nullptr) KTLL2_DestroyData(&lld);
        usps = UspsSearchResult{};
        return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: USPS confidence out of range", 1);
    }
    DriverEndText(usps.text1);
    DriverEndText(usps.text2);
    DriverEndText(usps.text3);
    DriverEndText(usps.text4);
    DriverEndText(usps.text5);
    usps.present = 1;
    MatchRecord &best = instance->matches.best;
    ResetMatch(&best);
    // No record means no match: the best match stays empty.
    if (lld != nullptr) {
        // Ownership passes to the best match here, so the failing return further down does not
        // destroy the record.
        best.lld = lld;
        best.confidence = confidence;
        best.genericInfo = generic;
        best.countryInfo = country;
        best.extraInfo = extra;
        best.matchFlags = 0;
        best.suffixCount = 0;
        // The component's own weighted score is used in interactive searches only; otherwise a
        // found record gets a flat 100.
        best.weightedScore = instance->settings.interactive != 0 ? weighted : 100;
    }
    if (usps.resultCode1 == kDriverUspsRejected && instance->input.usaFlag != 0 && best.lld != nullptr) {
        uint32_t count = 0;
        const StatusCode found = BestMatchToDTS(instance, usps.positions, kUspsReplyPositions, &count);
        if (found != KT_OK) return found;
        // The stored count is held to the size of the positions array, so a reader looping over it
        // stays inside the array.
        usps.positionCount = std::min(count, kUspsReplyPositions);
    }
    return KT_OK;
}

uint32_t IsPostcodeRecoded(const LLD *lld, const char *text) {
    if (lld == nullptr || lld->pptObj == nullptr) return 0;
    const LLDObject *postcode = nullptr;
    for (uint32_t o = 0; o < lld->wObjCount && postcode == nullptr; ++o) {
        // The loop stops at the first object with the postcode code; a second one in the same
        // record is not looked at.
        if (lld->pptObj[o] != nullptr && lld->pptObj[o]->wObjectCode == kDriverPostcodeObject) postcode = lld->pptObj[o];
    }
    if (postcode == nullptr || postcode->pptLevel == nullptr) return 0;
    for (uint32_t l = 0; l < postcode->wLevelCount; ++l) {
        const LLDLevel *level = postcode->pptLevel[l];
        if (level == nullptr || level->ptTag == nullptr) continue;
        for (uint32_t t = 0; t < level->wTagCount; ++t) {
            const LLDTag &tag = level->ptTag[t];
            // Without a text, the match number decides: any tag whose number is neither 0 nor
            // 0xffff makes the postcode count as recoded, and texts are not read.
            if (text == nullptr) {
                if (tag.wMatchNum != 0 && tag.wMatchNum != kDriverNoMatch) return 1;
                continue;
            }
            // The tag's texts in order: the main text first, then each alias.
            const char *position = tag.sTagData;
            while (position != nullptr && *position != '\0') {
                char alias[kEngineTextSize];
                uint32_t aliasCount = 0;
                uint32_t secondKind = 0;
                const char *next = NextAlias(alias, position, sizeof alias, 0, &aliasCount, &secondKind);
                // The first text equal to the one searched, ignoring case, settles the answer for
                // the whole record: 1 if NextAlias reported it as the second kind, else 0. Later
                // aliases, tags and levels are not read.
                if (_StrICmp(alias, text) == 0) return secondKind != 0 ? 1 : 0;
                // Stops when NextAlias gives no further position or does not advance, which would
                // otherwise loop for ever.
                if (next == nullptr || next == position) break;
                position = next;
            }
        }
    }
    return 0;
}

StatusCode PostcodeUpdateSearch(EngineInstance *instance) {
    const EngineToken *token = DriverUpdateToken(instance);
    // Input without a usable postcode token is no error; the best match stays empty.
    if (token == nullptr) return KT_OK;
    EngineTrace(instance, kDriverTraceAny, "\n");
    EngineTrace(instance, kDriverTraceAny, "Sieve searching with %s", token->searchText);
    EngineTrace(instance, kDriverTraceAny, "\n");
    DrillSearchState &state = instance->drill.search;
    const StatusCode status =
        Sieve_SearchCore(&state, instance->drill.handle, token->searchText, instance->settings.country);
    if (status != KT_OK) return status;
    // A missing result array is treated as no results, whatever the count says, so the loop and
    // the single-result case never read through null.
    const uint64_t results = state.results != nullptr ? state.count : 0;
    for (uint64_t r = 0; r < results; ++r) {
        const SieveResult &result = state.results[r];
        for (uint32_t k = 0; result.ptRefs != nullptr && k < result.dwRefCount; ++k)
            EngineTrace(instance, kDriverTraceAny, "%lu:  > %s\n",
                        static_cast<unsigned long>(result.ptRefs[k].qwDataPosition), result.szKey);
    }
    // Exactly one result can yield a record. Several only set the multiple-match flag, and the
    // best is left without a record.
    if (results == 1) return DriverUpdateOneResult(instance, state.results[0]);
    if (results > 1) {
        EngineTrace(instance, kDriverTraceAny, "\nMultiple Matches\n");
        instance->matches.best.matchFlags |= kDriverMultipleMatches;
    } else {
        EngineTrace(instance, kDriverTraceAny, "\nNo Matches\n");
    }
    return KT_OK;
}

StatusCode VireonSearch(EngineInstance *instance) {
    // An installed hook replaces the entire search, including set-up, reply and clean-up, so it
    // has to do whatever of these its caller relies on.
    if (const SearchHook hook = SearchSeamHook()) return hook(instance);
    SearchState &search = instance->search;
    search.stagePhase = 0;
    const bool usaCertified = DriverIsCountry(instance, kCountryUsa) && instance->settings.certified != 0;
    const bool update = instance->settings.searchMode == kDriverSearchModeUpdate;
    SearchMap map{};
    // From here each step runs only while the status is KT_OK, so the first failure skips the rest
    // and falls through to FinishSearch. A new step should keep that test and must not return
    // early, or the map and the tokens' place groups would not be released.
    StatusCode status = StartSearch(instance, &map);
    if (status == KT_OK && instance->input.namesPresent != 0) status = ParseNameComponents(instance);
    if (status == KT_OK && usaCertified) status = USPSCertifiedSearch(instance);
    if (status == KT_OK && !usaCertified && !update) {
        EngineTokenArray &tokens = instance->input.address;
        GenericPreProcess(instance, tokens.records, tokens.count);
    }
    if (status == KT_OK && update) status = PostcodeUpdateSearch(instance);
    if (status == KT_OK && !usaCertified && !update) status = DriverCountryStrategy(instance, &map);
    // Has to stand between the strategy and the partial fall-back: it judges the best that the
    // first produced and may empty it for the second.
    if (status == KT_OK && DriverIsCountry(instance, kCountryFrx)) DriverFrenchInterimCheck(instance);
    if (status == KT_OK) status = DriverPartialFallBack(instance, &map);
    MatchRecord &best = instance->matches.best;
    // Partial matches lose their ancillary parts, except an Australian one with either of the two
    // keep bits (0x10 or 0x20) in its country information.
    if (status == KT_OK && (best.matchFlags & kDriverPartialFlags) != 0 && best.lld != nullptr &&
        (!DriverIsCountry(instance, kCountryAus) || (best.countryInfo & kDriverAusKeepAncillaries) == 0))
        DropAncillaries(best.lld);
    // A step that stopped with this status is turned into a normal end. If nobody asked for
    // termination, it is recorded as a time-out; either way the best is emptied and the caller
    // still gets a reply.
    if (status == KT_ERR_VOV_TERMINATED) {
        status = KT_OK;
        if (search.terminated == 0) search.timedOut = 1;
        ResetMatch(&best);
    }
    if (status == KT_OK) DriverFinishBest(instance);
    // Skipped after an interruption, since DriverFinishBest has just emptied the best match and
    // there is nothing to refine.
    if (status == KT_OK && search.terminated == 0 && search.timedOut == 0) status = DriverPostProcess(instance, &map);
    if (status == KT_OK) status = WriteSearchReply(instance);
    // Runs on success and failure alike, and after the reply, which still needs the matches. It
    // leaves the status alone, so the caller sees the first error.
    FinishSearch(instance, &map);
    return status;
}

}  // namespace kt::engine
