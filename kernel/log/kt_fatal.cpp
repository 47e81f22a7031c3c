// The fatal-error path and status reports to the log.
//
// A fatal error (a failing mutex, condition or thread primitive, a shut-down
// with kernel threads still running) ends the process: the first one tells
// the fatal-error hook, writes "<application>: <message>" to the log file and
// to standard output and exits with status 1. A thread that meets a fatal
// error while the first is being handled ends only itself.
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "kernel/log/kt_log_internal.h"
#include "kernel/kt_started.h"
#include "kt_general.h"

namespace {
std::atomic<bool> g_fatal{false};
}

extern "C" KT_API void HandleFatalError(const char *psMessage) {
    if (g_fatal.exchange(true)) pthread_exit(nullptr);
    kt::SetLibraryStartCount(1);
    if (gpfnFatalErrorHook != nullptr) gpfnFatalErrorHook(psMessage);
    char text[512];
    std::snprintf(text, sizeof text, "%s: %s\n", gsAppName, psMessage == nullptr ? "" : psMessage);
    gbLogErrors = 0;
    kt::LogPrintFatal(text);
    std::fflush(stdout);
    _exit(1);  // no static destructors or atexit handlers: other threads may hold kernel locks
}

extern "C" KT_API void KTReportError(const char *psText, StatusCode iStatus) {
    _ErrorDisable();
    KTLogStatus(psText, iStatus);
    _ErrorEnable();
}

extern "C" KT_API void KTTrapFatalErrors(void) {}

extern "C" KT_API void KTKRNLF_ResourceDummy(void) {}
