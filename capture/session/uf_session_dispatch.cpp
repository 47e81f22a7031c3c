// VODIZED: the capture session entry. Checks the block, takes the session
// from the instance slot and runs the handler of the function code; every
// code without a handler sets -4304 with an empty detail. No exception
// leaves the entry.
//
// A missing block (-4309) and a block whose size leaves no room for the
// header (-4330) are answered by the return value alone: the status slot is
// part of the header, so nothing is written to such a block. A block that
// holds its header but not every field its operation reads or writes gets
// -4330 in its status, and nothing else is done. An operation on a session
// that is not open (none, or closed already) answers -4331 without reading
// the session: a closed session's memory is freed. Open hands out a handle
// that no later session shares (uf_session_registry.h), and the records
// handed out are the registry's copies, checked when they come back
// (uf_session_records.h).
#include "capture/format/uf_format.h"
#include "capture/format/uf_layout.h"
#include "capture/navigation/uf_nav.h"
#include "capture/uf_session.h"
#include "capture/records/uf_engine.h"
#include "capture/session/uf_session_records.h"
#include "capture/session/uf_session_registry.h"
#include "capture/session/uf_session_sizes.h"
#include "kernel/log/kt_no_memory.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::capture {
namespace {

template <typename Block>
Block *SessionBlock(UFRequest *request) {
    return reinterpret_cast<Block *>(request);
}

StatusCode SessionUnknownCode(UFRequest *request) {
    request->iStatus = _ErrorSignal(KT_ERR_UF_UNKNOWN_CODE, "", 1);
    return request->iStatus;
}

// False, with -4330 in the status, when the block ends before the last
// field its operation reads or writes at its version.
bool SessionBlockHoldsFields(UFRequest *request) {
    if (request->qwSize >= RequiredBlockSize(request->dwFunction, request->dwVersion)) return true;
    request->iStatus = _ErrorSignal(KT_ERR_UF_SHORT_BLOCK, "", 1);
    return false;
}

// Open, and the host's handle of the new session in the instance slot.
StatusCode SessionOpen(UFRequest *request) {
    if (!SessionBlockHoldsFields(request)) return request->iStatus;
    const StatusCode status = UFOpen(SessionBlock<UFOpenRequest>(request));
    if (status != KT_OK) return status;
    void *handle = IssueSessionHandle(static_cast<UFInstance *>(request->pvInstance));
    if (handle == nullptr) {
        UFClose(request);
        request->pvInstance = nullptr;
        request->iStatus = _ErrorSignal(KT_ERR_NO_MEMORY, "Registering the session", 1);
        return request->iStatus;
    }
    request->pvInstance = handle;
    return status;
}

// While an operation runs, the instance slot holds the session itself (the
// handlers and the engines read it there); the host's handle is put back
// when the operation ends, however it ends.
class SessionSlot {
public:
    SessionSlot(UFRequest *request, UFInstance *session) : request_(request), handle_(request->pvInstance) {
        request_->pvInstance = session;
    }
    ~SessionSlot() { request_->pvInstance = handle_; }
    SessionSlot(const SessionSlot &) = delete;
    SessionSlot &operator=(const SessionSlot &) = delete;

private:
    UFRequest *request_;
    void *handle_;
};

StatusCode SessionOperation(UFInstance *session, UFRequest *request);

StatusCode SessionDispatch(UFRequest *request) {
    const uint32_t code = request->dwFunction;
    if (code == KT_UF_FN_OPEN) return SessionOpen(request);
    if (code == KT_UF_FN_CLOSE) return UFClose(request);
    if (code == 8 || code == 19) return request->iStatus;  // nothing is done
    if (code > KT_UF_FN_LAST) return SessionUnknownCode(request);
    // Every other operation works on a session that Open made and no Close
    // has freed, reached by the handle Open gave.
    UFInstance *session = OpenSessionOf(request->pvInstance);
    if (session == nullptr) {
        request->iStatus = _ErrorSignal(KT_ERR_UF_NOT_OPEN, request->pvInstance == nullptr ? "No session" : "", 1);
        return request->iStatus;
    }
    if (!SessionBlockHoldsFields(request)) return request->iStatus;
    SessionSlot slot(request, session);
    return SessionOperation(session, request);
}

StatusCode SessionOperation(UFInstance *session, UFRequest *request) {
    const uint32_t code = request->dwFunction;
    switch (code) {
    case KT_UF_FN_COUNTRIES: return UFGetCountries(session, SessionBlock<UFCountriesRequest>(request));
    case KT_UF_FN_COUNTRY: return UFGetCountry(session, SessionBlock<UFCountryRequest>(request));
    case KT_UF_FN_SET_COUNTRY: return SelectCountry(session, SessionBlock<UFSetCountryRequest>(request));
    case KT_UF_FN_ENGINES: return UFGetEngines(session, SessionBlock<UFGetEnginesRequest>(request));
    case KT_UF_FN_ENGINE: return UFGetEngine(session, SessionBlock<UFGetEngineRequest>(request));
    case KT_UF_FN_NOP: return UFNop(session, SessionBlock<UFNopRequest>(request));
    case KT_UF_FN_FORMAT: return HostFormat(session, request);
    case KT_UF_FN_SET_ENGINE: return UFSetEngine(session, SessionBlock<UFSetEngineRequest>(request));
    case KT_UF_FN_PROMPT: return UFPrompt(session, request);
    case KT_UF_FN_OPTIONS: return UFGetOptions(session, SessionBlock<UFOptionsRequest>(request));
    case KT_UF_FN_SEARCH: return UFSearch(session, SessionBlock<UFSearchRequest>(request));
    case KT_UF_FN_END_SEARCH: return UFEndSearch(session, request);
    case KT_UF_FN_COUNT: return UFGetResultCount(session, request);
    case KT_UF_FN_ITEM: return FormatPicklistItem(session, request);
    case KT_UF_FN_STEP_IN: return UFStepInEntry(session, SessionBlock<UFStepInRequest>(request));
    case KT_UF_FN_STEP_OUT: return UFStepOutLevel(session, request);
    case KT_UF_FN_REFINE: return UFRefineSearch(session, SessionBlock<UFRefineRequest>(request));
    case KT_UF_FN_ADDRESS: return HostAddress(session, SessionBlock<UFAddressRequest>(request));
    case KT_UF_FN_SET_OPTION: return UFSetOption(session, SessionBlock<UFSetOptionRequest>(request));
    case KT_UF_FN_COMMS: return UFGetComms(session, SessionBlock<UFHandlesRequest>(request));
    case KT_UF_FN_ITEM_TEXT: return UFItemText(session, request);
    case KT_UF_FN_HANDLES: return UFGetHandles(session, SessionBlock<UFHandlesRequest>(request));
    case KT_UF_FN_IO_FLAG: return UFGetIOFlag(session, SessionBlock<UFValueRequest>(request));
    case KT_UF_FN_ELEMENTS: return UFCountElements(session, SessionBlock<UFValueRequest>(request));
    case KT_UF_FN_ELEMENT: return HostElement(session, SessionBlock<UFElementRequest>(request));
    case KT_UF_FN_LAYOUTS: return CountLayouts(session, SessionBlock<UFLayoutsRequest>(request));
    case KT_UF_FN_LAYOUT: return UFLGetLayout(session, SessionBlock<UFLayoutRequest>(request));
    case KT_UF_FN_SET_LAYOUT: return UFLSetLayout(session, SessionBlock<UFSetLayoutRequest>(request));
    case KT_UF_FN_LAYOUT_NAME: return LayoutName(session, SessionBlock<UFLayoutNameRequest>(request));
    case KT_UF_FN_EXAMPLES: return CountExamples(session, SessionBlock<UFExamplesRequest>(request));
    case KT_UF_FN_EXAMPLE: return HostExample(session, SessionBlock<UFExampleRequest>(request));
    case KT_UF_FN_NAME_LAYOUT: return SetLayoutName(session, SessionBlock<UFNameLayoutRequest>(request));
    case KT_UF_FN_SEARCH_PROMPT: return UFGetSearchPrompt(session, SessionBlock<UFSearchPromptRequest>(request));
    case KT_UF_FN_SET_THRESHOLD: return UFSetThreshold(session, SessionBlock<UFThresholdRequest>(request));
    case KT_UF_FN_THRESHOLD: return UFGetThreshold(session, SessionBlock<UFThresholdRequest>(request));
    case KT_UF_FN_CUSTOMER: return UFSetCustomer(session, SessionBlock<UFCustomerRequest>(request));
    case KT_UF_FN_SETTINGS: return UFGetSettings(session, SessionBlock<UFSettingsRequest>(request));
    case KT_UF_FN_SET_SETTINGS: return UFSetSettings(session, SessionBlock<UFSettingsRequest>(request));
    case KT_UF_FN_DATA_SET: return UFDataSet(session, SessionBlock<UFDataSetRequest>(request));
    case KT_UF_FN_USA_LISTS: return UFGetUSALists(session, SessionBlock<UFUsaListsRequest>(request));
    case KT_UF_FN_PREPROCESS: return PreprocessSearch(session, SessionBlock<UFPreprocessRequest>(request));
    case KT_UF_FN_DATA_REF: return UFDataRef(session, SessionBlock<UFDataRefRequest>(request));
    case KT_UF_FN_IO_RESET: return UFIOReset(session, SessionBlock<UFIOResetRequest>(request));
    default: return SessionUnknownCode(request);
    }
}

}  // namespace
}  // namespace kt::capture

extern "C" KT_API StatusCode VODIZED(UFRequest *ptRequest) {
    if (ptRequest == nullptr) return KT_ERR_UF_NO_REQUEST;
    if (ptRequest->qwSize < KT_REQUEST_HEADER_SIZE) return _ErrorSignal(KT_ERR_UF_SHORT_BLOCK, "", 1);
    return kt::NoExceptionStatus([ptRequest] { return kt::capture::SessionDispatch(ptRequest); },
                                 [ptRequest] { return ptRequest->iStatus = KT_ERR_NO_MEMORY; });
}
