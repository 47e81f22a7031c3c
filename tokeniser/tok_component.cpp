// Registration of the tokeniser component with the kernel: its name and
// revision, the numbered texts "TOKText", and the error-text and
// error-level providers of its status codes.
#include <atomic>

#include "kt_general.h"
#include "kt_resource.h"
#include "tokeniser/tok_internal.h"

namespace kt::tokeniser {
namespace {

constexpr const char *kTokComponent = "KTTOKLD";
constexpr const char *kTokVersion = "1.00";
constexpr const char *kTokRevision = ":40.2 :1.42.1.39";

// The nodes belong to the component; the kernel's chains link them.
HookNode g_tokErrorTextNode;
HookNode g_tokErrorLevelNode;
HookNode g_tokResourceLoadNode;

std::atomic<ResModuleHandle> g_tokTextModule{KT_RES_NO_MODULE};

void TokLoadTextModule() {
    g_tokTextModule.store(_ResModule("TOKText", KT_RES_KIND_NUMBER), std::memory_order_relaxed);
}

const char *TokErrorText(int code) {
    if (code < KT_ERR_TOK_POSTCODE || code > KT_ERR_TOK_BAD_FUNCTION) return nullptr;
    return _ResLookup(_ResModule("TOKErrors", KT_RES_KIND_CODE), code);
}

// The tokeniser declares no warnings.
int TokErrorLevel(int) { return 0; }

}  // namespace

void RegisterTokeniser() {
    KTRegisterLibrary(kTokComponent, kTokVersion, kTokRevision);
    TokLoadTextModule();
    KTLibraryHook(&gptResLoadChain, &g_tokResourceLoadNode, reinterpret_cast<KTHookFn>(&TokLoadTextModule));
    KTLibraryHook(&gptErrMsgChain, &g_tokErrorTextNode, reinterpret_cast<KTHookFn>(&TokErrorText));
    KTLibraryHook(&gptErrLvlChain, &g_tokErrorLevelNode, reinterpret_cast<KTHookFn>(&TokErrorLevel));
}

ResModuleHandle TokTextModule() { return g_tokTextModule.load(std::memory_order_relaxed); }

}  // namespace kt::tokeniser
