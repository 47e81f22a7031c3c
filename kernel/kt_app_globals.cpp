// Application parameters, the library list and revision texts, and the
// (re)initialisation of the kernel's globals at a first start-up.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "kernel/ini/kt_ini_startup.h"
#include "kernel/kt_lifecycle_internal.h"
#include "kernel/kt_startup_steps.h"
#include "kernel/threads/kt_thread_state.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_string.h"

extern "C" {
KT_API char gsAppName[10];
KT_API char gsAppVer[10];
KT_API char gsAppRev[32];
KT_API char gsAppTitle[80];
KT_API uint64_t gdwAppMode;
KT_API char gsLibVer[1000];
KT_API char gsAppIniFile[256];
KT_API char gsIniDefault[256];
KT_API char gsIniSection[80];
KT_API char gsProgDir[256];
KT_API char gsHomeDir[256];
KT_API char gsTempDir[256];
KT_API char gsDataDir[256];
KT_API uint32_t gwLanguageCode;
KT_API uint32_t gwLibCount;
KT_API uint32_t gwLibExtra;
KT_API uint32_t gbInitInstance = 1;
KT_API uint32_t gbLocksAvailable;
KT_API uint64_t gdwLockTimeout = 600000;
KT_API char gsKTBuffer[256];
}

namespace kt {

bool g_applicationActive = false;
StatusCode g_startupStatus = KT_OK;

void CopyField(char *field, size_t n, const char *s) {
    if (n == 0) return;
    size_t length = s == nullptr ? 0 : strnlen(s, n - 1);
    if (length != 0) std::memcpy(field, s, length);
    field[length] = '\0';
}

}  // namespace kt

namespace {

// The library's own locks besides ghThreadLock and ghHookChainLock.
RecursiveLock *const kLibraryLocks[] = {&ghTlsLock,  &ghLogLock,      &ghFixedLock,    &ghFileLock,
                                        &ghTextLock, &ghDirLock,      &ghResourceLock, &ghErrorLogLock,
                                        &ghLocaleLock, &ghMemStatsLock};

void LowerInPlace(char *s) {
    for (; *s != '\0'; ++s) *s = static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
}

}  // namespace

extern "C" KT_API void CreateAppLocks(void) {
    for (RecursiveLock *lock : kLibraryLocks) {
        if (lock->dwCreated == 0) _LowLockCreate(lock);
    }
    __atomic_store_n(&gbLocksAvailable, 1u, __ATOMIC_RELEASE);
}

extern "C" KT_API void DeleteAppLocks(void) {
    __atomic_store_n(&gbLocksAvailable, 0u, __ATOMIC_RELEASE);
    for (RecursiveLock *lock : kLibraryLocks) {
        if (lock->dwCreated != 0) _LowLockDelete(lock);
    }
}

extern "C" KT_API void ConcatRevision(char *psOut, size_t nSize, const char *psRevision) {
    if (psOut == nullptr || nSize == 0) return;
    psOut[0] = '\0';
    if (psRevision == nullptr) return;
    const char *colon = std::strchr(psRevision, ':');
    if (colon == nullptr) return;
    // ":<build> :<revision>" takes the text after the second colon; otherwise
    // the text after the first colon and its blanks.
    const char *start = colon + 1;
    const char *blank = std::strchr(start, ' ');
    if (blank != nullptr && blank[1] == ':') {
        start = blank + 2;
    } else {
        while (*start == ' ') ++start;
    }
    size_t length = std::strcspn(start, " ");
    std::snprintf(psOut, nSize, "(%.*s)", static_cast<int>(length), start);
}

extern "C" KT_API void KTAppIniFile(const char *psName) {
    if (gsAppIniFile[0] != '\0' || psName == nullptr) return;
    size_t length = std::strcspn(psName, ".");
    if (length >= sizeof gsAppIniFile) length = sizeof gsAppIniFile - 1;
    std::memcpy(gsAppIniFile, psName, length);
    gsAppIniFile[length] = '\0';
}

extern "C" KT_API void KTRegisterLibrary(const char *psName, const char *psVersion, const char *psRevision) {
    if (psName == nullptr) return;
    _LockGrab(&ghThreadLock);
    if (strcasecmp(psName, gsAppName) != 0) {
        char entry[128];
        char revision[32];
        std::snprintf(entry, sizeof entry, "%s %s", psName, psVersion == nullptr ? "" : psVersion);
        LowerInPlace(entry);
        ConcatRevision(revision, sizeof revision, psRevision);
        std::strncat(entry, revision, sizeof entry - std::strlen(entry) - 1);
        if (std::strstr(gsLibVer, entry) == nullptr) {
            size_t used = std::strlen(gsLibVer);
            if (used != 0) std::snprintf(gsLibVer + used, sizeof gsLibVer - used, ", ");
            used = std::strlen(gsLibVer);
            std::snprintf(gsLibVer + used, sizeof gsLibVer - used, "%s", entry);
        }
    }
    _LockRelease(&ghThreadLock);
}

extern "C" KT_API void SetAppParameters(const char *psName, const char *psVersion, const char *psRevision,
                                        uint64_t dwFlags) {
    kt::CopyField(gsAppName, sizeof gsAppName, psName);
    kt::CopyField(gsAppVer, sizeof gsAppVer, psVersion);
    ConcatRevision(gsAppRev, sizeof gsAppRev, psRevision);
    gdwAppMode = dwFlags;
    std::snprintf(gsAppTitle, sizeof gsAppTitle, "%s %s", gsAppName, gsAppVer);
    LowerInPlace(gsAppName);
    KTAppIniFile(gsAppName);
    gsLibVer[0] = '\0';
    KTRegisterLibrary("KTKRNLF", "2.30", ":236 :1.252.1.8");
}

extern "C" KT_API void InitAppGlobals(void) {
    gdwAppMode = 0;
    gsIniDefault[0] = '\0';
    gsIniSection[0] = '\0';
    gsProgDir[0] = gsHomeDir[0] = gsDataDir[0] = gsTempDir[0] = '\0';
    kt::ResetThreadGlobals();
    gdwThreadCount = 0;
    giThreadScopeProcess = 1;
    giThreadsDetach = 1;

    // Log state: no file, no console, no hook, no trace, errors not logged.
    KTLogClose();
    KTLogHook(nullptr);
    gbLogConsole = 0;
    gbLogErrors = 0;
    gwLogTrace = 0;
    gwLogMode = 0;

    _LockGrab(&ghHookChainLock);
    gptErrMsgChain = gptErrLvlChain = gptLibInitChain = nullptr;
    gptSysInfoChain = gptResLoadChain = gptLogReadChain = nullptr;
    gptActionCountChain = nullptr;
    _LockRelease(&ghHookChainLock);
    gpfnErrMsgHook = nullptr;
    gpfnFatalErrorHook = nullptr;
    gpfnReportActionHook = nullptr;
    gpfnSysInfoHook = nullptr;
    gpfnUserInputHook = nullptr;
    gpfnUserOutputHook = nullptr;
    gpfnIniCrcHook = nullptr;

    // The heap counters describe blocks alive in the process and stay as they
    // are; only the limit returns to its default.
    gdwMaxMemBytes = 0xFFFFFFFFu;

    // The OEM code page of a configuration read by an earlier start-up does
    // not carry over: code pages are only read again when start-up succeeds
    // so far.
    gdwOemCodePageId = KT_CP_ANSI_1252;
    gbStripDiacritics = 0;

    // Configuration, data-set records and the located configuration file.
    kt::IniGlobalsReset();
    kt::DataSetGlobalsReset();
    kt::ForgetMainConfiguration();

    CreateAppRevisionInformation();
    CreateAppLocks();
}
