/* The address data store: its one entry KTLL2Access with the request block,
 * the exported prefix-code tables of the tree file and the object-code
 * alphabet. Store status codes are in kt_status_store.h, the LLD record in
 * kt_lld.h. */
#ifndef KT_STORE_H
#define KT_STORE_H

#include "kt_base.h"
#include "kt_lld.h"
#include "kt_request.h"

KT_BEGIN_DECLS

/* One row of a prefix-code table (16 bytes, little-endian): the prefix is
 * left-aligned in the low 16 bits; a row with length 255 and code 0xffff ends
 * the table. */
typedef struct BitPattern {
    uint32_t dwPrefix;
    uint32_t dwLength;
    uint32_t dwPayloadBits;
    uint32_t dwCode;
} BitPattern;

#define KT_BITS_END_LENGTH 255u
#define KT_BITS_END_CODE   0xffffu

KT_API extern const BitPattern gatNextBits[];
KT_API extern const BitPattern gatObjBits[];
KT_API extern const BitPattern gatOffsEncBits[];
KT_API extern const BitPattern gatOffsNextBits[];
KT_API extern const BitPattern gatTagBits[];
KT_API extern const BitPattern gatTagOffsBits[];
KT_API extern const BitPattern gatRangeTypeBits[];
KT_API extern const BitPattern gatRangeCountBits[];
KT_API extern const BitPattern gatRangeFractBits[];
KT_API extern const BitPattern gatPoBoxBits[];
KT_API extern const BitPattern gatStepBits[];
KT_API extern const BitPattern gatIxBitPrefix[];
KT_API extern const uint16_t gawIDFObjTypeCnv[18];
/* "PROSCBLXIUTNADZE": letter of each object code. */
KT_API extern const char gacObjectCodes[17];

/* The request block of KTLL2Access: the RequestBlock header (status before
 * instance) and 8-byte slots; slot 4 is the instance slot, aSlot[0] is
 * slot 5. A u32 field takes the low half of its slot. */
#define KT_LL2_SLOTS 17
typedef struct LL2Request {
    uint64_t qwSize;
    uint32_t dwVersion;
    uint32_t dwFunction;
    int64_t  iStatus;
    void    *pvInstance;
    uint64_t aSlot[KT_LL2_SLOTS];
} LL2Request;

/* Slot n of a request (n >= 5). */
#define KT_LL2_SLOT(request, n) ((request)->aSlot[(n) - 5])

/* Function codes. */
#define KT_LL2_OPEN             0u
#define KT_LL2_CLOSE            1u
#define KT_LL2_GET_LLD          2u
#define KT_LL2_NEXT             3u
#define KT_LL2_PARENT           4u
#define KT_LL2_CHILD            5u
#define KT_LL2_POSITION         6u
#define KT_LL2_LIST_POSITIONS   7u
#define KT_LL2_CALLBACK_SCAN    8u
#define KT_LL2_INDEX_DISPLAY    9u
#define KT_LL2_PACK_LLD         10u
#define KT_LL2_RANGE_TEST       11u
#define KT_LL2_REMOVE_SUBORDINATES 12u
#define KT_LL2_MATCH_SCAN       13u
#define KT_LL2_COMBINE          14u
#define KT_LL2_PACK_NEXT        15u
#define KT_LL2_NEW_NEXT_LIST    16u
#define KT_LL2_ADS_ADD          17u
#define KT_LL2_ADS_DELETE       18u
#define KT_LL2_ADS_INFO         19u
#define KT_LL2_ADS_OBJECT_INFO  20u
#define KT_LL2_TERM_SCAN        21u
#define KT_LL2_COPY_POSITIONS   22u
#define KT_LL2_ADS_FLAGS        23u
#define KT_LL2_READ_MERGED      24u
#define KT_LL2_GET_LLD2         25u
#define KT_LL2_ADS_CHILD_SET    26u
#define KT_LL2_SCAN_TAGS        27u

/* The result of request code 27 (the tags of an object): per tag the OR of
 * its words' kinds, its number and its words; per word its kind (2 after a
 * word joined by the byte 5, 4 after one joined by the byte 11, else 1) and
 * its index within the tag. */
typedef struct TagScanWord {
    uint64_t qwKind;
    uint32_t dwWordIndex;
} TagScanWord;

typedef struct TagScanEntry {
    uint64_t     qwKinds;
    uint32_t     dwTagNumber;
    uint64_t     qwWordCount;
    TagScanWord *ptWords; /* the tag's first word entry */
} TagScanEntry;

/* One open additional data set as codes 19, 20 and 26 list it: the
 * instance's record of the set (the record that code 18 takes), its name and
 * its positions [qwFirst, qwEnd). */
typedef struct AdsInfoEntry {
    void       *pvAds;
    const char *psName;
    uint64_t    qwFirst;
    uint64_t    qwEnd;
} AdsInfoEntry;

/* Compare callback of code 27: non-zero when word matches pattern. */
typedef int (*KTLL2TagCompare)(void *pvContext, const char *psWord, const char *psPattern);

/* Callbacks of the leaf scans (codes 8, 13 and 21). */
/* Match function of the callback scan: part 0 compares the text before the
 * house number, 1 the text after it, 2 asks about an empty number part. */
typedef StatusCode (*KTLL2ScanMatchFn)(void *pvUserData, uint32_t dwPart, uint32_t dwObjectCode,
                                       const char *psSearchPart, const char *psDataPart, int *pbResult,
                                       void **ppvUserPointer);
/* Hit callback of the callback scan. */
typedef StatusCode (*KTLL2HitCallback)(void *pvUserData, LLD *lld, void *pvUserPointer, int bLeaf);
/* End callback: the end position of the scanned subtree and the position at
 * which the walk of a level stopped. */
typedef StatusCode (*KTLL2EndCallback)(void *pvUserData, uint64_t qwEnd, uint64_t qwStopped);
/* Match callback of the match and term scans: the item array (32 slots),
 * the items before the end marker, the matched range text or NULL, the leaf
 * flag and the assembled LLD (valid during the call only). */
typedef StatusCode (*KTLL2MatchCallback)(void *pvUserData, MatchItem *ptItems, uint32_t dwCount,
                                         const char *psRangeText, int bLeaf, LLD *lld);

/* Positions the instance at qwPosition and gives the data positions of the
 * organisations and other leaves below it as a list ended by 0, owned by the
 * instance until its next call. */
KT_API StatusCode KTLL2_ExaminePosition(void *pvInstance, uint64_t qwPosition, uint64_t **ppqwResult);

/* The one entry of the store; the status is left in ptRequest->iStatus. */
KT_API void KTLL2Access(LL2Request *ptRequest);

/* Does nothing; names the store component. */
KT_API void KTLL2LD_ResourceDummy(void);

KT_END_DECLS

#endif
