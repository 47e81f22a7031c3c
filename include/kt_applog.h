/* The application log (component KTALSLD) and the audit file: numbered
 * messages of the components, a level per component deciding what is worth
 * writing, a host hook deciding per message where it goes (the kernel log,
 * the console, a print hook, the audit file), and the audit file, a plain
 * text file whose name may carry today's date.
 *
 * Message ids 1000 to 1099 are audit messages: they always also go to the
 * audit file. Every other id goes to the kernel log unless the app-log hook
 * decides otherwise.
 *
 * Writers in any thread serialise on the app-log lock, which is held across
 * the hooks and the file writes: the hooks must not write to the app log
 * themselves. The level table has a lock of its own, so KTAppLogTest never
 * waits for a write. */
#ifndef KT_APPLOG_H
#define KT_APPLOG_H

#include "kt_base.h"
#include "kt_ini.h"
#include "kt_resource.h"

KT_BEGIN_DECLS

/* ---- Destinations ---------------------------------------------------------
 * The bits that routing gives for a message. With KT_APPLOG_TO_CONSOLE the
 * text goes to the console and not to the kernel log. */
#define KT_APPLOG_TO_LOG        0x1u /* the kernel log (KTLogPrint) */
#define KT_APPLOG_TO_CONSOLE    0x2u /* the console (KTLogConsole) */
#define KT_APPLOG_TO_PRINT_HOOK 0x4u /* the print hook, when one is installed */
#define KT_APPLOG_TO_AUDIT      0x8u /* the audit file */

/* The audit message ids. */
#define KT_APPLOG_AUDIT_FIRST   1000u
#define KT_APPLOG_AUDIT_LAST    1099u

/* ---- Sizes --------------------------------------------------------------- */
#define KT_APPLOG_PREFIX_SIZE   64u   /* the prefix buffer given to the app-log hook */
#define KT_APPLOG_MESSAGE_SIZE  1024u /* a message, terminator included */
#define KT_APPLOG_BLOCK_SIZE    4096u /* a line of _AppLogBlock, terminator included */
#define KT_APPLOG_NAME_SIZE     256u  /* the audit file name template and the full name */

/* ---- Flags of _AppLogBlock ----------------------------------------------- */
#define KT_APPLOG_BLOCK_MARKUP   0x4u /* markup layout: a line per tag, indented by depth */
#define KT_APPLOG_BLOCK_ONE_LINE 0x8u /* one line: line ends become blanks */

/* ---- Components ------------------------------------------------------------
 * Indexes of the level table. Reserved indexes (6-16, 23, 27-37) have levels
 * but no names: only an item that sets every component reaches them. */
typedef enum AppLogComponent {
    KT_APPLOG_TEST = 0,                   /* "Test" */
    KT_APPLOG_KTTCP = 1,                  /* "KTTCP" */
    KT_APPLOG_KTTCPSOCKET = 2,            /* "KTTCPSocket" */
    KT_APPLOG_KTTCPSEND = 3,              /* "KTTCPSend" */
    KT_APPLOG_KTTCPRECEIVE = 4,           /* "KTTCPReceive" */
    KT_APPLOG_KTTCPHOSTNAMES = 5,         /* "KTTCPHostNames" */
    KT_APPLOG_KTCOM = 17,                 /* "KTCOM" */
    KT_APPLOG_KTCOMLISTEN = 18,           /* "KTCOMLISTEN" */
    KT_APPLOG_KTCOMRECEIVE = 19,          /* "KTCOMRECEIVE" */
    KT_APPLOG_KTCOMCONNSTATUS = 20,       /* "KTCOMCONNSTATUS" */
    KT_APPLOG_KTUFW = 21,                 /* "KTUFW" */
    KT_APPLOG_KTUFWACTION = 22,           /* "KTUFWACTION" */
    KT_APPLOG_KTCOMAUTHENTICATION = 24,   /* "KTCOMAUTHENTICATION" */
    KT_APPLOG_KTCOMPROXY = 25,            /* "KTCOMPROXY" */
    KT_APPLOG_SMTP = 26,                  /* "SMTP" */
    KT_APPLOG_SOAP = 38,                  /* "SOAP" */
    KT_APPLOG_HTTP = 39,                  /* "HTTP" */
    KT_APPLOG_XML = 40,                   /* "XML" */
    KT_APPLOG_INET = 41,                  /* "INET" */
    KT_APPLOG_INETHOSTS = 42,             /* "INETHOSTS" */
    KT_APPLOG_INETHEADERS = 43,           /* "INETHEADERS" */
    KT_APPLOG_INETDATA = 44,              /* "INETDATA" */
    KT_APPLOG_AUDIT = 45,                 /* "AUDIT" */
    KT_APPLOG_COMPONENTS = 46             /* the number of levels */
} AppLogComponent;

/* ---- Hooks ------------------------------------------------------------------ */

/* Decides where a message goes: called with the message id and a cleared
 * prefix buffer of KT_APPLOG_PREFIX_SIZE characters, into which it may write
 * a prefix (terminated); gives the destination bits (KT_APPLOG_TO_...), 0 for
 * none. The audit file is added for an audit id whatever it gives. */
typedef uint32_t (*KTAppLogHookFn)(uint32_t dwId, char *psPrefix);
/* Receives each text routed with KT_APPLOG_TO_PRINT_HOOK. */
typedef void (*KTAppPrintHookFn)(const char *psText);

/* ---- Life cycle ------------------------------------------------------------- */

/* Links the start and stop callback onto gptLibInitChain and, while the
 * kernel runs, starts the app log at once. The start's status, else 0. */
KT_API StatusCode KTAppLogInit(void);
/* The start (0) and stop (1) callback (a KTLibInitFn); other arguments are
 * ignored. The start opens the audit file when a template is set and gives
 * the status of that; else 0. */
KT_API int KTAppLogLibInit(int iPhase);

/* ---- Levels ------------------------------------------------------------------ */

/* 1 when the level of the component is at least qwLevel, else 0 (also for
 * an index outside the table). */
KT_API int KTAppLogTest(uint32_t dwComponent, uint64_t qwLevel);
/* Sets a component's level (an index outside the table is ignored); 0. */
KT_API StatusCode KTAppLogLevelSet(uint32_t dwComponent, uint64_t qwLevel);
/* Applies a ComponentLog text: items separated by white space; an item
 * beginning with ':' or a digit sets every level to its number; "name:level"
 * sets the level of every component whose name matches the pattern ('*',
 * '?', ignoring case); a name alone sets level 1. 0. */
KT_API StatusCode KTAppLogLevelSetStr(const char *psText);
/* Reads ComponentLog (value and continuation lines) and AuditLog (the audit
 * file name template, "%D" standing for today's date) from the application
 * section of the environment. 0. */
KT_API StatusCode KTAppLogReadIniSetting(HINI hIni);

/* Installs the hook when none is installed, or removes it (NULL). 1 when
 * installed or removed, 0 when another hook is installed already. */
KT_API int KTAppLogHook(KTAppLogHookFn pfnHook);
KT_API int KTAppPrintHook(KTAppPrintHookFn pfnHook);

/* ---- Writing ----------------------------------------------------------------- */

/* Writes one message: the hook's prefix, the text and, when psExtra is not
 * NULL, a blank and the extra text, cut to the message buffer, ending in a
 * line end. */
KT_API void _AppLogMsg(uint32_t dwId, const char *psText, const char *psExtra);
/* _AppLogMsg with text number dwIndex of a resource module. */
KT_API void _AppLogRscStr(uint32_t dwId, ResModuleHandle xModule, uint32_t dwIndex, const char *psExtra);
/* _AppLogMsg with the text of status code iCode of a resource module (empty
 * when the module has none). */
KT_API void _AppLogRscVal(uint32_t dwId, ResModuleHandle xModule, int iCode, const char *psExtra);
/* Writes a header line "text (Block data length) " and the data line by line
 * (KT_APPLOG_BLOCK_... flags); the lines are not interleaved with other
 * messages. */
KT_API void _AppLogBlock(uint32_t dwId, const char *psText, const void *pvData, uint64_t qwLength,
                         uint32_t dwFlags);
/* Writes a message "text Binary data (length)" and one hex-dump row of 16
 * bytes per message id 2. */
KT_API void KTAppLogBinary(uint32_t dwId, const char *psText, const void *pvData, uint64_t qwLength);

/* The component's empty resource function. */
KT_API void KTALSLD_ResourceDummy(void);

KT_END_DECLS

#endif
