/* Match-to-data: which elements of an address record (LLD) a line of input
 * covers, written as MatchItem arrays that the caller owns, with the scoring
 * and checking of such arrays. Plain calls on the caller's buffers; only
 * KTLL2_CreateBatchScanInput writes into a store instance. */
#ifndef KT_MATCH_H
#define KT_MATCH_H

#include "kt_base.h"
#include "kt_lld.h"

KT_BEGIN_DECLS

/* Bytes of the caller's range text buffer and of the working copies. */
#define KT_MATCH_TEXT_SIZE 256u

/* One input term of a term scan: its text (normalised in place) and the
 * elements it may match. */
typedef struct LL2InputTerm {
    char     *psText;
    OLT      *ptElements;
    uint32_t  dwElementCount;
} LL2InputTerm;

/* A word removed before approximate matching: flag 1 at the start of the
 * text, 2 inside it, 4 at the end of its first part. */
typedef struct LL2ApproxTerm {
    const char *psText;
    uint32_t    dwFlags;
} LL2ApproxTerm;

/* Normalises text in place (kind 2 or 3 keeps the wildcards '?' and '*'). */
KT_API void KTLL2_PreprocessInputTerms(char *psText, uint32_t dwKind);

/* Packs the terms into the instance's batch scan input and collects their
 * elements (the null-object element first, each once, up to dwCapacity).
 * 0 or -1001. */
KT_API StatusCode KTLL2_CreateBatchScanInput(void *pvInstance, LL2InputTerm *ptTerms, uint32_t dwTermCount,
                                             OLT *ptElements, uint32_t dwCapacity, uint32_t *pdwCount);

/* The three match-to-data entries: 0 when the matched elements used the
 * whole input, 1 when input is left over, 2 when ptItems has too few slots
 * for the record (nothing written). psRangeText: a caller buffer of
 * KT_MATCH_TEXT_SIZE characters that receives a matched house-number text. */
KT_API int KTLL2_MatchToData(LLD *lld, const char *psInput, char *psRangeText, MatchItem *ptItems,
                             uint32_t dwCapacity, const char *const *ppsPrefixes, uint32_t dwPrefixCount,
                             uint32_t dwRangeOption);

KT_API int KTLL2_SingleLineMatchToData(LLD *lld, const char *psInput, char *psRangeText, MatchItem *ptItems,
                                       uint32_t dwCapacity, const char *const *ppsPrefixes, uint32_t dwPrefixCount,
                                       const void *pvIgnored, uint32_t dwIgnored, const OLT *ptUncounted,
                                       uint32_t dwUncountedCount, uint32_t dwRangeOption, uint32_t bStopWhenCounted);

KT_API int KTLL2_VireonMatchToData(LLD *lld, const char *psInput, char *psRangeText, MatchItem *ptItems,
                                   uint32_t dwCapacity, const char *const *ppsPrefixes, uint32_t dwPrefixCount,
                                   const OLT *ptTermElements, uint32_t dwTermElementCount, const OLT *ptUncounted,
                                   uint32_t dwUncountedCount, uint32_t dwRangeOption, uint32_t bStopWhenCounted,
                                   uint32_t dwSplitOption, const LL2ApproxTerm *ptApproxTerms,
                                   uint32_t dwApproxCount, const OLT *ptAbbreviating, uint32_t dwAbbreviatingCount);

/* Score of a filled array (an unsigned 32-bit value returned as int). */
KT_API int KTLL2_ScoreMatch(const MatchItem *ptItems, uint32_t dwCount, const uint32_t *pdwSortOrder,
                            uint32_t dwSortOrderCount, const OLT *ptItemOrder, uint32_t dwItemOrderCount);
/* Resolves secondary matches; 1 when an item changed. *pbFullRange: 1 when
 * an item has a full range match. */
KT_API int KTLL2_SecondaryMatch(MatchItem *ptItems, uint32_t dwCount, int *pbFullRange);
/* Index of the first item with 0x20, 0x1 and 0x2 together, else dwCount. */
KT_API uint32_t KTLL2_IsFullAndPartRangeMatch(const MatchItem *ptItems, uint32_t dwCount);
/* 1 when the listed elements were matched in ascending input order. */
KT_API int KTLL2_ObeysItemOrder(const MatchItem *ptItems, uint32_t dwCount, const OLT *ptOlts, uint32_t dwOltCount);
/* 1 when digits appended to typed can still give a member of the stepped
 * range [start, end). */
KT_API int KTLL2_ExtraDigitMayFitRange(uint64_t qwStart, uint64_t qwEnd, uint64_t qwStep, uint64_t qwTyped,
                                       int32_t iDepth, int bLeadingZero);
/* Does nothing; returns 0. */
KT_API int ___DummyCRoutine(void);

KT_END_DECLS

#endif
