// The general resources of the component KTGENLD: the error-text provider
// of the housekeeping and overlay-client status codes, the registration of
// the component and the application trace level that switches dumps on.
#include "kernel/log/kt_dump_internal.h"
#include "kt_dump.h"
#include "kt_general.h"

extern "C" {
KT_API uint32_t gwAppTraceLevel;
}

namespace {

// Status ranges whose texts the provider serves, and their resource modules.
constexpr int kHouseFirst = -8503;
constexpr int kHouseLast = -8500;
constexpr int kOverlayClientFirst = -2911;
constexpr int kOverlayClientLast = -2900;

HookNode g_errorTextNode;

// Called by the kernel for a status text; nullptr lets the next provider
// answer.
const char *GeneralErrorText(int iCode) {
    if (iCode >= kHouseFirst && iCode <= kHouseLast) return kt::dump::ResourceText("HouseErrors", iCode);
    if (iCode >= kOverlayClientFirst && iCode <= kOverlayClientLast) return kt::dump::ResourceText("errDCP", iCode);
    return nullptr;
}

}  // namespace

extern "C" KT_API StatusCode KTGeneral_RegisterResources(void) {
    KTLibraryHook(&gptErrMsgChain, &g_errorTextNode, reinterpret_cast<KTHookFn>(&GeneralErrorText));
    KTRegisterLibrary("KTGENLD", "1.00", ":29 :1.31");
    return KT_OK;
}

extern "C" KT_API uint32_t KTGEN_ReadAllFromIni(HINI hIni) {
    gwAppTraceLevel = static_cast<uint32_t>(kt::dump::ReadAppTraceLevel(hIni));
    return gwAppTraceLevel;
}

extern "C" KT_API void KTGENLD_ResourceDummy(void) {}
