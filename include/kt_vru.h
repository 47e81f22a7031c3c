/* The USPS component: USA certified processing beside the verification
 * engine. Its one entry KTVRUAccess takes a VRURequest (status before the
 * handle) with the fields of its function code from offset 32:
 *   1 initialise: handle = the messaging server; registers the component's
 *     handler for the message ids 2901-3000 on it;
 *   2 open: the USA certified settings of an engine instance;
 *   3 search: one certified search (see VRUSearchFields);
 *   4 close: gives back one open; the last close closes the USPS data;
 *   5 data information: the version and date texts of the USPS data
 *     (see VRUDataInfoFields).
 * -12104 while the library is not started, -12101 for another code.
 *
 * Messages (message version 0, sent without a body) that the handler
 * registered by code 1 answers, each reply sent back on the connection:
 *   2905 USPS data present     -> 2953, body u16 (1 present, 0 not)
 *   2906 USPS data information -> 2954, body version text NUL date text NUL
 *     (at most 31 and 8 characters)
 * Any other id of the range: -2465.
 *
 * This build's component holds no USPS data: open keeps the settings and
 * gives 0; search gives 0 with every output filled empty (texts "", no
 * LLD, numbers and character codes 0) and value A as it came; data
 * information gives two empty texts; 2905 is answered 0 and 2906 with two
 * empty texts. The settings never name a library or a file of the
 * component: where it keeps its data is its own setting. */
#ifndef KT_VRU_H
#define KT_VRU_H

#include <string.h>

#include "kt_base.h"
#include "kt_comms.h"
#include "kt_engine_log.h"
#include "kt_lld.h"

KT_BEGIN_DECLS

#define KT_VRU_VERSION    0u
#define KT_VRU_INITIALISE 1u
#define KT_VRU_OPEN       2u
#define KT_VRU_SEARCH     3u
#define KT_VRU_CLOSE      4u
#define KT_VRU_DATA_INFO  5u

#define KT_VRU_MSG_FIRST  2901u /* the component's registered range */
#define KT_VRU_MSG_LAST   3000u
#define KT_VRU_MSG_PRESENCE        2905u /* USPS data present? */
#define KT_VRU_MSG_DATA_INFO       2906u /* USPS data version and date */
#define KT_VRU_REPLY_PRESENCE      2953u
#define KT_VRU_REPLY_DATA_INFO     2954u
#define KT_VRU_MSG_VERSION         0u
#define KT_VRU_REPLY_VERSION_CHARS 31u   /* characters of the version a 2954 carries at most */
#define KT_VRU_REPLY_DATE_CHARS    8u    /* and of the date */

/* The USA certified settings that an engine instance opens the component
 * with (switches 1 when set). sDPVLibName is the client's text, kept as
 * it came and never used as a name of anything. */
typedef struct VRUCertifiedSettings {
    uint32_t dwCacheLevel;             /* 0 N, 1 D, 2 R, 3 A */
    uint32_t dwDPV;
    uint32_t dwLLK;
    uint32_t dwCompatibilityFormatting;
    uint32_t dwCASSTest;
    uint32_t dwGenericInfo;
    uint32_t dwAbbreviateCity;
    uint32_t dwHandleExceptions;
    uint32_t dwDPVCheck;
    char     sDPVLibName[256];
} VRUCertifiedSettings;

/* Sizes of the five USPS text outputs of a search. */
#define KT_VRU_TEXT1_SIZE 30u
#define KT_VRU_TEXT2_SIZE 4u
#define KT_VRU_TEXT3_SIZE 41u
#define KT_VRU_TEXT4_SIZE 3u
#define KT_VRU_TEXT5_SIZE 5u

/* Code 2. */
typedef struct VRUOpenFields {
    const VRUCertifiedSettings *ptSettings;
} VRUOpenFields;

/* Code 3: inputs, then the outputs the search fills. */
typedef struct VRUSearchFields {
    uint64_t            qwCountryIgnore;      /* country-word ignore mask of the search */
    uint64_t            qwExtraIgnore;        /* extra country-word ignore mask */
    const char         *psStandardizedOutput; /* the client's text, or NULL */
    const char *const  *ppsLines;             /* the six USA certified lines */
    char               *psText1;              /* USPS texts 1 to 5 and their sizes */
    uint64_t            qwText1Size;
    char               *psText2;
    uint64_t            qwText2Size;
    char               *psText3;
    uint64_t            qwText3Size;
    char               *psText4;
    uint64_t            qwText4Size;
    char               *psText5;
    uint64_t            qwText5Size;
    LLD               **pptLLD;               /* out: the matched record, owned by the caller, or NULL */
    uint32_t           *pdwWeightedScore;
    uint32_t           *pdwResultCode1;
    uint32_t           *pdwResultCode2;
    uint32_t           *pdwConfidence;
    uint64_t           *pqwGeneric;           /* information words */
    uint64_t           *pqwCountry;
    uint64_t           *pqwExtraCountry;
    char               *pchCode1;             /* four character codes */
    char               *pchCode2;
    char               *pchCode3;
    char               *pchCode4;
    uint32_t           *pdwValueA;            /* in/out */
    uint32_t           *pdwValueB;
    RemoteLogBuffer    *ptLog;                /* the engine log of the instance */
} VRUSearchFields;

/* Code 5: both texts NUL-terminated, cut to their fields. */
#define KT_VRU_INFO_TEXT_SIZE 256u
typedef struct VRUDataInfoFields {
    uint32_t dwReserved;                        /* not read */
    char     sVersion[KT_VRU_INFO_TEXT_SIZE];   /* out */
    char     sDate[KT_VRU_INFO_TEXT_SIZE];      /* out */
} VRUDataInfoFields;

typedef struct VRURequest {
    uint64_t qwSize;
    uint32_t dwVersion;
    uint32_t dwFunction;
    int64_t  iStatus;
    void    *pvHandle; /* code 1: the messaging server; else NULL */
    union {
        VRUOpenFields   tOpen;
        VRUSearchFields tSearch;
        VRUDataInfoFields tDataInfo;
    } u;
} VRURequest;

/* The status is left in the block and returned. */
KT_API StatusCode KTVRUAccess(VRURequest *ptRequest);

/* ---- One builder per code ---------------------------------------------- */

static inline void VRUBuildRequest(VRURequest *ptRequest, uint32_t dwFunction, void *pvHandle) {
    memset(ptRequest, 0, sizeof *ptRequest);
    ptRequest->qwSize = sizeof *ptRequest;
    ptRequest->dwVersion = KT_VRU_VERSION;
    ptRequest->dwFunction = dwFunction;
    ptRequest->pvHandle = pvHandle;
}
static inline void VRUBuildInitialise(VRURequest *ptRequest, CommsConnection *ptServer) {
    VRUBuildRequest(ptRequest, KT_VRU_INITIALISE, ptServer);
}
static inline void VRUBuildOpen(VRURequest *ptRequest, const VRUCertifiedSettings *ptSettings) {
    VRUBuildRequest(ptRequest, KT_VRU_OPEN, NULL);
    ptRequest->u.tOpen.ptSettings = ptSettings;
}
/* The caller then sets the fields of ptRequest->u.tSearch. */
static inline void VRUBuildSearch(VRURequest *ptRequest) { VRUBuildRequest(ptRequest, KT_VRU_SEARCH, NULL); }
static inline void VRUBuildClose(VRURequest *ptRequest) { VRUBuildRequest(ptRequest, KT_VRU_CLOSE, NULL); }
/* The texts come back in ptRequest->u.tDataInfo. */
static inline void VRUBuildDataInfo(VRURequest *ptRequest) { VRUBuildRequest(ptRequest, KT_VRU_DATA_INFO, NULL); }

KT_END_DECLS

#endif
