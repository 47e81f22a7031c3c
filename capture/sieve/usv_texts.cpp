// Registration of the drill-down client with the kernel, its numbered texts
// (module "UFSVText": prompts, option labels, the engine's name) and its
// providers of status texts (module "UFSVErrors") and status levels.
#include <atomic>

#include "capture/sieve/usv_instance.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_resource.h"
#include "kt_status_sieve.h"

namespace kt::capture::sieve {
namespace {

constexpr const char *kUsvRevision = ":140.1 :1.142.1.2";

// The nodes belong to the client; the kernel's chains link them.
HookNode g_usvErrorTextNode;
HookNode g_usvErrorLevelNode;
HookNode g_usvResourceLoadNode;

std::atomic<ResModuleHandle> g_usvTextModule{KT_RES_NO_MODULE};

// Looks the text module up again; run at registration and whenever the
// kernel loads another language file.
void UsvLoadModules() { g_usvTextModule.store(_ResModule("UFSVText", KT_RES_KIND_NUMBER), std::memory_order_relaxed); }

// The client's own code and the drill-down codes it reports.
bool UsvHasText(int code) {
    switch (code) {
    case KT_ERR_UFSV_NOT_SERVED:
    case KT_ERR_SIEVE_NO_GLUE_INSTANCE:
    case KT_ERR_SIEVE_BAD_FUNCTION:
    case KT_ERR_SIEVE_8403:
    case KT_ERR_SIEVE_NO_FREE_SLOT:
    case KT_ERR_SIEVE_8405:
    case KT_ERR_SIEVE_8406:
    case KT_ERR_SIEVE_STOPPED:
    case KT_ERR_SIEVE_8413: return true;
    default: return false;
    }
}

const char *UsvErrorText(int code) {
    if (!UsvHasText(code)) return nullptr;
    return _ResLookup(_ResModule("UFSVErrors", KT_RES_KIND_CODE), code);
}

// A search cut short at the server is a warning.
int UsvErrorLevel(int code) { return code == KT_ERR_SIEVE_STOPPED ? 1 : 0; }

}  // namespace

void RegisterSieveClient() {
    KTRegisterLibrary(KT_USV_LIBRARY_NAME, KT_USV_LIBRARY_VERSION, kUsvRevision);
    UsvLoadModules();
    // A node already on its chain stays where it is.
    KTLibraryHook(&gptResLoadChain, &g_usvResourceLoadNode, reinterpret_cast<KTHookFn>(&UsvLoadModules));
    KTLibraryHook(&gptErrMsgChain, &g_usvErrorTextNode, reinterpret_cast<KTHookFn>(&UsvErrorText));
    KTLibraryHook(&gptErrLvlChain, &g_usvErrorLevelNode, reinterpret_cast<KTHookFn>(&UsvErrorLevel));
}

kt::String SieveText(uint32_t n) {
    const char *text = _ResString(g_usvTextModule.load(std::memory_order_relaxed), n);
    return text != nullptr ? text : "";
}

}  // namespace kt::capture::sieve
