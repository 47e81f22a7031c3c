// The status of a pick list that the framework holds (complete, partly
// held, empty, cancelled), the status entry that shows it to the user, and
// the dummy PO box entry of a drill-down list.
#include <cstring>

#include "capture/picklist/uf_picklist.h"
#include "capture/picklist/uf_takeover.h"
#include "capture/records/uf_engine.h"
#include "capture/records/uf_records.h"
#include "capture/uf_session_hooks.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_resource.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_string.h"

namespace kt::capture {

namespace {

// Judges from the total and held counts whether the current list is complete, partial, empty or
// cut short, and shows the outcome as an extra entry at the list's end. StatusRule makes the
// decision without changing anything; PicklistStatus only reports it, while
// AddInformationToPicklist also appends the entry when the session wants one. AddDummyPOBoxEntry
// asks the same rule before it adds its own kind of entry. Both kinds are recorded as bits on the
// current step level, and later calls read those bits to avoid a second entry or a contradicting
// one.
constexpr uint64_t kStatusSmallList = 1000;
constexpr uint64_t kStatusStage2Mark = 0x200;     // dwStage2Exists of the current level
constexpr uint64_t kStatusSieveMode3 = 3;
constexpr uint64_t kStatusStartupNoMatchEntries = 2;  // start-up flag: entries for -4334 and -4335
constexpr uint64_t kStatusStartupUFTexts = 4;         // start-up flag: four texts from "UFText"
constexpr uint64_t kStatusSelectablePartial = 0x100;  // search flag: -4335 may be selected
constexpr uint64_t kStatusLevelFlagStatus = 2;
constexpr uint64_t kStatusLevelFlagDummyPoBox = 4;
// Either bit marks an entry as a status entry; StatusRule tests the list's last entry against this
// mask.
constexpr uint64_t kStatusSpecial = KT_UF_ITEM_INFORMATIONAL | KT_UF_ITEM_ERROR_MESSAGE;
constexpr uint64_t kStatusInternalMode2 = 2;
constexpr uint64_t kStatusStage2DummyPoBox = 4;

// A negative swLevel means no step level is open; the helpers below then read nothing and write
// nothing.
bool StatusHasLevel(const UFInstance *session) { return session->tStepLevelHead.swLevel >= 0; }

// Without a level the answer is 0, so every test for an entry already shown fails and the entry
// counts as not yet there.
uint64_t StatusLevelInformationals(UFInstance *session) {
    if (!StatusHasLevel(session)) return 0;
    uint64_t value = 0;
    GetStepLevelInformation(&session->tStepLevelHead, KT_UF_LEVEL_INFORMATIONALS, &value);
    return value;
}

// Both updates OR their bits in, so marks set earlier for another kind of entry on the same level
// survive.
void StatusMarkLevel(UFInstance *session, uint64_t informational, uint64_t flag) {
    if (!StatusHasLevel(session)) return;
    UpdateStepLevelInformation(&session->tStepLevelHead, KT_UF_LEVEL_INFORMATIONALS, KT_UF_UPDATE_OR, informational);
    UpdateStepLevelInformation(&session->tStepLevelHead, KT_UF_LEVEL_FLAGS, KT_UF_UPDATE_OR, flag);
}

// The index is checked against the layout count before it is used. A session without layouts, or
// with an index out of range, answers false, and StatusNoMatch then never offers a partial
// address.
bool StatusLayoutAllowsPartial(const UFInstance *session) {
    return session->ptLayouts != nullptr && session->dwCurrentLayout < session->dwLayoutCount &&
           session->ptLayouts[session->dwCurrentLayout].bAllowPartialAddress != 0;
}

// -4335 or -4334 for an empty list: is there premise data above it?
StatusCode StatusNoMatch(UFInstance *session, const Picklist *list) {
    if (!StatusLayoutAllowsPartial(session)) return KT_ERR_UF_NO_MATCH;
    // The crude list takes precedence: once it has its data at the client, its answer is final and
    // the parent list is not consulted.
    const Picklist *crude = list->ptCrude;
    // Climbs to the topmost list of the chain that still has its data at the client, and only that
    // one is asked for premise data. With lists A above B above C, where A lacks client data, the
    // walk from C stops at B.
    if (crude != nullptr && crude->bDataAtClient != 0) {
        while (crude->ptCrude != nullptr && crude->ptCrude->bDataAtClient != 0) crude = crude->ptCrude;
        return HasPremiseData(crude) ? KT_ERR_UF_NO_MATCH_PARTIAL : KT_ERR_UF_NO_MATCH;
    }
    if (list->ptParent != nullptr && HasPremiseOrStreetData(list->ptParent)) return KT_ERR_UF_NO_MATCH_PARTIAL;
    return KT_ERR_UF_NO_MATCH;
}

// The status entry's text into out (160).
void StatusEntryText(UFInstance *session, StatusCode status, char *out, size_t size) {
    // The text is tried from three sources in order: the session's own message (partial matches
    // only), the numbered UFText strings if the start-up flag is set, then the general error text.
    // Clearing out first matters, because the UFText step detects a missing string by out still
    // being empty, and a status without any text leaves an empty string.
    out[0] = '\0';
    if (status == KT_ERR_UF_NO_MATCH_PARTIAL && session->sNoMatchesMessage[0] != '\0') {
        KTStrCpyMax(out, session->sNoMatchesMessage, size);
        return;
    }
    if ((session->dwStartupFlags & kStatusStartupUFTexts) != 0) {
        uint32_t number = 0;
        switch (status) {
        case KT_ERR_UF_SOME_HELD_LARGE: number = 8; break;
        case KT_ERR_UF_NONE_HELD: number = 7; break;
        case KT_ERR_UF_NONE_HELD_LARGE: number = 6; break;
        case KT_ERR_UF_SOME_HELD: number = 9; break;
        default: break;
        }
        if (number != 0) _ResStringX(UFTextModule(), number, out, size);
        // A language file without the text falls back to the standard one.
        if (out[0] != '\0') return;
    }
    const char *text = KTErrMsg(status);
    if (text == nullptr) return;
    KTStrCpyMax(out, text, size);
}

// Gives the entry its own copy of the array, so the two entries never share a block. A source
// without references is not an error and leaves the entry as it was.
StatusCode StatusCopyReferences(PicklistItem *entry, const PicklistItem *source) {
    if (source->dwDataObjects == 0 || source->pdwDataObject == nullptr) return KT_OK;
    // Keeps the multiplication below from wrapping round to a small block that the copy would
    // overrun.
    if (source->dwDataObjects > UINT64_MAX / sizeof(uint64_t))
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating data offset array", 1);
    const uint64_t bytes = source->dwDataObjects * sizeof(uint64_t);
    entry->pdwDataObject = static_cast<uint64_t *>(_AllocFixed(0, bytes));
    if (entry->pdwDataObject == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating data offset array", 1);
    std::memcpy(entry->pdwDataObject, source->pdwDataObject, bytes);
    // The count is set only after the copy has succeeded, so a failed allocation never leaves a
    // count without an array behind it.
    entry->dwDataObjects = source->dwDataObjects;
    return KT_OK;
}

// The -4335 entry that accepts the typed text as a partial address.
StatusCode StatusMakeSelectable(UFInstance *session, Picklist *list, PicklistItem *entry) {
    // This has to run after AddInformationEntry has set the flags, since it takes back the
    // CANT_SELECT given there. The error-message bit stays, so StatusRule still recognises the
    // entry as a status entry.
    entry->dwFlags = (entry->dwFlags & ~KT_UF_ITEM_CANT_SELECT) | KT_UF_ITEM_BOTTOM;
    // The length is bounded by the buffer, so a search text without a terminator is not read past
    // its end. Only outer blanks are dropped: "  12 High St " is stored as "12 High St".
    const std::string_view search(session->sSearch, strnlen(session->sSearch, sizeof session->sSearch - 1));
    size_t first = 0;
    size_t last = search.size();
    while (first < last && search[first] == ' ') ++first;
    while (last > first && search[last - 1] == ' ') --last;
    std::memcpy(entry->sExtraText, search.data() + first, last - first);
    entry->sExtraText[last - first] = '\0';

    const PicklistItem *stepFrom = list->ptStepFrom;
    if (stepFrom != nullptr) {
        const StatusCode status = StatusCopyReferences(entry, stepFrom);
        // With no address data or no references there is nothing to redirect; the copy's own
        // status is the answer.
        if (status != KT_OK || stepFrom->ptData == nullptr || entry->dwDataObjects == 0) return status;
        // A range at the top of the stepped-into address is not an address of
        // its own: the reference goes to the level below it.
        LLDObject *object = nullptr;
        const LLDLevel *top = FindHighestLevel(stepFrom->ptData, 0, &object);
        if (top == nullptr || object == nullptr || object->wObjectCode != KT_OBJ_RANGE) return KT_OK;
        const LLDLevel *below = FindHighestLevel(stepFrom->ptData, top->dwPos, nullptr);
        // Only the first reference to the range's position is redirected. If references are 40 and
        // 96, the range is at 40 and the level below at 72, they become 72 and 96; with no level
        // below, the first becomes 0.
        for (uint64_t r = 0; r < entry->dwDataObjects; ++r) {
            if (entry->pdwDataObject[r] != top->dwPos) continue;
            entry->pdwDataObject[r] = below != nullptr ? below->dwPos : 0;
            break;
        }
        return KT_OK;
    }
    // Without a step-from entry, references come from the crude list's first entry, and only if
    // that is an artificial range. Otherwise the entry keeps its text and has no references, which
    // is not a failure.
    const Picklist *crude = list->ptCrude;
    if (crude != nullptr && crude->ptItems != nullptr && crude->dwExactMatches > 0 &&
        (crude->ptItems[0].dwFlags & KT_UF_ITEM_ARTIFICIAL_RANGE) != 0)
        return StatusCopyReferences(entry, &crude->ptItems[0]);
    return KT_OK;
}

// Appends the status entry unless the level already shows one.
StatusCode AddInformationEntry(UFInstance *session, Picklist *list, StatusCode status, uint64_t *count) {
    // The level's mark counts only while the list holds entries. A list that has been emptied gets
    // a new status entry even though the mark is still set.
    if (list->dwExactMatches > 0 && (StatusLevelInformationals(session) & KT_UF_LEVEL_HAS_STATUS) != 0)
        return KT_OK;
    PicklistItem *entry = nullptr;
    StatusCode failure = SpareAppendEntry(session, list, "allocating info picklist entry", &entry);
    if (failure != KT_OK) return failure;
    switch (status) {
    case KT_ERR_UF_TOO_MANY:
    case KT_ERR_UF_NO_MATCH_PARTIAL:
    case KT_ERR_UF_NO_MATCH:
    case KT_ERR_UF_TIME_LIMIT:
    case KT_ERR_UF_CANCELLED: entry->dwFlags = KT_UF_ITEM_ERROR_MESSAGE; break;
    default: entry->dwFlags = KT_UF_ITEM_INFORMATIONAL; break;
    }
    // The second switch is not a repeat of the first: the large partial lists are informational
    // yet cannot be selected, while the remaining informational ones stay selectable.
    switch (status) {
    case KT_ERR_UF_SOME_HELD_LARGE_STAGE2:
    case KT_ERR_UF_TOO_MANY:
    case KT_ERR_UF_SOME_HELD_LARGE:
    case KT_ERR_UF_NO_MATCH_PARTIAL:
    case KT_ERR_UF_NO_MATCH:
    case KT_ERR_UF_NONE_HELD_LARGE:
    case KT_ERR_UF_TIME_LIMIT:
    case KT_ERR_UF_CANCELLED: entry->dwFlags |= KT_UF_ITEM_CANT_SELECT; break;
    default: break;
    }
    if ((session->dwSearchFlags & kStatusSelectablePartial) != 0 && status == KT_ERR_UF_NO_MATCH_PARTIAL)
        failure = StatusMakeSelectable(session, list, entry);
    StatusEntryText(session, status, entry->sPicklist, sizeof entry->sPicklist);
    // The entry is already in the list here, so it is counted and marked even when making it
    // selectable failed; that failure is still returned.
    if (count != nullptr) ++*count;
    StatusMarkLevel(session, KT_UF_LEVEL_HAS_STATUS, kStatusLevelFlagStatus);
    return failure;
}

// The rule of a list's status (see PicklistStatus).
StatusCode StatusRule(UFInstance *session, uint64_t total, uint64_t held, bool cancelled, bool tooMany,
                      bool neverCrudest) {
    // A list that already ends in a status entry answers KT_OK before anything else is looked at,
    // even a cancelled search, so no second entry follows the first.
    const Picklist *list = session->ptCurrent;
    if (list != nullptr && list->ptItems != nullptr && list->dwExactMatches > 0 &&
        (list->ptItems[list->dwExactMatches - 1].dwFlags & kStatusSpecial) != 0)
        return KT_OK;
    if (cancelled) return KT_ERR_UF_CANCELLED;
    // The search's own list, cut short by its time limit: whatever it holds
    // is what was found so far, not all there is (nor a sign of none).
    if (session->bTimeLimit != 0 && list != nullptr && list == session->ptCrude) return KT_ERR_UF_TIME_LIMIT;
    if (tooMany) return KT_ERR_UF_TOO_MANY;
    if (total > 0) {
        const bool crudest =
            !neverCrudest && session->dwCurrentEngineID != KT_UF_ENGINE_SIEVE && list == session->ptCrude;
        // The limit is inclusive. With 5000 matches and 200 held, a list that is not the crudest
        // gets the LARGE status; with 1000 matches and 200 held it gets the ordinary one. A fully
        // held list takes this branch whatever its size and answers KT_OK.
        if (total <= kStatusSmallList || held >= total || crudest) {
            if (held >= total) return KT_OK;
            if (held == 0) return KT_ERR_UF_NONE_HELD;
            return IsSieveStage2Mode(session) ? KT_ERR_UF_SOME_HELD_STAGE2 : KT_ERR_UF_SOME_HELD;
        }
        if (held == 0) return KT_ERR_UF_NONE_HELD_LARGE;
        return IsSieveStage2Mode(session) ? KT_ERR_UF_SOME_HELD_LARGE_STAGE2 : KT_ERR_UF_SOME_HELD_LARGE;
    }
    return list != nullptr ? StatusNoMatch(session, list) : KT_ERR_UF_NO_MATCH;
}

}  // namespace

bool IsSieveStage2Mode(UFInstance *session) {
    if (session->dwCurrentEngineID != KT_UF_ENGINE_SIEVE || session->dwSVMode != kStatusSieveMode3) return false;
    if (!StatusHasLevel(session)) return false;
    uint64_t stage2 = 0;
    GetStepLevelInformation(&session->tStepLevelHead, KT_UF_LEVEL_STAGE2_EXISTS, &stage2);
    return (stage2 & kStatusStage2Mark) != 0;
}

StatusCode PicklistStatus(UFInstance *session, uint64_t total, uint64_t held, bool neverCrudest) {
    return StatusRule(session, total, held, session->bCancelled != 0, session->bTooManyMatches != 0, neverCrudest);
}

// The status is returned whether or not an entry is added, so a caller learns of a partial list
// even with entries turned off. A null total or count is taken as 0, and a null total therefore
// leads to the no-match rules.
StatusCode AddInformationToPicklist(UFInstance *session, uint64_t *total, uint64_t *count, bool cancelled,
                                    bool tooMany) {
    const StatusCode status =
        StatusRule(session, total != nullptr ? *total : 0, count != nullptr ? *count : 0, cancelled, tooMany, false);
    if (status == KT_OK || session->bHandling == 0 || session->ptCurrent == nullptr) return status;

    const bool noMatch = status == KT_ERR_UF_NO_MATCH || status == KT_ERR_UF_NO_MATCH_PARTIAL;
    // The start-up flag lets the two no-match statuses through even when the session wants no
    // other information entries.
    const bool wanted = session->bInfoInPicklists != 0 ||
                        (noMatch && (session->dwStartupFlags & kStatusStartupNoMatchEntries) != 0);
    if (!wanted) return status;
    // A dummy PO box entry on this level already gives the user something to choose, so the plain
    // no-match entry is left out; the partial one is still added.
    if (status == KT_ERR_UF_NO_MATCH && (StatusLevelInformationals(session) & KT_UF_LEVEL_HAS_DUMMY_PO_BOX) != 0)
        return status;
    const StatusCode failure = AddInformationEntry(session, session->ptCurrent, status, count);
    return failure != KT_OK ? failure : status;
}

StatusCode AddDummyPOBoxEntry(UFInstance *session) {
    Picklist *list = session->ptCurrent;
    if (list == nullptr || (session->bHandling == 0 && session->bShowAll == 0)) return KT_OK;
    if (session->dwCurrentEngineID != KT_UF_ENGINE_SIEVE) return KT_OK;
    if ((StatusLevelInformationals(session) & KT_UF_LEVEL_HAS_DUMMY_PO_BOX) != 0) return KT_OK;

    UFEngineModeRequest mode{};
    InitEngineRequest(&mode.tHeader, KT_UFE_MODE_SIZE, KT_UFE_GET_MODE);
    // A failed mode request means no dummy entry, not an error for the caller.
    if (SendEngineRequest(session, &mode.tHeader) != KT_OK) return KT_OK;
    if (session->bInfoInPicklists == 0 || session->dwSVMode != kStatusSieveMode3 ||
        mode.qwInternalMode == kStatusInternalMode2 || (mode.qwStage2Flags & kStatusStage2DummyPoBox) == 0)
        return KT_OK;

    // The list is judged as if the dummy were already in it: with 3 matches and 2 held, the rule
    // sees 3 of 3 and answers KT_OK. Statuses not named in the switch below end the call without
    // an entry.
    const StatusCode would = PicklistStatus(session, list->dwMatches, list->dwExactMatches + 1, true);
    switch (would) {
    case KT_OK:
    case KT_ERR_UF_NO_MATCH:
    case KT_ERR_UF_NONE_HELD:
    case KT_ERR_UF_SOME_HELD_STAGE2:
    case KT_ERR_UF_SOME_HELD:
    case KT_ERR_UF_SOME_HELD_LARGE: break;
    default: return KT_OK;
    }
    // The level supplies the refinement text and later carries the mark that stops a second dummy,
    // so nothing is added without one.
    StepLevel *level = StatusHasLevel(session) ? GetCurrentStepLevel(&session->tStepLevelHead) : nullptr;
    if (level == nullptr) return KT_OK;

    char text[KT_UF_TEXT_SIZE] = "";
    int made = 0;
    const StatusCode status = PropagateDummyPOBoxString(session->hCDF, level->sRefineText, text, sizeof text,
                                                        would == KT_ERR_UF_NONE_HELD ? 1 : 0, nullptr, &made);
    // Only real failures are passed on; after a warning, made alone decides whether there is a
    // text to show.
    if (TakeoverFailed(status)) return status;
    if (!made) return KT_OK;
    PicklistItem *entry = nullptr;
    const StatusCode failure = SpareAppendEntry(session, list, "allocating info picklist entry", &entry);
    if (failure != KT_OK) return failure;
    entry->dwFlags = KT_UF_ITEM_DUMMY_PO_BOX;
    std::memcpy(entry->sPicklist, text, sizeof entry->sPicklist);
    entry->sPicklist[sizeof entry->sPicklist - 1] = '\0';
    StatusMarkLevel(session, KT_UF_LEVEL_HAS_DUMMY_PO_BOX, kStatusLevelFlagDummyPoBox);
    return KT_OK;
}

}  // namespace kt::capture
