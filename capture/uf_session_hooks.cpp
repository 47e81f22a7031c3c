// Registration of the capture framework with the kernel and its status
// text and level providers.
#include "capture/uf_session_hooks.h"

#include <atomic>

#include "kt_general.h"
#include "kt_status_capture.h"

namespace kt::capture {
namespace {

constexpr const char *kHooksComponent = "ktufwLD";
constexpr const char *kHooksVersion = "4.00";
constexpr const char *kHooksRevision = ":1 :1.0";

// The lowest framework code with a text (the time-limit warning; -4343
// above it is the verification client's settings status) and the one code
// of the range without a text.
constexpr int kHooksLowestCode = KT_ERR_UF_TIME_LIMIT;
constexpr int kHooksHighestCode = KT_ERR_UF_FRAMEWORK_DOES_IT;
constexpr int kHooksNoTextCode = -4305;

// The nodes belong to the framework; the kernel's chains link them.
HookNode g_hooksErrorTextNode;
HookNode g_hooksErrorLevelNode;
HookNode g_hooksResourceLoadNode;

std::atomic<ResModuleHandle> g_hooksTextModule{KT_RES_NO_MODULE};
std::atomic<ResModuleHandle> g_hooksErrorsModule{KT_RES_NO_MODULE};

// Looks the modules up again; run at registration and whenever the kernel
// loads another language file.
void HooksLoadModules() {
    g_hooksTextModule.store(_ResModule("UFText", KT_RES_KIND_NUMBER), std::memory_order_relaxed);
    g_hooksErrorsModule.store(_ResModule("UFErrors", KT_RES_KIND_CODE), std::memory_order_relaxed);
}

}  // namespace

void RegisterCaptureFramework() {
    KTRegisterLibrary(kHooksComponent, kHooksVersion, kHooksRevision);
    HooksLoadModules();
    KTLibraryHook(&gptResLoadChain, &g_hooksResourceLoadNode, reinterpret_cast<KTHookFn>(&HooksLoadModules));
    KTLibraryHook(&gptErrMsgChain, &g_hooksErrorTextNode, reinterpret_cast<KTHookFn>(&UFErrorText));
    KTLibraryHook(&gptErrLvlChain, &g_hooksErrorLevelNode, reinterpret_cast<KTHookFn>(&UFErrorLevel));
}

const char *UFErrorText(int code) {
    if (code < kHooksLowestCode || code > kHooksHighestCode || code == kHooksNoTextCode) return nullptr;
    return _ResLookup(UFErrorsModule(), code);
}

int UFErrorLevel(int code) {
    switch (code) {
    case KT_ERR_UF_SOME_HELD_LARGE_STAGE2:
    case KT_ERR_UF_SOME_HELD_STAGE2:
    case KT_ERR_UF_TOO_MANY:
    case KT_ERR_UF_SOME_HELD_LARGE:
    case KT_ERR_UF_NO_MATCH_PARTIAL:
    case KT_ERR_UF_NO_MATCH:
    case KT_ERR_UF_NONE_HELD:
    case KT_ERR_UF_NONE_HELD_LARGE:
    case KT_ERR_UF_SOME_HELD:
    case KT_ERR_UF_CANCELLED:
    case KT_ERR_UF_TIME_LIMIT: return 1;
    default: return 0;
    }
}

ResModuleHandle UFTextModule() { return g_hooksTextModule.load(std::memory_order_relaxed); }
ResModuleHandle UFErrorsModule() { return g_hooksErrorsModule.load(std::memory_order_relaxed); }

}  // namespace kt::capture
