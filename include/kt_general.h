/* General API of the kernel: library and application life cycle, hook
 * chains, status-code texts and levels, error signalling, the log and the
 * error histories. */
#ifndef KT_GENERAL_H
#define KT_GENERAL_H

#include "kt_base.h"
#include "kt_thread.h"
#include "kt_list.h"

KT_BEGIN_DECLS

/* ---- Hook chains -------------------------------------------------------- */

/* Generic callback pointer stored in a HookNode; each chain calls it through
 * its own type below. */
typedef void (*KTHookFn)(void);

/* A node that a component owns (static storage) and links onto a chain. */
typedef struct HookNode {
    struct HookNode *ptNext;
    KTHookFn         pfnCallback;
} HookNode;

/* An action counter linked by KTActionHook. */
typedef struct ActionNode {
    struct ActionNode *ptNext;
    uint64_t           qwCount;
    const char        *psLabel;
} ActionNode;

typedef const char *(*KTErrMsgFn)(int iCode);   /* text or NULL */
typedef int (*KTErrLvlFn)(int iCode);           /* non-zero level or 0 */
typedef int (*KTLibInitFn)(int iPhase);         /* 0 start-up (gives status), 1 shut-down */
typedef void (*KTResLoadFn)(void);
typedef void (*KTFatalErrorHookFn)(const char *psMessage);
typedef void (*KTReportActionHookFn)(const void *pvAction);
typedef void (*KTLogHookFn)(const char *psText);
typedef int (*KTUserInputHookFn)(const char *psKind, const char *psPrompt, const char *psDefault,
                                 char *psBuffer, size_t nSize);
typedef void (*KTUserOutputHookFn)(const char *psText);

KT_API extern HookNode   *gptErrMsgChain;
KT_API extern HookNode   *gptErrLvlChain;
KT_API extern HookNode   *gptLibInitChain;
KT_API extern HookNode   *gptSysInfoChain;
KT_API extern HookNode   *gptResLoadChain;
KT_API extern HookNode   *gptLogReadChain;
KT_API extern ActionNode *gptActionCountChain;

KT_API extern KTErrMsgFn           gpfnErrMsgHook;
KT_API extern KTFatalErrorHookFn   gpfnFatalErrorHook;
KT_API extern KTReportActionHookFn gpfnReportActionHook;
KT_API extern KTHookFn             gpfnSysInfoHook;
KT_API extern KTUserInputHookFn    gpfnUserInputHook;
KT_API extern KTUserOutputHookFn   gpfnUserOutputHook;
KT_API extern KTHookFn             gpfnIniCrcHook;

/* Links (callback given) or unlinks (NULL) a node under ghHookChainLock;
 * a node already linked keeps its callback. */
KT_API void KTLibraryHook(HookNode **pptChain, HookNode *ptNode, KTHookFn pfnCallback);
/* The same under the caller's lock. */
KT_API void KTLibraryHookLock(HookNode **pptChain, HookNode *ptNode, KTHookFn pfnCallback,
                              RecursiveLock *ptLock);
KT_API void KTActionHook(ActionNode **pptChain, ActionNode *ptNode, const char *psLabel);

/* ---- Application parameters ------------------------------------------- */

#define KT_APPMODE_KEEP_INI        0x1u
#define KT_APPMODE_CONSOLE_ON      0x2u
#define KT_APPMODE_ERRORS_CONSOLE  0x4u
#define KT_APPMODE_DIRCHECK_OK     0x10u
#define KT_APPMODE_NO_DIR_CHANGE   0x80u
#define KT_APPMODE_PROGDIR_ONLY    0x100u
#define KT_APPMODE_INI_OPTIONAL    0x200u
#define KT_APPMODE_NO_CONSOLE      0x400u
#define KT_APPMODE_NO_LOG_FILE     0x8000u

KT_API extern char     gsAppName[10];
KT_API extern char     gsAppVer[10];
KT_API extern char     gsAppRev[32];
KT_API extern char     gsAppTitle[80];
KT_API extern uint64_t gdwAppMode;
KT_API extern char     gsLibVer[1000];
KT_API extern char     gsAppIniFile[256];
KT_API extern char     gsIniDefault[256];
KT_API extern char     gsIniSection[80];
KT_API extern char     gsProgDir[256];
KT_API extern char     gsHomeDir[256];
KT_API extern char     gsTempDir[256];
KT_API extern char     gsDataDir[256];
KT_API extern uint32_t gwLanguageCode;
KT_API extern uint32_t gwLibCount;
KT_API extern uint32_t gwLibExtra;
KT_API extern uint32_t gbInitInstance;
KT_API extern uint32_t gbLocksAvailable;
KT_API extern uint64_t gdwLockTimeout;
KT_API extern const char *gapsRevisionInformation[];
KT_API extern char     gsDirListCmd[40];
KT_API extern char     gsKTBuffer[256];

/* ---- Life cycle ---------------------------------------------------------- */

/* Begins an application: initialises the kernel's globals, reads the kernel
 * options of the command line (psOptions: the application's own option
 * list, or NULL) and begins the library. The status of the start-up, else
 * the status that ended the command line. */
KT_API StatusCode KTBeginApplication(const char *psName, const char *psVersion, const char *psRevision,
                                     uint64_t dwFlags, int argc, char **argv, const char *psOptions);
/* Ends the application: stops the kernel at once, whatever the count. */
KT_API void KTEndApplication(StatusCode iStatus);

KT_API StatusCode KTBeginLibrary(const char *psName, const char *psVersion, const char *psRevision,
                                 uint64_t dwFlags, const char *psIni, const char *psSection);
KT_API void KTEndLibrary(StatusCode iStatus);
KT_API void KTRegisterLibrary(const char *psName, const char *psVersion, const char *psRevision);
KT_API void KTAppIniFile(const char *psName);
KT_API void KTReportAction(const void *pvAction);
KT_API void KTReportError(const char *psText, StatusCode iStatus);
KT_API void KTTrapFatalErrors(void);
KT_API void KTKRNLF_ResourceDummy(void);

/* The kernel's own steps, exported. */
KT_API void InitAppGlobals(void);
KT_API void CreateAppLocks(void);
KT_API void DeleteAppLocks(void);
KT_API void SetAppParameters(const char *psName, const char *psVersion, const char *psRevision,
                             uint64_t dwFlags);
KT_API void CreateAppRevisionInformation(void);
/* Locates the main configuration file once per initialisation of the
 * globals; 1 when found (gsIniDefault then holds its full path). */
KT_API int LocateIniFile(void);
/* Writes the registered form of a revision argument ("(1.252.1.8)") into
 * psOut (nSize characters of room); empty when the revision has no colon. */
KT_API void ConcatRevision(char *psOut, size_t nSize, const char *psRevision);
/* The first fatal error of the process: hook, message, exit status 1. */
KT_API void HandleFatalError(const char *psMessage);

/* ---- Command line ------------------------------------------------------ */

/* Keeps argc/argv (the program name is skipped) and the application's own
 * option list (e.g. "-TEST:-QUIET"; NULL for none). */
KT_API void KTCmdLineStart(int argc, char **argv, const char *psOptions);
/* The next argument: 0 when used up, 1 an application option, 2 a plain
 * argument (in psValue), 3 a kernel option, 4 "-HELP" or "-?", or a
 * negative status. psName (20 characters of room) receives the option's
 * full name in upper case; psValue (nSize characters) its value. An argument
 * beginning with '@' names a file whose lines are further arguments. */
KT_API int KTCmdLineArgEx(char *psName, char *psValue, size_t nSize);
/* KTCmdLineArgEx with a value buffer of 384 characters. */
KT_API int KTCmdLineArg(char *psName, char *psValue);
KT_API void KTCmdLineEnd(void);

/* ---- Status texts and levels ------------------------------------------- */

/* Standard text of a status code; points into the calling thread's message
 * buffer or to a constant, valid until the thread's next call. */
KT_API const char *KTErrMsg(int iCode);
/* 1 for a warning, 0 for an error. */
KT_API int KTErrLvl(int iCode);

/* ---- Error signalling --------------------------------------------------- */

#define KT_ERRMODE_REPORT      0x1u  /* report even when LogErrors is off */
#define KT_ERRMODE_THREAD_TEXT 0x2u  /* thread-id text before logged error lines */
#define KT_ERRMODE_HISTORY     0x4u  /* record in the error history */
#define KT_ERRMODE_LOG_ALWAYS  0x8u  /* log error lines even when LogErrors is off */

/* Reports iCode (level bit 0: 1 the failure arises here, 0 passed on) and
 * gives it back unchanged. */
KT_API StatusCode _ErrorSignal(StatusCode iCode, const char *psDetail, int iLevel);
KT_API void _ErrorDisable(void);
KT_API void _ErrorEnable(void);
KT_API uint64_t _ErrorModeGet(void);
KT_API void _ErrorModeSet(uint64_t dwMode);

/* ---- Error histories ---------------------------------------------------- */

typedef struct ErrorHandle ErrorHandle;

#define KT_ERRHANDLE_OWNER    0x1u  /* record the owner thread on install */
#define KT_ERRHANDLE_LOCKED   0x2u  /* the handle has its own lock */

#define KT_ERRQUERY_ALL       0x1u  /* do not stop at the end of the newest failure */
#define KT_ERRQUERY_DEPTH     0x2u  /* only entries at exactly the current depth */
#define KT_ERRQUERY_INNER     0x4u  /* look into the innermost open section */

/* Called per selected entry by KTErrorLogListEx; gives the text to use. */
typedef const char *(*KTErrorLogFn)(void *pvUser, int iCode, const char *psText, int iLevel,
                                   int iDepth);

KT_API StatusCode ErrorHandleCreate(uint32_t dwFlags, uint32_t dwCount, ErrorHandle **pptOut);
KT_API StatusCode _ErrorHandleCreate(uint32_t dwFlags, ErrorHandle **pptOut);
KT_API ErrorHandle *ErrorHandleDelete(ErrorHandle **pptHandle);
KT_API ErrorHandle *_ErrorHandleDelete(ErrorHandle **pptHandle);
KT_API void _ErrorHandleInstall(ErrorHandle *ptHandle);
KT_API StatusCode ErrorHandleMainStart(uint32_t dwFlags);
KT_API void ErrorHandleMainEnd(void);
KT_API void _ErrorBeginSection(void);
KT_API void _ErrorEndSection(StatusCode iCode);
KT_API void ErrorLogReport(StatusCode iCode, const char *psDetail, int iLevel);
KT_API const char *LowErrorLogGet(uint32_t dwFlags, uint32_t dwN);
KT_API int KTErrorLogGetEx(uint32_t dwFlags, uint32_t dwN, char *psBuffer, size_t nSize);
KT_API const char *KTErrorLogGet(int bAll, uint32_t dwN);
KT_API StatusCode KTErrorLogSnapshot(uint32_t dwFlags, ErrorHandle **pptOut);
/* Walks the selected entries of ptHandle (NULL: the calling thread's
 * history) from the newest, under the handle's lock. pfnCallback (may be
 * NULL) is told each entry, its text without the leading '>' marks, and gives
 * the text to use. With phList, each text goes to the front of a new unsorted
 * string list, which thus lists the entries oldest first; the caller deletes
 * it. 0, or -1001 or the list's status with no list given back. */
KT_API StatusCode KTErrorLogListEx(ErrorHandle *ptHandle, uint32_t dwFlags, KTErrorLogFn pfnCallback,
                                   void *pvUser, HLIST *phList);
KT_API StatusCode KTErrorLogList(uint32_t dwFlags, HLIST *phList);

/* ---- The log ------------------------------------------------------------ */

#define KT_LOGMODE_FILE      0x1u
#define KT_LOGMODE_CONSOLE   0x2u
#define KT_LOGMODE_HOOK      0x4u
#define KT_LOGMODE_THREADID  0x100u
#define KT_LOGMODE_TIMESTAMP 0x200u

KT_API extern int      ghLogFile;          /* -1 when no log file is open */
KT_API extern char     gsLogFileName[256];
KT_API extern uint32_t gbLogConsole;
KT_API extern uint32_t gbLogErrors;
KT_API extern uint32_t gbLogDebugger;
KT_API extern uint32_t gbLogFlush;
KT_API extern uint32_t gwLogTrace;
KT_API extern uint32_t gwLogMode;

KT_API StatusCode KTLogOpen(const char *psName);
KT_API void KTLogClose(void);
KT_API void KTLogPrint(const char *psText);
KT_API void _LogPrintThread(const char *psText);
KT_API void KTLogConsole(const char *psText);
KT_API void KTLogClear(void);
KT_API void KTLogStatus(const char *psText, StatusCode iStatus);
KT_API void KTLogHook(KTLogHookFn pfnHook);
KT_API int  KTUserInput(const char *psPrompt, const char *psDefault, char *psBuffer, size_t nSize);
KT_API void KTUserOutput(const char *psText);

KT_END_DECLS

#endif
