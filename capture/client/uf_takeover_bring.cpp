// The take-over of the engine's results: the count answer, the fetch of
// every result into the current pick list with the entry flags the
// framework derives from its data, and the work that follows (sort, plain
// copies of entries with extra text, formatting, merging, status entry).
#include <algorithm>
#include <cstring>

#include "capture/format/uf_format.h"
#include "capture/format/ufdump.h"
#include "capture/picklist/uf_picklist.h"
#include "capture/picklist/uf_takeover.h"
#include "capture/records/uf_engine.h"
#include "capture/records/uf_records.h"
#include "capture/uf_session_hooks.h"
#include "kt_capture_sort.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::capture {

namespace {

constexpr uint64_t kBringUnmatchedText = 0x20;   // search flag: unused input as extra text
constexpr uint64_t kBringNoPremiseText = 2;      // search flag: dummies instead of incomplete entries
constexpr uint64_t kBringSpecial = KT_UF_ITEM_INFORMATIONAL | KT_UF_ITEM_ERROR_MESSAGE;
constexpr uint32_t kBringDumpLevel = 3;
constexpr uint32_t kBringOverlayPositions = KT_UF_OVERLAY_REFS - 1;  // and the closing 0
// Objects that make an entry more than a street: premise, range,
// organisation, PO box, person.
constexpr uint32_t kBringLowerObjects[] = {KT_OBJ_PREMISE, KT_OBJ_RANGE, KT_OBJ_ORGANISATION, KT_OBJ_POBOX,
                                           KT_OBJ_PERSON};

bool BringIsCountry(const UFInstance *session, const char *code) {
    return std::strncmp(session->sCountryCode, code, sizeof session->sCountryCode) == 0;
}

bool BringHasLowerObject(const LLD *lld) {
    for (uint32_t code : kBringLowerObjects)
        if (FindObjectType(lld, code) != nullptr) return true;
    return false;
}

template <size_t N>
void BringCopyText(char (&out)[N], const char *text) {
    out[0] = '\0';
    if (text == nullptr) return;
    const size_t n = strnlen(text, N - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// Keeps the engine's matched elements in the session.
StatusCode BringKeepMatched(UFInstance *session, const UFEngineCountReply &reply) {
    const uint32_t count = reply.ptMatchedElements != nullptr ? reply.dwMatchedElementCount : 0;
    if (count > session->dwMatchedByEngine || session->ptMatchedByEngine == nullptr) {
        if (count > 0) {
            void *grown =
                _ReAllocFixed(session->ptMatchedByEngine, 0, uint64_t{count} * sizeof(UFMatchedElement));
            if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating matched elements", 1);
            session->ptMatchedByEngine = static_cast<UFMatchedElement *>(grown);
        }
    }
    if (count > 0) std::memcpy(session->ptMatchedByEngine, reply.ptMatchedElements, count * sizeof(UFMatchedElement));
    session->dwMatchedByEngine = count;
    return KT_OK;
}

// One GetResult into the entry. engineData gets the engine's address (the
// engine's own; the caller copies it); engineRefs the engine's references.
StatusCode FetchResult(UFInstance *session, uint64_t index, PicklistItem *entry, const LLD **engineData,
                       UFEngineResultReply *reply) {
    *reply = UFEngineResultReply{};
    InitEngineRequest(&reply->tHeader, KT_UFE_RESULT_SIZE, KT_UFE_GET_RESULT);
    reply->qwIndex = index;
    const StatusCode status = SendEngineRequest(session, &reply->tHeader);
    if (TakeoverFailed(status)) return status;

    entry->wScore = entry->wUnadjustedScore = reply->dwScore;
    entry->dwFlags = reply->qwItemFlags;
    *engineData = reply->ptLLD;
    // The engine's lists stay the engine's; a count without its list is none.
    entry->dwUnmatched = reply->pvUnmatched != nullptr ? reply->dwUnmatchedCount : 0;
    entry->ptUnmatched = static_cast<const UnusedLine *>(reply->pvUnmatched);
    entry->dwMatchInfo = reply->ptMatchInfo != nullptr ? reply->dwMatchInfoCount : 0;
    entry->ptMatchInfo = reply->ptMatchInfo;
    entry->dwOverlayDetails = reply->pvOverlayDetails != nullptr ? reply->dwOverlayDetailCount : 0;
    entry->ptOverlayDetails = reply->pvOverlayDetails;
    entry->dwEnginePosition = index;
    entry->sExtraText[0] = '\0';
    BringCopyText(entry->sPicklist, reply->psPicklistText);

    if (entry->dwUnmatched == 0 || (session->dwSearchFlags & kBringUnmatchedText) == 0 ||
        (entry->dwFlags & KT_UF_ITEM_BOTTOM) == 0)
        return status;
    const bool usa = BringIsCountry(session, "USA");
    if (!(usa && session->sUnmatchedTextFormat[0] != '\0') && BringHasLowerObject(reply->ptLLD)) return status;
    const UnmatchedChoice choice =
        ChooseUnmatchedText(entry->ptUnmatched, entry->dwUnmatched, entry->wScore, session->dwNumSearchTerms,
                            session->sSearch, session->dwSearchFlags, usa);
    if (choice.text.empty()) return status;
    if (usa && (session->hCDF == nullptr || reply->ptLLD == nullptr ||
                KTCDF_CanPushInvalid(session->hCDF, reply->ptLLD, choice.text.c_str()) == 0))
        return status;
    BringCopyText(entry->sExtraText, choice.text.c_str());
    entry->wScore = choice.score;
    return status;
}

// The data references: the engine's, or, with fewer than two, the highest
// level position of the address raised to the engine's first.
StatusCode BringReferences(PicklistItem *entry, const UFEngineResultReply &reply) {
    const uint64_t engineCount = reply.pqwDataRefs != nullptr ? reply.qwDataRefCount : 0;
    const uint64_t slots = std::max<uint64_t>(engineCount, 1);
    if (slots > UINT64_MAX / sizeof(uint64_t)) return _ErrorSignal(KT_ERR_NO_MEMORY, "Building UF picklist", 1);
    entry->pdwDataObject = static_cast<uint64_t *>(_AllocFixed(0, slots * sizeof(uint64_t)));
    if (entry->pdwDataObject == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Building UF picklist", 1);
    entry->dwDataObjects = slots;
    if (engineCount >= 2) {
        std::memcpy(entry->pdwDataObject, reply.pqwDataRefs, engineCount * sizeof(uint64_t));
        return KT_OK;
    }
    uint64_t reference = GetMaxOffset(entry->ptData);
    if (engineCount == 1 && reply.pqwDataRefs[0] > reference) reference = reply.pqwDataRefs[0];
    entry->pdwDataObject[0] = reference;
    return KT_OK;
}

// The flags and Overlay positions the entry's address gives.
void BringWalkObjects(UFInstance *session, PicklistItem *entry) {
    const LLD *lld = entry->ptData;
    uint32_t positions = 0;
    for (uint32_t o = 0; lld != nullptr && lld->pptObj != nullptr && o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr) continue;
        if (object->wObjectCode == KT_OBJ_NULL && session->dwCurrentEngineID != KT_UF_ENGINE_VERIFY &&
            IsPhantomPrimaryPoint(session->hCDF, lld)) {
            entry->dwFlags |= KT_UF_ITEM_CANT_SELECT | KT_UF_ITEM_ARTIFICIAL_RANGE;
            continue;
        }
        for (uint32_t l = 0; object->pptLevel != nullptr && l < object->wLevelCount; ++l) {
            // The array holds at most 19 positions and its closing 0.
            if (object->pptLevel[l] != nullptr && positions < kBringOverlayPositions)
                entry->adwOVRef[positions++] = object->pptLevel[l]->dwPos;
        }
        if (object->wObjectCode != KT_OBJ_RANGE) continue;
        entry->dwFlags |= KT_UF_ITEM_RANGE;
        if (RangeResolved(lld)) {
            entry->dwFlags |= KT_UF_ITEM_RESOLVED_RANGE;
        } else if (session->bExpandRanges) {
            entry->dwFlags &= ~KT_UF_ITEM_BOTTOM;
        } else {
            entry->dwFlags |= KT_UF_ITEM_CANT_SELECT;
        }
    }
    std::sort(entry->adwOVRef, entry->adwOVRef + positions);
    entry->adwOVRef[positions] = 0;
}

void BringCompleteEntry(UFInstance *session, PicklistItem *entry) {
    BringWalkObjects(session, entry);
    if (session->bDataIncomplete && (entry->dwFlags & KT_UF_ITEM_BOTTOM) != 0 && session->hCDF != nullptr &&
        entry->ptData != nullptr && KTCDF_DataMissing(session->hCDF, entry->ptData) != 0 &&
        entry->sExtraText[0] == '\0' && session->dwCurrentEngineID != KT_UF_ENGINE_VERIFY_BATCH) {
        if ((session->dwSearchFlags & kBringNoPremiseText) != 0)
            entry->dwFlags |= KT_UF_ITEM_DUMMY | KT_UF_ITEM_CANT_SELECT;
        else
            entry->dwFlags &= ~KT_UF_ITEM_BOTTOM;
    }
    if (entry->sExtraText[0] != '\0' && BringIsCountry(session, "USA"))
        entry->dwFlags |= KT_UF_ITEM_INCLUDES_USER_DATA;
    if (BringIsCountry(session, "AUS") && HasBorderingLocalityMatch(entry->ptData))
        entry->dwFlags |= KT_UF_ITEM_BORDERING_LOCALITY;
    entry->dwFlags |= SetAdsFlags(entry->ptData);
}

// Fetches the results into the list (entries held counted as they come).
StatusCode BringFetchAll(UFInstance *session, Picklist *list, uint64_t count) {
    const bool haveLevel = session->tStepLevelHead.swLevel >= 0;
    StatusCode status = KT_OK;
    for (uint64_t i = 0; i < count && !TakeoverFailed(status); ++i) {
        // The array's slots are not cleared in advance: each is as it is
        // taken.
        PicklistItem *entry = &list->ptItems[list->dwExactMatches];
        std::memset(entry, 0, sizeof *entry);
        const LLD *engineData = nullptr;
        UFEngineResultReply reply;
        status = FetchResult(session, i, entry, &engineData, &reply);
        if (TakeoverFailed(status)) break;
        // Held from here on, so that a failure below frees what it owns.
        ++list->dwExactMatches;
        entry->ptHead = list;
        int truncated = 0;
        StatusCode step = CopyWholeObject(engineData, entry, kAnyCode, kAnyCode, 0, &truncated);
        if (step == KT_OK) step = BringReferences(entry, reply);
        if (step != KT_OK) return step;
        if (haveLevel) {
            if ((entry->dwFlags & KT_UF_ITEM_DUMMY_PO_BOX) != 0)
                UpdateStepLevelInformation(&session->tStepLevelHead, KT_UF_LEVEL_INFORMATIONALS, KT_UF_UPDATE_OR,
                                           KT_UF_LEVEL_HAS_DUMMY_PO_BOX);
            if ((entry->dwFlags & kBringSpecial) != 0)
                UpdateStepLevelInformation(&session->tStepLevelHead, KT_UF_LEVEL_INFORMATIONALS, KT_UF_UPDATE_OR,
                                           KT_UF_LEVEL_HAS_STATUS);
        }
        BringCompleteEntry(session, entry);
    }
    return status;
}

// Sorting, plain copies, matched elements, formatting and merging of the
// fetched list; count and total grow by the plain copies.
StatusCode BringFinishList(UFInstance *session, Picklist *list, uint64_t *total, uint64_t *count) {
    StatusCode status = SortAddresses(session, list, session->hLocale, 1, 0);
    if (TakeoverFailed(status)) return status;
    const uint64_t before = list->dwExactMatches;
    if (TakeoverFailed(status = AddEntriesWithoutExtraText(list))) return status;
    *count += list->dwExactMatches - before;
    *total += list->dwExactMatches - before;
    const LLD *stepFrom = list->ptStepFrom != nullptr ? list->ptStepFrom->ptData : nullptr;
    if (TakeoverFailed(status = BuildMatchedElementArray(session, list, stepFrom))) return status;
    if (TakeoverFailed(status = FormatPicklist(session, 1))) return status;
    if (TakeoverFailed(status = MergePicklist(session))) return status;
    if (TakeoverFailed(status = SortAddresses(session, list, session->hLocale, 0, 1))) return status;
    if (session->dwCurrentEngineID == KT_UF_ENGINE_SIEVE || list != session->ptCrude) ClearScores(list);
    return KT_OK;
}

StatusCode BringFillList(UFInstance *session, Picklist *list, uint64_t *total, uint64_t *count) {
    // Room for twice the results: the plain copies and the status entry
    // follow them.
    const uint64_t engineCount = *count;
    if (engineCount > UINT64_MAX / 2 / sizeof(PicklistItem) / 2) return _ErrorSignal(KT_ERR_NO_MEMORY, "", 1);
    const uint64_t capacity = PicklistCapacity(engineCount * 2);
    // Not cleared: an array starts at 64 entries (70 KB), and clearing it
    // cost more than the rest of taking a batch result over. The session
    // lends one of the arrays its ended searches left.
    if (capacity > 0 && !SpareLendItems(session, list, capacity)) return _ErrorSignal(KT_ERR_NO_MEMORY, "", 1);
    if (session->tStepLevelHead.swLevel >= 0)
        UpdateStepLevelInformation(&session->tStepLevelHead, KT_UF_LEVEL_INFORMATIONALS, KT_UF_UPDATE_CLEAR,
                                   KT_UF_LEVEL_HAS_STATUS | KT_UF_LEVEL_HAS_DUMMY_PO_BOX);
    list->dwExactMatches = 0;
    list->dwMatches = *total;

    StatusCode status = BringFetchAll(session, list, engineCount);
    if (TakeoverFailed(status)) return status;
    if (TakeoverFailed(status = AddDummyPOBoxEntry(session))) return status;
    DumpSession(session, "ufin_GetAllResults", kBringDumpLevel);
    return BringFinishList(session, list, total, count);
}

}  // namespace

bool TakeoverFailed(StatusCode status) { return status < 0 && UFErrorLevel(status) == 0 && KTErrLvl(status) == 0; }

StatusCode TakeoverAppendEntry(Picklist *list, const char *failureText, PicklistItem **entry) {
    const uint64_t held = list->ptItems != nullptr ? list->dwExactMatches : 0;
    // An array has room for PicklistCapacity of its count, of one when it
    // holds none (it may have more): it grows when full and never shrinks
    // here, so that an array lent by the session keeps its block.
    const uint64_t room = list->ptItems != nullptr ? PicklistCapacity(std::max<uint64_t>(held, 1)) : 0;
    PicklistItem *before = list->ptItems;
    if (held >= room) {
        const uint64_t capacity = PicklistCapacity(held + 1);
        if (capacity > UINT64_MAX / sizeof(PicklistItem)) return _ErrorSignal(KT_ERR_NO_MEMORY, failureText, 1);
        void *grown = _ReAllocFixed(list->ptItems, 0, capacity * sizeof(PicklistItem));
        if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, failureText, 1);
        list->ptItems = static_cast<PicklistItem *>(grown);
    }
    // Only the slot taken is cleared (see BringFillList).
    std::memset(&list->ptItems[held], 0, sizeof(PicklistItem));
    list->dwExactMatches = held + 1;
    if (list->ptItems != before) SetBackPointers(list);
    *entry = &list->ptItems[held];
    (*entry)->ptHead = list;
    return KT_OK;
}

StatusCode BringToUF(UFInstance *session, uint64_t *total, uint64_t *count, uint32_t *busy, int32_t *warning) {
    UFEngineCountReply reply{};
    InitEngineRequest(&reply.tHeader, KT_UFE_COUNT_SIZE, KT_UFE_RESULT_COUNT);
    const StatusCode status = SendEngineRequest(session, &reply.tHeader);
    if (busy != nullptr) *busy = reply.dwBusy;
    if (count != nullptr) *count = reply.qwCount;
    if (total != nullptr) *total = reply.qwTotal;
    if (warning != nullptr) *warning = reply.iWarningStatus;
    if (session->ptCurrent != nullptr) session->ptCurrent->bMoreAtServer = reply.qwTotal > reply.qwCount ? 1 : 0;
    if (reply.dwTakeOver == 0) return status;

    const StatusCode kept = BringKeepMatched(session, reply);
    if (kept != KT_OK) return kept;
    uint64_t takenTotal = reply.qwTotal;
    uint64_t takenCount = reply.qwCount;
    const StatusCode taken = GetAllResults(session, &takenTotal, &takenCount);
    if (count != nullptr) *count = takenCount;
    if (total != nullptr) *total = takenTotal;
    // The list is the framework's now: its warning (an empty list's -4334)
    // is the one a later Count gives, whatever the engine reported.
    if (warning != nullptr && taken < 0 && UFErrorLevel(taken) != 0) *warning = taken;
    return taken;
}

void BringToUFIfEngineHolds(UFInstance *session) {
    if (session->bHandling != 0 || session->pvEngineInstance == nullptr) return;
    if (session->ptCurrent == nullptr) session->ptCurrent = &session->tBase;
    BringToUF(session, nullptr, nullptr, nullptr, nullptr);
}

StatusCode GetAllResults(UFInstance *session, uint64_t *total, uint64_t *count) {
    Picklist *list = session->ptCurrent;
    if (list == nullptr) return KT_OK;
    // An earlier array is released; the list keeps what BringToUF set.
    const uint32_t moreAtServer = list->bMoreAtServer;
    ClearMatchHead(list);
    list->bMoreAtServer = moreAtServer;

    StatusCode status = BringFillList(session, list, total, count);
    if (!TakeoverFailed(status)) {
        if (list->bMoreAtServer == 0 &&
            (list->dwExactMatches == 0 || (list->ptItems[0].dwFlags & KT_UF_ITEM_ERROR_MESSAGE) == 0))
            list->dwMatches = list->dwExactMatches;
        *count = list->dwExactMatches;
        *total = list->dwMatches;
        std::memcpy(list->sSearch, session->sSearch, sizeof list->sSearch);
        list->sSearch[sizeof list->sSearch - 1] = '\0';
        list->bDataAtClient = 1;
        session->bHandling = 1;
        if (session->bShowAll) {
            list->bFakedStepIn = 1;
            session->bShowAll = 0;
        }
        status = AddInformationToPicklist(session, total, count, session->bCancelled != 0,
                                          session->bTooManyMatches != 0);
        if (status == KT_ERR_UF_SOME_HELD_STAGE2) status = KT_ERR_UF_NONE_HELD;
        if (status == KT_ERR_UF_SOME_HELD_LARGE_STAGE2) status = KT_ERR_UF_NONE_HELD_LARGE;
    }
    if (TakeoverFailed(status)) ClearMatchHead(list);
    return status;
}

}  // namespace kt::capture
