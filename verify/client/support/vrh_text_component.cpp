// Registration of the verification support library with the kernel, and
// its providers of status texts (module "VRHErrors") and status levels.
#include "kt_general.h"
#include "kt_resource.h"
#include "kt_status_verify.h"
#include "kt_vrh_text.h"

namespace kt::vrh::component {

constexpr const char *kVrhComponent = "KTVRHLD";
constexpr const char *kVrhVersion = "1.00";
constexpr const char *kVrhRevision = ":40 :1.44.9.35";

// The nodes belong to the component; the kernel's chains link them.
HookNode g_vrhErrorTextNode;
HookNode g_vrhErrorLevelNode;

struct VrhCodeRange {
    int lowest;
    int highest;
};

// The codes whose standard text the module holds: the verification client's
// and engine's, two batch codes and the USPS component's. The three ranges
// written as numbers belong to the module too, though no component of this
// library raises them (the library's language file gives them a neutral
// text).
constexpr VrhCodeRange kVrhTextCodes[] = {
    {KT_ERR_VRC_NOT_STARTED, KT_ERR_VRU_BAD_FUNCTION},
    {KT_ERR_VOV_TERMINATED, KT_ERR_VRC_TIME_LIMIT},
    {KT_ERR_VRC_SETTING_INVALID, KT_ERR_VOV_NO_INSTANCE},
    {-8648, -8647},
    {-8645, -8640},
    {-8632, -8631},
    {KT_ERR_VRC_CLEANING_ACTION, KT_ERR_BATCH_INPUT_SPEC},
    {KT_ERR_VRC_COUNTRY_NOT_SUPPORTED, KT_ERR_VRC_COUNTRY_NOT_SUPPORTED},
    {KT_ERR_VRC_PRIORITY_RULE, KT_ERR_VRC_PRIORITY_RULE},
};

inline bool VrhHasText(int code) {
    for (const VrhCodeRange &range : kVrhTextCodes) {
        if (code >= range.lowest && code <= range.highest) return true;
    }
    return false;
}

}  // namespace kt::vrh::component

extern "C" KT_API void VRHInit(void) {
    using namespace kt::vrh::component;
    KTRegisterLibrary(kVrhComponent, kVrhVersion, kVrhRevision);
    // A node already on its chain stays where it is.
    KTLibraryHook(&gptErrMsgChain, &g_vrhErrorTextNode, reinterpret_cast<KTHookFn>(&VRHErrorMessage));
    KTLibraryHook(&gptErrLvlChain, &g_vrhErrorLevelNode, reinterpret_cast<KTHookFn>(&VRHErrorLevel));
}

extern "C" KT_API const char *VRHErrorMessage(int iCode) {
    using namespace kt::vrh::component;
    if (!VrhHasText(iCode)) return nullptr;
    return _ResLookup(_ResModule("VRHErrors", KT_RES_KIND_CODE), iCode);
}

extern "C" KT_API int VRHErrorLevel(int) { return 0; }
