/* The address data of one data position (LLD, "low-level data"), its full
 * wire form LLDString, Overlay references, element selectors (OLT) and match
 * items. Every piece of an LLD is allocated with _AllocFixed and freed with
 * KTFreeFixed; whoever creates an LLD owns it. */
#ifndef KT_LLD_H
#define KT_LLD_H

#include "kt_base.h"

KT_BEGIN_DECLS

/* Object codes of the tree. */
#define KT_OBJ_PREMISE      0u
#define KT_OBJ_RANGE        1u
#define KT_OBJ_ORGANISATION 2u
#define KT_OBJ_STREET       3u
#define KT_OBJ_POSTCODE     4u
#define KT_OBJ_POBOX        5u
#define KT_OBJ_PLACE        6u
#define KT_OBJ_COUNTRY      7u
#define KT_OBJ_INDEX        8u
#define KT_OBJ_NULL         9u
#define KT_OBJ_ROOT         10u
#define KT_OBJ_PERSON       11u

/* "None" for the 32-bit-wide values of the record (merged positions, range
 * offsets, unmatched match numbers use 0xffff). */
#define KT_LLD_NONE         0xffffffffull
#define KT_LLD_UNMATCHED    0xffffu
#define KT_LLD_DATA_ID_SIZE 9u

/* Level flags ("wAdsFlags"). */
#define KT_LLD_FLAG_TO_MERGE   0x8000u /* additional-data-set level still to be merged */
#define KT_LLD_FLAG_PERSON     0x4000u
#define KT_LLD_FLAG_UNMATCHED  0x2000u /* set by merging: the absorbed level was unmatched */
#define KT_LLD_FLAG_DTS_LEAF   0x1000u /* a leaf of the main tree */
#define KT_LLD_FLAG_ADS_LEAF   0x0800u /* a leaf of an additional data set */
#define KT_LLD_FLAG_NULL_LINK  0x0200u
#define KT_LLD_MATCH_STATE     0x0007u

/* One tag (text) of a level or range item. sTagData is 0-terminated; inside
 * it the bytes 5 and 11 join words and the byte 17 is a space of a word. */
typedef struct LLDTag {
    uint32_t wTagNum;
    uint32_t wMatchNum; /* input term matched against this tag; 0xffff none */
    char    *sTagData;
} LLDTag;

/* One item of a house-number range. */
typedef struct RangeItem {
    uint64_t dwStep;
    uint8_t  byIxType;
    uint32_t bIsNumeric;
    uint64_t dwNum;              /* first number; for a letter item the letter in the low byte ("c") */
    uint8_t  bySize;             /* digit count of numeric members */
    uint32_t wObjType;           /* element the range stands for: object code ... */
    uint32_t wLevelNum;          /* ... and its level */
    uint32_t wTagCount;
    LLDTag  *ptTag;
    uint32_t wStartNumerator;
    uint32_t wStartDenominator;
    uint32_t wEndNumerator;
    uint32_t wEndDenominator;
    char    *psMatch;            /* owned; none or text */
    struct RangeItem *ptNext;    /* owned; further items are allocated one by one */
    uint32_t wTagNumber;
    char    *psStartSuffix;      /* owned */
    char    *psEndSuffix;        /* owned */
    uint32_t wPsMatchMax;        /* most characters of psMatch that the wire form carries */
} RangeItem;

/* Letter of a letter item ("c"), kept in the low byte of dwNum. */
#define KT_RANGE_ITEM_LETTER(item) ((char)((item)->dwNum & 0xffu))

/* The house-number range of a range level; the first item lives inside. */
typedef struct RangeObject {
    uint64_t  dwType;    /* 0 plain, 1 with fractions, 2 with suffixes */
    uint32_t  bIsChildI;
    uint64_t  dwCount;   /* members each item spans */
    RangeItem tFirst;
} RangeObject;

typedef struct LLDLevel {
    uint32_t     wLevelNum;
    uint64_t     dwPos;
    uint64_t     dwAncLength;
    uint8_t     *pbyAncillary;   /* owned; none when dwAncLength is 0 */
    uint32_t     wTagCount;
    LLDTag      *ptTag;          /* owned array, each text owned */
    RangeObject *ptRange;        /* owned; none for a level without a range */
    uint32_t     wAdsFlags;      /* low 16 bits used */
    uint64_t     dwMergedOvlPos;
    uint64_t     dwMergedRangeOffset;
    uint64_t     dwMergedOvlPos2;
} LLDLevel;

typedef struct LLDObject {
    uint32_t   wObjectCode;
    uint32_t   wLevelCount;
    LLDLevel **pptLevel;   /* owned array of owned levels */
    uint32_t   wLevelRoom; /* slots allocated in pptLevel */
} LLDObject;

typedef struct LLD {
    uint32_t    wObjCount;
    LLDObject **pptObj;     /* owned array of owned objects */
    char        sDataId[KT_LLD_DATA_ID_SIZE];
    uint32_t    wObjRoom;   /* slots allocated in pptObj */
} LLD;

/* Element selector: object code, level, tag; 0xffff in level or tag matches any. */
typedef struct OLT {
    uint32_t wObjectCode;
    uint32_t wLevel;
    uint32_t wTag;
} OLT;

#define KT_OVERLAY_REF_SLOTS 20u

/* Reference of an address into Overlay data: ascending positions ended by 0. */
typedef struct OverlayRef {
    char     sDataId[KT_LLD_DATA_ID_SIZE];
    int32_t  bDtsLeaf;
    int32_t  bAdsLeaf;
    uint64_t adwPos[KT_OVERLAY_REF_SLOTS];
    uint64_t dwMergedRangeOffset; /* 0xffffffff none */
} OverlayRef;

/* One element of an address record that an input text covers; an array of
 * them ends at the item whose data position is 0xffffffff. */
typedef struct MatchItem {
    uint64_t dwPos;
    OLT      tElement;
    uint64_t dwFlags;
    uint32_t wMatchNum;
    uint64_t dwInputPos;
    uint64_t dwCharsMatched;
} MatchItem;

#define KT_MATCH_END_POS 0xffffffffull

/* MatchItem dwFlags bits. */
#define KT_MATCH_FULL            0x1ull
#define KT_MATCH_PARTIAL         0x2ull
#define KT_MATCH_APPROX          0x4ull
#define KT_MATCH_AFTER_SEP5      0x8ull
#define KT_MATCH_STARTS_SEP11    0x10ull
#define KT_MATCH_RANGE           0x20ull
#define KT_MATCH_THIRD_WORD      0x40ull
#define KT_MATCH_SECOND_WORD     0x80ull
#define KT_MATCH_EMPTY_INPUT     0x100ull
#define KT_MATCH_SECONDARY       0x200ull
#define KT_MATCH_FRACTION        0x400ull
#define KT_MATCH_NUMBER_RANGE    0x800ull
#define KT_MATCH_MEMBER_ONLY     0x1000ull
#define KT_MATCH_SPACES_AFTER    0x2000ull
#define KT_MATCH_NUMERATOR_ONLY  0x4000ull
#define KT_MATCH_SUFFIX_PASSED   0x8000ull
#define KT_MATCH_RANGE_FIRST     0x10000ull
#define KT_MATCH_RANGE_SECOND    0x20000ull
#define KT_MATCH_LEVEL_PERSON    0x40000ull
#define KT_MATCH_LEVEL_0400      0x80000ull
#define KT_MATCH_NUMBER_PREFIX   0x100000ull

/* Appends the LLDString of lld (objects whose code c has bit c in
 * qwObjectMask, 0 for all) at *pqwUsed in the _AllocFixed block *ppbyBuffer
 * of qwCapacity bytes, growing the block when it is too small (the new
 * pointer is stored through ppbyBuffer; the new capacity is not reported).
 * A capacity of 0xffffffff marks a block that must not be grown: its size is
 * then taken from the allocator and a string that does not fit gives -1001.
 * Nothing is ever written past the block. Status 0 or -1001 (what was
 * appended stays, *pqwUsed is past it). */
KT_API StatusCode PackLLDToString(uint8_t **ppbyBuffer, uint64_t qwCapacity, uint64_t *pqwUsed, const LLD *lld,
                                  uint64_t qwObjectMask);

/* Reads one LLDString at *pqwOffset of pbyBuffer, advances the offset past it
 * and, on success, replaces the LLD in *pptHolder (freeing the old one).
 * This form has no end bound and trusts the string; the library's own
 * readers of wire and file data use the bounded form of datastore/lld/lld_wire.h. */
KT_API StatusCode KTLL2_UnpackStringToLLD(const uint8_t *pbyBuffer, uint64_t *pqwOffset, LLD **pptHolder);

KT_API void       KTLL2_DestroyData(LLD **pptLLD);
KT_API StatusCode KTLL2_DestroyLLData(LLD **pptLLD);
KT_API void       KTLL2_DestroyLevel(LLDLevel **pptLevel);
KT_API void       KTLL2_DestroyRangeObject(RangeObject *ptRange);
KT_API void       KTLL2_DestroyLLDPos(LLD *lld, uint64_t qwPos);
KT_API void       KTLL2_RemoveElement(LLD *lld, const OLT *ptOlt);

/* Fills ptRef from lld (none: positions empty, flags 0, data id untouched).
 * Returns 0; more than 19 positions keep the 19 lowest. */
KT_API StatusCode OverlayRefFromPTData(const LLD *lld, OverlayRef *ptRef);

KT_END_DECLS

#endif
