// Counting libraries in and out: the first KTBeginLibrary starts the kernel,
// the last KTEndLibrary stops it.
//
// Start-up runs its steps in a fixed order and keeps the first failure as
// its status, except that a failure to open the language resource file
// replaces any earlier one. After a failed first start-up the count stays 1
// and every later KTBeginLibrary counts in and returns that status.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/log/kt_error_internal.h"
#include "kernel/ini/kt_ini_startup.h"
#include "kernel/kt_lifecycle_internal.h"
#include "kernel/resources/kt_res_internal.h"
#include "kernel/resources/kt_resource_text.h"
#include "kernel/ini/kt_settings.h"
#include "kernel/kt_started.h"
#include "kernel/kt_startup_steps.h"
#include "kt_dataset.h"
#include "kt_date.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "kt_list.h"
#include "kt_locale.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

extern "C" {
KT_API char gsDirListCmd[40];
}

namespace {

using kt::RecordStartupStatus;

// Opens the main configuration file; a missing one is no error when the
// application allows it.
StatusCode OpenMainConfiguration(const char *name) {
    // Nothing to open: no failure is signalled when the file is optional.
    StatusCode status = (name == nullptr || name[0] == '\0') ? KT_ERR_FILE_NOT_FOUND : KTIniOpen(name);
    if (status == KT_ERR_FILE_NOT_FOUND) {
        if (gdwAppMode & KT_APPMODE_INI_OPTIONAL) return KT_OK;
        return _ErrorSignal(KT_ERR_NO_CONFIG_FILE, nullptr, 0);
    }
    return status;
}

// The application section: the given one, else the application name; a
// section the file does not have falls back to "KTDefault".
void ChooseSection() {
    if (gsIniSection[0] == '\0') kt::CopyField(gsIniSection, sizeof gsIniSection, gsAppName);
    if (!KTIniFindSection(gsIniSection)) kt::CopyField(gsIniSection, sizeof gsIniSection, "KTDefault");
}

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
    if (console) {
        gwLogMode |= KT_LOGMODE_CONSOLE;
    } else {
        gwLogMode &= ~static_cast<uint32_t>(KT_LOGMODE_CONSOLE);
    }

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

// ProgDir when configured, else the directory of the main configuration file.
StatusCode SetProgramDirectory() {
    std::string dir;
    if (kt::SettingText("ProgDir", dir) && !dir.empty()) {
        kt::CopyField(gsProgDir, sizeof gsProgDir, dir.c_str());
        return KTConfirmDirectory(gsProgDir, 0);
    }
    if (gsProgDir[0] == '\0' && gsIniDefault[0] != '\0') {
        std::string config = gsIniDefault;
        char name[KT_PATH_SIZE];
        KTParseFileName(config.c_str(), gsProgDir, name, nullptr);
    }
    return KT_OK;
}

StatusCode SetHomeAndTempDirectories() {
    StatusCode status = KT_OK;
    std::string home;
    kt::SettingText("HomeDir", home);
    kt::CopyField(gsHomeDir, sizeof gsHomeDir, home.c_str());
    RecordStartupStatus(status, KTConfirmDirectory(gsHomeDir, 0));

    std::string temp;
    if (!kt::SettingText("TempDir", temp) || temp.empty()) {
        const char *variable = std::getenv("TEMP");
        temp = variable == nullptr ? "" : variable;
    }
    kt::CopyField(gsTempDir, sizeof gsTempDir, temp.c_str());
    if (KTConfirmDirectory(gsTempDir, 1) != KT_OK) {
        RecordStartupStatus(status, _ErrorSignal(KT_ERR_TEMP_DIR, nullptr, 0));
    }
    return status;
}

// The allocator, then the list-head pool and the global data-set record.
StatusCode StartMemory() {
    StatusCode status = MemStartup();
    if (status != KT_OK) return status;
    ListStartup();
    status = kt::DataSetStartup();
    // The configuration text was counted while statistics were on; when the
    // allocator turned them off it leaves the counters here.
    if (gbMemStats == 0 && gtIniEnv.psText != nullptr) FixAllocStats(gtIniEnv.qwAllocSize, 1);
    return status;
}

// The data directories: the one "-DATADIR:" named, else DataDir (default the
// program directory) and its continuation lines. A directory that cannot be
// set records KT_ERR_DATA_DIR; a failing continuation line ends the reading
// when start-up has not failed before, and is skipped after an earlier
// failure. The first data directory is confirmed at the end.
StatusCode SetDataDirectories(StatusCode startup) {
    StatusCode status = KT_OK;
    std::string first;
    if (kt::g_dataDirFromCommandLine) {
        first = gsDataDir;
    } else if (!kt::SettingText("DataDir", first) || first.empty()) {
        first = gsProgDir;
    }
    if (KTSetDataDirEx(first.c_str(), 1) != KT_OK) status = _ErrorSignal(KT_ERR_DATA_DIR, first.c_str(), 0);
    if (!kt::g_dataDirFromCommandLine) {
        std::vector<std::string> lines;
        kt::SettingLines("DataDir", lines);
        for (const std::string &line : lines) {
            if (KTSetDataDirEx(line.c_str(), 0) == KT_OK) continue;
            StatusCode failed = _ErrorSignal(KT_ERR_DATA_DIR, line.c_str(), 0);
            if (startup == KT_OK && status == KT_OK) {
                status = failed;
                break;
            }
        }
    }
    char confirmed[KT_PATH_SIZE] = "";
    KTGetDataDirEx(0, confirmed);
    if (KTConfirmDirectory(confirmed, 0) != KT_OK) {
        RecordStartupStatus(status, _ErrorSignal(KT_ERR_DATA_DIR, confirmed, 0));
    }
    return status;
}

void ReadThreadSettings() {
    gdwLockTimeout = static_cast<uint64_t>(kt::SettingNumber("LockTimeout", 600000));
    std::string scope;
    kt::SettingText("ThreadScope", scope);
    giThreadScopeProcess = (!scope.empty() && (scope[0] == 'S' || scope[0] == 's')) ? 0 : 1;
    giThreadsDetach = kt::SettingBool("ThreadsDetach", true) ? 1 : 0;
}

// Calls the callbacks of gptLibInitChain from the head. The next node is
// taken before each call, so that a callback may unlink its own node (as a
// component may when it stops) without ending the walk.
StatusCode CallInitChain(int phase) {
    HookNode *next = nullptr;
    for (HookNode *node = gptLibInitChain; node != nullptr; node = next) {
        next = node->ptNext;
        if (node->pfnCallback == nullptr) continue;
        StatusCode result = reinterpret_cast<KTLibInitFn>(node->pfnCallback)(phase);
        if (phase == 0 && result != KT_OK) return result;
    }
    return KT_OK;
}

StatusCode FirstStartup(const char *psName, const char *psVersion, const char *psRevision, uint64_t dwFlags,
                        const char *psIni, const char *psSection) {
    kt::SetLibraryStartCount(1);
    if (!kt::g_applicationActive) {
        InitAppGlobals();
        SetAppParameters(psName, psVersion, psRevision, dwFlags);
        ErrorHandleMainStart(KT_ERRHANDLE_LOCKED);
    } else {
        // The application's globals and parameters stay. When a last
        // KTEndLibrary stopped the kernel within the application, the
        // library locks and the main error history are gone: make them again.
        if (__atomic_load_n(&gbLocksAvailable, __ATOMIC_ACQUIRE) == 0) CreateAppLocks();
        if (gtMainErrorHandle.dwFlags == 0) ErrorHandleMainStart(KT_ERRHANDLE_OWNER);
    }
    if (psIni != nullptr) kt::CopyField(gsIniDefault, sizeof gsIniDefault, psIni);
    if (psSection != nullptr) {
        std::string section(psSection, std::strcspn(psSection, ","));
        kt::CopyField(gsIniSection, sizeof gsIniSection, section.c_str());
    }
    gpfnIniCrcHook = reinterpret_cast<KTHookFn>(KTCalcCrc);

    bool located = kt::LocateMainConfiguration();
    if (!located) gsIniDefault[0] = '\0';
    StatusCode status = OpenMainConfiguration(gsIniDefault);
    ChooseSection();

    ConfigureLogging();
    if (status == KT_OK) CodePageStartup();
    RecordStartupStatus(status, OpenLogFile());
    RecordStartupStatus(status, SetProgramDirectory());
    StatusCode resource = kt::res::ResourceStartup();
    if (resource != KT_OK) status = resource;
    RecordStartupStatus(status, SetHomeAndTempDirectories());
    RecordStartupStatus(status, StartMemory());
    RecordStartupStatus(status, SetDataDirectories(status));
    std::string command = "ls -a -d -F";
    kt::SettingText("DirListCmd", command);
    kt::CopyField(gsDirListCmd, sizeof gsDirListCmd, command.c_str());
    if (status == KT_OK) status = LocaleStartup();
    ReadThreadSettings();
    if (status == KT_OK) status = CallInitChain(0);
    // Servers and workers started later read their settings from this copy.
    RecordStartupStatus(status, kt::KeepStartupSettings());
    if ((gdwAppMode & KT_APPMODE_KEEP_INI) == 0) KTIniClose();

    gdwAppMode &= ~static_cast<uint64_t>(KT_APPMODE_DIRCHECK_OK);
    if (status != KT_OK) {
        gdwAppMode &= ~static_cast<uint64_t>(KT_APPMODE_CONSOLE_ON);
    } else {
        kt::AddLibraryStartCount(static_cast<int32_t>(gwLibExtra));
        gwLibExtra = 0;
    }
    return status;
}

// A later KTBeginLibrary with flag 0x1 opens the main configuration again,
// or the file it names, looked up like the main configuration file.
StatusCode ReopenConfiguration(const char *psIni) {
    if (psIni == nullptr || psIni[0] == '\0') {
        std::string name = gsIniDefault;
        return OpenMainConfiguration(name.c_str());
    }
    char full[KT_PATH_SIZE] = "";
    if (!KTSearchForFile(full, psIni, "ini", "PATH")) full[0] = '\0';
    return OpenMainConfiguration(full);
}

}  // namespace

extern "C" KT_API StatusCode KTBeginLibrary(const char *psName, const char *psVersion, const char *psRevision,
                                            uint64_t dwFlags, const char *psIni, const char *psSection) {
    if (gbInitInstance == 0) return _ErrorSignal(KT_ERR_INIT_INSTANCE_OFF, nullptr, 1);
    _LockGrab(&ghThreadLock);
    StatusCode status;
    if (kt::LibraryStarted()) {
        kt::AddLibraryStartCount(1);
        KTRegisterLibrary(psName, psVersion, psRevision);
        StatusCode opened = (dwFlags & KT_APPMODE_KEEP_INI) ? ReopenConfiguration(psIni) : KT_OK;
        status = kt::g_startupStatus != KT_OK ? kt::g_startupStatus : opened;
    } else {
        status = FirstStartup(psName, psVersion, psRevision, dwFlags, psIni, psSection);
        kt::g_startupStatus = status;
    }
    _LockRelease(&ghThreadLock);
    return status;
}

extern "C" KT_API void KTEndLibrary(StatusCode iStatus) {
    if (gbInitInstance == 0 || !kt::LibraryStarted()) return;
    _LockGrab(&ghThreadLock);
    if (iStatus < 0 && !kt::g_applicationActive) {
        char text[81];
        KTReportError(kt::KernelMainText(0, text, sizeof text) ? text : "Application error", iStatus);
    }
    if (kt::LibraryStarted() && kt::AddLibraryStartCount(-1) == 0) {
        CallInitChain(1);
        LocaleShutdown();
        // Read under the lock that a thread counts itself out under: the
        // last thread to end has then also let go of that lock (deleted
        // below) and given back what it freed before.
        _LockGrab(&ghTlsLock);
        const uint32_t threads = gdwThreadCount;
        _LockRelease(&ghTlsLock);
        if (threads != 0) HandleFatalError("SHUTDOWN WHILST THREADS ACTIVE");
        KTLogHook(nullptr);
        gbLogConsole = 0;
        gwLogMode &= ~static_cast<uint32_t>(KT_LOGMODE_CONSOLE);
        KTSetDataDirEx(nullptr, 1);
        kt::ForgetStartupSettings();
        kt::DataSetShutdown();
        ListShutdown();
        MemShutdown();
        ResourceClose();
        KTLogClose();
        ErrorHandleMainEnd();
        DeleteAppLocks();
        kt::g_startupStatus = KT_OK;
    }
    _LockRelease(&ghThreadLock);
}
