// KTUFVireonAPI: the verification engine plugin's dispatcher over the
// engine protocol's function codes, the small operations that need no
// more than the request (prompt, options, engine information, settings)
// and the process-wide trace mask.
#include <algorithm>
#include <cstring>

#include "kernel/log/kt_no_memory.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kernel/kt_started.h"
#include "kt_verify_client.h"
#include "verify/client/vrc_entry.h"

uint32_t gdwTracing = 0;

namespace kt::vrc {
namespace {

constexpr char kEngineName[] = "Vireon";
// Highest level that GetSettings reports and SetSettings accepts; 0 is valid too.
constexpr uint64_t kMaxSearchLevel = 2;

// The reply borrows from the instance: the line array and the size are pointers into its data, not
// copies, so they must not be used after the engine is closed.
StatusCode GetPrompt(VRCInstance *ptInstance, UFEnginePromptRequest *ptRequest) {
    if (ptInstance->ppsPrompts == nullptr || ptInstance->qwPromptCount == 0) {
        // Cleared so that a caller ignoring the status finds no lines and no leftover pointers.
        ptRequest->qwLineCount = 0;
        ptRequest->ppsLines = nullptr;
        ptRequest->pqwLineSizes = nullptr;
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Unable to return prompt", 1);
    }
    ptRequest->qwLineCount = 1;
    ptRequest->ppsLines = ptInstance->ppsPrompts;
    // The address of the single size field serves as an array of one entry, which is why the line
    // count above must stay 1.
    ptRequest->pqwLineSizes = &ptInstance->qwPromptSize;
    return KT_OK;
}

// An empty list is a success, and it agrees with Dispatch refusing to set any option.
StatusCode GetOptions(UFEngineOptionsRequest *ptRequest) {
    ptRequest->qwOptionCount = 0;
    ptRequest->ptOptions = nullptr;
    return KT_OK;
}

// Serves every country: the data set's country is checked at OpenEngine.
StatusCode EngineInfo(UFEngineInfoRequest *ptRequest) {
    ptRequest->dwAvailable = 1;
    ptRequest->qwExtra = 0;
    ptRequest->dwProperty = KT_UF_PROPERTY_VERIFY;
    if (ptRequest->psNameBuffer != nullptr && ptRequest->dwNameSize != 0) {
        // The size is known to be non-zero here, so subtracting 1 for the terminator cannot wrap.
        // A short buffer gets a cut name: size 4 receives "Vir" and the terminator.
        const size_t n = std::min<size_t>(sizeof kEngineName - 1, ptRequest->dwNameSize - 1);
        std::memcpy(ptRequest->psNameBuffer, kEngineName, n);
        ptRequest->psNameBuffer[n] = '\0';
    }
    return KT_OK;
}

StatusCode GetSettings(VRCInstance *ptInstance, UFEngineSettingsRequest *ptRequest) {
    // With a level above the maximum the caller's qwThreshold is left as it was and the status is
    // still KT_OK.
    if (ptRequest->ptSettings != nullptr && ptInstance->tSettings.dwSearchLevel <= kMaxSearchLevel)
        ptRequest->ptSettings->qwThreshold = ptInstance->tSettings.dwSearchLevel;
    return KT_OK;
}

StatusCode SetSettings(VRCInstance *ptInstance, UFEngineSettingsRequest *ptRequest) {
    // The range is tested on the full value before the cast narrows it: 4294967297 is ignored
    // instead of turning into level 1. An ignored value leaves the level unchanged and still
    // returns KT_OK.
    if (ptRequest->ptSettings != nullptr && ptRequest->ptSettings->qwThreshold <= kMaxSearchLevel)
        ptInstance->tSettings.dwSearchLevel = static_cast<uint32_t>(ptRequest->ptSettings->qwThreshold);
    return KT_OK;
}

// Every code but OpenEngine and EngineInfo works on an opened instance.
StatusCode RunWithInstance(UFEngineRequest *ptRequest, VRCInstance *instance) {
    // The function code alone decides which request type the block is viewed as, so the caller
    // must pass the block that belongs to its code.
    switch (ptRequest->dwFunction) {
    case KT_UFE_CLOSE_ENGINE: return CloseEngine(instance);
    case KT_UFE_GET_PROMPT: return GetPrompt(instance, reinterpret_cast<UFEnginePromptRequest *>(ptRequest));
    case KT_UFE_SEARCH: return Search(instance, reinterpret_cast<UFEngineSearchRequest *>(ptRequest));
    case KT_UFE_END_SEARCH: return EndSearch(instance);
    case KT_UFE_RESULT_COUNT: return ResultCount(instance, reinterpret_cast<UFEngineCountReply *>(ptRequest));
    case KT_UFE_GET_RESULT: return GetResult(instance, reinterpret_cast<UFEngineResultReply *>(ptRequest));
    case KT_UFE_GET_FORMATTED_RESULT:
        return GetFormattedResult(instance, reinterpret_cast<UFEngineFormattedRequest *>(ptRequest));
    case KT_UFE_GET_SETTINGS: return GetSettings(instance, reinterpret_cast<UFEngineSettingsRequest *>(ptRequest));
    case KT_UFE_SET_SETTINGS: return SetSettings(instance, reinterpret_cast<UFEngineSettingsRequest *>(ptRequest));
    case KT_UFE_SET_LAYOUT: return SetLayout(instance, reinterpret_cast<UFEngineLayoutRequest *>(ptRequest));
    // Dispatch passes on only the codes it lists, so a new instance operation needs a case in both
    // switches; with one only in Dispatch it would end here.
    default: return KT_ERR_UF_UNKNOWN_FUNCTION;
    }
}

// Splits the codes by whether they need an instance. The first four are served without looking at
// pvInstance; the others share one check for null before RunWithInstance.
StatusCode Dispatch(UFEngineRequest *ptRequest) {
    switch (ptRequest->dwFunction) {
    case KT_UFE_OPEN_ENGINE: return OpenEngine(reinterpret_cast<UFEngineOpenRequest *>(ptRequest));
    case KT_UFE_GET_OPTIONS: return GetOptions(reinterpret_cast<UFEngineOptionsRequest *>(ptRequest));
    case KT_UFE_SET_OPTION: return _ErrorSignal(KT_ERR_UF_OPTIONS_UNSUPPORTED, "VRC: Options are not supported", 1);
    case KT_UFE_ENGINE_INFO: return EngineInfo(reinterpret_cast<UFEngineInfoRequest *>(ptRequest));
    case KT_UFE_CLOSE_ENGINE:
    case KT_UFE_GET_PROMPT:
    case KT_UFE_SEARCH:
    case KT_UFE_END_SEARCH:
    case KT_UFE_RESULT_COUNT:
    case KT_UFE_GET_RESULT:
    case KT_UFE_GET_FORMATTED_RESULT:
    case KT_UFE_GET_SETTINGS:
    case KT_UFE_SET_SETTINGS:
    case KT_UFE_SET_LAYOUT: {
        auto *instance = static_cast<VRCInstance *>(ptRequest->pvInstance);
        // CloseEngine of nothing frees nothing; other codes need an engine.
        if (instance == nullptr)
            return ptRequest->dwFunction == KT_UFE_CLOSE_ENGINE ? KT_OK : KT_ERR_UF_NO_ENGINE;
        return RunWithInstance(ptRequest, instance);
    }
    default: return KT_ERR_UF_UNKNOWN_FUNCTION;  // no message: the framework reports it
    }
}

}  // namespace
}  // namespace kt::vrc

extern "C" StatusCode KTUFVireonAPI(UFEngineRequest *ptRequest) {
    // Without a block there is no iStatus to fill, so the status goes back through the return
    // value alone.
    if (ptRequest == nullptr) return KT_ERR_UF_UNKNOWN_FUNCTION;
    StatusCode status;
    // Checked before any dispatch, so even codes that need no instance are refused until the
    // kernel has started.
    if (!kt::LibraryStarted()) {
        status = _ErrorSignal(KT_ERR_VRC_NOT_STARTED, "VRC: Kernel not initialised", 1);
    } else {
        // The whole dispatch runs inside this one call, so whatever status it yields takes the
        // same way into the block below.
        status = kt::NoExceptionStatus([&] { return kt::vrc::Dispatch(ptRequest); }, "VRC: Unable to allocate");
    }
    // Written after the operation, so the block must outlive the call, for CloseEngine too. The
    // block and the return value carry the same status, also for unknown codes.
    ptRequest->iStatus = status;
    return status;
}
