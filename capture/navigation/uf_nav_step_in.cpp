// Stepping into an entry of a result: into the engine's result when the
// engine declined the step, into the framework's own list otherwise, and
// fetching and preparing the children of data references.
#include <cstring>

#include "capture/client/uf_data.h"
#include "capture/client/uf_group.h"
#include "capture/client/uf_prompt.h"
#include "capture/format/uf_format.h"
#include "capture/navigation/uf_nav.h"
#include "capture/picklist/uf_picklist.h"
#include "capture/picklist/uf_takeover.h"
#include "capture/records/uf_engine.h"
#include "kt_capture_sort.h"
#include "kt_general.h"
#include "kt_list.h"
#include "kt_status_capture.h"

namespace kt::capture {

namespace {

// Show-all is offered for an informational entry only up to this many matches.
constexpr uint64_t kStepInShowAllLimit = 1000;
// Objects whose presence asks for grouping: premise (bit of object 0) and person (bit of object 11).
constexpr uint64_t kStepInGroupedObjects = 0x801;
// Arguments of the engine's step into a dummy PO box: mode, step-in type, keep text.
constexpr uint64_t kStepInDummyMode = 2;
constexpr uint64_t kStepInDummyType = 3;
// Step-in types of the levels the framework pushes.
constexpr uint64_t kStepInTypeNormal = 1;
constexpr uint64_t kStepInTypeShowAll = 2;
constexpr uint64_t kStepInSieveEngine = KT_UF_ENGINE_SIEVE;

bool StepInIsIreland(const UFInstance *session) { return session->dwCountryKey == PromptCountryKey("IRL"); }

template <size_t N>
void StepInCopyText(char (&out)[N], const char *text) {
    const size_t n = text != nullptr ? strnlen(text, N - 1) : 0;
    if (n > 0) std::memcpy(out, text, n);
    out[n] = '\0';
}

// Orders and formats the current list of a step in; Ireland sorts without
// resorting, merges neighbours and sorts once more.
StatusCode StepInSortAndFormat(UFInstance *session, Picklist *list) {
    const bool ireland = StepInIsIreland(session);
    StatusCode status = SortAddresses(session, list, session->hLocale, 1, ireland ? 0 : 1);
    if (TakeoverFailed(status)) return status;
    if (session->dwCurrentEngineID == kStepInSieveEngine || CrudestMatchHead(list) != session->ptCrude)
        ClearScores(list);
    status = FormatPicklist(session, 0);
    if (TakeoverFailed(status) || !ireland) return status;
    status = MergePicklist(session);
    if (TakeoverFailed(status)) return status;
    return SortAddresses(session, session->ptCurrent, session->hLocale, 0, 1);
}

// The engine held the data and declined the step: its entry's references,
// address and range-match text give the children. On success the
// framework holds the result and *owner is the engine. An entry a house
// number found below its street is stepped into as that street; number
// gets the house number, for the step's refine.
StatusCode StepInEngineResult(UFInstance *session, uint64_t index, uint32_t *owner, char (&number)[KT_UF_TEXT_SIZE]) {
    UFEngineResultReply result{};
    InitEngineRequest(&result.tHeader, KT_UFE_RESULT_SIZE, KT_UFE_GET_RESULT);
    result.qwIndex = index;
    StatusCode status = SendEngineRequest(session, &result.tHeader);
    if (TakeoverFailed(status)) return status;

    char rangeMatch[KT_UF_RANGE_MATCH_SIZE];
    StepInCopyText(rangeMatch, result.psRangeText);
    uint64_t count = result.pqwDataRefs != nullptr ? result.qwDataRefCount : 0;
    const uint64_t *references = result.pqwDataRefs;
    const LLD *stepFrom = result.ptLLD;
    NumberEntryStep street;
    status = NumberEntryStreet(session, nullptr, result.ptLLD, result.qwItemFlags, &street);
    if (TakeoverFailed(status)) return status;
    if (street.street != nullptr) {
        count = 1;
        references = &street.reference;
        stepFrom = street.street;
    }

    Picklist *previous = session->ptCurrent;
    session->ptCurrent = session->ptCrude;
    status = FetchStepInData(session, count, references, rangeMatch, stepFrom);
    if (TakeoverFailed(status)) {
        session->ptCurrent = previous;
        return status;
    }
    *owner = static_cast<uint32_t>(session->dwCurrentEngineID);
    session->bHandling = 1;
    Picklist *list = session->ptCurrent;
    StepInCopyText(list->sSearch, session->sSearch);
    StepInCopyText(list->sRangeMatch, rangeMatch);
    if (list->ptStepFrom == nullptr) list->dwStepFromOffset = index;
    StepInCopyText(number, street.number);
    return KT_OK;
}

// A dummy PO box entry: the engine serves the PO boxes under a level of its
// own, with the entry's child list as the crudest list meanwhile.
StatusCode StepInDummyPOBox(UFInstance *session, PicklistItem *entry) {
    Picklist *list = session->ptCurrent;
    Picklist *child = &entry->tChild;
    child->ptStepFrom = entry;
    session->ptSavedPicklist = list;
    session->bSavedHandling = session->bHandling;
    session->ptCrude = child;
    session->ptCurrent = child;
    child->ptParent = list;
    session->bHandling = 0;

    UFEngineStepInToDataRequest request{};
    InitEngineRequest(&request.tHeader, KT_UFE_STEP_TO_DATA_SIZE, KT_UFE_STEP_IN_TO_DATA);
    request.qwMode = kStepInDummyMode;
    request.qwStepInType = kStepInDummyType;
    request.dwKeepText = 0;
    const StatusCode status = SendEngineRequest(session, &request.tHeader);
    if (TakeoverFailed(status)) {
        session->ptCurrent = list;
        session->bHandling = session->bSavedHandling;
        session->ptSavedPicklist = nullptr;
        ClearMatchHead(session->ptCrude);
        session->ptCrude = &session->tBase;
        return status;
    }
    child->bFakedStepIn = 1;
    StepLevelHead *head = &session->tStepLevelHead;
    if (StepLevel *level = GetCurrentStepLevel(head); level != nullptr) level->bRetainLevelEngine = 1;
    if (list->sSearch[0] == '\0') return KT_OK;
    head->hPreferredPOBoxTypes = KTListDelete(head->hPreferredPOBoxTypes);
    return PropagateDummyPOBoxString(session->hCDF, list->sSearch, nullptr, 0, 0, &head->hPreferredPOBoxTypes,
                                     nullptr);
}

// Children already held, or a range entry: an unresolved range is expanded
// first (refetched first where the data identifier differs), then the
// children are ordered and formatted.
StatusCode StepInHeldChildren(UFInstance *session, PicklistItem *entry) {
    Picklist *child = &entry->tChild;
    StatusCode status = KT_OK;
    const uint64_t flags = entry->dwFlags;
    if (session->bExpandRanges != 0 && (flags & KT_UF_ITEM_RANGE) != 0 && (flags & KT_UF_ITEM_EXP_RANGE) == 0 &&
        !RangeResolved(entry->ptData)) {
        if (session->bDataIdDiffers != 0) {
            ClearMatchHead(child);
            const uint64_t count = entry->pdwDataObject != nullptr ? entry->dwDataObjects : 0;
            status = GetDataFromServer(session, count, entry->pdwDataObject, 1);
        }
        if (!TakeoverFailed(status)) status = ExpandRange(session, entry);
        if (TakeoverFailed(status)) return status;
    }
    if (child->dwMatches == 1 && child->dwExactMatches >= 1 && child->ptItems != nullptr)
        child->ptItems[0].ptHead = child;
    status = BuildMatchedElementArray(session, child, entry->ptData);
    if (TakeoverFailed(status)) return status;
    return StepInSortAndFormat(session, child);
}

// The framework holds the result: checks the entry and steps into it.
// *pushDue is cleared where no framework level is pushed.
StatusCode StepInHeld(UFInstance *session, uint64_t index, bool *pushDue, char (&number)[KT_UF_TEXT_SIZE]) {
    Picklist *list = session->ptCurrent;
    if (list == nullptr || list->ptItems == nullptr || index >= list->dwExactMatches)
        return _ErrorSignal(KT_ERR_UF_BAD_INDEX, "During step-in", 1);
    PicklistItem *entry = &list->ptItems[index];
    if ((entry->dwFlags & (KT_UF_ITEM_BOTTOM | KT_UF_ITEM_CANT_SELECT)) != 0)
        return _ErrorSignal(KT_ERR_UF_CANT_STEP_IN, "Vodevidiz Izozurara Step-in", 1);

    if ((entry->dwFlags & KT_UF_ITEM_DUMMY_PO_BOX) != 0) {
        *pushDue = false;
        return StepInDummyPOBox(session, entry);
    }
    if ((entry->dwFlags & KT_UF_ITEM_INFORMATIONAL) != 0) {
        *pushDue = false;
        return list->dwMatches <= kStepInShowAllLimit ? DoShowAll(session, entry) : KT_OK;
    }

    Picklist *child = &entry->tChild;
    child->ptStepFrom = entry;
    child->ptParent = list;
    session->ptCurrent = child;
    StatusCode status;
    if (child->dwExactMatches == 0 && (entry->dwFlags & KT_UF_ITEM_RANGE) == 0) {
        uint64_t count = entry->pdwDataObject != nullptr ? entry->dwDataObjects : 0;
        const uint64_t *references = entry->pdwDataObject;
        const LLD *stepFrom = entry->ptData;
        // An entry a house number found below its street: into the street,
        // the number for the step's refine.
        NumberEntryStep street;
        status = NumberEntryStreet(session, list, entry->ptData, entry->dwFlags, &street);
        if (status == KT_OK && street.street != nullptr) {
            // Entries of streets of one name merged hold those streets.
            if (count <= 1) {
                count = 1;
                references = &street.reference;
            }
            stepFrom = street.street;
            StepInCopyText(number, street.number);
        }
        if (status == KT_OK) status = FetchStepInData(session, count, references, nullptr, stepFrom);
    } else {
        status = StepInHeldChildren(session, entry);
    }
    if (TakeoverFailed(status)) session->ptCurrent = list;
    return status;
}

}  // namespace

StatusCode FetchStepInData(UFInstance *session, uint64_t count, const uint64_t *references, const char *rangeMatch,
                           const LLD *stepFrom) {
    StatusCode status = GetDataFromServer(session, count, references, 0);
    if (TakeoverFailed(status)) return status;
    Picklist *list = session->ptCurrent;
    if (PicklistContainsObject(list, kStepInGroupedObjects) != 0 &&
        (session->dwSearchFlags & KT_UF_SEARCH_NO_PREMISE) == 0) {
        list->bMoreAtServer = list->dwExactMatches != list->dwMatches ? 1 : 0;
        status = GroupData(session);
        if (TakeoverFailed(status)) return status;
        list = session->ptCurrent;
        if (list->bMoreAtServer == 0) list->dwMatches = list->dwExactMatches;
    }
    if (list->bDataAtClient == 0 || list->dwExactMatches == 0) return KT_OK;
    if (rangeMatch != nullptr && rangeMatch[0] != '\0') ApplyPlusFourMatchToPicklist(list, rangeMatch);
    status = BuildMatchedElementArray(session, list, stepFrom);
    if (TakeoverFailed(status)) return status;
    return StepInSortAndFormat(session, list);
}

StatusCode UFStepIn(UFInstance *session, UFRequest *request) {
    const uint64_t index = reinterpret_cast<UFStepInRequest *>(request)->qwIndex;
    session->sPrompt[0] = '\0';
    session->dwPromptLen = 0;
    session->bGrowing = 1;

    Picklist *before = session->ptCurrent;
    const uint32_t handlingBefore = session->bHandling;
    uint32_t owner = KT_UF_ENGINE_FRAMEWORK;
    bool pushDue = true;
    char number[KT_UF_TEXT_SIZE] = {};
    StatusCode status = session->bHandling == 0 ? StepInEngineResult(session, index, &owner, number)
                                                : StepInHeld(session, index, &pushDue, number);
    if (!TakeoverFailed(status)) status = KT_OK;

    StepLevelHead *head = &session->tStepLevelHead;
    if (status == KT_OK && pushDue) {
        const bool showAll = session->ptCurrent != nullptr && session->ptCurrent->bFakedStepIn != 0;
        status = AddStepLevel(head, owner, showAll ? kStepInTypeShowAll : kStepInTypeNormal);
        if (status == KT_OK && showAll) CopyPreviousLevelRefineText(head);
        // A step whose level cannot be pushed did not happen.
        if (status != KT_OK) {
            session->ptCurrent = before;
            session->bHandling = handlingBefore;
        }
    }
    // The house number typed with the street picks its premises out, as a
    // refine with it would.
    if (status == KT_OK && number[0] != '\0') {
        UFRefineRequest refine{};
        refine.tHeader.qwSize = sizeof refine;
        refine.tHeader.dwFunction = KT_UF_FN_REFINE;
        refine.psText = number;
        status = UFRefine(session, &refine.tHeader);
    }
    if (status == KT_OK && session->ptCurrent != nullptr && session->ptCurrent->ptItems != nullptr) {
        Picklist *list = session->ptCurrent;
        for (uint64_t i = 0; i < list->dwExactMatches; ++i) CopyMatchNumbers(&list->ptItems[i], list->ptItems[i].ptData);
    }
    session->bGrowing = 0;
    return FinishRequest(request, status);
}

}  // namespace kt::capture
