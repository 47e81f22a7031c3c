// Counting libraries in and out: the first KTBeginLibrary starts the kernel,
// the last KTEndLibrary stops it.
#include <cstring>
#include <string>

#include "kernel/kt_lifecycle_internal.h"
#include "kernel/kt_settings.h"
#include "kt_date.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_string.h"
#include "kt_status_kernel.h"

namespace {

// Console logging, prefixes and error logging from the application section.
void ConfigureLogging() {
    bool console;
    if (gdwAppMode & KT_APPMODE_NO_CONSOLE) {
        console = false;
        gdwAppMode &= ~static_cast<uint64_t>(KT_APPMODE_ERRORS_CONSOLE);
    } else if (gdwAppMode & KT_APPMODE_CONSOLE_ON) {
        console = true;
    } else {
        console = kt::SettingBool("LogConsole", gbLogConsole != 0 || (gdwAppMode & KT_APPMODE_ERRORS_CONSOLE) != 0);
    }
    gbLogConsole = console ? 1 : 0;
    if (console) gwLogMode |= KT_LOGMODE_CONSOLE;

    gbLogDebugger = kt::SettingBool("LogDebugger", false) ? 1 : 0;
    if (kt::SettingBool("LogTimeStamp", false)) gwLogMode |= KT_LOGMODE_TIMESTAMP;
    if (kt::SettingBool("LogThreadId", false)) gwLogMode |= KT_LOGMODE_THREADID;
    DateAndTimeStartup();
    if (gbLogErrors == 0) gbLogErrors = kt::SettingBool("LogErrors", false) ? 1 : 0;
    gwLogTrace = static_cast<uint32_t>(kt::SettingNumber("LogTrace", 0));
    gbLogFlush = kt::SettingBool("LogFlush", true) ? 1 : 0;
}

StatusCode OpenLogFile() {
    if (gsLogFileName[0] == '\0') {
        std::string name;
        if (!kt::SettingText("LogFile", name)) name = gbLogErrors ? "kterrors" : "";
        kt::CopyField(gsLogFileName, sizeof gsLogFileName, name.c_str());
    }
    if ((gdwAppMode & KT_APPMODE_NO_LOG_FILE) || gsLogFileName[0] == '\0') return KT_OK;
    std::string name = gsLogFileName;
    if (KTLogOpen(name.c_str()) != KT_OK) return _ErrorSignal(KT_ERR_LOG_OPEN, nullptr, 0);
    return KT_OK;
}

void ReadThreadSettings() {
    gdwLockTimeout = static_cast<uint64_t>(kt::SettingNumber("LockTimeout", 600000));
    std::string scope;
    kt::SettingText("ThreadScope", scope);
    giThreadScopeProcess = (!scope.empty() && (scope[0] == 'S' || scope[0] == 's')) ? 0 : 1;
    giThreadsDetach = kt::SettingBool("ThreadsDetach", true) ? 1 : 0;
}

StatusCode CallInitChain(int phase) {
    StatusCode status = KT_OK;
    for (HookNode *node = gptLibInitChain; node != nullptr; node = node->ptNext) {
        if (node->pfnCallback == nullptr) continue;
        StatusCode result = reinterpret_cast<KTLibInitFn>(node->pfnCallback)(phase);
        if (phase == 0 && result != KT_OK) {
            status = result;
            break;
        }
    }
    return status;
}

StatusCode FirstStartup(const char *psName, const char *psVersion, const char *psRevision, uint64_t dwFlags,
                        const char *psIni, const char *psSection) {
    gwLibCount = 1;
    if (!kt::g_applicationActive) {
        InitAppGlobals();
        SetAppParameters(psName, psVersion, psRevision, dwFlags);
        ErrorHandleMainStart(KT_ERRHANDLE_LOCKED);
    }
    gpfnIniCrcHook = reinterpret_cast<KTHookFn>(KTCalcCrc);
    if (psIni != nullptr) kt::CopyField(gsIniDefault, sizeof gsIniDefault, psIni);
    if (psSection != nullptr) {
        std::string section(psSection, std::strcspn(psSection, ","));
        kt::CopyField(gsIniSection, sizeof gsIniSection, section.c_str());
    }
    if (gsIniSection[0] == '\0') kt::CopyField(gsIniSection, sizeof gsIniSection, gsAppName);

    StatusCode status = KT_OK;
    ConfigureLogging();
    if (status == KT_OK) CodePageStartup();
    kt::RecordStartupStatus(status, OpenLogFile());
    StatusCode memory = MemStartup();
    if (memory == KT_OK) ListStartup();
    kt::RecordStartupStatus(status, memory);
    ReadThreadSettings();
    if (status == KT_OK) status = CallInitChain(0);

    gdwAppMode &= ~static_cast<uint64_t>(KT_APPMODE_DIRCHECK_OK);
    if (status != KT_OK) {
        gdwAppMode &= ~static_cast<uint64_t>(KT_APPMODE_CONSOLE_ON);
    } else {
        gwLibCount += gwLibExtra;
        gwLibExtra = 0;
    }
    return status;
}

}  // namespace

extern "C" KT_API StatusCode KTBeginLibrary(const char *psName, const char *psVersion, const char *psRevision,
                                            uint64_t dwFlags, const char *psIni, const char *psSection) {
    if (gbInitInstance == 0) return _ErrorSignal(KT_ERR_INIT_INSTANCE_OFF, nullptr, 1);
    _LockGrab(&ghThreadLock);
    StatusCode status;
    if (gwLibCount != 0) {
        ++gwLibCount;
        KTRegisterLibrary(psName, psVersion, psRevision);
        status = kt::g_startupStatus;
    } else {
        status = FirstStartup(psName, psVersion, psRevision, dwFlags, psIni, psSection);
        kt::g_startupStatus = status;
    }
    _LockRelease(&ghThreadLock);
    return status;
}

extern "C" KT_API void KTEndLibrary(StatusCode iStatus) {
    if (gbInitInstance == 0 || gwLibCount == 0) return;
    _LockGrab(&ghThreadLock);
    if (iStatus < 0 && !kt::g_applicationActive) KTReportError("Application error", iStatus);
    if (gwLibCount != 0 && --gwLibCount == 0) {
        CallInitChain(1);
        if (__atomic_load_n(&gdwThreadCount, __ATOMIC_ACQUIRE) != 0) HandleFatalError("SHUTDOWN WHILST THREADS ACTIVE");
        KTLogHook(nullptr);
        gbLogConsole = 0;
        gwLogMode &= ~static_cast<uint32_t>(KT_LOGMODE_CONSOLE);
        KTSetDataDirEx(nullptr, 1);
        ListShutdown();
        MemShutdown();
        KTLogClose();
        ErrorHandleMainEnd();
        DeleteAppLocks();
        kt::g_startupStatus = KT_OK;
    }
    _LockRelease(&ghThreadLock);
}
