// Australian delivery points (DIDs): null objects directly below a street,
// a postal delivery group or a locality. AusAddDIDPosition collects them
// while the stages scan; AusScoreDIDArray scores the collected ones in the
// two certified passes (stage 5 groups, stage 6 localities).
#include <array>
#include <cstdio>

#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"
#include "kt_vrh_lld.h"
#include "verify/engine/scoring/engine_better_match.h"
#include "verify/engine/engine_country_result_hooks.h"
#include "verify/engine/matching/engine_element_checks.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/scoring/engine_match_info.h"
#include "verify/engine/matrix/engine_matrix.h"
#include "verify/engine/reply/engine_partial_match.h"
#include "verify/engine/matching/engine_result_score.h"
#include "verify/engine/scoring/engine_score_data.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/matching/engine_tag_merge.h"
#include "verify/engine/rules/aus/rules_aus_search_state.h"

namespace kt::engine {
namespace {

// Turns scanned positions into delivery point candidates and picks the best of them against the
// input. AusAddDIDPosition classes a position by its object bits, steps to its first child and, in
// certified stage 0, puts a null object into one of two lists of the exact backup.
// AusScoreDIDArray takes an array of positions, scores each with the caller's map as working
// space, looks for a delivery type in the unmapped input and replaces the instance's best match
// when a candidate beats it. Collecting must therefore come before the scoring passes.
constexpr uint64_t kDidPremiseBit = 0x01;
constexpr uint64_t kDidStreetBit = 0x08;
constexpr uint64_t kDidPoBoxBit = 0x20;
constexpr uint64_t kDidPlaceBit = 0x40;
constexpr uint64_t kDidSelfGroup = 0x200;      // the position is itself a group DID
// 0x29 is 0x01 + 0x08 + 0x20; the place bit 0x40 is left out because locality data is what this
// pass scores.
constexpr uint64_t kDidLocalityRefused = 0x29; // premise, street or PO box data
constexpr uint32_t kDidGroupStage = 5;
constexpr uint32_t kDidLocalityStage = 6;
constexpr uint64_t kDidAmbiguousRange = 0x10000;
constexpr uint32_t kDidAmbiguousDeficit = 10;
constexpr uint32_t kDidFullConfidence = 9;
constexpr uint32_t kDidCappedConfidence = 5;
constexpr uint32_t kDidSearchModeC = 1;
constexpr uint32_t kDidNoMatchFlagInit = 0x1000;
constexpr size_t kDidTextSize = 96;
constexpr char kDidSubItemMark = '\x11';      // separates the sub-items of a street text
constexpr uint32_t kDidSearchModeOther = 3;

// Chooses the list a delivery point joins, groupDids or localityDids; kNone makes
// AusAddDIDPosition return before it moves in the store.
enum class DidKind { kNone, kGroup, kLocality };

// 1 when the candidate beats the best by the pass's own order.
bool DidBetter(const MatchRecord &c, const MatchRecord &b, bool *equal) {
    *equal = false;
    // The first four values rank strictly, a later one counting only when those before it are
    // equal: score 90 with mismatch 5 beats score 80 with mismatch 0.
    if (c.score != b.score) return c.score > b.score;
    if (c.mismatch != b.mismatch) return c.mismatch < b.mismatch;
    if (c.elementDeficit != b.elementDeficit) return c.elementDeficit < b.elementDeficit;
    if (c.inputCoverage != b.inputCoverage) return c.inputCoverage > b.inputCoverage;
    // Among these four a single advantage wins, even when another of them is worse; equal is set
    // only when all eight values agree.
    if (c.dataCoverage > b.dataCoverage || c.exactMappings > b.exactMappings || c.alias < b.alias ||
        c.subItemDistance < b.subItemDistance)
        return true;
    *equal = c.dataCoverage == b.dataCoverage && c.exactMappings == b.exactMappings && c.alias == b.alias &&
             c.subItemDistance == b.subItemDistance;
    return false;
}

// What the input's unmapped text gave for a DID candidate.
struct DidTypeHit {
    bool found = false;
    bool postal = false;          // a postal delivery text (else a street with its type)
    uint32_t item = 0;            // the postal delivery type
    char text[kDidTextSize] = {}; // street name or postal delivery text
    char type[kDidTextSize] = {}; // street type
};

// Looks in the input left unmapped for a street with its type (stage 6,
// no postal delivery types) or for the input's postal delivery type: the
// spans between map entries from the place entry back to the first, the
// text before the first entry, then whole tokens before it, last first.
DidTypeHit DidDeliveryTypeFound(EngineInstance *instance, const MapEntry *map, uint32_t mapCount, uint32_t stage) {
    DidTypeHit hit;
    const uint32_t types = instance->input.poBoxFormatMask & 0xffffu;
    // Stage 5 without a postal type has nothing to search for; stage 6 goes on and looks for a
    // street instead.
    if (types == 0 && stage != kDidLocalityStage) return hit;
    // The lowest set bit gives the type: mask 0x4 makes item 2. AusScoreDIDArray has already
    // refused masks with several bits, so no second type is passed over.
    hit.postal = types != 0;
    while (types != 0 && (types & (1u << hit.item)) == 0) ++hit.item;
    const auto search = [&](uint32_t firstToken, uint32_t lastToken, int32_t start, int32_t end) {
        if (!hit.postal)
            hit.found = StreetInterim(instance, nullptr, nullptr, hit.text, sizeof hit.text, hit.type,
                                      sizeof hit.type, firstToken, lastToken, start, end, false, true);
        else
            hit.found = POBoxInterim(instance, nullptr, nullptr, hit.item, hit.text, sizeof hit.text, firstToken,
                                     lastToken, start, end, false);
        return hit.found;
    };
    const uint32_t tokenCount = instance->input.address.count;
    // With nothing mapped there are no spans, and map[0] below must not be read.
    if (mapCount == 0) {
        for (uint32_t t = tokenCount; t-- > 0;)
            if (search(t, t, 0, static_cast<int32_t>(kDidTextSize))) return hit;
        return hit;
    }
    // Without a place entry the search starts from the last entry. Spans make sense only between
    // neighbours in input order, so the caller runs SortMap first.
    uint32_t from = mapCount - 1;
    for (uint32_t i = 0; i < mapCount; ++i) {
        if (map[i].objectCode == KT_OBJ_PLACE) {
            from = i;
            break;
        }
    }
    // A span needs a real entry after it: the slot past the last is no span.
    for (uint32_t i = from + 1; i-- > 0;) {
        // With four entries and the place at index 2, the spans searched are 2 to 3, 1 to 2 and 0
        // to 1. With the place last, its own turn is skipped.
        if (i + 1 >= mapCount) continue;
        if (search(map[i].token, map[i + 1].token, map[i].last + 1, map[i + 1].first)) return hit;
    }
    if (map[0].first > 0 && search(map[0].token, map[0].token, 0, map[0].first)) return hit;
    for (uint32_t t = map[0].token; t-- > 0;)
        if (search(t, t, 0, static_cast<int32_t>(kDidTextSize))) return hit;
    return hit;
}

// Search mode 3 keeps the delivery type found in the input in the
// candidate's own copy of the data: the postal delivery text as the text
// of its type's tag, or the street as name, sub-item mark, type.
StatusCode DidWriteTypeHit(const DidTypeHit &hit, LLD *lld) {
    StatusCode status = KT_OK;
    if (hit.postal) {
        status = AddItemToDataEx(lld, 0, KT_OBJ_POBOX, 0, hit.item, hit.text, 1, 0);
    } else {
        // Two texts of at most 95 characters, the mark and the terminator need 192 bytes, so the
        // street is never cut.
        char street[2 * kDidTextSize + 1];
        std::snprintf(street, sizeof street, "%s%c%s", hit.text, kDidSubItemMark, hit.type);
        status = AddItemToDataEx(lld, 0, KT_OBJ_STREET, 0, 0, street, 1, 0);
    }
    if (status != KT_OK)
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Unable to store postal delivery/street type for AUS Locality DID",
                            1);
    return KT_OK;
}

// Owns what one candidate of a pass holds.
struct DidCandidate {
    MatchRecord record{};
    std::array<uint8_t, kMatrixBlockSize> block{};
    // The record has to be blank from the start, because the destructor resets it even when the
    // pass leaves before scoring.
    DidCandidate() { BlankMatch(&record); }
    DidCandidate(const DidCandidate &) = delete;
    DidCandidate &operator=(const DidCandidate &) = delete;
    // Covers each continue and break of the scoring loop, so a rejected candidate needs no cleanup
    // of its own.
    ~DidCandidate() { ResetMatch(&record); }
};

}  // namespace

// The kind comes from the bits, the delivery point from the store: the position itself for a self
// group, else its first child, which has to be a null object. A position with a kind but no such
// child goes to partial matching with the caller's own bits. outFlags is cleared first and set
// only once a delivery point is found, so it is 0 after an earlier return.
StatusCode AusAddDIDPosition(EngineInstance *instance, LLD *lld, uint64_t objectBits, uint64_t position,
                             uint32_t *outFlags) {
    if (outFlags == nullptr) return KT_OK;
    *outFlags = 0;
    if (instance == nullptr) return KT_OK;
    const uint64_t given = objectBits;
    uint64_t bits = objectBits;
    DidKind kind = DidKind::kNone;
    // The PO box bit counts only when AusAncillaryInfo reports a group; with no lld or group 0 it
    // is dropped, and a position with no other bit ends at the next check.
    if ((bits & kDidPoBoxBit) != 0) {
        uint32_t group = 0;
        if (lld != nullptr) AusAncillaryInfo(lld, nullptr, nullptr, &group, nullptr);
        if (group != 0) {
            bits |= kDidSelfGroup;
            kind = DidKind::kGroup;
        } else {
            bits &= ~kDidPoBoxBit;
        }
    }
    if (bits == 0) return KT_OK;
    // Street with place, 0x48, gives a group; place alone, 0x40, a locality; 0x41 stays without a
    // kind because of its premise. A self group found above keeps its kind even with a premise
    // bit.
    if ((bits & kDidPremiseBit) == 0) {
        if ((bits & (kDidStreetBit | kDidPoBoxBit)) != 0) kind = DidKind::kGroup;
        else if ((bits & kDidPlaceBit) != 0) kind = DidKind::kLocality;
    }
    if (kind == DidKind::kNone) return KT_OK;

    void *store = instance->sources.store;
    uint32_t objectCode = 0;
    StatusCode status = PositionLLData(store, &objectCode, position);
    if (status != KT_OK) return status;
    uint64_t didPosition = position;
    // Preset so that a self group, which makes no move down, passes the null object test below.
    uint32_t didObject = KT_OBJ_NULL;
    const bool self = (bits & kDidSelfGroup) != 0;
    bool onlyChild = false;
    if (!self) {
        status = GlueMoveLLD(store, kMoveDown, &didPosition, &didObject);
        // No child: no DID lies below, so the position itself is kept for
        // partial matching, as one whose first child is data.
        if (status == KT_ERR_LL2_NO_OBJECT) return AddToPartialMatchArray(instance, given, position, 1);
        if (status != KT_OK) return status;
    }
    uint64_t sibling = didPosition;
    uint32_t siblingObject = 0;
    status = GlueMoveLLD(store, kMoveNext, &sibling, &siblingObject);
    // After the move down didPosition is the first child, so having no next sibling means being
    // the only child; this is a finding, not an error.
    if (status == KT_ERR_LL2_NO_OBJECT) {
        onlyChild = true;
        status = KT_OK;
        if (!self) {
            uint64_t up = didPosition;
            uint32_t upObject = 0;
            status = GlueMoveLLD(store, kMoveUp, &up, &upObject);
            if (status == KT_ERR_LL2_NO_OBJECT) status = KT_OK;
        }
    }
    if (status != KT_OK) return status;

    const uint32_t stage = instance->search.stage;
    if (didObject != KT_OBJ_NULL) return AddToPartialMatchArray(instance, given, position, 1);
    *outFlags |= kAusDidBelow;
    if (onlyChild) *outFlags |= kAusDidOnlyChild;
    // Here bits replaces given: it carries the self group mark and lacks a refused PO box bit.
    if (stage == 0 || stage == 4) {
        status = AddToPartialMatchArray(instance, bits, didPosition, 1);
        if (status != KT_OK) return status;
    }
    // Other stages and uncertified runs stop here with the flags set; only certified stage 0 fills
    // the lists.
    if (instance->settings.certified == 0 || stage != 0) return KT_OK;
    AusSearchState *state = AusStateOf(instance);
    if (state == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Group DID allocation", 1);
    AusSearchBackup &exact = state->backup[kAusBackupExact];
    if (kind == DidKind::kGroup)
        return AusAddDidOnce(&exact.groupDids, &exact.groupDidCount, &exact.groupDidCapacity, didPosition,
                             "VOV: Group DID allocation");
    return AusAddDidOnce(&exact.localityDids, &exact.localityDidCount, &exact.localityDidCapacity, didPosition,
                         "VOV: Locality DID allocation");
}

// A candidate has to pass the data check, a non-zero score, the stop rule, the delivery type test,
// DidBetter and BetterMatch; failing one moves on to the next position, while an error status ends
// the pass and is returned. map needs room for maxMapEntries entries; it and mapCount are reused
// for each scored position, so nothing in them outlasts a turn unless StoreMap has kept it.
StatusCode AusScoreDIDArray(EngineInstance *instance, MapEntry *map, uint32_t *mapCount, const uint64_t *positions,
                            uint64_t count, uint64_t passBit) {
    SearchState &search = instance->search;
    const uint32_t stage = search.stage;
    const char *pass = stage == kDidGroupStage ? "GroupDID" : stage == kDidLocalityStage ? "LocalityDID" : "";
    const uint32_t mode = stage == kDidGroupStage ? 2u : stage == kDidLocalityStage ? 3u : 0u;
    // DidDeliveryTypeFound can follow one type only, so an input with several ends the pass with
    // KT_OK and the best match untouched.
    if (MultipleBits(instance->input.poBoxFormatMask & 0xffffu) != 0) {
        ResultTrace(instance, "\n%s not acceptable - multiple postal delivery types supplied\n", pass);
        return KT_OK;
    }
    PriorityRule stopAt{};
    if (stage < kMaxStages) {
        const StageScripts &scripts = instance->settings.stages.stages[stage];
        stopAt = BorrowedPriorityRule(scripts.stopAt, scripts.stopAtLength);
    }
    MatchRecord &best = instance->matches.best;
    // The earlier best is dropped only when a first candidate has passed the tests up to the type
    // search; a pass without one leaves it in place.
    bool firstAcceptable = true;
    StatusCode status = KT_OK;
    for (uint64_t i = 0; i < count && status == KT_OK; ++i) {
        DidCandidate candidate;
        MatchRecord &c = candidate.record;
        ResultTrace(instance, "%s position: %lu\n", pass, static_cast<unsigned long>(positions[i]));
        uint32_t objectCode = 0;
        status = PositionLLData(instance->sources.store, &objectCode, positions[i]);
        LLD *lld = nullptr;
        if (status == KT_OK) status = GlueReadLLData(instance->sources.store, &lld, 0);
        if (status != KT_OK || lld == nullptr) break;
        const uint64_t present = GetObjectTypesBitmap(lld);
        if (stage == kDidGroupStage && (present & kDidPremiseBit) != 0) {
            ResultTrace(instance, "Can't score position containing premise data\n");
            continue;
        }
        if (stage == kDidLocalityStage && (present & kDidLocalityRefused) != 0) {
            ResultTrace(instance, "Can't score position containing premise, street or po box data\n");
            continue;
        }
        uint64_t matchedObjects = 0;
        uint64_t mismatchedRanges = 0;
        uint32_t ambiguousIn = 0;
        int32_t ambiguousOut[1] = {0};
        *mapCount = 0;
        const ScoreDataArgs args{candidate.block.data(), &c.mismatch, map, instance->settings.maxMapEntries,
                                 mapCount, kNoStepObject, &matchedObjects, &ambiguousIn, ambiguousOut,
                                 &mismatchedRanges, 1, 0, mode, positions[i], instance->scan.premises.hasDigit};
        status = ScoreData(lld, instance, &c, args);
        if (status != KT_OK) break;
        if (c.score == 0) continue;
        c.countryInfo |= passBit;
        SortMap(map, *mapCount, 1);
        char label[32];
        std::snprintf(label, sizeof label, "StopAt%s=", pass);
        uint32_t confidence = kDidFullConfidence;
        if (EvaluateResultRule(instance, label, &stopAt, 0, true, candidate.block.data(), lld, map, *mapCount,
                               &confidence, c.suffixes, &c.suffixCount) == 0)
            continue;
        uint32_t excused = 0;
        const uint32_t orderDeficit = CheckOrder(instance, map, *mapCount, &c.genericInfo, &excused, mode);
        c.mismatch += orderDeficit;
        c.elementDeficit = CheckAllElements(instance, lld, map, *mapCount, c.suffixes, &c.suffixCount,
                                            &c.genericInfo, matchedObjects, mode);
        const DidTypeHit typeHit = DidDeliveryTypeFound(instance, map, *mapCount, stage);
        if (stage == kDidLocalityStage && !typeHit.found) {
            ResultTrace(instance, "\n%s not acceptable - valid street/postal delivery type not found\n", pass);
            continue;
        }
        if (typeHit.found && instance->settings.searchMode == kDidSearchModeOther) {
            status = CopyLLData(lld, &c.lld);
            if (status == KT_OK) status = DidWriteTypeHit(typeHit, c.lld);
            if (status != KT_OK) break;
            // From here on the comparison and the checks see the added type; as c.lld is now set,
            // no second copy is made before storing.
            lld = c.lld;
        }
        if (firstAcceptable) {
            ResetMatch(&best);
            firstAcceptable = false;
        }
        bool equal = false;
        if (!DidBetter(c, best, &equal)) {
            if (equal) ResultTrace(instance, "\n[Equivalent best %s match located]\n\n", pass);
            continue;
        }
        c.confidence = kDidFullConfidence;
        // An ambiguous range can raise the deficit, so it is added before the cap below looks at
        // it: confidence 9 falls to 5 as soon as either deficit is not 0.
        if (ambiguousOut[0] != 0)
            c.elementDeficit += SetInfo(instance, &c.genericInfo, kDidAmbiguousRange, kDidAmbiguousDeficit, mode);
        if (c.elementDeficit != 0 || orderDeficit != 0) c.confidence = kDidCappedConfidence;
        uint32_t better = 0;
        // DidBetter alone does not decide: BetterMatch has to agree, or the candidate is dropped.
        status = BetterMatch(instance, &c, &best, lld, map, *mapCount, instance->settings.preferredAddress,
                             instance->settings.adjustScore, 0, 0, mode, &better);
        if (status != KT_OK || better == 0) continue;
        search.stopAtLatch = 1;
        search.unresolvedRangeTagCount = 0;
        if (instance->settings.searchMode != kDidSearchModeC && (instance->settings.flagWord & kDidNoMatchFlagInit) == 0)
            c.matchFlags = 1;
        ResultTrace(instance, "\n[%s address stored as best match to date]\n", pass);
        CheckMistakes(instance, lld, map, *mapCount, &c.genericInfo);
        SetAUSElementExtendedInfo(instance, lld, map, *mapCount, &c.countryInfo);
        if (c.lld == nullptr) status = CopyLLData(lld, &c.lld);
        if (status == KT_OK) status = StoreMap(instance, &c, *mapCount, map, 0);
        if (status != KT_OK) break;
        CopyVOVMatch(&best, &c, 1, 1);
        // The destructor still runs ResetMatch; blanking first keeps it away from the values just
        // passed to the best match.
        BlankMatch(&c);
    }
    return status;
}

}  // namespace kt::engine
