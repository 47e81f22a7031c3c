// The last decisions of the French post-processing on one match: the map
// survey, the lieu-dit that repeats the street, partial matches made full,
// and the reliability of a certified address.
#include "kt_string.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/rules/frx/rules_frx_blocks.h"
#include "verify/engine/rules/frx/rules_frx_post.h"
#include "verify/engine/rules/frx/rules_frx_state.h"

namespace kt::engine {

namespace {

// A ceiling, not a value to assign: a confidence of 9 comes down to 5, while 3 stays 3.
constexpr uint32_t kFrxReliableConfidenceCap = 5;
// A commune conflict that some map entry covers is marked with this first character.
constexpr uint32_t kFrxReliableCoveredConflict = 0xffff;
// FRXPartialToFull clears these genericInfo bits together. It also reads 0x4 and 0x8 to decide
// whether a premise was given, so the clearing has to come after that test.
constexpr uint64_t kFrxReliablePartialInfo = 0x2 | 0x4 | 0x8;

bool FrxReliableHasObject(const LLD *lld, uint32_t objectCode) {
    for (uint32_t i = 0; lld != nullptr && lld->pptObj != nullptr && i < lld->wObjCount; ++i) {
        if (lld->pptObj[i] != nullptr && lld->pptObj[i]->wObjectCode == objectCode) return true;
    }
    return false;
}

// Only lowers the confidence, so calling it twice or on a match already at 0 changes nothing.
void FrxReliableCap(MatchRecord *match) {
    if (match->confidence > kFrxReliableConfidenceCap) match->confidence = kFrxReliableConfidenceCap;
}

bool FrxReliableMapHas(const MatchRecord *match, uint32_t objectCode, uint32_t level, uint32_t tag) {
    for (uint32_t i = 0; match->map != nullptr && i < match->mapCount; ++i) {
        const MapEntry &e = match->map[i];
        if (e.objectCode == objectCode && e.level == level && e.tag == tag) return true;
    }
    return false;
}

// Marks every commune conflict that a map entry of its token touches (its
// first or last character inside the conflict's span); true when no
// conflict is left unmarked.
bool FrxReliableConflictsCovered(EngineInstance *instance, const MatchRecord *match) {
    FrxRuleState *frx = FrxStateOf(instance);
    // Without rule state or a conflict list the count is 0, the loop does not run, and the answer
    // is true: nothing is left uncovered.
    const uint32_t count = frx != nullptr && frx->communeConflicts != nullptr ? frx->communeConflictCount : 0;
    bool all = true;
    for (uint32_t c = 0; c < count; ++c) {
        CommuneConflict &conflict = frx->communeConflicts[c];
        // The mark sits in the instance's rule state, not in the match, so a conflict covered in
        // one call is skipped by later calls for as long as the mark stands.
        if (conflict.first == kFrxReliableCoveredConflict) continue;
        // Negative positions are refused before the cast, which would otherwise turn them into
        // huge unsigned numbers. Both ends are inclusive: with a conflict at 4 to 9, an entry at 7
        // to 12 covers it through its first character.
        const auto inside = [&conflict](int32_t position) {
            return position >= 0 && static_cast<uint32_t>(position) >= conflict.first &&
                   static_cast<uint32_t>(position) <= conflict.last;
        };
        bool covered = false;
        for (uint32_t i = 0; !covered && match->map != nullptr && i < match->mapCount; ++i) {
            const MapEntry &e = match->map[i];
            covered = e.token == conflict.token && (inside(e.first) || inside(e.last));
        }
        if (covered) {
            conflict.first = kFrxReliableCoveredConflict;
        } else {
            // The loop goes on after a miss, so that the conflicts behind this one still get their
            // marks.
            all = false;
        }
    }
    return all;
}

// True when an element the match lists as incorrect matches place level 0, tag 0. A missing list
// gives false.
bool FrxReliableIncorrectL11(const MatchRecord *match) {
    constexpr FrenchListElement kL11{KT_OBJ_PLACE, 0, 0, kBlockNoInstance};
    for (uint32_t i = 0; match->frx.incorrectElements != nullptr && i < match->frx.incorrectCount; ++i) {
        if (FRXElementsMatch(match->frx.incorrectElements[i], kL11) != 0) return true;
    }
    return false;
}

}  // namespace

// Clears both flags first, so the result depends on this match's map alone. FrxProcessMatch runs
// it before any street and lieu-dit exchange, and FRXSettleReliability reads the flags at the end.
void FRXSurveyMap(const EngineInstance *instance, const MatchRecord *match, FRXPostMatchState *state) {
    state->streetMapped = 0;
    state->poBoxMapped = 0;
    const EngineTokenArray &tokens = instance->input.address;
    for (uint32_t i = 0; match->map != nullptr && i < match->mapCount; ++i) {
        const MapEntry &e = match->map[i];
        // Only spans that lie in an input token count as mapped text.
        if (tokens.records == nullptr || e.token >= tokens.count || e.first < 0 || e.last < e.first) continue;
        // The last position is inclusive, so an entry with first 3 and last 3 is one mapped
        // character and counts.
        if (e.objectCode == KT_OBJ_STREET) state->streetMapped = 1;
        if (e.objectCode == KT_OBJ_POBOX) state->poBoxMapped = 1;
    }
}

void FRXDropDuplicateLieuDit(MatchRecord *match, int32_t streetGroupAmbiguous) {
    char street[kFrxPostTextSize];
    char lieuDit[kFrxPostTextSize];
    GetTagText(match->lld, KT_OBJ_STREET, 0, 0, nullptr, street, sizeof street, 0);
    GetTagText(match->lld, KT_OBJ_PLACE, 3, 1, nullptr, lieuDit, sizeof lieuDit, 0);
    // Both texts must be present, since two empty ones would compare equal. Case is ignored.
    if (street[0] == '\0' || lieuDit[0] == '\0' || _StrICmp(street, lieuDit) != 0) return;
    // The street group's ambiguity goes away once both names are the same. This has to happen
    // before FrxProcessMatch tests the flag; a commune homonym sets it again after this call.
    if (streetGroupAmbiguous != 0) match->frx.ambiguous = 0;
    // The premise elements of level 1 go along with the lieu-dit, and the three countryInfo bits
    // cleared below would otherwise still report on removed elements.
    static constexpr OLT kLieuDitElements[] = {
        {KT_OBJ_PLACE, 3, 1}, {KT_OBJ_PLACE, 3, 2}, {KT_OBJ_PREMISE, 1, 0}, {KT_OBJ_PREMISE, 1, 1}};
    for (const OLT &element : kLieuDitElements) KTLL2_RemoveElement(match->lld, &element);
    match->countryInfo &= ~(kFrxInfoSecondNumber | kFrxInfoSecondSuffix | kFrxInfoLieuDit);
}

// Turns a partial match into a full one only if its data has both a place and a postcode object,
// and then only for a leaf match, a given premise or an organisation in the data.
void FRXPartialToFull(MatchRecord *match) {
    if ((match->matchFlags & kFrxMatchPartial) == 0 || !FrxReliableHasObject(match->lld, KT_OBJ_PLACE) ||
        !FrxReliableHasObject(match->lld, KT_OBJ_POSTCODE)) {
        return;
    }
    const uint64_t country = match->countryInfo;
    const uint64_t generic = match->genericInfo;
    // The premise number bit alone is not enough. With it set, generic 0x4 suffices, but generic
    // 0x8 also needs the street bit: 0x8 without that bit leaves this false.
    const bool premiseGiven = (country & kFrxInfoPremiseNumber) != 0 &&
                              ((generic & 0x4) != 0 || ((generic & 0x8) != 0 && (country & kFrxInfoStreet) != 0));
    // The organisation counts only while its countryInfo bit is clear.
    const bool organisationInData =
        FrxReliableHasObject(match->lld, KT_OBJ_ORGANISATION) && (country & kFrxInfoOrganisation) == 0;
    if (match->leaf == 0 && !premiseGiven && !organisationInData) return;
    match->genericInfo &= ~kFrxReliablePartialInfo;
    match->matchFlags &= ~kFrxMatchPartial;
}

// Has to run last, because it reads unplacedText and the ambiguity bit, which FrxProcessMatch
// settles just before. The early returns are final; past them the reliability bits are chosen
// first and the confidence is capped separately.
void FRXSettleReliability(EngineInstance *instance, MatchRecord *match, const FRXPostMatchState &state) {
    const FRXMatchInfo &info = match->frx;
    // Without place level 1 under tag 0 or tag 1 the confidence drops to 0 and neither reliability
    // bit is set here.
    if (ElementExists(match->lld, 0, KT_OBJ_PLACE, 1, 0, 0) == 0 &&
        ElementExists(match->lld, 0, KT_OBJ_PLACE, 1, 1, 0) == 0) {
        match->confidence = 0;
        return;
    }
    if (info.unplacedText != 0 || (match->countryInfo & kFrxInfoAmbiguous) != 0) {
        match->countryInfo |= kFrxInfoNotReliable;
        return;
    }
    const uint32_t townChecked = info.townChecked;
    const uint32_t postcodeUnique = instance->search.frxUniquePostcode;
    const FrxRuleState *frx = FrxStateOf(instance);
    const bool conflictSeen = frx != nullptr && frx->communeConflictSeen == 1;
    bool decided = false;
    // The order of the tests matters: FrxReliableConflictsCovered writes marks, so it runs only
    // when no map entry names place level 1, tag 0 and a conflict was seen.
    if (!FrxReliableMapHas(match, KT_OBJ_PLACE, 1, 0) && conflictSeen &&
        !FrxReliableConflictsCovered(instance, match)) {
        match->countryInfo |= kFrxInfoNotReliable;
        FrxReliableCap(match);
        decided = true;
    }
    if (!decided) {
        // Nothing supports the address here: no special or unique postcode, no mapped street or PO
        // box, and the street bit is clear. This outranks reliableAddress, so a value of 1 does
        // not help.
        if (info.specialPostcode == 0 && postcodeUnique == 0 && state.streetMapped == 0 &&
            (match->countryInfo & kFrxInfoStreet) == 0 && state.poBoxMapped == 0) {
            match->countryInfo |= kFrxInfoNotReliable;
            FrxReliableCap(match);
        } else if (info.reliableAddress == 0) {
            // A reliableAddress other than 0 or 1 sets neither bit.
            match->countryInfo |= kFrxInfoNotReliable;
        } else if (info.reliableAddress == 1) {
            match->countryInfo |= kFrxInfoReliable;
        }
    }
    // Applies even when a commune conflict has already decided the reliability. Either branch only
    // lowers the confidence to 5; the second looks for an incorrect place element when the first
    // does not hold.
    if (info.specialPostcode == 0 && postcodeUnique == 0 && match->confidence > kFrxReliableConfidenceCap &&
        townChecked != 0 && (match->countryInfo & kFrxInfoStreet) != 0) {
        match->confidence = kFrxReliableConfidenceCap;
    } else if (match->confidence > kFrxReliableConfidenceCap && FrxReliableIncorrectL11(match)) {
        match->confidence = kFrxReliableConfidenceCap;
    }
}

}  // namespace kt::engine
