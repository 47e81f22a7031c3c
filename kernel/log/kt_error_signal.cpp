// Error signalling: every failure of the system passes through _ErrorSignal,
// which records it in the calling thread's error history and writes an
// error line to the log, as the thread's error mode and LogErrors say.
//
// _ErrorSignal runs on paths that later run per address, so a signal that
// nobody will see returns after a few reads of thread state, without a lock
// or any formatting; recording keeps only the raw facts and leaves the
// message to the first reader.
#include <cstdio>
#include <cstring>

#include "kernel/log/kt_error_internal.h"
#include "kernel/log/kt_log_internal.h"
#include "kernel/threads/kt_thread_state.h"
#include "kt_general.h"

namespace {

uint64_t LoadMode(const KernelTls *tls) { return __atomic_load_n(&tls->dwErrorMode, __ATOMIC_RELAXED); }

}  // namespace

namespace kt {

size_t FormatErrorMessage(char *out, const char *threadText, bool origin, int code, const char *detail) {
    const char *marks = origin ? ">" : ">>";
    const char *text = KTErrMsg(code);
    const bool hasDetail = detail != nullptr && detail[0] != '\0';
    int written = std::snprintf(out, KT_ERRMSG_MAX + 1, "%s%s%s %s%s%s%s", threadText != nullptr ? threadText : "",
                                threadText != nullptr ? " " : "", marks, text, hasDetail ? " (" : "",
                                hasDetail ? detail : "", hasDetail ? ")" : "");
    if (written < 0) {
        out[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(written) > KT_ERRMSG_MAX ? KT_ERRMSG_MAX : static_cast<size_t>(written);
}

}  // namespace kt

// Reports iCode and gives it back. A code passed on at level 0 without a
// detail is reported once per thread however many callers pass it on.
extern "C" KT_API StatusCode _ErrorSignal(StatusCode iCode, const char *psDetail, int iLevel) {
    if (__atomic_load_n(&gbLocksAvailable, __ATOMIC_ACQUIRE) == 0) return iCode;
    KernelTls *tls = kt::CurrentKernelTls();
    if (tls->iErrorDisable != 0) return iCode;
    const uint64_t mode = LoadMode(tls);
    const bool logErrors = __atomic_load_n(&gbLogErrors, __ATOMIC_RELAXED) != 0;
    if (!logErrors && (mode & KT_ERRMODE_REPORT) == 0) return iCode;
    const bool origin = (iLevel & 1) != 0;
    const bool hasDetail = psDetail != nullptr && psDetail[0] != '\0';
    if (!origin && !hasDetail && iCode == tls->iLastCode) return iCode;

    const bool record = (mode & KT_ERRMODE_HISTORY) != 0;
    const bool log = logErrors || (mode & KT_ERRMODE_LOG_ALWAYS) != 0;
    if (record || log) {
        ++tls->iErrorDisable;
        if (record) kt::RecordEntry(kt::CurrentErrorHandle(tls), iCode, psDetail, origin ? KT_ERRENTRY_ORIGIN : 0, false);
        if (log) {
            char thread[24];
            const char *threadText = nullptr;
            if ((mode & KT_ERRMODE_THREAD_TEXT) != 0) {
                KTThreadCurrentStr(thread);
                threadText = thread;
            }
            char line[KT_ERRMSG_MAX + 2];
            size_t length = kt::FormatErrorMessage(line, threadText, origin, iCode, psDetail);
            line[length] = '\n';
            line[length + 1] = '\0';
            KTLogPrint(line);
        }
        --tls->iErrorDisable;
    }
    tls->iLastCode = iCode;
    return iCode;
}

extern "C" KT_API void _ErrorDisable(void) { ++kt::CurrentKernelTls()->iErrorDisable; }

// An _ErrorEnable without its _ErrorDisable is ignored: the count going
// negative would suspend the thread's reporting for good.
extern "C" KT_API void _ErrorEnable(void) {
    KernelTls *tls = kt::CurrentKernelTls();
    if (tls->iErrorDisable > 0) --tls->iErrorDisable;
}

extern "C" KT_API uint64_t _ErrorModeGet(void) { return LoadMode(kt::CurrentKernelTls()); }

extern "C" KT_API void _ErrorModeSet(uint64_t dwMode) {
    __atomic_store_n(&kt::CurrentKernelTls()->dwErrorMode, dwMode, __ATOMIC_RELAXED);
}
