// Refining one entry of a held list at the client: a matching record of
// what the text may still match, the data store's matcher over it, and the
// refined entries (one, or two for a range member matched fully and partly)
// in the refine list.
#include <cstring>

#include "capture/client/uf_match.h"
#include "capture/picklist/uf_picklist.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::capture {

namespace {

// Tests one held entry against the refine text and adds what fits to a refine list. Entries that
// need no matching are added or left out at once; for the others a temporary record of matchable
// address parts is built, run through the matcher and turned into one or more refined entries. The
// match item array belongs to the caller, while the record and its buffers belong to a per-call
// object that cleans up on every return. Parts must be offered before the array is grown, because
// the number offered sets its size.
constexpr uint64_t kRefineDropped = KT_UF_ITEM_ERROR_MESSAGE | KT_UF_ITEM_INFORMATIONAL | KT_UF_ITEM_NO_STREET |
                                    KT_UF_ITEM_CANT_SEARCH;
// Both bits must be set for phantom handling: search flags 3 pass the test, 1 or 2 alone do not.
// Bit 2 also suppresses the second entry, so a phantom search is a one-entry search as well.
constexpr uint64_t kRefinePhantomFlags = 3;         // search flags 1 and 2
constexpr uint64_t kRefineNoSecondEntryFlag = 2;    // search flag 2
constexpr uint64_t kRefineSieveModeOrg = 3;

// Everything one refine of one entry owns: the matching record (its range
// items borrow rangeText), and the entry's own pick-list text while a dummy
// PO box text stands in for it.
struct RefineCall {
    PicklistItem *entry = nullptr;
    LLD *matching = nullptr;
    char rangeText[KT_MATCH_TEXT_SIZE] = {};
    char matcher[KT_MATCH_TEXT_SIZE] = {};
    char savedPicklist[KT_UF_TEXT_SIZE] = {};
    // Set only after savedPicklist holds the entry's text; otherwise the destructor would write
    // zeros over it.
    bool picklistReplaced = false;

    RefineCall() = default;
    // A copy would destroy the same matching record twice, and its range items would still point
    // into the first object's buffer.
    RefineCall(const RefineCall &) = delete;
    RefineCall &operator=(const RefineCall &) = delete;
    ~RefineCall() {
        // The dummy text stays in the entry until here, so the refined entries are built while it
        // is in place.
        if (picklistReplaced) std::memcpy(entry->sPicklist, savedPicklist, sizeof savedPicklist);
        // Borrowed range texts are released first, since KTLL2_DestroyData would otherwise meet
        // pointers into rangeText, which was never allocated on its own.
        ReleaseRangeTexts(matching, rangeText);
        KTLL2_DestroyData(&matching);
    }
};

bool RefineIsPhantom(UFInstance *session, const PicklistItem *entry) {
    return std::strcmp(session->sCountryCode, "AUS") == 0 &&
           (session->dwSearchFlags & kRefinePhantomFlags) == kRefinePhantomFlags &&
           IsPhantomPrimaryPoint(session->hCDF, entry->ptData) != 0;
}

// In this Sieve mode an entry found through its organisation is refined by the organisation alone:
// other objects such as streets are not offered. Range objects never reach this test, and
// postcodes reach it only when PO box matching is on.
bool RefineSkipsSieveObject(UFInstance *session, const PicklistItem *entry, const LLDObject *object) {
    return session->dwCurrentEngineID == KT_UF_ENGINE_SIEVE && session->dwSVMode == kRefineSieveModeOrg &&
           (entry->dwFlags & KT_UF_ITEM_MATCHED_ORG) != 0 && object->wObjectCode != KT_OBJ_ORGANISATION &&
           session->wPicklistConfig != 1 && IsStage2Picklist(session) != 0;
}

// Fills the matching record of a dummy PO box entry; *dropped when the text
// names no PO box type.
StatusCode RefineOfferDummyPOBox(UFInstance *session, RefineCall &call, const char *text, uint32_t *count,
                                 bool *dropped) {
    char dummy[KT_UF_TEXT_SIZE] = "";
    int made = 0;
    const StatusCode status = PropagateDummyPOBoxString(session->hCDF, text, dummy, sizeof dummy, 0, nullptr, &made);
    if (status != KT_OK) return status;
    if (made == 0) {
        *dropped = true;
        return KT_OK;
    }
    std::memcpy(call.savedPicklist, call.entry->sPicklist, sizeof call.savedPicklist);
    std::memcpy(call.entry->sPicklist, dummy, sizeof dummy);
    call.picklistReplaced = true;
    char street[KT_UF_TEXT_SIZE];
    std::strncpy(street, text, sizeof street - 1);
    street[sizeof street - 1] = '\0';
    const StatusCode added = AddItemToObject(call.matching, KT_OBJ_STREET, 0, 0, KT_LLD_UNMATCHED, street, 1,
                                             KT_LLD_NONE, 0, nullptr, 0, KT_LLD_NONE, KT_LLD_NONE, KT_LLD_NONE);
    if (added != KT_OK) return added;
    ++*count;
    return KT_OK;
}

StatusCode RefineOfferEntry(UFInstance *session, const Picklist *list, RefineCall &call, int poBoxMatching,
                            uint32_t *count) {
    const LLD *lld = call.entry->ptData;
    if (lld == nullptr || lld->pptObj == nullptr) return KT_OK;
    const int premiseFlag = HasPremiseOrOrganisation(lld);
    const int expRange = (call.entry->dwFlags & KT_UF_ITEM_EXP_RANGE) != 0 ? 1 : 0;
    const int matchedOrg = (call.entry->dwFlags & KT_UF_ITEM_MATCHED_ORG) != 0 ? 1 : 0;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode == KT_OBJ_COUNTRY) continue;
        StatusCode status = KT_OK;
        if (object->wObjectCode == KT_OBJ_RANGE) {
            for (uint32_t l = 0; status == KT_OK && object->pptLevel != nullptr && l < object->wLevelCount; ++l) {
                const LLDLevel *level = object->pptLevel[l];
                if (level == nullptr || level->ptRange == nullptr) continue;
                status = AddMatchableRange(session, call.matching, call.rangeText, sizeof call.rangeText, level, list,
                                           count, expRange, matchedOrg, call.matcher, premiseFlag);
            }
        } else if (object->wObjectCode == KT_OBJ_POSTCODE && poBoxMatching == 0) {
            continue;
        } else if (!RefineSkipsSieveObject(session, call.entry, object)) {
            status = AddMatchableObject(session, call.matching, object, list, count, premiseFlag);
        }
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// Keeps one array for many entries and grows it to exactly the wanted size. With capacity 4, a
// call for 3 changes nothing and a call for 6 leaves capacity 6. On failure the caller's pointer
// and capacity keep their old values.
StatusCode RefineGrowItems(MatchItem **items, uint32_t *capacity, uint32_t wanted) {
    if (*items != nullptr && *capacity >= wanted) return KT_OK;
    void *grown = _ReAllocFixed(*items, 0, uint64_t{wanted} * sizeof(MatchItem));
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating match item array", 1);
    *items = static_cast<MatchItem *>(grown);
    *capacity = wanted;
    return KT_OK;
}

// Needs at least one entry, since the unsigned count would wrap at zero. Fetch it again after each
// addition, which may move the array.
PicklistItem *RefineLast(Picklist *refine) { return &refine->ptItems[refine->dwExactMatches - 1]; }

// Takes the last refined entry out of the refine list again.
void RefineRemoveLast(Picklist *refine) {
    PicklistItem *last = RefineLast(refine);
    ClearMatchHead(&last->tChild);
    ClearMatchItem(last);
    std::memset(last, 0, sizeof *last);
    --refine->dwExactMatches;
    --refine->dwMatches;
}

// The refined entries of an entry the matcher accepted.
StatusCode RefineAddMatched(UFInstance *session, PicklistItem *entry, Picklist *refine, MatchItem *items,
                            uint32_t count, RefineCall &call, const char *text) {
    const char *rangeText = HasRangeMatchItem(items, count) ? call.rangeText : nullptr;
    const uint64_t before = refine->dwExactMatches;
    StatusCode status = AddRefinedEntry(session, entry, refine, items, count, rangeText, call.matcher, text, 0);
    if (status != KT_OK) return status;

    // A member matched fully and partly at once (as "1" of 1-19) stands both
    // for itself and for the members it begins, unless the search asks for
    // one entry only.
    const bool oneEntry = (session->dwSearchFlags & kRefineNoSecondEntryFlag) != 0;
    // An index equal to count means no such item, so a one-entry search skips the branch through
    // the same test.
    const uint32_t both = oneEntry ? count : KTLL2_IsFullAndPartRangeMatch(items, count);
    if (both < count) {
        refine->ptItems[before].dwFlags |= KT_UF_ITEM_CANT_SEARCH;
        // With the full mark cleared, the second entry is built from the same items as a partial
        // match. For "1" it stands for 1 and 10 to 19, while the first entry keeps the member 1
        // alone.
        items[both].dwFlags &= ~KT_MATCH_FULL;
        status = AddRefinedEntry(session, entry, refine, items, count, nullptr, nullptr, text, 0);
        if (status != KT_OK) return status;
        if (session->bExpandRanges == 0) RefineLast(refine)->dwFlags |= KT_UF_ITEM_CANT_SELECT;
    } else if (FindFullRangeSuffixMatch(items, count)) {
        refine->ptItems[before].bAllowRangeSuffix = 1;
    }

    int fullRange = 0;
    // Each turn takes up another way the text matches the entry. A range match adds an entry of
    // its own; a match without a range competes with the last entry and replaces it only with a
    // higher score.
    while (KTLL2_SecondaryMatch(items, count, &fullRange) != 0) {
        if (fullRange != 0 || HasRangeMatchItem(items, count)) {
            RefineLast(refine)->dwFlags |= KT_UF_ITEM_CANT_SEARCH;
            status = AddRefinedEntry(session, entry, refine, items, count, nullptr, call.matcher, text, 0);
            if (status != KT_OK) return status;
            continue;
        }
        uint32_t score = 0;
        if ((status = ScoreMatchItems(session, items, count, &score)) != KT_OK) return status;
        // A tie keeps the earlier entry: against a last score of 80, a new 80 is passed over and
        // an 85 replaces it.
        if (score <= RefineLast(refine)->wScore) continue;
        RefineRemoveLast(refine);
        status = AddRefinedEntry(session, entry, refine, items, count, rangeText, call.matcher, text, 0);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace

StatusCode MatchingUFData(UFInstance *session, Picklist *list, PicklistItem *entry, const char *text, MatchItem **items,
                          uint32_t *capacity, Picklist *refine, int poBoxMatching) {
    if (session == nullptr || list == nullptr || entry == nullptr || items == nullptr || capacity == nullptr ||
        refine == nullptr)
        return KT_OK;
    const char *refineText = text != nullptr ? text : "";
    const int phantom = RefineIsPhantom(session, entry) ? 1 : 0;
    // No text, a dummy entry or a phantom needs no matching, so the entry goes in with an item
    // count of 0; the item array may not exist yet at this point.
    if (refineText[0] == '\0' || (entry->dwFlags & KT_UF_ITEM_DUMMY) != 0 || phantom != 0)
        return AddRefinedEntry(session, entry, refine, *items, 0, nullptr, nullptr, refineText, phantom);
    if ((entry->dwFlags & kRefineDropped) != 0 && (entry->dwFlags & KT_UF_ITEM_PERSON) == 0) return KT_OK;

    RefineCall call;
    call.entry = entry;
    call.matching = static_cast<LLD *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LLD)));
    if (call.matching == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating new data", 1);
    if (entry->ptData != nullptr)
        std::memcpy(call.matching->sDataId, entry->ptData->sDataId, sizeof call.matching->sDataId);

    uint32_t count = 0;
    StatusCode status = KT_OK;
    if ((entry->dwFlags & KT_UF_ITEM_DUMMY_PO_BOX) != 0) {
        bool dropped = false;
        status = RefineOfferDummyPOBox(session, call, refineText, &count, &dropped);
        if (status != KT_OK || dropped) return status;
    } else {
        status = RefineOfferEntry(session, list, call, poBoxMatching, &count);
        if (status != KT_OK) return status;
    }

    // One slot more than the levels offered for the end mark.
    const uint32_t slots = count + 1;
    if ((status = RefineGrowItems(items, capacity, slots)) != KT_OK) return status;
    // Has to follow the offering step, which is handed this buffer, and precede the matcher, which
    // is given it too.
    if (entry->bAllowRangeSuffix != 0) call.rangeText[0] = '\0';
    const int result = KTLL2_MatchToData(call.matching, refineText, call.rangeText, *items, slots,
                                         session->ppsPOBoxes, session->dwPOBoxCount, session->bExpandRanges);
    // Negative results are errors passed on as the status; positive ones mean the text does not
    // fit, which leaves the refine list untouched.
    if (result < 0) return result;
    if (result > 0) return KT_OK;
    return RefineAddMatched(session, entry, refine, *items, slots, call, refineText);
}

}  // namespace kt::capture
