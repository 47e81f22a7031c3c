// Registration of the country data component with the kernel, and its
// error-text, error-level and resource-reload callbacks.
#include "countrydata/cdf_component.h"

#include <atomic>

#include "kt_general.h"
#include "kt_status_countrydata.h"

namespace kt::cdf {
namespace {

constexpr const char *kComponent = "KTCDILD";
constexpr const char *kVersion = "4.50";
constexpr const char *kRevision = ":364.10 :1.213.1.49=+";

// The nodes belong to the component; the kernel's chains link them.
HookNode g_errorTextNode;
HookNode g_errorLevelNode;
HookNode g_resourceLoadNode;

// Atomic because a resource reload may replace the handle while another thread reads it; relaxed
// order suffices for the handle value alone.
std::atomic<ResModuleHandle> g_textModule{KT_RES_NO_MODULE};

// The codes are negative, so each range runs from its lowest code up to its highest; codes in the
// gaps between them have no text here.
bool HasText(int code) {
    return (code >= KT_WARN_FMT_RESERVED && code <= KT_ERR_FMT_LINE_DEFINITION) || code == KT_ERR_CDF_VARIATION ||
           code == KT_ERR_CDF_CONFIG_ENTRY || (code >= KT_ERR_CDF_NO_EXAMPLE && code <= KT_ERR_CDF_SPECIAL_ABBREV);
}

void LoadTextModule() {
    g_textModule.store(_ResModule("CDFText", KT_RES_KIND_NUMBER), std::memory_order_relaxed);
}

}  // namespace

const char *CountryDataErrorText(int code) {
    if (!HasText(code)) return nullptr;
    // The module is looked up on every call, so unlike "CDFText" no stored handle has to be
    // refreshed after a reload.
    return _ResLookup(_ResModule("CDFErrors", KT_RES_KIND_CODE), code);
}

int CountryDataErrorLevel(int code) {
    switch (code) {
    case KT_WARN_FMT_RESERVED:
    case KT_WARN_FMT_OVERLAY:
    case KT_WARN_FMT_LINE_OVERFLOW:
    case KT_WARN_FMT_ELEMENT_DROPPED: return 1;
    default: return 0;
    }
}

ResModuleHandle CountryDataTextModule() { return g_textModule.load(std::memory_order_relaxed); }

void RegisterCountryData() {
    KTRegisterLibrary(kComponent, kVersion, kRevision);
    // The first lookup is made directly, since the hook linked next only serves later reloads.
    LoadTextModule();
    KTLibraryHook(&gptResLoadChain, &g_resourceLoadNode, reinterpret_cast<KTHookFn>(&LoadTextModule));
    KTLibraryHook(&gptErrMsgChain, &g_errorTextNode, reinterpret_cast<KTHookFn>(&CountryDataErrorText));
    // The cast hides the callback's real signature from the compiler, so a changed signature must
    // still match what the chain's caller uses.
    KTLibraryHook(&gptErrLvlChain, &g_errorLevelNode, reinterpret_cast<KTHookFn>(&CountryDataErrorLevel));
}

}  // namespace kt::cdf
