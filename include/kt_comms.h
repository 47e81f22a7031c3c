/* Messaging: the one entry KTComms through which engine clients and server
 * glues exchange messages, in-process ("KTLOCAL:") or over TCP
 * ("KTTCPIP:"); the callbacks a glue registers; the administration records
 * of the service messages; the per-connection audit framework. */
#ifndef KT_COMMS_H
#define KT_COMMS_H

#include "kt_accval.h"
#include "kt_base.h"

KT_BEGIN_DECLS

/* A messaging handle: a server, a client connection, or the connection that
 * stands for one client at its server. Opaque to callers. */
typedef struct CommsConnection CommsConnection;

/* ---- The request block -------------------------------------------------- */

/* The RequestBlock header (status before the handle) followed by 8-byte
 * fields. aSlot[0] is the first field after the status (the handle slot of
 * the header); field i is aSlot[i]. Two u32 fields named together share one
 * slot, the first in its low half. Outputs named "out" are written into
 * their slot, except where a field holds the address of a caller variable. */
#define KT_COMMS_SLOTS 16
typedef struct CommsRequest {
    uint64_t qwSize;
    uint32_t dwVersion;
    uint32_t dwFunction;
    int64_t  iStatus;
    uint64_t aSlot[KT_COMMS_SLOTS];
} CommsRequest;

/* Function codes and their fields (field index: meaning).
 *  0 start server  0 out: address of a CommsConnection* variable; 1 address
 *                  text; 2 maximum workers | maximum clients (version 2);
 *                  3 client ceiling (version 2) | serve local requests
 *                  inline (version 3); 4 idle time-out ms (version 4).
 *                  The smallest block is version 1 with fields 0 and 1
 *                  set and the others 0: every limit has its default.
 *                  Maximum workers, read at every version: the most
 *                  worker threads, started as requests need them; 0 gives
 *                  30 on a "KTTCPIP:" server (which has one thread more
 *                  for its console range, ids 1701-1800); a "KTLOCAL:"
 *                  server that does not serve inline runs one worker more
 *                  than the maximum (0: one). Maximum clients and client
 *                  ceiling: 65535 each when 0 or in a version 1 block.
 *  1 connect       0 out: address of a CommsConnection* variable; 1 address
 *                  text; 2 not read; 3 reply time-out ms; 4 connect
 *                  time-out ms (version 4; 0 = 10000)
 *  2 query         0 out: flags; 1 out: last status; 2 handle
 *  3 close         0 handle
 *  4 receive       0 out: length of the open or next message (0xffffffff
 *                  an empty body); 1 handle; 2 out: message id; 3 size to
 *                  read; 4 buffer or NULL; 5 not read; 6 out: version
 *  5 transact/send 0 handle; 1 reply callback; 2 reply datum; 3 message id;
 *                  4 body length; 5 body; 6 flags; 7 message version
 *  6 attached      0 handle; 1 key (destroy function); 2 value (in: value
 *                  to set, 0 to read; out: the value); 3 out: the handle's
 *                  server (version 1)
 *  7 register      0 server; 1 handler; 2 lowest id; 3 highest id; 4 raw
 *                  state size; 5 de-init callback, 6 de-init datum
 *                  (version 5)
 *  8 describe      0 server; 1 key (0: the layer); 2 out: count; 3 out:
 *                  array of CommsValueDescriptor pointers
 *  9 get values    0 server; 1 requesting connection; 2 key; 3 selector;
 *                  4 out: count; 5 out: u32 allocated flag; 6 out: ACCVal
 *                  array
 * 10 set value     0 server; 1 requesting connection; 2 key; 3 selector;
 *                  4 entry id; 5-8 the ACCVal; 9 word 1 | word 2; 10 word 3
 *                  | word 4; 11 word 5
 * 11 reset         0 server; 1 u32 key (0xffffffff: every handler)
 * 12 describe      0 handle; 1 buffer; 2 buffer size; 3 out: connection id
 * 13 filter        0 server; 1 dispatch filter
 * 14 connection id 0 server; 1 out: its connection id (0)
 * 15 settings      0 server; 1 not read; 2 settings writer (version 6)
 * 16 raw details   0 handle; 1 out: raw message id; 2 out: data; 3 out:
 *                  length; 4 out: handler state; 5 out: handler datum;
 *                  6 out: send callback; 7 out: send datum
 * 17 transact      as code 5, then 8 the expected reply id
 * 18 handler datum 0 handle; 1 handler; 2 out: its de-init datum
 * 19 limits        0 server; 1 maximum workers | maximum clients; 2 client
 *                  ceiling (each 0 reads the current value back)
 * 20 audit         0 handle; 1 out: address of its AuditFramework
 * 21 set value     as code 10, then 12 word 6; 13 u32 word 7; 14 word 8 */

/* A "KTTCPIP:" server reads, once when it starts (code 0), the keys
 * SessionFrameTimeout, SessionIdleTimeout, SessionSendTimeout and
 * SessionReceiveLimit of the application section:
 * the milliseconds a client's frame may stay incomplete, counted from its
 * first byte (a new connection's first frame from its accept), before the
 * server drops the session and the connection is lost (default 60000; a
 * value below 1 gives the default); the
 * milliseconds a client's session may stay quiet (no request running or
 * waiting, no bytes from the client) before the server may close it to
 * free its place under the client limit, which it does only while nine in
 * ten places are taken (default 60000; 0 keeps quiet sessions; a value
 * below 0 gives the default); the milliseconds a client may take nothing
 * of its replies while more wait for it before the session is dropped
 * (default 30000; a value below 1 gives the default); and the bytes of
 * requests a client may send ahead before its socket is not read until
 * they drain (default 4194304, at least 65536). */
#define KT_COMMS_START_SERVER   0u
#define KT_COMMS_CONNECT        1u
#define KT_COMMS_QUERY          2u
#define KT_COMMS_CLOSE          3u
#define KT_COMMS_RECEIVE        4u
#define KT_COMMS_TRANSACT       5u
#define KT_COMMS_ATTACHED_VALUE 6u
#define KT_COMMS_REGISTER       7u
#define KT_COMMS_DESCRIBE       8u
#define KT_COMMS_GET_VALUES     9u
#define KT_COMMS_SET_VALUE      10u
#define KT_COMMS_RESET          11u
#define KT_COMMS_DESCRIBE_HANDLE 12u
#define KT_COMMS_SET_FILTER     13u
#define KT_COMMS_CONNECTION_ID  14u
#define KT_COMMS_SET_SETTINGS_WRITER 15u
#define KT_COMMS_RAW_DETAILS    16u
#define KT_COMMS_TRANSACT_EXPECT 17u
#define KT_COMMS_HANDLER_DATUM  18u
#define KT_COMMS_LIMITS         19u
#define KT_COMMS_AUDIT          20u
#define KT_COMMS_SET_VALUE_EX   21u

/* Flags of codes 5 and 17. */
#define KT_COMMS_SEND_ONLY 0x80000000u /* server side: send this message */
#define KT_COMMS_WAIT      0x40000000u /* server side: wait after the send */
#define KT_COMMS_TICK      0x20000000u /* client: call back with no connection before each wait */

/* Handle flags (code 2). */
#define KT_COMMS_FLAG_SERVER      0x1u
#define KT_COMMS_FLAG_UNJOINED    0x2u
#define KT_COMMS_FLAG_CONNECTED   0x4u
#define KT_COMMS_FLAG_TRANSACTION 0x20u
#define KT_COMMS_FLAG_LOST        0x80000000u

/* Bodies of 0x40000 bytes or more are refused. */
#define KT_COMMS_MAX_BODY 0x40000u
/* The length reported for a message with an empty body. */
#define KT_COMMS_EMPTY_BODY 0xffffffffu

/* Service messages, sent by the layer itself to a handler on the server
 * handle, never accepted from a peer. */
#define KT_COMMS_MSG_DESCRIBE   1u
#define KT_COMMS_MSG_GET_VALUES 2u
#define KT_COMMS_MSG_SET_VALUE  3u
#define KT_COMMS_MSG_SET_VALUE_EX 4u
#define KT_COMMS_MSG_QUERY_RESET 98u
#define KT_COMMS_MSG_RESET      99u

/* ---- Callbacks ------------------------------------------------------------ */

/* A server glue's handler for its range of message ids: reads the request
 * (code 4), answers (code 5 with KT_COMMS_SEND_ONLY) and returns the final
 * status. */
typedef StatusCode (*CommsHandler)(CommsConnection *ptConnection);
/* Called once per reply of a client transaction (and with NULL before each
 * wait step under KT_COMMS_TICK). */
typedef void (*CommsReplyCallback)(CommsConnection *ptConnection, void *pvDatum);
/* Called with the de-init datum when the server that holds the handler ends. */
typedef void (*CommsDeInitFn)(void *pvDatum);
/* Key of an attached value: destroys the value. */
typedef void (*CommsDestroyFn)(void *pvValue);
/* Dispatch filter of a server: non-zero skips the handler and is the
 * request's final status. pvReserved is NULL. */
typedef StatusCode (*CommsDispatchFilter)(CommsConnection *ptConnection, uint32_t dwMessageId, void *pvReserved);
/* Keeps a changed server limit: (application section, key, value text). */
typedef void (*CommsSettingsWriter)(const char *psSection, const char *psKey, const char *psValue);

/* ---- Administration records ----------------------------------------------- */

typedef struct CommsValueDescriptor {
    uint64_t qwIndex;      /* selector for codes 9 and 10 */
    char     sName[128];
    uint32_t dwAttributes; /* as ACCVal attributes */
    uint32_t dwType;       /* as the ACCVal type field */
    uint64_t qwMaximum;
    uint64_t qwMinimum;
    uint64_t qwDefault;
    char     sUnits[128];
} CommsValueDescriptor;

/* Filled by a handler for message 1; descriptors and their array come from
 * the kernel allocator and are freed by the layer with the server. */
typedef struct CommsServiceDescriptor {
    uint64_t               qwKey;   /* 0: the glue takes no part in administration */
    const char            *psName;  /* kept by the handler */
    uint64_t               qwValueCount;
    CommsValueDescriptor **pptValues;
} CommsServiceDescriptor;

/* Body record of message 2 (the body is its 8-byte address). */
typedef struct CommsGetValuesRecord {
    uint64_t         qwSelector;
    uint64_t         qwCount;      /* out */
    uint32_t         dwAllocated;  /* out: 1 when the handler allocated the array */
    ACCVal          *ptValues;     /* out */
    CommsConnection *ptRequester;
} CommsGetValuesRecord;

/* Body record of messages 3 and 4 (words 6 to 8 only for message 4). */
typedef struct CommsSetValueRecord {
    uint64_t         qwSelector;
    uint64_t         qwEntryId;
    ACCVal           tValue;       /* blank: delete the entry */
    uint32_t         dwWord1;
    uint32_t         dwWord2;
    uint32_t         dwWord3;
    uint32_t         dwWord4;
    uint64_t         qwWord5;
    CommsConnection *ptRequester;
    uint64_t         qwWord6;
    uint32_t         dwWord7;
    uint64_t         qwWord8;
} CommsSetValueRecord;

/* ---- Audit framework ------------------------------------------------------ */

typedef struct AuditFrameworkEntry {
    uint64_t                    qwKey;
    uint32_t                    dwOwned; /* Clear frees the data and the entry */
    void                       *pvData;
    struct AuditFrameworkEntry *ptNext;
} AuditFrameworkEntry;

/* The argument of the log function for kinds 1001 and 1002. */
typedef struct AuditXmlRecord {
    const char *psText;
    const void *pvExtra;
    uint32_t    dwLength;
} AuditXmlRecord;

/* Kinds: 1000 text, 1001 XML (AuditXmlRecord), 1002 XML header, 1003 asks
 * whether auditing is required (data NULL). */
typedef int (*AuditLogFn)(uint32_t dwKind, const void *pvData);

typedef struct AuditFramework {
    AuditLogFn           pfnLog;
    AuditFrameworkEntry *ptFirst;
} AuditFramework;

KT_API void AuditFrameworkInitialise(AuditFramework *ptFramework);
KT_API void AuditFrameworkCreate(AuditFramework *ptFramework, AuditLogFn pfnLog);
KT_API int  AuditFrameworkLogFnSet(const AuditFramework *ptFramework);
KT_API void AuditFrameworkAdd(AuditFramework *ptFramework, AuditFrameworkEntry *ptEntry);
KT_API AuditFrameworkEntry *AuditFrameworkGet(const AuditFramework *ptFramework, uint64_t qwKey);
KT_API void AuditFrameworkClear(AuditFramework *ptFramework);
KT_API int  AuditFrameworkLog(const AuditFramework *ptFramework, const char *psText);
KT_API int  AuditFrameworkLogXml(const AuditFramework *ptFramework, const char *psText, const void *pvExtra,
                                 uint32_t dwLength);
KT_API int  AuditFrameworkLogXmlHeader(const AuditFramework *ptFramework, const char *psText, uint32_t dwLength);
KT_API int  AuditFrameworkRequired(const AuditFramework *ptFramework);

/* ---- The entry -------------------------------------------------------------- */

/* Runs one request; the status is left in ptRequest->iStatus and also
 * returned. */
KT_API StatusCode KTComms(CommsRequest *ptRequest);
KT_API void KTCOMLD_ResourceDummy(void);

KT_END_DECLS

#endif
