// KTUFSieveAPI: the drill-down client's dispatcher, one switch over the
// engine protocol's function codes.
#include <new>

#include "capture/sieve/usv_instance.h"
#include "kernel/log/kt_no_memory.h"
#include "kt_general.h"
#include "kt_status_capture.h"
#include "kt_status_kernel.h"

namespace kt::capture::sieve {
namespace {

// The cast relies on the engine header being the first member of Block, so that both share one
// address. Nothing here compares Block with the request; each case has to name the type that
// belongs to its function code.
template <typename Block>
Block *UsvBlock(UFEngineRequest *request) {
    return reinterpret_cast<Block *>(request);
}

// Codes that work on an open instance.
StatusCode UsvRunWithInstance(UFEngineRequest *request, SieveClientInstance &instance) {
    // The caller has already ruled out a null instance. A new code must be added both here and to
    // the case list in UsvDispatch; if it is only here, UsvDispatch answers KT_ERR_UFSV_NOT_SERVED
    // before this switch is reached.
    switch (request->dwFunction) {
    case KT_UFE_CLOSE_ENGINE: {
        // The status is kept first and the handle cleared whatever it is, so a second Close with
        // the same block finds a null instance and gets KT_OK. The instance must not be used after
        // CloseEngine.
        const StatusCode status = CloseEngine(instance);
        request->pvInstance = nullptr;
        return status;
    }
    case KT_UFE_GET_PROMPT: return GetPrompt(instance, UsvBlock<UFEnginePromptRequest>(request));
    case KT_UFE_GET_OPTIONS: return GetOptions(instance, UsvBlock<UFEngineOptionsRequest>(request));
    case KT_UFE_SEARCH: return Search(instance, UsvBlock<UFEngineSearchRequest>(request));
    case KT_UFE_END_SEARCH: return EndSearch(instance);
    case KT_UFE_RESULT_COUNT: return ResultCount(instance, UsvBlock<UFEngineCountReply>(request));
    case KT_UFE_GET_RESULT: return GetResult(instance, UsvBlock<UFEngineResultReply>(request));
    case KT_UFE_STEP_IN: return StepIn(instance, UsvBlock<UFEngineStepInRequest>(request));
    case KT_UFE_STEP_OUT: return StepOut(instance);
    case KT_UFE_REFINE: return Refine(instance, UsvBlock<UFEngineRefineRequest>(request));
    case KT_UFE_GET_RESULT_DATA: return GetResultData(instance, UsvBlock<UFEngineResultDataRequest>(request));
    case KT_UFE_SET_OPTION: return SetOption(instance, UsvBlock<UFEngineSetOptionRequest>(request));
    // Both threshold codes work on the instance's own field and need no exchange with the glue.
    case KT_UFE_GET_THRESHOLD:
        UsvBlock<UFEngineThresholdRequest>(request)->qwThreshold = instance.dwThreshold;
        return KT_OK;
    case KT_UFE_SET_THRESHOLD:
        instance.dwThreshold = UsvBlock<UFEngineThresholdRequest>(request)->qwThreshold;
        return KT_OK;
    case KT_UFE_STEP_IN_TO_DATA: return StepInToData(instance, UsvBlock<UFEngineStepInToDataRequest>(request));
    case KT_UFE_GET_MODE: return GetMode(instance, UsvBlock<UFEngineModeRequest>(request));
    case KT_UFE_GET_SETTINGS: return GetSettings(instance, UsvBlock<UFEngineSettingsRequest>(request));
    case KT_UFE_SET_SETTINGS: return SetSettings(instance, UsvBlock<UFEngineSettingsRequest>(request));
    // Not reached through UsvDispatch as long as the two case lists agree.
    default: return _ErrorSignal(KT_ERR_UFSV_NOT_SERVED, "", 1);
    }
}

// Sorts codes by whether they need an instance. The code is checked before the instance, so an
// unknown code with a null instance gives KT_ERR_UFSV_NOT_SERVED and not KT_ERR_UF_NO_ENGINE.
StatusCode UsvDispatch(UFEngineRequest *request) {
    switch (request->dwFunction) {
    // Open and EngineInfo come without an instance, so pvInstance is not looked at for them.
    case KT_UFE_OPEN_ENGINE: return OpenEngine(UsvBlock<UFEngineOpenRequest>(request));
    case KT_UFE_ENGINE_INFO: return EngineInfo(UsvBlock<UFEngineInfoRequest>(request));
    case KT_UFE_CLOSE_ENGINE:
    case KT_UFE_GET_PROMPT:
    case KT_UFE_GET_OPTIONS:
    case KT_UFE_SEARCH:
    case KT_UFE_END_SEARCH:
    case KT_UFE_RESULT_COUNT:
    case KT_UFE_GET_RESULT:
    case KT_UFE_STEP_IN:
    case KT_UFE_STEP_OUT:
    case KT_UFE_REFINE:
    case KT_UFE_GET_RESULT_DATA:
    case KT_UFE_SET_OPTION:
    case KT_UFE_GET_THRESHOLD:
    case KT_UFE_SET_THRESHOLD:
    case KT_UFE_STEP_IN_TO_DATA:
    case KT_UFE_GET_MODE:
    case KT_UFE_GET_SETTINGS:
    case KT_UFE_SET_SETTINGS: {
        // pvInstance comes back as an untyped pointer and must be the one OpenEngine made.
        auto *instance = static_cast<SieveClientInstance *>(request->pvInstance);
        // Closing nothing frees nothing; the other codes need an open engine.
        if (instance == nullptr)
            return request->dwFunction == KT_UFE_CLOSE_ENGINE ? KT_OK : KT_ERR_UF_NO_ENGINE;
        return UsvRunWithInstance(request, *instance);
    }
    default: return _ErrorSignal(KT_ERR_UFSV_NOT_SERVED, "", 1);
    }
}

}  // namespace
}  // namespace kt::capture::sieve

// The engine's single entry point. A null request has no block to hold a status, so that error is
// only returned; otherwise the same status is returned and stored in the block.
extern "C" KT_API StatusCode KTUFSieveAPI(UFEngineRequest *ptRequest) {
    if (ptRequest == nullptr) return KT_ERR_UFSV_NOT_SERVED;
    const StatusCode status =
        kt::NoExceptionStatus([ptRequest] { return kt::capture::sieve::UsvDispatch(ptRequest); }, "");
    // Written after the dispatch, so it replaces whatever a handler left in iStatus.
    ptRequest->iStatus = status;
    return status;
}
