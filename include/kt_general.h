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

/* Start-up flags, given to KTBeginApplication or to the first KTBeginLibrary
 * of the process (kept in gdwAppMode); other bits are kept and ignored.
 * "The log" is the log file, the host's log hook or standard output. */
/* Keep the main configuration open after start-up (the host closes it with
 * KTIniClose); otherwise start-up closes it. Either way, the settings that
 * servers, their glues and workers read (through the kernel's settings) are
 * answered from the copy of the configuration taken at the end of start-up:
 * later changes to the open configuration (KTIniSetStr ...) are not seen by
 * them. */
#define KT_APPMODE_KEEP_INI        0x1u
/* Log to standard output whatever LogConsole says; cleared when start-up
 * fails. */
#define KT_APPMODE_CONSOLE_ON      0x2u
/* Logging to standard output defaults to on (LogConsole may turn it off). */
#define KT_APPMODE_ERRORS_CONSOLE  0x4u
/* Directory checks of the file layer succeed during start-up. */
#define KT_APPMODE_DIRCHECK_OK     0x10u
/* The file layer neither checks nor changes directories. */
#define KT_APPMODE_NO_DIR_CHANGE   0x80u
/* Ignore KTINI; look for the configuration only in the program directory. */
#define KT_APPMODE_PROGDIR_ONLY    0x100u
/* A missing configuration file is no error: every key takes its default. A
 * file named by psIni, "-INI:" or KTINI must exist all the same. */
#define KT_APPMODE_INI_OPTIONAL    0x200u
/* No logging to standard output at all (wins over 0x2 and 0x4). */
#define KT_APPMODE_NO_CONSOLE      0x400u
/* Open no log file, whatever LogFile says. */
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

/* Counts a library in; the first call of the process starts the library.
 *
 * psName     the application's name, at most 9 characters (longer is cut),
 *            kept in lower case. The first call's name names the language
 *            file and the configuration file below; a later call's name is
 *            only listed in the library list (KTVersionInfo).
 * psVersion  version text, at most 9 characters ("1.0"); NULL for none.
 * psRevision revision text; "$Revision: 1.4 $" is listed as "(1.4)". NULL
 *            or a text without ':' for none.
 * dwFlags    KT_APPMODE_* bits (first call only, except KT_APPMODE_KEEP_INI,
 *            which on a later call opens the configuration again).
 * psIni      the configuration file's name (extension ".ini" when it has
 *            none), or NULL.
 * psSection  the configuration section to read, or NULL.
 *
 * The configuration file: psIni; else, unless KT_APPMODE_PROGDIR_ONLY, the
 * environment variable KTINI ("file[,section]"); else "<name>.ini" (or the
 * base name an earlier KTAppIniFile gave), then "ktcentre.ini". A name without a directory is looked for in the working
 * directory, then the program directory when one is known, then each
 * directory of PATH (with KT_APPMODE_PROGDIR_ONLY: the program directory
 * only). Keys are read from the section psSection (else KTINI's section,
 * else the one named after the application); a section or key missing
 * there is taken from the section "KTDefault".
 *
 * The language file holds every status text and must be installed for
 * each application: "<name>.<NNN>", <name> the application's name in lower
 * case and NNN the three digits of the key Language (default 44, so
 * "myapp.044"), in the program directory: the key ProgDir; else the
 * configuration file's directory; else (no configuration file) the working
 * directory. The library installs one as share/ktaddr/ktaddr.044.
 *
 * Gives 0, or the first failure, start-up going on after it:
 *   -1036 KT_ERR_RESOURCE_FILE the language file is missing or damaged
 *         (this status wins over any other). Status texts then fall back
 *         to "Error <code>" ("Could not locate language file" for -1036);
 *         the log gets "<name>: Language file <full name tried> -- ...".
 *   -1031 KT_ERR_NO_CONFIG_FILE no configuration file was found and
 *         KT_APPMODE_INI_OPTIONAL is clear, or the file named by psIni or
 *         KTINI is missing. Every key takes its default.
 *   -1032 KT_ERR_LOG_OPEN the log file (key LogFile) cannot be opened.
 *   -1037 KT_ERR_DATA_DIR, -1038 KT_ERR_TEMP_DIR a data directory (DataDir)
 *         or the temporary directory (TempDir, else $TEMP) is wrong.
 *   -1002 KT_ERR_INIT_INSTANCE_OFF gbInitInstance is 0; nothing is counted.
 * Otherwise the library stays counted in even after a failure: every later
 * KTBeginLibrary gives the same status until the last KTEndLibrary. Call
 * KTEndLibrary once for each KTBeginLibrary, whatever it gave. */
KT_API StatusCode KTBeginLibrary(const char *psName, const char *psVersion, const char *psRevision,
                                 uint64_t dwFlags, const char *psIni, const char *psSection);
/* Counts a library out; the last count stops the library (all its files,
 * memory and threads must be released by then). A negative iStatus is
 * reported to the log, unless an application (KTBeginApplication) runs. */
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
