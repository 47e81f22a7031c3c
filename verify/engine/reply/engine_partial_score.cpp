// Scoring of the partial candidates after the stages: level by level
// (premise, street, place) each recorded position is scored, judged by the
// level's rule and compared with the best; the best partial address gets
// its postcode completed where the data allows, and equally good
// candidates are merged into it. France also scores second streets here.
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_engine_log.h"
#include "kt_general.h"
#include "kt_lld.h"
#include "kt_match.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"
#include "kt_string.h"
#include "kt_verify_client.h"
#include "kt_vrh_lld.h"
#include "verify/engine/scoring/engine_better_match.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/stages/engine_drilldown.h"
#include "verify/engine/engine_country_result_hooks.h"
#include "verify/engine/engine_country_scan_hooks.h"
#include "verify/engine/matching/engine_element_checks.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/scoring/engine_match_info.h"
#include "verify/engine/matrix/engine_matrix.h"
#include "verify/engine/reply/engine_partial_match.h"
#include "verify/engine/reply/engine_partialise.h"
#include "verify/engine/scoring/engine_priority.h"
#include "verify/engine/scoring/engine_score_data.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/matching/engine_tag_merge.h"
#include "verify/engine/engine_trace.h"

namespace kt::engine {

namespace {

constexpr uint32_t kPscTraceFlow = 0x1;
constexpr uint32_t kPscTraceScoring = 0x2;
// In this mode the walk is stricter. An unresolved reference range ends the level, a stored best
// may still be reported as not acceptable, and an equally good second candidate takes the
// acceptance back.
constexpr uint32_t kPscSearchModeD = 5;
// A stored partial starts from this confidence and falls to the capped value once something about
// it is in doubt. ScoreLevel assigns no value in between.
constexpr uint32_t kPscFullConfidence = 9;
constexpr uint32_t kPscCappedConfidence = 5;
constexpr uint64_t kPscPartialFlag = 0x1;
constexpr uint64_t kPscFlagClose = 0x40000000;  // generic bit of the country's Close rule
constexpr uint64_t kPscAmbiguousRange = 0x10000;
// Handed to SetInfo together with the ambiguous range bit. Whatever SetInfo returns is added to
// the candidate's element deficit.
constexpr uint32_t kPscAmbiguousRangeDeficit = 10;
constexpr uint64_t kPscNumberItemMissing = 0x8000000;
constexpr uint32_t kPscPartPostcodeScan = 0x80000;
constexpr uint32_t kPscExpandableRanges = 0x20000;
constexpr uint32_t kPscMatchItems = 32;
// Masked out before a match item's flags are tested, so an item carrying only this bit counts as
// not matched.
constexpr uint64_t kPscMatchFlagIgnored = 0x8000;
// A tag with this match number has no number to compare. PscFrxSecondStreetFits does not hold it
// against a commune, and treats it like 0 on the first street's postcode.
constexpr uint32_t kPscNoMatchNumber = 0xffff;
// Fallback for a country without a configured postcode element, and also the element that the
// premise and street searches look for below a position.
constexpr OLT kPscPostcode{KT_OBJ_POSTCODE, 0, 0};
constexpr OLT kPscDistrict{KT_OBJ_PLACE, 2, 2};
constexpr OLT kPscCommune{KT_OBJ_PLACE, 1, 0};

// The destroy function takes the address of the pointer, so it gets the address of this local
// parameter and the unique_ptr's own member is left alone.
struct PscLldDeleter {
    void operator()(LLD *lld) const { KTLL2_DestroyData(&lld); }
};
using PscLld = std::unique_ptr<LLD, PscLldDeleter>;

// Whether a drill-down key search for the postcode finds a position inside
// the place's subtree (after position, before next) whose postcode tag has
// the postcode as its first word. A failing search or read finds nothing.
bool PscSieveFindsPostcodeBelow(EngineInstance *instance, const char *postcode, uint64_t position, uint64_t next) {
    DrillSearchState search{};
    if (Sieve_SearchCore(&search, instance->drill.handle, postcode, instance->settings.country) != KT_OK) return false;
    // Bit 31 is not part of the position for comparison, so it is cleared here and on each
    // reference below. For example 0x80000123 and 0x123 are the same place.
    const uint64_t place = position & 0x7fffffffu;
    bool found = false;
    for (uint64_t r = 0; !found && r < search.count; ++r) {
        const SieveResult &result = search.results[r];
        for (uint32_t i = 0; !found && result.ptRefs != nullptr && i < result.dwRefCount; ++i) {
            const uint64_t at = result.ptRefs[i].qwDataPosition & 0x7fffffffu;
            // Both bounds are exclusive. With the place at 1000 and the next position at 1500,
            // references at 1000 and 1500 are skipped and 1001 to 1499 are read.
            if (at <= place || at >= next) continue;
            uint32_t code = 0;
            LLD *read = nullptr;
            // A reference that cannot be positioned on or read is passed over, so one bad entry
            // does not hide a good one later in the list.
            if (PositionLLData(instance->sources.store, &code, at) != KT_OK ||
                GlueReadLLData(instance->sources.store, &read, 0) != KT_OK || read == nullptr) {
                continue;
            }
            char text[96] = {};
            if (FindInData(read, KT_OBJ_POSTCODE, 0, 0, 0, text, sizeof text, 0) == 0) continue;
            // Only the text before the first blank is compared: a stored "AB1 2CD" is cut to "AB1"
            // and is found by the input "AB1", but not by "AB".
            char *blank = std::strchr(text, ' ');
            if (blank != nullptr) *blank = '\0';
            found = _StrICmp(text, postcode) == 0;
        }
    }
    // Reached whether or not something was found, because the loops end through their conditions
    // and not through a return. A return added inside them would leave the search results
    // unreleased.
    DestroyTypeSearch(&search);
    return found;
}

// The element under which a postcode is written and read for this country: the first configured
// one, or object postcode, level 0, tag 0 when none is configured. Only the first entry counts,
// even if the country lists several.
OLT PscPostcodeElement(const EngineInstance *instance) {
    const ElementArray &elements = instance->settings.countryElements[kCountryPostcode];
    return elements.count > 0 && elements.items != nullptr ? elements.items[0] : kPscPostcode;
}

// The level of the LLD at the position (bit 31 ignored); null when none.
const LLDLevel *PscLevelAt(const LLD *lld, uint64_t position) {
    if (lld == nullptr || lld->pptObj == nullptr) return nullptr;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        for (uint32_t l = 0; object != nullptr && object->pptLevel != nullptr && l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            // Bit 31 is cleared on both sides, since either the stored position or the caller's
            // may carry it.
            if (level != nullptr && (level->dwPos & 0x7fffffffu) == (position & 0x7fffffffu)) return level;
        }
    }
    return nullptr;
}

// Tells whether the LLD has the object, either as an object of its own or inside a range. The type
// bitmap answers the first case at once. Otherwise the items of the range objects are searched,
// and an item counts only when it carries text, so an empty range item of the right type does not
// make the object present.
bool PscHoldsObject(const LLD *lld, uint32_t objectCode) {
    if ((GetObjectTypesBitmap(lld) & (uint64_t{1} << objectCode)) != 0) return true;
    if (lld == nullptr || lld->pptObj == nullptr) return false;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != KT_OBJ_RANGE || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->ptRange == nullptr) continue;
            // The first item is embedded in the range and the others hang from it as a linked
            // list, so the walk starts at an address that is not null and ends at a null ptNext.
            for (const RangeItem *item = &level->ptRange->tFirst; item != nullptr; item = item->ptNext) {
                if (item->wObjType != objectCode) continue;
                // Either a matched text or a single non-empty tag is enough. An item with neither
                // is skipped and the search goes on with the next one.
                if (item->psMatch != nullptr && item->psMatch[0] != '\0') return true;
                for (uint32_t t = 0; item->ptTag != nullptr && t < item->wTagCount; ++t)
                    if (item->ptTag[t].sTagData != nullptr && item->ptTag[t].sTagData[0] != '\0') return true;
            }
        }
    }
    return false;
}

// Matches the prepared text against the LLD; true when the whole text
// matched and the element's match item passes the test.
bool PscMatches(EngineInstance *instance, LLD *lld, const char *prepared, const OLT &element, bool areaLetters) {
    // One entry more than the count passed to the matcher, and zeroed. The loop below stops at the
    // end marker or after 32 items, whichever comes first.
    MatchItem items[kPscMatchItems + 1] = {};
    char rangeText[KT_MATCH_TEXT_SIZE] = {};
    const uint32_t option = (instance->settings.flagWord & kPscExpandableRanges) != 0 ? 1u : 0u;
    // A result other than 0 means that the text was not matched as a whole, and then no item is
    // looked at.
    if (KTLL2_MatchToData(lld, prepared, rangeText, items, kPscMatchItems, nullptr, 0, option) != 0) return false;
    for (uint32_t i = 0; i < kPscMatchItems && items[i].dwPos != KT_MATCH_END_POS; ++i) {
        const MatchItem &item = items[i];
        // Object, level and tag must agree. The first item that does decides the answer, and later
        // items of the same element are not consulted.
        if (item.tElement.wObjectCode != element.wObjectCode || item.tElement.wLevel != element.wLevel ||
            item.tElement.wTag != element.wTag)
            continue;
        // For a whole postcode one flag besides the ignored 0x8000 is needed: 0x8000 alone fails,
        // 0x8001 passes. With area letters only, a postcode item passes whatever its flags, since
        // the letters are just the start of the code, while another element such as the district
        // has to be matched in full.
        if (!areaLetters) return (item.dwFlags & ~kPscMatchFlagIgnored) != 0;
        if (element.wObjectCode == KT_OBJ_POSTCODE) return true;
        return (item.dwFlags & KT_MATCH_FULL) != 0;
    }
    return false;
}

// Walks the subtree below position depth first; a node of the element's
// object whose level is the element's is handed to visit (the LLD read
// there and that level) and not entered. The walk ends when visit answers
// true (*stopped then true).
template <typename Visit>
StatusCode PscWalkBelow(EngineInstance *instance, uint64_t position, const OLT &element, Visit visit, bool *stopped) {
    *stopped = false;
    void *store = instance->sources.store;
    uint32_t code = 0;
    uint64_t at = 0;
    // The moves below are relative to where the store stands, so the walk has to position it
    // first. For the same reason visit must not move the store, or the walk would go on from the
    // wrong node.
    StatusCode status = PositionLLData(store, &code, position);
    if (status != KT_OK) return status;
    status = GlueMoveLLD(store, kMoveDown, &at, &code);
    // A position without children is no error: the walk ends with success and *stopped stays
    // false.
    if (status == KT_ERR_LL2_NO_OBJECT) return KT_OK;
    if (status != KT_OK) return status;
    // Counts how far below the starting position the walk stands, 1 being its direct children.
    // Without it the climb back up could not tell when it has reached the top and would wander
    // into the neighbours of the starting position.
    uint32_t depth = 1;
    for (;;) {
        bool enter = true;
        // Only nodes of the wanted object are read; others are passed through on their object code
        // alone, which spares a read for each.
        if (code == element.wObjectCode) {
            LLD *read = nullptr;
            status = GlueReadLLData(store, &read, 0);
            if (status != KT_OK) return status;
            const LLDLevel *own = PscLevelAt(read, at);
            // The object may occur at several levels. A node of the right object but another level
            // is entered like any other, because the wanted level may lie below it.
            if (own != nullptr && own->wLevelNum == element.wLevel) {
                enter = false;
                if (visit(read, *own)) {
                    *stopped = true;
                    return KT_OK;
                }
            }
        }
        if (enter) {
            status = GlueMoveLLD(store, kMoveDown, &at, &code);
            if (status == KT_OK) {
                ++depth;
                continue;
            }
            if (status != KT_ERR_LL2_NO_OBJECT) return status;
        }
        // Finds the next node once a branch is done: the next sibling, or else the next sibling of
        // the nearest ancestor that has one. For A with child A1, followed by B, the walk goes
        // down to A (depth 1), down to A1 (depth 2), finds no sibling, climbs to A (depth 1) and
        // moves on to B. A is not visited again on the way up.
        for (;;) {
            status = GlueMoveLLD(store, kMoveNext, &at, &code);
            if (status == KT_OK) break;
            if (status != KT_ERR_LL2_NO_OBJECT) return status;
            if (depth == 1) return KT_OK;
            status = GlueMoveLLD(store, kMoveUp, &at, &code);
            if (status != KT_OK) return status;
            --depth;
        }
    }
}

// Whether some node of the element below position matches the prepared
// text (PscMatches).
StatusCode PscFoundBelow(EngineInstance *instance, uint64_t position, const char *prepared, const OLT &element,
                         bool areaLetters, bool *found) {
    // The prepared text is used as it is for each node, so the caller preprocesses it once. The
    // first node that matches ends the walk and sets *found.
    return PscWalkBelow(
        instance, position, element,
        [&](LLD *read, const LLDLevel &) { return PscMatches(instance, read, prepared, element, areaLetters); }, found);
}

// How near the postcodes below a premise or street partial lie to the
// input's well-formed postcode: the nearest (InputPostcodeDistance) of the
// postcode element's texts below position; 0 when the input has none or
// none lies below. Two partials that score alike are told apart by it.
StatusCode PscNearestPostcodeBelow(EngineInstance *instance, uint64_t position, uint32_t *nearest) {
    *nearest = 0;
    if (!InputHasWellFormedPostcode(instance)) return KT_OK;
    const OLT element = PscPostcodeElement(instance);
    // The walk needs somewhere to report an early stop, but the result is already in *nearest, so
    // this value is not read.
    bool exact = false;
    return PscWalkBelow(
        instance, position, element,
        [&](LLD *, const LLDLevel &level) {
            for (uint32_t t = 0; level.ptTag != nullptr && t < level.wTagCount; ++t) {
                if (level.ptTag[t].wTagNum != element.wTag) continue;
                const uint32_t distance = InputPostcodeDistance(instance, level.ptTag[t].sTagData);
                // A distance of 0 means that there is none to compare, so it must not win as the
                // smallest. For distances 4, 0 and 2 the result is 2.
                if (distance != 0 && (*nearest == 0 || distance < *nearest)) *nearest = distance;
            }
            return *nearest == 1;  // the input's own postcode: none nearer
        },
        &exact);
}

// Completes the postcode of a partial LLD at position; kind 1 premise,
// 2 street, 3 place.
StatusCode CompletePartialPostcode(EngineInstance *instance, LLD *lld, uint64_t position, uint32_t kind) {
    // A postcode already present is kept. This test also guards the steps below against adding a
    // second one.
    if (lld == nullptr || PscHoldsObject(lld, KT_OBJ_POSTCODE)) return KT_OK;
    const uint32_t country = instance->settings.country;
    // Great Britain can be set to compare only the letters that open the postcode. This changes
    // the text, the element searched for and the test in PscMatches, and it rules out the unique
    // postcode fallback.
    const bool areaLetters = country == kCountryGbr && (instance->settings.flagWord & kPscPartPostcodeScan) != 0;
    const OLT postcodeElement = PscPostcodeElement(instance);
    kt::String input;
    const EngineTokenArray &tokens = instance->input.address;
    // Searches from the end, so the last marked token supplies the text. If no token is marked,
    // input stays empty and only the fallback further down can add a postcode.
    for (uint32_t t = tokens.count; t > 0 && tokens.records != nullptr; --t) {
        if (tokens.records[t - 1].lineMark == 1) {
            input = tokens.records[t - 1].text;
            break;
        }
    }
    if (areaLetters) {
        size_t n = 0;
        while (n < input.size() && std::isalpha(static_cast<unsigned char>(input[n])) != 0) ++n;
        // Cuts the text to its leading letters: "AB12 3CD" becomes "AB". A text that begins with a
        // digit becomes empty, and then nothing is searched for.
        input.resize(n);
    }

    bool accepted = false;
    StatusCode status = KT_OK;
    if (!input.empty()) {
        // Preprocessing works on a separate, terminated buffer, because the text as typed is still
        // needed afterwards: for the key search, and for the postcode written into the LLD.
        kt::Vector<char> prepared(input.begin(), input.end());
        prepared.push_back('\0');
        KTLL2_PreprocessInputTerms(prepared.data(), 0);
        if (kind == kInfoPartialPlace) {
            if (!areaLetters) {
                uint64_t next = 0;
                uint32_t nextCode = 0;
                // The next position bounds the place's subtree for the key search. A place can
                // have a great many nodes below it, so the postcode is looked up by key and its
                // hits filtered by position instead of walking them.
                status = GetNextPos(instance->sources.store, position, &next, &nextCode);
                if (status != KT_OK) return status;
                accepted = PscSieveFindsPostcodeBelow(instance, input.c_str(), position, next);
            } else {
                char district[8] = {};
                // When the place's own address already names a district, that district decides.
                // Only without one are the districts below the place searched, and a single
                // matching one is enough.
                if (FindInData(lld, kPscDistrict.wObjectCode, kPscDistrict.wLevel, kPscDistrict.wTag, 0, district,
                               sizeof district, 0) != 0) {
                    accepted = PscMatches(instance, lld, prepared.data(), kPscDistrict, true);
                } else {
                    status = PscFoundBelow(instance, position, prepared.data(), kPscDistrict, true, &accepted);
                }
            }
        } else {
            status = PscFoundBelow(instance, position, prepared.data(), kPscPostcode, areaLetters, &accepted);
        }
        if (status != KT_OK) return status;
    }
    if (accepted) {
        // The input has been confirmed against the data, so it is written in capitals: a typed
        // "ab1" is stored as "AB1". With area letters only those letters are stored.
        for (char &c : input) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        status = AddItemToData(lld, 0, postcodeElement.wObjectCode, postcodeElement.wLevel, postcodeElement.wTag,
                               input.c_str());
        if (status != KT_OK) return status;
    }
    // When the input gave no confirmed postcode, one that is the same everywhere below the
    // position may still be filled in. Premises and streets get this in any country, places only
    // in France, and with area letters it is not tried.
    if (!accepted && (kind != kInfoPartialPlace || country == kCountryFrx) && !areaLetters) {
        // The one option serves both as directChildren and as singleChild of AddUniquePostcode: 0
        // for a French place, 1 otherwise.
        const uint32_t option = country == kCountryFrx && kind == kInfoPartialPlace ? 0u : 1u;
        status = AddUniquePostcode(instance, position, lld, postcodeElement, nullptr, option, option);
        if (status != KT_OK) return status;
    }
    // Runs after the postcode has been settled, whether it came from the input, from the fallback
    // or not at all.
    if (country == kCountryUsa && kind == kInfoPartialPremise) return USARetainPlusFour(instance, lld, position);
    return KT_OK;
}

uint32_t PscPartialKind(uint32_t levelObject) {
    if (levelObject == KT_OBJ_PREMISE) return kInfoPartialPremise;
    if (levelObject == KT_OBJ_STREET) return kInfoPartialStreet;
    return kInfoPartialPlace;
}

bool PscLldHoldsPosition(const LLD *lld, uint64_t position) { return ContainsDataStorePos(lld, position) != 0; }

// French second-street mode: whether the candidate may go on (commune and
// postcode against the first street). conflicting receives the postcode verdict.
bool PscFrxSecondStreetFits(EngineInstance *instance, LLD *lld, MatchRecord *candidate) {
    const MatchRecord &first = instance->scan.frxFirstStreet;
    const LLDTag *commune = FindTagPointer(lld, kPscCommune.wObjectCode, kPscCommune.wLevel, kPscCommune.wTag, nullptr);
    const LLDTag *firstCommune =
        FindTagPointer(first.lld, kPscCommune.wObjectCode, kPscCommune.wLevel, kPscCommune.wTag, nullptr);
    // Judged only when both sides have a commune text. The names must be equal and so must the
    // match numbers, unless the candidate has none: the same name with numbers 2 and 3 is
    // rejected, with 0xffff and 3 it goes on.
    if (commune != nullptr && firstCommune != nullptr && commune->sTagData != nullptr && firstCommune->sTagData != nullptr &&
        (std::strcmp(commune->sTagData, firstCommune->sTagData) != 0 ||
         (commune->wMatchNum != firstCommune->wMatchNum && commune->wMatchNum != kPscNoMatchNumber)))
        return false;
    LLDTag *postcode = FindTagPointer(lld, KT_OBJ_POSTCODE, 0, 0, nullptr);
    LLDTag *firstPostcode = FindTagPointer(first.lld, KT_OBJ_POSTCODE, 0, 0, nullptr);
    if (postcode == nullptr || firstPostcode == nullptr || postcode->sTagData == nullptr ||
        firstPostcode->sTagData == nullptr)
        return true;
    // Cuts the candidate's postcode at its first control character, so only the first of several
    // joined codes is compared. This writes into the LLD, which is why the caller passes its own
    // copy and not the one read from the store.
    char *p = postcode->sTagData;
    while (*p != '\0' && static_cast<unsigned char>(*p) >= 0x20) ++p;
    *p = '\0';
    const char *at = std::strstr(firstPostcode->sTagData, postcode->sTagData);
    if (at == nullptr) {
        // A conflict does not reject the candidate. The mark is carried through scoring and
        // matters only if this street becomes the best match.
        candidate->ambiguous = 1;
        EngineTrace(instance, kPscTraceScoring,
                 "\n[Postcode conflicts with first street; will mark as ambiguous if this is best match]\n\n");
        return true;
    }
    // The first street's postcode may list several codes joined by 0x05, and the match number says
    // which one is meant. It is the count of separators before the hit: in "75001", "75002",
    // "75003" joined so, a candidate with 75002 gives 1. A number already chosen is kept. This
    // alters the first street's record, not the candidate's.
    if (firstPostcode->wMatchNum == 0 || firstPostcode->wMatchNum == kPscNoMatchNumber) {
        uint32_t separators = 0;
        for (const char *s = firstPostcode->sTagData; s < at; ++s)
            if (*s == '\x05') ++separators;
        firstPostcode->wMatchNum = separators;
    }
    return true;
}

// French second street: too low a street score, or a street span that
// overlaps the first street's.
bool PscFrxSecondStreetRejected(EngineInstance *instance, const MatchRecord &c, const MapEntry *map,
                                uint32_t mapCount) {
    const uint32_t street = c.categories.blocks[kCategoryStreet].score;
    // Below 80 a street is out; from 80 to 84 it needs at least 99 in frxPartialChars; from 85 it
    // passes this test. So 82 with 98 is rejected and 82 with 99 is not.
    if (street < 80 || (street < 85 && c.frxPartialChars < 99)) {
        EngineTrace(instance, kPscTraceScoring, "\n[Rejecting second street as street score is too low]\n\n");
        return true;
    }
    const MatchRecord &first = instance->scan.frxFirstStreet;
    for (uint32_t m = 0; m < mapCount; ++m) {
        if (map[m].objectCode != KT_OBJ_STREET) continue;
        for (uint32_t f = 0; first.map != nullptr && f < first.mapCount; ++f) {
            const MapEntry &e = first.map[f];
            // Spans are inclusive at both ends and compared only within the same token: 3 to 6 and
            // 6 to 9 overlap, 3 to 5 and 6 to 9 do not. One shared position is enough to reject,
            // since the same typed text cannot stand for both streets.
            if (e.token == map[m].token && e.first <= map[m].last && map[m].first <= e.last) {
                EngineTrace(instance, kPscTraceScoring,
                         "\n[Rejecting match as second street overlaps with original mappedinput text]\n");
                return true;
            }
        }
    }
    return false;
}

// Breaks a tie between partials whose element deficits are equal. Input coverage decides alone
// when it differs. Otherwise one advantage among the remaining measures is enough, even if another
// measure is worse, so this is no strict ordering: two candidates can each count as better than
// the other. End points count only when the range matching settings ask for them.
bool PscTieBetter(const EngineInstance *instance, const MatchRecord &c, const MatchRecord &b) {
    if (c.inputCoverage != b.inputCoverage) return c.inputCoverage > b.inputCoverage;
    return c.dataCoverage > b.dataCoverage || c.exactMappings > b.exactMappings || c.alias < b.alias ||
           c.orderOverride < b.orderOverride || c.subItemDistance < b.subItemDistance ||
           ((instance->settings.rangeMatching & kRangeEndPoint) != 0 && c.endPoints > b.endPoints);
}

// Whether the candidate is as good as the best and may be merged with it. The main measures must
// be equal, while more end points or fewer order overrides are allowed on the candidate's side.
bool PscEquivalent(const MatchRecord &c, const MatchRecord &b) {
    return c.score == b.score && c.mismatch == b.mismatch && c.elementDeficit == b.elementDeficit &&
           c.alias == b.alias && c.exactMappings == b.exactMappings && c.inputCoverage == b.inputCoverage &&
           c.dataCoverage == b.dataCoverage && c.subItemDistance == b.subItemDistance && c.endPoints >= b.endPoints &&
           c.orderOverride <= b.orderOverride;
}

// Adds the country's own details to the candidate. It reads the candidate's stored map, so
// StoreMap has to come first. The LLD is passed separately because the candidate does not hold it
// yet at that point.
void PscExtendedInfo(EngineInstance *instance, LLD *lld, MatchRecord *c) {
    switch (instance->settings.country) {
        case kCountryAus: SetAUSElementExtendedInfo(instance, lld, c->map, c->mapCount, &c->countryInfo); break;
        case kCountryGbr:
            SetGBRElementExtendedInfo(instance, lld, c->map, c->mapCount, &c->countryInfo);
            SetGBRElementExtendedInfo2(lld, c);
            break;
        case kCountryNld: SetNLDElementExtendedInfo(instance, lld, c->map, c->mapCount, &c->countryInfo); break;
        default: break;
    }
}

// Drops the equally good matches collected beside the best. The count goes down before each entry
// is reset, so the list is consistent at each step. The best match itself is not touched.
void PscClearEquivalents(EngineInstance *instance) {
    EngineMatches &m = instance->matches;
    while (m.count > 0) ResetMatch(&m.list[--m.count]);
}

// One level's walk; everything it owns is released by the destructor.
struct PscLevel {
    // ScoreLevel leaves by many early returns and by exceptions, so the candidate and the work
    // block live here. Copying is deleted because two copies would both release the same
    // candidate.
    EngineInstance *instance;
    MatchRecord candidate{};
    kt::Vector<uint8_t> block = kt::Vector<uint8_t>(kMatrixBlockSize, 0);
    PscLevel(EngineInstance *i) : instance(i) { BlankMatch(&candidate); }
    PscLevel(const PscLevel &) = delete;
    PscLevel &operator=(const PscLevel &) = delete;
    ~PscLevel() { ResetMatch(&candidate); }
};

// The walk of ScorePartialLevel; an allocation that fails throws.
StatusCode ScoreLevel(EngineInstance *instance, MapEntry *map, uint32_t *mapCount, const uint64_t *positions,
                      uint64_t positionCount, uint32_t ruleSlot, const char *levelName, uint32_t levelObject,
                      uint64_t levelInfoBit, uint32_t *acceptable) {
    const EngineSettings &settings = instance->settings;
    SearchState &search = instance->search;
    MatchRecord *best = &instance->matches.best;
    const bool frx = settings.country == kCountryFrx;
    const bool secondStreet = frx && search.frxSecondStreet != 0;
    const uint32_t kind = PscPartialKind(levelObject);
    const bool modeD = settings.searchMode == kPscSearchModeD;
    PscLevel w(instance);
    MatchRecord &c = w.candidate;
    // The best match of an earlier level is given up only when a candidate of this level passes
    // its rule. A level with nothing acceptable therefore leaves the earlier result standing.
    bool firstAcceptable = true;
    bool lastStored = false;          // the last stored candidate was not followed by an equivalent one
    // 0 until this level has stored a best match. It lets the postcode distance of that best be
    // worked out later, and tells where to complete a French postcode after the loop.
    uint64_t storedPosition = 0;
    EngineTrace(instance, kPscTraceFlow, "\n");

    for (uint64_t p = 0; p < positionCount; ++p) {
        const uint64_t position = positions[p];
        // Each round starts by releasing what the last one left in the candidate, so the continue
        // statements below need no clean-up of their own.
        ResetMatch(&c);
        if ((gdwTracing & kPscTraceScoring) != 0) EngineTrace(instance, kPscTraceFlow, "\n");
        EngineTrace(instance, kPscTraceFlow, "%s partial: %lu\n", levelName, static_cast<unsigned long>(position));
        uint32_t code = 0;
        LLD *read = nullptr;
        StatusCode status = PositionLLData(instance->sources.store, &code, position);
        if (status == KT_OK) status = GlueReadLLData(instance->sources.store, &read, 0);
        LLD *copied = nullptr;
        // The candidate works on its own copy, because the steps below write postcodes into it and
        // the best match keeps it after the store has moved on.
        if (status == KT_OK) status = CopyLLData(read, &copied);
        PscLld lld(copied);  // a failed copy may still hand back part of one
        if (status != KT_OK) return status;

        if (secondStreet && !PscFrxSecondStreetFits(instance, lld.get(), &c)) continue;
        // The verdict from the postcode check is saved here and put back after ScoreData, which is
        // handed the same candidate and may overwrite the field.
        const uint32_t conflicting = c.ambiguous;

        uint64_t matchedObjects = 0;
        uint64_t mismatchedRanges = 0;
        uint32_t ambiguousIn = 0;
        int32_t ambiguousOut[1] = {0};
        const ScoreDataArgs args{w.block.data(), &c.mismatch, map, settings.maxMapEntries, mapCount, kNoStepObject,
                                 &matchedObjects, &ambiguousIn, ambiguousOut, &mismatchedRanges, 0,
                                 kind == kInfoPartialPremise ? 0u : 1u, kind, position, 0};
        status = ScoreData(lld.get(), instance, &c, args);
        if (status != KT_OK) return status;
        c.ambiguous = conflicting;
        if (c.score == 0) continue;
        c.genericInfo |= levelInfoBit;
        c.matchFlags |= kPscPartialFlag;
        if (secondStreet && PscFrxSecondStreetRejected(instance, c, map, *mapCount)) continue;

        // An unresolved range ends the whole level, not just this position: in mode 5 in each
        // case, otherwise only if the address has nothing at the level's own object. A best match
        // stored earlier in the walk stays.
        if (mismatchedRanges != 0) {
            if (modeD) {
                EngineTrace(instance, kPscTraceScoring, "\nAddress not acceptable - unresolved reference range item\n");
                break;
            }
            if (!PscHoldsObject(lld.get(), levelObject)) {
                EngineTrace(instance, kPscTraceScoring, "\nAddress not acceptable - %s level item not matched\n",
                         levelName);
                break;
            }
        }

        SortMap(map, *mapCount, 1);
        EngineTrace(instance, kPscTraceScoring, "PartStopAt%s=", levelName);
        uint32_t confidence = kPscFullConfidence;
        const PriorityRule *rule = ruleSlot < kRuleSlotCount ? &settings.rules[ruleSlot] : nullptr;
        bool ruleHolds = CheckPriority(rule, w.block.data(), instance->scoring.weightedMatchBlock, 'n', instance,
                                       lld.get(), map, *mapCount, &confidence, &c.genericInfo, nullptr, nullptr, 1) != 0;
        EngineTrace(instance, kPscTraceScoring, ruleHolds ? " = 1\n" : " = 0\n");
        // France has a further test against the best so far. For the first acceptable candidate
        // that is still the match from before this level, as the reset comes only afterwards.
        if (ruleHolds && frx) ruleHolds = CountryMaybeBetter(instance, c, *best) != 0;
        // A Singapore street that leaves typed street words unmatched is not
        // the typed street: it is no partial answer either.
        const bool singapore = settings.country == kCountrySgp || settings.country == kCountrySgf;
        if (ruleHolds && singapore && SgpStreetLeavesTypedWords(instance, lld.get(), map, *mapCount)) {
            EngineTrace(instance, kPscTraceScoring, "\nAddress not acceptable - typed street words unmatched\n");
            ruleHolds = false;
        }
        if (!ruleHolds) continue;

        // Clears the earlier result once per level. Second streets are left out because
        // FRXScoreSecondStreet starts a new walk for each position, and a reset here would throw
        // away the best second street found by the walk before.
        if (firstAcceptable && !secondStreet) {
            search.nameRecord = 0;
            search.streetExactHeld = 0;
            ResetMatch(best);
        }
        firstAcceptable = false;

        uint32_t excused = 0;
        const uint32_t orderDeficit = CheckOrder(instance, map, *mapCount, &c.genericInfo, &excused, kind);
        // Order faults count as mismatches from here on, so this has to come before the
        // comparisons with the best.
        c.mismatch += orderDeficit;
        c.orderOverride = excused;
        // A cheap way out before the elements are checked: with no higher score and more
        // mismatches the candidate cannot win. At equal scores, 3 mismatches against 2 are
        // dropped, while 2 against 2 go on. France skips this, since its comparison follows its
        // own rules.
        if (!frx && c.score <= best->score && c.mismatch > best->mismatch) continue;
        c.elementDeficit = CheckAllElements(instance, lld.get(), map, *mapCount, c.suffixes, &c.suffixCount,
                                            &c.genericInfo, matchedObjects, kind);
        // Only a candidate that may tie with the best needs the postcodes
        // below it, and the best (stored at this level) then needs its own.
        if (!frx && kind != kInfoPartialPlace && c.score == best->score) {
            status = PscNearestPostcodeBelow(instance, position, &c.postcodeDistance);
            // The best gets its distance only when a rival ties with its score, and then keeps it
            // for later rivals. 0 means not yet known or none found.
            if (status == KT_OK && best->postcodeDistance == 0 && storedPosition != 0)
                status = PscNearestPostcodeBelow(instance, storedPosition, &best->postcodeDistance);
            if (status != KT_OK) return status;
        }

        bool betterAtOnce = false;
        bool equivalent = false;
        bool compare = true;
        // The best address already contains this position and scores the same, so the candidate
        // replaces it without further comparison.
        if (modeD && settings.country == kCountryUsa && c.score == best->score &&
            PscLldHoldsPosition(best->lld, position)) {
            betterAtOnce = true;
        } else if (!frx) {
            // No better means no higher score, no fewer mismatches, no smaller deficit and, at
            // equal deficits, no advantage in the tie-break. With 90 points, 2 mismatches and
            // deficit 3 on both sides, a higher input coverage is enough to send the candidate on
            // to the full comparison.
            const bool noBetter = c.score <= best->score && c.mismatch >= best->mismatch &&
                                  c.elementDeficit >= best->elementDeficit &&
                                  (c.elementDeficit != best->elementDeficit || !PscTieBetter(instance, c, *best));
            // Of two partials otherwise as good as each other, the one with
            // a postcode below it nearer the input's is meant; the farther
            // one is no equivalent to merge with.
            if (noBetter && !NearerPostcode(c, *best)) {
                compare = false;
                equivalent = PscEquivalent(c, *best) && !NearerPostcode(*best, c);
            }
        }

        // Skipped for a candidate already judged no better, which can then only be merged as an
        // equivalent. French candidates come through here each time.
        if (compare) {
            c.confidence = kPscFullConfidence;
            // Has to precede the confidence test, because a deficit added here also caps the
            // confidence.
            if (ambiguousOut[0] != 0)
                c.elementDeficit += SetInfo(instance, &c.genericInfo, kPscAmbiguousRange, kPscAmbiguousRangeDeficit, kind);
            if (c.elementDeficit != 0 || orderDeficit != 0 || PostcodeContradicted(instance, lld.get(), map, *mapCount))
                c.confidence = kPscCappedConfidence;
            // A partial found only by correcting what was typed (the
            // country's Close rule: a street or town matched but not as
            // typed) is a guess, as a whole address found so is: never 9.
            // The rule's bit tells when it is what lowered the confidence.
            const PriorityRule &close = settings.rules[kRuleClose];
            if (c.confidence == kPscFullConfidence && close.length != 0 && close.code != nullptr) {
                EngineTrace(instance, kPscTraceScoring, "Close=");
                // The rule is only asked for its verdict. No confidence or information bits are
                // passed in for it to change, so both are set by hand below.
                const bool guessed = CheckPriority(&close, w.block.data(), instance->scoring.weightedMatchBlock, 'n',
                                                   instance, lld.get(), map, *mapCount, nullptr, nullptr, nullptr,
                                                   nullptr, 1) != 0;
                EngineTrace(instance, kPscTraceScoring, guessed ? " = 1\n" : " = 0\n");
                if (guessed) {
                    c.genericInfo |= kPscFlagClose;
                    c.confidence = kPscCappedConfidence;
                }
            }
            // From here the candidate has its own map. CheckMistakes and the country details below
            // read it there instead of from the working map, which the next position reuses.
            status = StoreMap(instance, &c, *mapCount, map, 0);
            if (status != KT_OK) return status;
            uint32_t better = betterAtOnce ? 1u : 0u;
            if (!betterAtOnce) {
                status = BetterMatch(instance, &c, best, lld.get(), map, *mapCount, settings.preferredAddress,
                                     settings.adjustScore, CountryMaybeBetter(instance, c, *best), 0, kind, &better);
                if (status != KT_OK) return status;
            }
            if (better != 0) {
                uint32_t flag = 1;
                // In this mode the partial is still stored as the best but is reported as not
                // acceptable when an item tied to the number is missing or a supplied suffix found
                // no match. ScorePartialMatches then goes on to the next level.
                if (modeD) {
                    if (c.elementDeficit != 0 && (c.genericInfo & kPscNumberItemMissing) != 0) {
                        flag = 0;
                        EngineTrace(instance, kPscTraceScoring,
                                 "\nAddress not acceptable - item associated with no. missing from input\n");
                    } else if (c.suffixCount != 0) {
                        flag = 0;
                        EngineTrace(instance, kPscTraceScoring,
                                 "\nAddress not acceptable -supplied premise no. suffix unmatched\n");
                    }
                }
                *acceptable = flag;
                search.unresolvedRangeTagCount = 0;
                EngineTrace(instance, kPscTraceScoring,
                         secondStreet ? "\n[Second street stored as best match to date]\n"
                                      : "\n[Partial address stored as best match to date]\n");
                CheckMistakes(instance, lld.get(), c.map, c.mapCount, &c.genericInfo);
                // Done while the LLD is still in hand. France waits until the walk is over,
                // because its best may yet be merged with an equivalent and then gets no postcode.
                if (settings.interactive == 0 && !frx) {
                    status = CompletePartialPostcode(instance, lld.get(), position, kind);
                    if (status != KT_OK) return status;
                }
                PscExtendedInfo(instance, lld.get(), &c);
                // Ownership passes to the candidate and lld is null afterwards, so steps that need
                // the LLD must come before. Once the best has taken the match over, the candidate
                // is blanked and not reset, as a reset would release what the best now holds.
                c.lld = lld.release();
                CopyVOVMatch(best, &c, 1, 1);
                BlankMatch(&c);
                if (frx && !secondStreet) {
                    // The work block ends with this walk, so the blocks belonging to the stored
                    // candidate are copied into the instance for later use.
                    status = StoreMatchBlock(instance, w.block.data(), instance->scoring.weightedMatchBlock);
                    if (status != KT_OK) return status;
                    best->leaf = IsDTSLeaf(best->lld, position);
                }
                // Equivalents were equal to the former best, not to the new one, so they go when
                // it is replaced.
                PscClearEquivalents(instance);
                lastStored = true;
                storedPosition = position;
                // For places the first acceptable best ends the walk, so the order of the recorded
                // positions matters there. Premises and streets are compared to the end, and so
                // are French places.
                if (kind == kInfoPartialPlace && !frx && flag == 1) break;
                EngineTrace(instance, kPscTraceScoring, "\n");
                continue;
            }
            // France does not use PscEquivalent. A candidate that did not win is taken as a
            // possible equivalent, and the French comparison result decides just below.
            if (frx) equivalent = true;
        }

        if (equivalent && frx) equivalent = c.frxComparison.equivalent != 0;
        if (secondStreet) {
            // Second streets are not merged. A rival that is equivalent, or has equal measures but
            // names a different street, only marks the best as ambiguous, and the candidate is
            // dropped.
            if (c.frxComparison.equivalent != 0 ||
                (c.score == best->score && c.mismatch == best->mismatch && c.elementDeficit == best->elementDeficit &&
                 FRXDifferentStreets(best, &c, lld.get(), map, *mapCount) != 0)) {
                best->ambiguous = 1;
                if (instance->log != nullptr)
                    WriteLogging(instance->log, "\n[Equally good second street - marking as ambiguous]\n");
            }
            equivalent = false;
        }
        if (equivalent) {
            lastStored = false;
            c.confidence = best->confidence;
            if (*mapCount != 0) {
                // PartialiseReturnAddress may add an entry to the list. Comparing the counts shows
                // whether it did, and then the last entry needs its partial level marked as well
                // as the best.
                const uint32_t before = instance->matches.count;
                status = PartialiseReturnAddress(instance, &c, best, lld.get(), map, *mapCount);
                if (status != KT_OK) return status;
                AssessPartiality(instance, best);
                if (instance->matches.count > before && instance->matches.list != nullptr)
                    AssessPartiality(instance, &instance->matches.list[instance->matches.count - 1]);
            }
            if (frx && !secondStreet) {
                status = StoreMatchBlock(instance, w.block.data(), instance->scoring.weightedMatchBlock);
                if (status != KT_OK) return status;
            }
            if (modeD) {
                // With two answers of equal quality neither can be accepted on its own, so the
                // acceptance given when the best was stored is withdrawn. A later candidate that
                // beats both can set it again.
                best->confidence = kPscCappedConfidence;
                *acceptable = 0;
                EngineTrace(instance, kPscTraceScoring,
                         "\nBest match NOT acceptable - equivalent quality matches available\n");
            }
        }
        EngineTrace(instance, kPscTraceScoring, "\n");
    }
    // Completes the French postcode on the stored best, which by now owns the LLD. It is left out
    // when the last event was a merge, because the address then stands for more than one position
    // and storedPosition alone no longer describes it.
    if (frx && !secondStreet && settings.interactive == 0 && lastStored)
        return CompletePartialPostcode(instance, best->lld, storedPosition, kind);
    return KT_OK;
}

}  // namespace

// The level's walk answers -1001 when memory runs out, its candidate and
// work block given back.
StatusCode ScorePartialLevel(EngineInstance *instance, MapEntry *map, uint32_t *mapCount, const uint64_t *positions,
                             uint64_t positionCount, uint32_t ruleSlot, const char *levelName, uint32_t levelObject,
                             uint64_t levelInfoBit, uint32_t *acceptable) {
    *acceptable = 0;
    *mapCount = 0;
    return kt::NoMemoryStatus([&] {
        return ScoreLevel(instance, map, mapCount, positions, positionCount, ruleSlot, levelName, levelObject,
                          levelInfoBit, acceptable);
    });
}

// Tries the levels from finest to coarsest and stops at the first that gives an acceptable
// candidate, so a matching premise keeps streets and places from being scored. A mask of 0x48
// leaves out premises and considers streets, then places. A level is also passed over when it has
// no recorded positions or its rule is empty. The return value tells only of failures; finding
// nothing acceptable is still success.
StatusCode ScorePartialMatches(EngineInstance *instance, MapEntry *map, uint32_t levelMask) {
    struct Level {
        uint32_t mask;
        PartialLevelIndex index;
        uint32_t slot;
        const char *announce;
        const char *name;
        uint32_t object;
        uint64_t infoBit;
    };
    static const Level kLevels[] = {
        {0x1, kPartialPremise, kRulePartialPremise, "\nConsidering possible PREMISE level partial matches...\n",
         "Premise", KT_OBJ_PREMISE, 0x2},
        {0x8, kPartialStreet, kRulePartialStreet, "\nConsidering possible STREET level partial matches...\n",
         "Street", KT_OBJ_STREET, 0x4},
        {0x40, kPartialPlace, kRulePartialPlace, "\nConsidering possible PLACE level partial matches...\n", "Place",
         KT_OBJ_PLACE, 0x8},
    };
    uint32_t acceptable = 0;
    for (const Level &level : kLevels) {
        // Leaving the loop is the same as skipping this level only because places come last in the
        // table. A level added after it would be lost in interactive mode.
        if (level.index == kPartialPlace && instance->settings.interactive != 0) break;
        const PartialMatchArray &array = instance->scan.partial[level.index];
        if ((levelMask & level.mask) == 0 || array.count == 0 || instance->settings.rules[level.slot].length == 0)
            continue;
        EngineTrace(instance, kPscTraceScoring, "%s", level.announce);
        uint32_t mapCount = 0;
        const StatusCode status = ScorePartialLevel(instance, map, &mapCount, array.positions, array.count,
                                                    level.slot, level.name, level.object, level.infoBit, &acceptable);
        if (status != KT_OK) return status;
        // If the level stored a best that was not acceptable, that best stays in the instance
        // until a candidate of a later level passes its rule and replaces it.
        if (acceptable != 0) break;
    }
    return KT_OK;
}

StatusCode FRXScoreSecondStreet(EngineInstance *instance, MapEntry *map, uint64_t position, uint32_t *acceptable,
                                uint32_t *alreadyScored) {
    *acceptable = 0;
    *alreadyScored = 0;
    // Remembers the positions tried as second streets across calls. The list is searched from the
    // start on each call, and a hit returns success with *acceptable left at 0.
    PartialMatchArray &seen = instance->scan.secondStreets;
    for (uint64_t i = 0; i < seen.count; ++i) {
        if (seen.positions[i] == position) {
            *alreadyScored = 1;
            EngineTrace(instance, kPscTraceScoring, "Already scored position %d\n\n", static_cast<int>(position));
            return KT_OK;
        }
    }
    // Recorded before it is scored, so a position whose scoring fails or is rejected is not tried
    // again. If the list cannot grow, the position is not scored at all.
    StatusCode status = PartialArrayAppend(&seen, position, "VOV: Failed to resize array of second street positions");
    if (status != KT_OK) return status;
    uint32_t mapCount = 0;
    // A walk over a single position, under the street level's rule. Whether it runs in second
    // street mode depends on the instance's search state and not on this call.
    return ScorePartialLevel(instance, map, &mapCount, &position, 1, kRulePartialStreet, "Street", KT_OBJ_STREET, 0x4,
                             acceptable);
}

}  // namespace kt::engine
