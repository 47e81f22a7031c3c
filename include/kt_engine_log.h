/* The engine log: the trace text of the verification engines.
 *
 * Client side: one EngineLog per process, shared through the shared-object
 * registry (pool 6) and opened and closed with KTELGAccess, writes the text
 * either to the kernel log or, when Encryption is on, enciphered to its own
 * file. Server side: a RemoteLogBuffer collects the text for one connection
 * and sends it to the client as send-only messages.
 *
 * Settings, read from the application section of the HINI given at the
 * first open in the process:
 *   Encryption     boolean, default false: write enciphered to the file
 *   EngineLogFile  the file's name, default "ktelg.enc" (extension "enc")
 *   EngineLogKey   the 128-bit cipher key as 32 hexadecimal digits, the
 *                  first 8 giving key word 0; absent or empty: the library's
 *                  default key
 *
 * Enciphered file: 8-byte blocks. Each written piece of text is padded with
 * NUL bytes so that the text and its terminating NUL fill whole blocks; each
 * block is two 32-bit words (bytes 0-3 and 4-7, low byte first) enciphered
 * with XTEA (32 cycles, delta 0x9E3779B9) and written as two words, low
 * byte first. The file is appended to. */
#ifndef KT_ENGINE_LOG_H
#define KT_ENGINE_LOG_H

#include "kt_base.h"
#include "kt_ini.h"
#include "kt_status_engine_log.h"
#include "kt_thread.h"

KT_BEGIN_DECLS

/* Function codes of KTELGAccess. */
#define KT_ELG_OPEN  1u
#define KT_ELG_CLOSE 2u

#define KT_ELG_VERSION      3u     /* the layout version callers pass */
#define KT_ELG_TEXT_SIZE    1024u  /* line and text buffers */
#define KT_ELG_NAME_SIZE    256u   /* the file name */
#define KT_ELG_MESSAGE_ID   2856u  /* the message that carries log text to the client */
#define KT_ELG_SHU_KEY      "+=-_-=+"

/* The process's engine log. */
typedef struct EngineLog {
    char          sLine[KT_ELG_TEXT_SIZE];     /* collected text, at most 1022 characters */
    char          sFileName[KT_ELG_NAME_SIZE]; /* the file's full name */
    int32_t       hFile;                       /* -1 when no file is open */
    RecursiveLock tLock;                       /* created only with encryption */
    uint32_t      bEncryption;
    uint32_t      adwKey[4];                   /* the cipher key */
} EngineLog;

/* The request block of KTELGAccess: the engine log comes before the status
 * (the RequestBlockIS header). */
typedef struct ElgRequest {
    uint64_t   qwSize;
    uint32_t   dwVersion;   /* callers pass 3 */
    uint32_t   dwFunction;  /* KT_ELG_OPEN or KT_ELG_CLOSE */
    EngineLog *ptLog;       /* out on open (NULL on failure), in on close */
    int64_t    iStatus;
    HINI       hIni;        /* open: the caller's settings */
} ElgRequest;

/* The text that a server collects for one connection. */
typedef struct RemoteLogBuffer {
    char                    sText[KT_ELG_TEXT_SIZE];
    struct CommsConnection *ptConnection;   /* the server-side connection */
    uint32_t                dwMessageId;    /* 2856 */
    uint64_t                qwMessageVersion;
} RemoteLogBuffer;

/* Opens (code 1) or closes (code 2) the process's engine log. Open gives
 * the shared EngineLog (created by the first open), or the status of its
 * creation (-1001, -13003) or the registry's status with NULL; close gives
 * the caller's use back (the last close writes what is collected, closes the
 * file and frees the log) and gives 0. Every open counts one user of the
 * shared-object registry in, also one that fails, and every close counts
 * one out: a caller closes after each open it made, passing the pointer
 * that the open gave (NULL after a failure). -13002 while the library is
 * not started, -13001 for other codes; neither counts. The status is also
 * left in the block. */
KT_API StatusCode KTELGAccess(ElgRequest *ptRequest);

/* Writes the text: without encryption to the kernel log at once (NULL does
 * nothing); with encryption it is collected and written enciphered whenever
 * the next text does not fit, and NULL writes (and empties) what is
 * collected. */
KT_API void LogPrintEnc(EngineLog *ptLog, const char *psText);
/* Writes one piece of text (at most 1023 characters) enciphered to the
 * log's file; 0 or the status of the failed write, which ends the piece. */
KT_API StatusCode WriteEncrypted(EngineLog *ptLog, const char *psText);
/* Appends the text to a buffer of KT_ELG_TEXT_SIZE characters when the
 * whole stays within 1022 characters and gives 1; else 0 and the buffer is
 * unchanged. */
KT_API int BufferLogs(char *psBuffer, const char *psText);

/* Enciphers or deciphers one block of two words in place with the key. */
KT_API void Encipher(uint32_t adwBlock[2], const uint32_t adwKey[4]);
KT_API void Decipher(uint32_t adwBlock[2], const uint32_t adwKey[4]);

/* Collects the text; when it does not fit, sends what is collected first
 * (a failed send loses that text and gives -13004, signalled) and starts
 * again with the text (cut to 1023 characters). 0 or -13004. */
KT_API StatusCode WriteLogging(RemoteLogBuffer *ptBuffer, const char *psText);
/* Sends the collected text with its terminator as a send-only message;
 * the buffer keeps its text. The messaging status. */
KT_API StatusCode SendLogging(RemoteLogBuffer *ptBuffer);
/* Sends the first qwLength bytes of the buffer's text (at most
 * KT_ELG_TEXT_SIZE) as the buffer's message with the flags; the messaging
 * status, -2468 for a longer length. */
KT_API StatusCode LogTransaction(RemoteLogBuffer *ptBuffer, uint64_t qwLength, uint32_t dwFlags);

/* Marks the engine log component; does nothing. */
KT_API void KTELGLD_ResourceDummy(void);

KT_END_DECLS

#endif
