// The session's navigation handlers: StepIn, StepOut, Address, Prompt and
// the data reference of an entry. Each goes to the engine while it holds
// the results and to the framework's own navigation once the framework
// does (or when the engine leaves the operation to it). StepIn and Address
// bring the engine's results to the framework first, as Count does.
#include <cstddef>
#include <cstring>

#include "capture/client/uf_prompt.h"
#include "capture/format/uf_format.h"
#include "capture/format/ufdump.h"
#include "capture/records/uf_engine.h"
#include "capture/records/uf_records.h"
#include "capture/navigation/uf_nav.h"
#include "capture/picklist/uf_takeover.h"
#include "capture/uf_session.h"
#include "kt_general.h"

namespace kt::capture {

namespace {

// Entries that cannot stand for an address: informational, error message,
// dummy PO box.
constexpr uint64_t kNavigateNotAnAddress =
    KT_UF_ITEM_INFORMATIONAL | KT_UF_ITEM_ERROR_MESSAGE | KT_UF_ITEM_DUMMY_PO_BOX;
// ... and, for a data reference, also entries without a street of their own.
constexpr uint64_t kNavigateNoDataRef = kNavigateNotAnAddress | KT_UF_ITEM_NO_STREET;
// Match-information id of the data reference given by the verification engines.
constexpr uint64_t kNavigateDataRefInfoId = 11;
constexpr uint32_t kNavigateDumpLevel = 3;

// The session's ItemText request (56 bytes).
struct NavigateItemTextRequest {
    UFRequest tHeader;
    int64_t iIndex;     // 32
    char *psText;       // 40
    uint32_t dwSize;    // 48
};
static_assert(offsetof(NavigateItemTextRequest, iIndex) == 32);
static_assert(offsetof(NavigateItemTextRequest, psText) == 40);
static_assert(offsetof(NavigateItemTextRequest, dwSize) == 48);
static_assert(sizeof(NavigateItemTextRequest) == 56);

// The initial pick-list record of the current step level: 0 with the stack
// empty, 1 at level 0, none deeper (-1).
int NavigateInitialRecord(const UFInstance *session) {
    const int32_t level = session->tStepLevelHead.swLevel;
    return level == -1 ? 0 : level == 0 ? 1 : -1;
}

// The drill-down engine's text of the entry stepped into from the top level.
void NavigateKeepTopStepText(UFInstance *session, uint64_t index) {
    NavigateItemTextRequest itemText{};
    itemText.tHeader.qwSize = sizeof itemText;
    itemText.tHeader.dwVersion = 1;
    itemText.tHeader.dwFunction = KT_UF_FN_ITEM_TEXT;
    itemText.tHeader.pvInstance = session;
    itemText.iIndex = static_cast<int64_t>(index);
    itemText.psText = session->sTopStepText;
    itemText.dwSize = sizeof session->sTopStepText;
    UFItemText(session, &itemText.tHeader);
}

// The engine's StepIn; its show-all answer becomes the session's.
StatusCode NavigateEngineStepIn(UFInstance *session, uint64_t index) {
    UFEngineStepInRequest stepIn{};
    InitEngineRequest(&stepIn.tHeader, KT_UFE_STEP_IN_SIZE, KT_UFE_STEP_IN);
    stepIn.qwIndex = index;
    const StatusCode status = SendEngineRequest(session, &stepIn.tHeader);
    session->bShowAll = stepIn.dwShowAll;
    return status;
}

// The entry whose data reference DataRef gives, or none.
const PicklistItem *NavigateDataRefEntry(const Picklist *list, int64_t index) {
    if (list == nullptr) return nullptr;
    if (index >= 0) {
        // Index 0 of an empty list names no entry.
        const auto at = static_cast<uint64_t>(index);
        return at < list->dwExactMatches && list->ptItems != nullptr ? &list->ptItems[at] : nullptr;
    }
    const PicklistItem *entry = list->ptStepFrom;
    while (entry != nullptr && (entry->dwFlags & kNavigateNoDataRef) != 0) {
        entry = entry->ptHead != nullptr ? entry->ptHead->ptStepFrom : nullptr;
    }
    return entry;
}

// The data reference of an entry that stands for an address with data.
bool NavigateEntryDataRef(const UFInstance *session, const PicklistItem *entry, uint64_t *value) {
    if (entry == nullptr || (entry->dwFlags & kNavigateNoDataRef) != 0 || entry->ptData == nullptr) return false;
    const bool verification = session->dwCurrentEngineID == KT_UF_ENGINE_VERIFY_BATCH ||
                              session->dwCurrentEngineID == KT_UF_ENGINE_VERIFY;
    if (verification && entry->dwMatchInfo > 0 && entry->ptMatchInfo != nullptr) {
        *value = 0;
        for (uint32_t n = 0; n < entry->dwMatchInfo; ++n) {
            if (entry->ptMatchInfo[n].qwId == kNavigateDataRefInfoId) *value = entry->ptMatchInfo[n].qwValue;
        }
        return true;
    }
    if ((entry->dwFlags & KT_UF_ITEM_DONT_FORMAT) != 0) return false;
    *value = entry->dwDataObjects > 0 && entry->pdwDataObject != nullptr ? entry->pdwDataObject[0] : 0;
    return true;
}

}  // namespace

StatusCode UFStepInEntry(UFInstance *session, UFStepInRequest *request) {
    UFRequest *header = &request->tHeader;
    header->pvInstance = session;
    session->dwLastNavigation = KT_UF_FN_STEP_IN;
    BringToUFIfEngineHolds(session);
    const int record = NavigateInitialRecord(session);
    if (session->bHandling == 0 && record >= 0) {
        session->atInitialPicklist[record].iStepInOffset = static_cast<int32_t>(request->qwIndex);
    }
    if (session->dwCurrentEngineID == KT_UF_ENGINE_SIEVE && session->tStepLevelHead.swLevel == -1) {
        NavigateKeepTopStepText(session, request->qwIndex);
    }
    session->sSearch[0] = '\0';

    StatusCode status;
    if (session->bHandling != 0) {
        status = UFStepIn(session, header);
    } else {
        status = NavigateEngineStepIn(session, request->qwIndex);
        if (status == KT_ERR_UF_FRAMEWORK_DOES_IT) status = UFStepIn(session, header);
    }
    FinishRequest(header, status);
    DumpSession(session, "ufout_StepIn", kNavigateDumpLevel);
    return status;
}

StatusCode RelinquishStepIn(UFInstance *session, uint64_t entryIndex) {
    UFStepInRequest request{};
    request.tHeader.qwSize = KT_UF_STEP_IN_SIZE;
    request.tHeader.dwVersion = KT_UFE_VERSION;
    request.tHeader.dwFunction = KT_UF_FN_STEP_IN;
    request.tHeader.pvInstance = session;
    request.qwIndex = entryIndex;
    return UFStepInEntry(session, &request);
}

StatusCode UFStepOutLevel(UFInstance *session, UFRequest *request) {
    request->pvInstance = session;
    session->bAutoStepIn = 0;
    session->dwLastNavigation = 0;
    const int record = NavigateInitialRecord(session);
    if (record >= 0) SetInitialPicklistSize(session, static_cast<uint32_t>(record), 0);

    // The framework's step-out answers 1 when it left a level of its own:
    // that was the whole step. The level it comes back to may be one the
    // engine pushed (the list of a drill-down key taken over), but it is the
    // current level now, not one to leave: the engine keeps it.
    const StatusCode stepped = UFStepOut(session, request);
    StatusCode status = stepped < 0 ? stepped : KT_OK;
    if (stepped == 0) {
        const StepLevel *level = GetCurrentStepLevel(&session->tStepLevelHead);
        const bool engineLevel = level != nullptr && level->wLibraryControl != KT_UF_ENGINE_FRAMEWORK;
        if (session->bHandling == 0 || engineLevel) {
            ForwardToEngine(request, true);
            status = static_cast<StatusCode>(request->iStatus);
            // An engine without step levels of its own (one that does not
            // serve StepOut) has nothing to step out of either.
            if (status == KT_ERR_UF_FUNCTION_FORWARDED) status = _ErrorSignal(KT_ERR_UF_NOTHING_TO_STEP_OUT, "", 1);
        }
    }
    session->bShowAll = 0;
    return FinishRequest(request, status);
}

StatusCode UFPrompt(UFInstance *session, UFRequest *request) {
    request->pvInstance = session;
    if (!ForwardToEngine(request, false)) UFGetPrompt(session, request);
    return static_cast<StatusCode>(request->iStatus);
}

namespace {

// An engine's record lives as long as the engine's search: the session
// hands out its own copy of it instead.
StatusCode NavigateKeepEngineRecord(UFInstance *session, UFAddressRequest *request) {
    UFRequest *header = &request->tHeader;
    if (header->iStatus != KT_OK || request->ptAddress == nullptr || request->ptAddress == &session->tAddress)
        return static_cast<StatusCode>(header->iStatus);
    // An engine's record is not the framework's: no extra text, no lines of
    // the engine's own.
    session->psExtraText = nullptr;
    session->dwAddressIndex = -1;
    session->bEngineFormats = 0;
    const StatusCode status = KeepAddressRecord(session, *request->ptAddress);
    request->ptAddress = status == KT_OK ? &session->tAddress : nullptr;
    return FinishRequest(header, status);
}

}  // namespace

StatusCode UFAddress(UFInstance *session, UFAddressRequest *request) {
    UFRequest *header = &request->tHeader;
    header->pvInstance = session;
    BringToUFIfEngineHolds(session);
    if (session->dwCurrentEngineID == KT_UF_ENGINE_SIEVE && request->iIndex < 0) {
        const PicklistItem *from = session->ptCurrent != nullptr ? session->ptCurrent->ptStepFrom : nullptr;
        if (from == nullptr || (from->dwFlags & kNavigateNotAnAddress) != 0) {
            ForwardToEngine(header, true);
            return NavigateKeepEngineRecord(session, request);
        }
    }
    if (!ForwardToEngine(header, false)) return UFGetAddress(session, header);
    return NavigateKeepEngineRecord(session, request);
}

StatusCode UFDataRef(UFInstance *session, UFDataRefRequest *request) {
    request->qwDataRef = 0;
    const Picklist *list = session->ptCurrent;
    if (request->iIndex > 0 && (list == nullptr || static_cast<uint64_t>(request->iIndex) >= list->dwExactMatches)) {
        return FinishRequest(&request->tHeader, _ErrorSignal(KT_ERR_UF_BAD_INDEX, "Get Address", 1));
    }
    uint64_t value = 0;
    if (NavigateEntryDataRef(session, NavigateDataRefEntry(list, request->iIndex), &value)) {
        request->qwDataRef = value;
    } else {
        request->iIndex = 0;
    }
    return FinishRequest(&request->tHeader, KT_OK);
}

}  // namespace kt::capture
