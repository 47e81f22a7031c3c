/* The Overlay client KTDCPApi: the Overlay sets of a data id (extra data
 * attached to matched addresses: postal barcodes, match-quality codes,
 * suppression results, grid references and other data sets) reached over a
 * messaging connection from the Overlay server glue, beside sets that client
 * plugins compute from the matched address itself. Status codes in
 * kt_status_overlay.h. */
#ifndef KT_OVERLAY_H
#define KT_OVERLAY_H

#include "kt_base.h"
#include "kt_comms.h"
#include "kt_lld.h"
#include "kt_overlay_records.h"

KT_BEGIN_DECLS

/* One client per messaging connection, one handle per data id; both opaque
 * and owned by the client. */
typedef struct OverlayClient OverlayClient;
typedef struct OverlayHandle OverlayHandle;

/* ---- Function codes and request block ------------------------------------
 *
 * OverlayRequest: the RequestBlock header (status before the handle), the
 * handle slot, then the function's fields in 8-byte slots aSlot[0], ... (a
 * 32-bit value in the low half of its slot). Outputs named "out" are
 * written into their slot; the version is not examined.
 *
 * code                  handle slot               slots
 * 0 Startup             out: OverlayClient **     0 CommsConnection *
 * 1 Shutdown            OverlayClient *           -
 * 2 Create              OverlayClient *           0 data id; 1 data language; 2 out: OverlayHandle *
 * 3 Destroy             OverlayHandle *           -
 * 4 List                OverlayHandle *           0 out: u64 set count; 1 out: OverlaySetInfo * array
 * 5 Open set            OverlayHandle *           0 set code (at most 9 characters)
 * 6 Close set           OverlayHandle *           0 set code
 * 7 Lookup              OverlayHandle *           0 OverlayLookupEntry array; 1 out: u64 result count;
 *                                                 2 out: OverlayResult * array; 3 u32 item limit;
 *                                                 4 u32 items to skip; 5 u32 number of lookup entries
 * 8 Initialise and list CommsConnection *         0 data id; 1 data language; 2 user datum;
 *                                                 3 OverlayListCallback; 4 out: OverlayClient *
 * 9 Is set open         OverlayHandle *           0 set code; 1 out: i32 1 when open, else 0
 * 10 Results            OverlayHandle *           0 out: u64 result count; 1 out: OverlayResult * array
 *
 * The data language is the caller's three-digit language or empty. An item
 * limit of 0xFFFFFFFF and 0 items to skip ask for everything. */
#define KT_DCP_STARTUP     0u
#define KT_DCP_SHUTDOWN    1u
#define KT_DCP_CREATE      2u
#define KT_DCP_DESTROY     3u
#define KT_DCP_LIST        4u
#define KT_DCP_OPEN_SET    5u
#define KT_DCP_CLOSE_SET   6u
#define KT_DCP_LOOKUP      7u
#define KT_DCP_INIT_LIST   8u
#define KT_DCP_IS_SET_OPEN 9u
#define KT_DCP_RESULTS     10u

#define KT_DCP_SLOTS 6u

typedef struct OverlayRequest {
    uint64_t qwSize;
    uint32_t dwVersion;
    uint32_t dwFunction;
    int64_t  iStatus;
    void    *pvHandle;
    uint64_t aSlot[KT_DCP_SLOTS];
} OverlayRequest;

#define KT_DCP_NO_ITEM_LIMIT 0xFFFFFFFFu
#define KT_DCP_SET_CODE_MAX  9u   /* characters of a set code that is opened */
#define KT_DCP_DATA_ID_SIZE  64u  /* a handle keeps at most 63 characters */

/* ---- Records ---------------------------------------------------------------
 * The client owns every set description and result with all its texts and
 * arrays; they are freed with KTFreeFixed, so plugins allocate what they
 * store in them with _AllocFixed or KTStoreFixed. Results stay valid until
 * the next lookup, list or destroy on the handle. */

/* One field of a set. */
typedef struct OverlayFieldInfo {
    char    *psCode;
    char    *psName;
    uint64_t qwLength;
    uint64_t qwFlags;    /* KT_OVERLAY_FIELD_* */
    char    *psFormat;
    int32_t  bClient;    /* 1: computed by the set's client plugin; 0: filled by the server */
} OverlayFieldInfo;

/* One subset of a suppression set. */
typedef struct OverlaySubset {
    char *psName;
    char *psCode;
} OverlaySubset;

/* The description of one set. */
typedef struct OverlaySetInfo {
    char             *psCode;         /* at most 9 characters when it is to be opened */
    char             *psName;         /* may carry display attributes after a byte 0x01 */
    uint64_t          qwFieldCount;
    OverlayFieldInfo *ptFields;
    uint64_t          qwPlugin;       /* plugin number of the client plugin table; 0: server only */
    int32_t           bMixed;         /* 1: fields of both kinds */
    char             *psIdentity;     /* the address data store the set applies to, or NULL */
    char             *psSubsetFile;   /* or NULL */
    uint64_t          qwSubsetCount;
    OverlaySubset    *ptSubsets;
    uint64_t          qwRuleCount;    /* suppression rules */
    char            **ppsRules;
} OverlaySetInfo;

/* One entry of a lookup; the caller owns the array. Only the first entry's
 * text, positions, LLD, range offset and second text are used; the
 * reference of every entry is sent. */
typedef struct OverlayLookupEntry {
    const char       *psText;         /* carried to the server, not used there */
    const uint64_t   *pqwPositions;   /* data positions ended by 0, or NULL */
    const LLD        *ptLLD;          /* the matched address, for client plugins */
    int32_t           iRangeOffset;   /* default sub-entry of range records */
    const char       *psText2;        /* carried to the server, not used there */
    const OverlayRef *ptRef;
} OverlayLookupEntry;

/* One set's result of a lookup. */
typedef struct OverlayResult {
    const OverlaySetInfo *ptSet;
    int64_t               iStatus;
    uint64_t              qwItemCount;
    OverlayItem          *ptItems;
} OverlayResult;

/* What a client plugin computes from (request 1). */
typedef struct OverlayLookupRequest {
    const OverlaySetInfo *ptSet;
    uint64_t              qwSetIndex;  /* in the handle's set list */
    OverlayResult        *ptResult;
    const LLD            *ptLLD;
} OverlayLookupRequest;

/* A client plugin: request 0 describes (record: a zeroed OverlaySetInfo
 * whose plugin number is set; third: the same record), request 1 computes
 * (record: OverlayLookupRequest; third: its OverlayResult); other requests
 * do nothing and give 0. */
#define KT_DCP_PLUGIN_DESCRIBE 0u
#define KT_DCP_PLUGIN_COMPUTE  1u
typedef StatusCode (*OverlayClientPluginFn)(uint64_t qwRequest, void *pvRecord, void *pvThird);

/* One row of a client plugin table: the client rows, a row of zeros, the
 * suppression rows (an empty set code), a row of zeros. A row's plugin
 * number is its 1-based place over the whole table, the first zero row
 * counted. A row without a plugin is skipped and keeps its number. */
typedef struct OverlayClientPluginRow {
    const char           *psDataId;
    const char           *psSetCode;
    OverlayClientPluginFn pfnPlugin;
} OverlayClientPluginRow;

/* The list callback of code 8: its status becomes the reply's status. It
 * must copy what it keeps: the sets are freed when it returns. */
typedef StatusCode (*OverlayListCallback)(void *pvDatum, OverlaySetInfo *ptSets, uint64_t qwCount);

/* The entry: takes a request, leaves the status in it and returns it. Every
 * code fails with KT_ERR_DCP_NOT_STARTED while the library is not started;
 * an unassigned code gives KT_ERR_DCP_BAD_FUNCTION. */
KT_API StatusCode KTDCPApi(OverlayRequest *ptRequest);

KT_END_DECLS

#endif
