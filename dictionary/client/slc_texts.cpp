// Registration of the single-line search client with the kernel, its
// providers of status texts (module "MVCErrors") and status levels, and its
// numbered texts (module "MVCText": the prompt and the option labels).
#include "dictionary/client/slc_client.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_resource.h"

namespace kt::slc {
namespace {

constexpr const char *kSlcComponent = "KTMVCLD";
constexpr const char *kSlcVersion = "1.01";
constexpr const char *kSlcRevision = ":1 :1.0";

// The nodes belong to the component; the kernel's chains link them.
HookNode g_slcErrorTextNode;
HookNode g_slcErrorLevelNode;

bool SlcHasText(int code) {
    return (code >= KT_ERR_MVC_TIME_LIMIT && code <= KT_ERR_MVC_STOPPED) ||
           (code >= KT_ERR_MVC_TOO_MANY && code <= KT_ERR_MVC_NOT_STARTED);
}

const char *SlcErrorText(int code) {
    if (!SlcHasText(code)) return nullptr;
    return _ResLookup(_ResModule("MVCErrors", KT_RES_KIND_CODE), code);
}

int SlcErrorLevel(int code) {
    switch (code) {
    case KT_ERR_MVC_STOPPED:
    case KT_ERR_MVC_TOO_MANY:
    case KT_ERR_MVC_NO_TERM: return 1;
    default: return 0;
    }
}

}  // namespace

void RegisterClientComponent() {
    KTRegisterLibrary(kSlcComponent, kSlcVersion, kSlcRevision);
    // A node already on its chain stays where it is.
    KTLibraryHook(&gptErrMsgChain, &g_slcErrorTextNode, reinterpret_cast<KTHookFn>(&SlcErrorText));
    KTLibraryHook(&gptErrLvlChain, &g_slcErrorLevelNode, reinterpret_cast<KTHookFn>(&SlcErrorLevel));
}

kt::String ClientText(uint32_t number) {
    const char *text = _ResString(_ResModule("MVCText", KT_RES_KIND_NUMBER), number);
    return text != nullptr ? text : "";
}

}  // namespace kt::slc
