/* The drill-down index reader: KTSVIAccess opens the drill-down indexes of
 * a data set (the main one in its dictionary, one per additional data set)
 * through an address data store instance open on the same data set,
 * searches the stage-one keys (places, postcodes) beginning with a text and
 * steps from one result into the street, organisation or PO box entries
 * below it. Also exported: the search and step themselves for the server
 * glue and the verification engine, the result builders, and the decoders
 * of the index's stored forms.
 *
 * Layouts are those of x86-64 (natural alignment, 8-byte pointers); each
 * record gives its size, and the library checks every offset at compile
 * time. */
#ifndef KT_SIEVE_H
#define KT_SIEVE_H

#include "kt_base.h"
#include "kt_request.h"
#include "kt_status_sieve.h"

KT_BEGIN_DECLS

/* Function codes of KTSVIAccess. */
#define KT_SVI_OPEN   0u
#define KT_SVI_CLOSE  1u
#define KT_SVI_SEARCH 2u
#define KT_SVI_STEP   3u
#define KT_SVI_LINKS  4u /* results built from link references */

/* Size of a key text with its terminator (at most 159 characters). */
#define KT_SVI_KEY_SIZE 160
/* Most results a search or step collects; larger maximums are cut to it. */
#define KT_SVI_MAX_RESULTS 1000u
/* A bitmap position or table key offset that is absent. */
#define KT_SVI_NONE 0xFFFFFFFFu
/* Bit 31 of a data position: the object is itself a result below the key. */
#define KT_SVI_DIRECT_MARK 0x80000000u
/* Step index: search again the bitmaps that the previous step decoded. */
#define KT_SVI_PREVIOUS_BITMAPS (-2)

/* SieveCapabilities, computed at open over every index. */
#define KT_SVI_CAP_NO_STREETS      0x1u /* no index has street entries */
#define KT_SVI_CAP_NO_ORGS         0x2u /* no index has organisation entries */
/* No index has PO box entries: 0x8 when the main index has no PO box
 * bitmap area (its PO boxes are listed from the data store), else 0x4. */
#define KT_SVI_CAP_NO_POBOXES       0x4u
#define KT_SVI_CAP_POBOXES_IN_STORE 0x8u

/* SieveLinkKind: bits 0-1 of the step flags. */
#define KT_SVI_KIND_STREET         0u
#define KT_SVI_KIND_ORG            1u
#define KT_SVI_KIND_POBOX          2u
#define KT_SVI_KIND_STREET_OR_ORG  3u
#define KT_SVI_KIND_MASK           0x3u

/* Step flags (SviStepRequest.qwStepFlags). */
#define KT_SVI_STEP_PROBE          0x10u    /* only ask whether the result has links of the kind */
#define KT_SVI_STEP_PROBE_FOUND    0x20u    /* set by a probe that found links */
#define KT_SVI_STEP_WORD_BY_WORD   0x80u    /* retry with leading words dropped when nothing is found */
#define KT_SVI_STEP_WORDS_DROPPED  0x40000u /* set on return: the results came from a shortened text */

/* Step options (SviStepRequest.qwOptions): on entry only bits 16-31 count. */
#define KT_SVI_OPT_PROBE_STREET    0x10000u   /* probe kind 0 after the step */
#define KT_SVI_OPT_PROBE_ORG       0x20000u   /* probe kind 1 after the step */
#define KT_SVI_OPT_PROBE_POBOX     0x40000u   /* probe kind 2 after the step */
#define KT_SVI_OPT_ASK_ORGS        0x2000000u /* report several organisations behind a split step */
#define KT_SVI_OPT_FOUND_STREET    0x1u       /* on return: the street probe found links */
#define KT_SVI_OPT_FOUND_ORG       0x2u       /* on return: the organisation probe found links */
#define KT_SVI_OPT_FOUND_POBOX     0x4u       /* on return: the PO box probe found links */
#define KT_SVI_OPT_SEVERAL_ORGS    0x200u     /* on return: organisations would add several results */

/* SieveResult flags. */
#define KT_SVI_RESULT_NO_STREET    0x10u
#define KT_SVI_RESULT_NO_ORG       0x20u
#define KT_SVI_RESULT_NO_POBOX     0x40u

/* SieveStepResult kind flags. */
#define KT_SVI_ENTRY_STREET        0x1u
#define KT_SVI_ENTRY_ORG           0x2u
#define KT_SVI_ENTRY_POBOX         0x4u
#define KT_SVI_ENTRY_NO_KEY        0x400000u

typedef struct SieveReader SieveReader;             /* one open reader */
typedef struct SieveIndexContext SieveIndexContext; /* one index of a reader */

/* One object reference of a result, 48 bytes. The data position's low 31
 * bits are the position, bit 31 the direct mark. Count, offset and length
 * come only from indexes without a PO box bitmap area. Value and text are
 * left empty by the reader (the server glue fills them; it owns the text). */
typedef struct SieveObjectRef {
    uint64_t qwDataPosition; /* @0 */
    uint64_t qwCount;        /* @8 */
    uint64_t qwOffset;       /* @16 */
    uint64_t qwLength;       /* @24 */
    uint64_t qwValue;        /* @32 */
    char    *pszText;        /* @40 */
} SieveObjectRef;

/* One link of a result, 48 bytes: where the key's bitmaps lie in the index
 * it names (0 main, n the n-th additional index). */
typedef struct SieveLink {
    uint32_t dwIndex;        /* @0 */
    uint64_t qwStreetBitmap; /* @8, KT_SVI_NONE when absent */
    uint64_t qwOrgBitmap;    /* @16, KT_SVI_NONE when absent */
    uint64_t qwPoBoxBitmap;  /* @24, KT_SVI_NONE when absent */
    uint64_t qwKeyReference; /* @32, the key's link-info reference */
    uint64_t qwLinkNumber;   /* @40, within the key's link info */
} SieveLink;

/* One search result, 208 bytes. */
typedef struct SieveResult {
    char            szKey[KT_SVI_KEY_SIZE]; /* @0 */
    uint32_t        dwRefCount;             /* @160 */
    SieveObjectRef *ptRefs;                 /* @168 */
    uint64_t        qwFlags;                /* @176, KT_SVI_RESULT_... */
    uint32_t        dwExact;                /* @184 */
    uint32_t        dwLinkCount;            /* @188 */
    SieveLink      *ptLinks;                /* @192 */
    uint64_t        qwDataPosition;         /* @200, set by the server glue */
} SieveResult;

/* One step result, 184 bytes. */
typedef struct SieveStepResult {
    char     szKey[KT_SVI_KEY_SIZE]; /* @0, empty when the entry has no key */
    uint64_t qwDataPosition;         /* @160 */
    uint64_t qwKindFlags;            /* @168, KT_SVI_ENTRY_... */
    uint32_t dwMark;                 /* @176 */
} SieveStepResult;

/* A matched stage-one key, 176 bytes. */
typedef struct StageOneKey {
    char     szKey[KT_SVI_KEY_SIZE]; /* @0 */
    uint32_t dwExact;                /* @160: the search text and the key end together */
    uint32_t dwIndex;                /* @164: 0 main, n the n-th additional index */
    uint64_t qwLinkInfo;             /* @168: the key's link-info reference */
} StageOneKey;

/* One decoded link of a key, 56 bytes. The references are sorted by data
 * position without bit 31; value and text stay empty. */
typedef struct StageLinkInfo {
    const StageOneKey *ptKey;        /* @0 */
    uint64_t           qwLinkNumber; /* @8 */
    uint64_t           qwStreetBitmap; /* @16 */
    uint64_t           qwOrgBitmap;    /* @24 */
    uint64_t           qwPoBoxBitmap;  /* @32, 0 when the index stores none */
    uint32_t           dwRefCount;     /* @40 */
    SieveObjectRef    *ptRefs;         /* @48 */
} StageLinkInfo;

/* Code 0, 80 bytes. ppReader (the instance slot) receives the reader, NULL
 * on failure. */
typedef struct SviOpenRequest {
    uint64_t      qwSize;          /* @0 */
    uint32_t      dwVersion;       /* @8 */
    uint32_t      dwFunction;      /* @12 */
    int64_t       iStatus;         /* @16 */
    SieveReader **ppReader;        /* @24 */
    uint64_t      qwCapabilities;  /* @32 out, KT_SVI_CAP_... */
    const char   *pszDataDirectory; /* @40 */
    const char   *pszBaseName;     /* @48 */
    void         *pvUnused;        /* @56, not read */
    uint32_t      dwKept;          /* @64, kept in the reader, not used */
    void         *pvStore;         /* @72, an open KTLL2Access instance on the same data set */
} SviOpenRequest;

/* Code 1, 32 bytes. The store instance stays open. */
typedef struct SviCloseRequest {
    uint64_t     qwSize;
    uint32_t     dwVersion;
    uint32_t     dwFunction;
    int64_t      iStatus;
    SieveReader *ptReader;         /* @24 */
} SviCloseRequest;

/* Code 2, 88 bytes. The text is not changed. The results belong to the
 * reader and stay valid until the next search, code 4 or close. */
typedef struct SviSearchRequest {
    uint64_t     qwSize;
    uint32_t     dwVersion;
    uint32_t     dwFunction;
    int64_t      iStatus;
    SieveReader *ptReader;         /* @24 */
    uint32_t     dwRestart;        /* @32: 0 extends the previous search's text */
    const char  *pszText;          /* @40 */
    uint32_t     dwMaxResults;     /* @48 */
    uint64_t     qwFlags;          /* @56, not read */
    uint64_t     qwCount;          /* @64 out: results to show */
    uint64_t     qwTotal;          /* @72 out: matching results */
    SieveResult *ptResults;        /* @80 out */
} SviSearchRequest;

/* Code 3, 144 bytes. The step results belong to the reader and stay valid
 * until the next step or close. */
typedef struct SviStepRequest {
    uint64_t         qwSize;
    uint32_t         dwVersion;
    uint32_t         dwFunction;
    int64_t          iStatus;
    SieveReader     *ptReader;       /* @24 */
    uint32_t         dwRestart;      /* @32: 0 narrows within the previous step's ranges */
    int64_t          iIndex;         /* @40: the selected result, or KT_SVI_PREVIOUS_BITMAPS */
    uint16_t         wParentCount;   /* @48, not read */
    const void      *pvParents;      /* @56, not read */
    const char      *pszText;        /* @64, moved along by word-by-word mode */
    uint32_t         dwMaxResults;   /* @72 */
    uint64_t         qwSplitLimit;   /* @80 */
    uint64_t         qwStepFlags;    /* @88, KT_SVI_KIND_... | KT_SVI_STEP_... */
    uint64_t         qwOptions;      /* @96, KT_SVI_OPT_... */
    uint64_t         qwCount;        /* @104 out: step results to show */
    uint64_t         qwTotal;        /* @112 out */
    uint32_t         dwConsumed;     /* @120 out: characters dropped by word-by-word mode */
    SieveStepResult *ptStepResults;  /* @128 out */
    SieveResult     *ptSelected;     /* @136 out */
} SviStepRequest;

/* Code 4, 56 bytes: results for given links (index number, key reference
 * and link number of each are read), in the order given. */
typedef struct SviLinksRequest {
    uint64_t         qwSize;
    uint32_t         dwVersion;
    uint32_t         dwFunction;
    int64_t          iStatus;
    SieveReader     *ptReader;       /* @24 */
    uint32_t         dwLinkCount;    /* @32 */
    const SieveLink *ptLinks;        /* @40 */
    SieveResult     *ptResults;      /* @48 out */
} SviLinksRequest;

/* The entry: the function code from the header of any block above. Every
 * code leaves its status in the block; it is also returned. */
KT_API StatusCode KTSVIAccess(void *pvRequest);

/* The search and the step of codes 2 and 3 without the code's bookkeeping
 * (outputs cleared, text copied, word-by-word retries, probes). */
KT_API StatusCode Sieve_Search(SieveReader *ptReader, SviSearchRequest *ptRequest);
KT_API StatusCode Sieve_Step(SieveReader *ptReader, SviStepRequest *ptRequest);

/* Fills the reader's results from dwCount link records and merges equal
 * results of different indexes. */
KT_API StatusCode BuildStageOneResults(SieveReader *ptReader, const StageLinkInfo *ptRecords, uint32_t dwCount);
/* Frees the reader's results; frees its step results. */
KT_API void ClearMatchReferences(SieveReader *ptReader);
KT_API void ClearStepReferences(SieveReader *ptReader);
/* Makes room for dwCount more matched keys. */
KT_API StatusCode CheckThreshold(SieveReader *ptReader, uint32_t dwCount);
/* 0 gives the main index, n the n-th additional one (NULL past the last);
 * the reverse gives 0 for the main index and for an unknown one. */
KT_API SieveIndexContext *FindIndexFromOffset(SieveReader *ptReader, uint32_t dwIndex);
KT_API uint32_t FindOffsetFromIndex(const SieveReader *ptReader, const SieveIndexContext *ptIndex);

/* One CompressedNumber at *pqwPosition of a buffer of qwLength bytes: the
 * value goes to *pqwValue (up to 0xFFFFFFFF + 270549120, hence 64 bits) and
 * the position advances past it. A number that runs past the end is -1012
 * and moves nothing. */
KT_API StatusCode BufferCOMPRESSED(const uint8_t *pbyBuffer, uint64_t qwLength, uint64_t *pqwPosition,
                                   uint64_t *pqwValue);
/* Appends the links of one key to a growing array (*pptRecords, *pdwCount,
 * *pdwCapacity); the caller frees it with DestroyStageLinkInfo, also after
 * a failure. */
KT_API StatusCode ReadLinkInfo(SieveReader *ptReader, const StageOneKey *ptKey, StageLinkInfo **pptRecords,
                               uint32_t *pdwCount, uint32_t *pdwCapacity);
/* Frees the reference arrays of dwCount records and the array. */
KT_API void DestroyStageLinkInfo(StageLinkInfo *ptRecords, uint32_t dwCount);
/* Decodes the bitmaps of kind dwKind (KT_SVI_KIND_...) of a result into the
 * bitmap slots of the indexes its links name. */
KT_API StatusCode ReadBitmaps(SieveReader *ptReader, const SieveResult *ptResult, uint32_t dwKind);
/* Reads an additional index's two scheme tables and finds its extension
 * index root. */
KT_API StatusCode ReadRunLengthEncodingSchemes(SieveIndexContext *ptIndex);
/* Adds, behind each counted main-index key, the keys of the additional
 * indexes that its extension indexes name. */
KT_API StatusCode SearchStageLinkExtensionIndex(SieveReader *ptReader);
/* Compares a text with a key by character class (case and accents
 * ignored, other bytes skipped): 0 when the text is a prefix of the key,
 * else the sign orders the text against the key. *pdwExact (may be NULL)
 * is 1 when both end together. */
KT_API int StringsAlike(const char *pszText, const char *pszKey, uint32_t *pdwExact);

KT_END_DECLS

#endif
