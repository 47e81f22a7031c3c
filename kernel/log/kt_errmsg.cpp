// Standard texts and levels of status codes.
//
// Both run on paths that later run per address, so neither takes
// ghThreadLock: the language file's text is copied under ghResourceLock
// alone, the hook chains are walked under ghHookChainLock, and the text goes
// into the calling thread's own message buffer.
#include <cstdio>
#include <cstring>

#include "kernel/resources/kt_res_internal.h"
#include "kernel/threads/kt_thread_state.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace {
constexpr size_t kMaxText = 99;

const char *DescribeByHooks(int iCode) {
    const char *text = nullptr;
    _LockGrab(&ghHookChainLock);
    for (HookNode *node = gptErrMsgChain; node != nullptr && text == nullptr; node = node->ptNext) {
        if (node->pfnCallback != nullptr) text = reinterpret_cast<KTErrMsgFn>(node->pfnCallback)(iCode);
    }
    _LockRelease(&ghHookChainLock);
    if (text == nullptr && gpfnErrMsgHook != nullptr) text = gpfnErrMsgHook(iCode);
    return text;
}
}  // namespace

extern "C" KT_API const char *KTErrMsg(int iCode) {
    KernelTls *tls = kt::CurrentKernelTls();
    // The language file answers first. Its text is copied straight into the
    // message buffer (at most 99 characters, not marked as cut), so the
    // thread's resource text buffer is left as it was.
    const ResModuleHandle module = kt::res::ErrMsgModule();
    if (kt::res::CopyTextByCode(module, iCode, tls->sMessage, kMaxText + 1, kt::res::CutMode::kPlain) ==
        kt::res::TextStatus::kFound) {
        return tls->sMessage;
    }
    if (iCode == KT_ERR_RESOURCE_FILE) return "Could not locate language file";
    const char *text = DescribeByHooks(iCode);
    if (text != nullptr) {
        size_t length = strnlen(text, kMaxText);
        std::memmove(tls->sMessage, text, length);
        tls->sMessage[length] = '\0';
    } else {
        std::snprintf(tls->sMessage, sizeof tls->sMessage, "Error %d", iCode);
    }
    return tls->sMessage;
}

extern "C" KT_API int KTErrLvl(int iCode) {
    int level = 0;
    _LockGrab(&ghHookChainLock);
    for (HookNode *node = gptErrLvlChain; node != nullptr && level == 0; node = node->ptNext) {
        if (node->pfnCallback != nullptr) level = reinterpret_cast<KTErrLvlFn>(node->pfnCallback)(iCode);
    }
    _LockRelease(&ghHookChainLock);
    if (level != 0) return level;
    return iCode >= 0 ? 1 : 0;
}
