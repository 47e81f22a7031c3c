/* The general exported API that every host may call (initialisation count,
 * status texts and levels, the error history, version, data and system
 * information) and the argument tracing through which every exported
 * function records its call, its arguments and its result.
 *
 * Host texts are in the OEM code page (gdwOemCodePageId) and are converted
 * to and from the library's native Windows-1252 text on the way in and out.
 * A host text buffer is written only when its length lies in 0 to 65534.
 *
 * Tracing is set by the API trace file "ktapi.ini" (looked for in the home
 * directory, the program directory, then PATH), read once per process at the
 * first traced call: ApiFile names a file that receives the trace lines (a
 * leading '+' or '>' continues an existing one, otherwise it starts afresh),
 * ApiConsole and ApiLog send them to standard output and the log. Without
 * the file, or without any of the three keys, tracing is off. */
#ifndef KT_API_H
#define KT_API_H

#include "kt_base.h"
#include "kt_list.h"

KT_BEGIN_DECLS

/* ---- Argument tracing -----------------------------------------------------
 * Each function does its job whether tracing is on or not; while gbLogApi is
 * set it also writes one trace line. A label names the argument as the
 * exported function chose it ("Handle (viHandle)"); NULL traces as empty.
 * Sizes count the buffer in bytes with its terminator; a size of 0 or below
 * writes nothing. */

/* 1 while tracing is on; 1 from load, so that the first traced call reads
 * the trace file, which leaves it 0 when it enables nothing. A host may set
 * it to 0 to stop tracing. */
KT_API extern uint32_t gbLogApi;

/* "! Function: %s" */
KT_API void _Function(const char *psName);
/* Copies the text (NULL: empty) into the buffer, at most lSize - 1
 * characters; "!     %s -> '%.100s'" with the copy. Gives the buffer. */
KT_API char *_GetStrVal(const char *psLabel, const char *psText, char *psBuffer, long lSize);
/* Copies the text (NULL: empty) into the buffer when the buffer is given and
 * lSize is above 0; "!     %s <- '%.100s'" with the text. Gives the buffer. */
KT_API char *_PutStrRef(const char *psLabel, char *psBuffer, const char *psText, long lSize);
/* "!     %s -> %d" (-> %ld); gives the value. */
KT_API int _GetIntVal(const char *psLabel, int iValue);
KT_API long _GetLongVal(const char *psLabel, long lValue);
/* Stores the value when the pointer is given; "!     %s <- %d" (<- %ld). */
KT_API void _PutIntRef(const char *psLabel, int *piRef, int iValue);
KT_API void _PutLongRef(const char *psLabel, long *plRef, long lValue);
/* "!     %s -> '%.100s' (%ld)" with at most 79 bytes of the data, each byte
 * that is not printable shown as '.', or "<NULL>"; gives the data pointer. */
KT_API void *_GetBinVal(const char *psLabel, void *pvData, long lLength);
/* Gives the data pointer; writes no trace line. */
KT_API void *_GetBinRef(const char *psLabel, void *pvData, long lLength);
/* "!     %s <- '%.100s' (%ld)" as _GetBinVal. */
KT_API void _PutBinRef(const char *psLabel, const void *pvData, long lLength);
/* "!     return %d" (return %ld; "!     return"); gives the value. */
KT_API int _ReturnInt(int iValue);
KT_API long _ReturnLong(long lValue);
KT_API void _Return(void);
/* Converts the host's text (NULL: empty) from the OEM code page into the
 * native text in the buffer (at most lSize - 1 characters, terminated).
 * _GetStrValOemToNative traces the converted text, _GetStrValOemToAnsi the
 * text as the host passed it ("<NULL>" for NULL). Give the buffer. */
KT_API char *_GetStrValOemToNative(const char *psLabel, const char *psText, char *psBuffer, long lSize);
KT_API char *_GetStrValOemToAnsi(const char *psLabel, const char *psText, char *psBuffer, long lSize);
/* When the buffer is given and lSize is above 0: removes the diacritics of
 * the native text (language iLanguage, 0 for gwLanguageCode) when the OEM
 * code page asks for it, then converts it into the OEM code page in the
 * buffer (at most lSize - 1 characters, terminated). Traces
 * "!     %s <- '%.100s'" with the native text. Give the buffer. */
KT_API char *_PutStrRefNativeToOem(const char *psLabel, char *psBuffer, int iLanguage, const char *psText,
                                   long lSize);
KT_API char *_PutStrRefAnsiToOem(const char *psLabel, char *psBuffer, int iLanguage, const char *psText,
                                 long lSize);

/* ---- The general exported API ----------------------------------------------
 * Each traces itself under its own name. */

/* With bKeepOpen set, counts the library in once more (before start-up the
 * count waits in gwLibExtra until the start-up succeeds); without it, ends
 * one count (KTEndLibrary(0)) or takes back one waiting count. */
KT_API void KTInitialise(int bKeepOpen);
/* The text of a status code into the buffer (iLength bytes of room). */
KT_API void KTErrorMessage(StatusCode iStatus, char *psBuffer, int iLength);
/* 1 when the status is a warning, 0 when it is an error. */
KT_API int KTErrorLevel(StatusCode iStatus);
/* Entry iLine of the main error history (bAll: beyond the newest failure),
 * answered only in the main thread while no kernel thread runs. 0 and the
 * message into the buffer when iLength is above 0; KT_ERR_INDEX_PAST_END
 * when there is no such entry; KT_ERR_TEXT_LENGTH for a length outside 0 to
 * 65534 (buffer untouched). */
KT_API StatusCode KTErrorHistory(int bAll, int iLine, char *psBuffer, int iLength);
/* "name version(revision), library list" while the kernel is started, else
 * an empty text. */
KT_API void KTVersionInfo(char *psBuffer, int iLength);
/* The data version text into the buffer; 0. */
KT_API StatusCode KTDataInfo(char *psBuffer, int iLength);
/* Line iLine of the system information into the buffer. The list is built
 * at the first call and kept until a call with a negative line frees it (0)
 * or the kernel stops. KT_ERR_SYSINFO_LIST (signalled) before start-up,
 * KT_ERR_INDEX_PAST_END past the last line, KT_ERR_NO_MEMORY when the list
 * cannot be built. */
KT_API StatusCode KTSystemInfo(int iLine, char *psBuffer, int iLength);
/* Accepted and ignored; 0. */
KT_API StatusCode KTSetStrMode(int iMode);
/* 0; and nothing. */
KT_API StatusCode KTBeginInstance(void);
KT_API void KTEndInstance(void);

/* Callbacks of gptSysInfoChain and gpfnSysInfoHook: add lines to the list of
 * strings being built. */
typedef void (*KTSysInfoFn)(HLIST hList);

/* A new unsorted list of strings with the system information ("Program:",
 * "Copyright:", "Release:", ... then the lines of gptSysInfoChain and of
 * gpfnSysInfoHook); the caller deletes it. NULL when memory is exhausted. */
KT_API HLIST KTListSysInfo(void);

KT_END_DECLS

#endif
