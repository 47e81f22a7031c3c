/* The fuzzy dictionary engine: KTMVSAccess opens a set of dictionary index
 * files (extensions "mvx" and "mvb") into an MVSInstance, searches several
 * terms at once against their tries within an edit allowance, and reports
 * the collated matches through the caller's callbacks. Also exported: the
 * number recognisers that tell house-number-like words from dictionary
 * words, the postcode template test, the wildcard edit distance and the two
 * decoders of the index's packed bytes. */
#ifndef KT_MVS_H
#define KT_MVS_H

#include "kt_base.h"
#include "kt_request.h"
#include "kt_status_mvs.h"

KT_BEGIN_DECLS

/* Function codes of KTMVSAccess. */
#define KT_MVS_OPEN   0u
#define KT_MVS_CLOSE  1u
#define KT_MVS_SEARCH 2u

/* Flags of an index descriptor. */
#define KT_MVS_INDEX_CACHE_SOME     0x1u   /* first three trie levels in memory */
#define KT_MVS_INDEX_CACHE_NONE     0x2u
#define KT_MVS_INDEX_CACHE_ALL      0x4u
#define KT_MVS_INDEX_NO_PARTIAL     0x8u   /* an entry that goes on after the searched words is not recorded */
#define KT_MVS_INDEX_US             0x10u  /* a nine-digit term is searched as ZIP + non-indexed four */
#define KT_MVS_INDEX_IN_MEMORY      0x20u  /* whole file in memory, shared by every instance */
#define KT_MVS_INDEX_SUB_DATASTORE  0x40u  /* each data pointer carries one more value */
#define KT_MVS_INDEX_PLACE_ONLY     0x80u  /* report place-only matches (first index only) */
#define KT_MVS_INDEX_POSTCODE_PLACE 0x100u /* postcode data counts as place data (first index only) */

/* Flags of a search term. */
#define KT_MVS_TERM_SEARCH        0x1u    /* engine: searched in the current pass */
#define KT_MVS_TERM_COUNTS        0x2u    /* engine: counts toward the terms that must match */
#define KT_MVS_TERM_PRE_EXPANDED  0x1000u /* caller: not searched; its place lists stand for it */
#define KT_MVS_TERM_ALWAYS_COUNTS 0x2000u /* caller: always a counting term */
#define KT_MVS_TERM_NO_STRICT     0x4000u /* caller, first term: no strict first pass with misses allowed */
#define KT_MVS_TERM_SWAPS         0x8000u /* caller: with one edit allowed, two neighbouring letters swapped
                                           * in a word count as that one edit */

/* Edit allowance of a term that has given up; edits of an absent match. */
#define KT_MVS_GIVEN_UP 0xFFFFu
/* Number of a data pointer that carries none. */
#define KT_MVS_NO_NUMBER 0xFFFFFFFFull
/* Length argument of EditDistance meaning "up to the terminator". */
#define KT_MVS_WHOLE_TEXT 0xFFFFu
/* Cache level of a dictionary meaning "every trie level". */
#define KT_MVS_CACHE_ALL_LEVELS 0xFFFFu
/* Data areas of an index, one per object code 0-11. */
#define KT_MVS_DATA_AREAS 12

/* Kinds of a term's match information. */
#define KT_MVS_INFO_MATCHED       0u /* matched through a data pointer */
#define KT_MVS_INFO_NOT_MATCHED   2u /* absent, or carrying its non-indexed word */
#define KT_MVS_INFO_IN_RANGE      3u /* a number inside a range of a neighbouring record */

/* Data positions that a pre-expanded term matched. Each entry is the data
 * position, the end position, then the number word when bNumber is set and
 * the extra word when bExtra is set. */
typedef struct MVSPlaceList {
    uint64_t *pqwEntries;
    uint64_t  qwCount;
    uint32_t  dwNumber;
    uint32_t  dwExtra;
    uint8_t   byObject;
    uint8_t   byLevel;
} MVSPlaceList;

/* One search term; the engine writes its flags 0x1 and 0x2 and its edit
 * allowance, so a caller rebuilds its terms for every search. pbyFilter:
 * a byte count n, then n triples {object code, level, item} (255 in a
 * dictionary's level or item matches anything). */
typedef struct MVSTerm {
    const char    *pszText;
    const uint8_t *pbyFilter;
    uint32_t       dwEditDistance;
    uint32_t       dwMaxEditDistance;
    uint64_t       qwFlags;
    uint32_t       dwListCount;
    MVSPlaceList **pptLists;
} MVSTerm;

/* A term's part of a match report. */
typedef struct MVSMatchInfo {
    uint32_t    dwKind;
    uint32_t    dwObject;
    uint32_t    dwLevel;
    uint32_t    dwEdits;          /* KT_MVS_GIVEN_UP when absent, 255 for a partial word */
    const char *pszNonIndexed;    /* the term's non-indexed word, or NULL */
    uint64_t    qwDataPosition;
    uint64_t    qwEndPosition;
} MVSMatchInfo;

/* The report that the match and record callbacks receive; it lives inside
 * the instance and is rewritten for every report. The callback adds the
 * number of results it produced to qwResults. */
typedef struct MVSMatchReport {
    void         *pvContext;
    uint64_t      qwDataPosition;
    uint64_t      qwNumber;       /* KT_MVS_NO_NUMBER when the pointer has none */
    uint32_t      dwTermCount;
    MVSMatchInfo *ptInfo;         /* one per term, by term index */
    uint64_t      qwResults;
} MVSMatchReport;

/* 1 when the NUL-terminated word is number-like, else 0. */
typedef int (*MVSRecogniser)(const char *pszWord);
/* 0 continues; any other value stops the search with that status. */
typedef int (*MVSAbortCallback)(void *pvContext);
typedef int (*MVSMatchCallback)(MVSMatchReport *ptReport);
typedef int (*MVSRecordCallback)(MVSMatchReport *ptReport, uint8_t byObject, uint8_t byLevel, uint32_t dwEdits,
                                 uint64_t qwPointerCount, uint64_t *pqwPointers, uint32_t dwWordsPerPointer);

/* One index file to open: looked for as the open request's data directory
 * immediately followed by the base name. */
typedef struct MVSIndexDescriptor {
    const char     *pszBaseName;
    uint64_t        qwFlags;
    uint32_t        dwCacheLevelCount;
    const uint32_t *pdwCacheLevels;   /* per dictionary: levels in memory, 0xFFFF all */
    uint32_t        adwAreaCache[KT_MVS_DATA_AREAS];
} MVSIndexDescriptor;

typedef struct MVSInstance MVSInstance;

/* Function 0. */
typedef struct MVSOpenRequest {
    uint64_t                  qwSize;
    uint32_t                  dwVersion;
    uint32_t                  dwFunction;
    int64_t                   iStatus;
    uint32_t                  dwIndexCount;
    const MVSIndexDescriptor *ptDescriptors;
    const char               *pszDataDirectory;
    void                     *pvDataSetContext;
    MVSRecogniser             pfnPrimary;
    MVSRecogniser             pfnSecondary;
    MVSAbortCallback          pfnAbort;
    MVSMatchCallback          pfnMatch;
    MVSRecordCallback         pfnRecord;
    void                     *pvContext;
    MVSInstance              *ptInstance;   /* out */
} MVSOpenRequest;

/* Function 1: the status is left as the caller set it. */
typedef struct MVSCloseRequest {
    uint64_t     qwSize;
    uint32_t     dwVersion;
    uint32_t     dwFunction;
    int64_t      iStatus;
    MVSInstance *ptInstance;   /* set to NULL */
} MVSCloseRequest;

/* Function 2. */
typedef struct MVSSearchRequest {
    uint64_t           qwSize;
    uint32_t           dwVersion;
    uint32_t           dwFunction;
    int64_t            iStatus;
    MVSInstance       *ptInstance;
    uint32_t           dwTermCount;
    MVSTerm           *ptTerms;
    uint32_t           dwAllowedMisses;
    const uint64_t    *pqwDeadline;    /* KTTickCount value, or NULL: never asked */
    const char *const *ppszTemplates;
    uint32_t           dwTemplateCount;
} MVSSearchRequest;

/* The entry: function code from the RequestBlock header of any of the three
 * blocks above. The status is left in the block and also returned. */
KT_API StatusCode KTMVSAccess(void *pvRequest);

/* Number recognisers (1 number-like, 0 not) and their auxiliary tests. */
KT_API int IsFormat1(const char *pszText);
KT_API int IsCANNumber(const char *pszText);
KT_API int IsDEUNumber(const char *pszText);
KT_API int IsFRANumber(const char *pszText);
KT_API int IsNLDNumber(const char *pszText);
KT_API int IsNORNumber(const char *pszText);
KT_API int IsSGPNumber(const char *pszText);
KT_API int IsUSANumber(const char *pszText);
KT_API int IsFraction(const char *pszText);
KT_API int IsGridRef(const char *pszText);
KT_API int IsSingleAlpha(const char *pszText);

/* 1 when the text fits one of the postcode templates. */
KT_API int IsPostcode(const char *const *ppszTemplates, uint32_t dwTemplateCount, const char *pszText);

/* Levenshtein distance, case-insensitive, with '*' (and '?' at the same
 * position in both texts) as wildcards. A length of KT_MVS_WHOLE_TEXT means
 * up to the terminator. */
KT_API uint32_t EditDistance(const char *pszFirst, const char *pszSecond, uint32_t dwFirstLength,
                             uint32_t dwSecondLength);

/* One character of b bits (b at most 8) from a big-endian bit stream: gives
 * its alphabet index and advances the cursor and the bit offset. */
KT_API uint32_t DecompressChar(const uint8_t **ppbyCursor, uint32_t *pdwBitOffset, uint32_t dwBits);
/* One packed number (1 to 5 bytes, length from the first byte's high
 * nibble); its length goes to *pdwLength. */
KT_API uint32_t DecompressNumber(const uint8_t *pbyBytes, uint32_t *pdwLength);

KT_END_DECLS

#endif
