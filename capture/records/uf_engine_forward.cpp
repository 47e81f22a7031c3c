// Forwarding session requests to the current engine, the framework's own
// engine requests, the two callbacks given to every engine and the closing
// of an engine.
#include <cstring>

#include "capture/records/uf_engine.h"
#include "capture/uf_session.h"
#include "kt_capture_records.h"
#include "kt_general.h"

namespace kt::capture {


namespace {

constexpr uint64_t kForwardDummyOrInfo = KT_UF_ITEM_DUMMY_PO_BOX | KT_UF_ITEM_INFORMATIONAL;

// Steps the engine out once (a bare 32-byte StepOut).
StatusCode ForwardStepOut(UFInstance *session) {
    UFEngineRequest stepOut{};
    InitEngineRequest(&stepOut, KT_REQUEST_HEADER_SIZE, KT_UFE_STEP_OUT);
    return SendEngineRequest(session, &stepOut);
}

// Pops one step level for each entry stepped into on the way from the
// current list up to the crudest one, then empties the crudest list and
// makes it current. Answers the number of levels left.
uint32_t ForwardUnwindToCrude(UFInstance *session) {
    uint32_t count = 0;
    const Picklist *list = session->ptCurrent;
    const PicklistItem *from = list != nullptr ? list->ptStepFrom : nullptr;
    while (from != nullptr) {
        ++count;
        RemoveStepLevel(&session->tStepLevelHead);
        from = from->ptHead != nullptr ? from->ptHead->ptStepFrom : nullptr;
    }
    Picklist *crude = session->ptCrude != nullptr ? session->ptCrude : &session->tBase;
    if (crude->bFakedStepIn) ++count;
    ClearMatchHead(crude);
    session->ptCrude = crude;
    session->ptCurrent = crude;
    session->bHandling = crude != &session->tBase ? 1u : 0u;
    return count;
}

// Steps the engine out of the levels it keeps for itself and back into the
// entry; adds the extra levels left to count. Answers the first failure.
StatusCode ForwardReenterEntry(UFInstance *session, uint64_t entryIndex, uint32_t &count) {
    StepLevelHead &head = session->tStepLevelHead;
    StatusCode status = ForwardStepOut(session);
    while (status == KT_OK && head.swLevel >= 0) {
        const StepLevel *level = GetCurrentStepLevel(&head);
        if (level == nullptr || !level->bRetainLevelEngine) break;
        // An engine that answers 0 without leaving its level would keep this
        // loop going for ever: stop once a step-out leaves the stack as it was.
        const int32_t levelBefore = head.swLevel;
        const int32_t errorsBefore = head.wErrorLevels;
        ++count;
        status = ForwardStepOut(session);
        if (status == KT_OK && head.swLevel >= levelBefore && head.wErrorLevels >= errorsBefore) break;
    }
    if (status != KT_OK) return status;

    UFEngineResultReply result{};
    InitEngineRequest(&result.tHeader, KT_UFE_RESULT_SIZE, KT_UFE_GET_RESULT);
    result.qwIndex = entryIndex;
    status = SendEngineRequest(session, &result.tHeader);
    if (status != KT_OK || (result.qwItemFlags & kForwardDummyOrInfo) != 0) return status;
    return RelinquishStepIn(session, entryIndex);
}

}  // namespace

StatusCode SendEngineRequest(UFInstance *session, UFEngineRequest *request) {
    if (session->pvEngineInstance == nullptr) {
        request->iStatus = KT_ERR_UF_NO_ENGINE;
        return KT_ERR_UF_NO_ENGINE;
    }
    request->pvInstance = session->pvEngineInstance;
    KTUFTemplateAPI(request, session->dwCurrentEngineID);
    return static_cast<StatusCode>(request->iStatus);
}

bool ForwardToEngine(UFRequest *request, bool always) {
    auto *session = static_cast<UFInstance *>(request->pvInstance);
    if (session->bHandling && !always) return false;
    if (session->pvEngineInstance == nullptr) {
        request->iStatus = _ErrorSignal(KT_ERR_UF_NO_ENGINE, "", 1);
    } else {
        request->pvInstance = session->pvEngineInstance;
        KTUFTemplateAPI(request, session->dwCurrentEngineID);
    }
    request->pvInstance = session;
    if (request->iStatus == KT_ERR_UF_UNKNOWN_FUNCTION)
        request->iStatus = _ErrorSignal(KT_ERR_UF_FUNCTION_FORWARDED, "", 1);
    if (always) return !session->bHandling;
    return request->iStatus != KT_ERR_UF_FRAMEWORK_DOES_IT;
}

int CallUserCallback(void *context, uint32_t code, const char *text, uint32_t value) {
    auto *session = static_cast<UFInstance *>(context);
    if (session == nullptr || session->pfnUserCallback == nullptr) return 1;
    return session->pfnUserCallback(session->pvUserData, code, text, value);
}

int RelinquishCallback(void *context, const char *code, int64_t entryIndex) {
    auto *session = static_cast<UFInstance *>(context);
    if (session == nullptr || code == nullptr || std::strcmp(code, "RLQ") != 0) return 0;

    uint32_t count = ForwardUnwindToCrude(session);
    if (entryIndex >= 0) {
        const StatusCode status = ForwardReenterEntry(session, static_cast<uint64_t>(entryIndex), count);
        if (status != KT_OK && status != KT_ERR_UF_NOTHING_TO_STEP)
            _ErrorSignal(status, "UFW: Relinquish callback", 0);
    }
    if (session->pfnUserCallback != nullptr)
        session->pfnUserCallback(session->pvUserData, KT_UF_CALLBACK_RELINQUISHED, "", count);
    return 0;
}

StatusCode DestroySearchEngine(UFInstance *session) {
    if (session->pvEngineInstance == nullptr) return KT_OK;
    // The pick lists' entries point into the engine's results, which go
    // with it: a count or step after an engine switch must not read them
    // (nor the list a step-in saved, which lies among them).
    SearchResetSession(session);
    session->ptSavedPicklist = nullptr;
    UFEngineRequest close{};
    InitEngineRequest(&close, KT_REQUEST_HEADER_SIZE, KT_UFE_CLOSE_ENGINE);
    const StatusCode status = SendEngineRequest(session, &close);
    session->pvEngineInstance = nullptr;
    return status;
}

}  // namespace kt::capture
