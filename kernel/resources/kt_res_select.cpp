// Switching the process to another language.
#include <memory>

#include "kernel/resources/kt_res_internal.h"
#include "kt_dataset.h"
#include "kt_general.h"
#include "kt_thread.h"

namespace {

void TellResLoadChain() {
    _LockGrab(&ghHookChainLock);
    for (HookNode *node = gptResLoadChain; node != nullptr; node = node->ptNext) {
        if (node->pfnCallback != nullptr) reinterpret_cast<KTResLoadFn>(node->pfnCallback)();
    }
    _LockRelease(&ghHookChainLock);
}

// The data version text shows the data's date with the language's month
// names: made again when there is one.
void RemakeDataVersionText() {
    if (ghGlobalDataSet != nullptr && gsIniCheckDate[0] != '\0') {
        KTDataSetVer(ghGlobalDataSet, gsIniCheckDate, sizeof gsIniCheckDate);
    }
}

}  // namespace

// Under ghThreadLock: the new file replaces the old one only once it has
// opened; otherwise the old language, its file and the failed-open flag stay
// as they were. Either way the kernel's modules are looked up again, the
// components told and the data version text made again, so that no handle
// of a file no longer open survives.
extern "C" KT_API StatusCode _ResSelect(uint32_t dwLanguage) {
    _LockGrab(&ghThreadLock);
    __atomic_store_n(&gxKrnMain, KT_RES_NO_MODULE, __ATOMIC_RELEASE);
    __atomic_store_n(&gxKrnErrMsg, KT_RES_NO_MODULE, __ATOMIC_RELEASE);
    const uint32_t previousLanguage = gwLanguageCode;
    const bool previousFailed = kt::res::OpenFailed();

    gwLanguageCode = kt::res::ResolveLanguage(dwLanguage);
    std::unique_ptr<kt::res::ResourceImage> image;
    const StatusCode status = kt::res::LoadImage(gwLanguageCode, false, image);
    if (status == KT_OK) {
        kt::res::InstallImage(std::move(image));
        kt::res::SetOpenFailed(false);
    } else {
        gwLanguageCode = previousLanguage;
        kt::res::SetOpenFailed(previousFailed);
    }

    __atomic_store_n(&gxKrnMain, _ResModule("KTKernel_Main", KT_RES_KIND_NUMBER), __ATOMIC_RELEASE);
    __atomic_store_n(&gxKrnErrMsg, ResModuleHandle{0}, __ATOMIC_RELEASE);
    TellResLoadChain();
    RemakeDataVersionText();
    _LockRelease(&ghThreadLock);
    return status;
}
