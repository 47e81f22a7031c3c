// Search pre-processing: between tokenising an input address and writing
// the search request, the client reworks the tokens so that the engine sees
// premise numbers, sub-premises, postcodes and PO boxes where the country
// expects them. Holds the premise pattern and output-template languages,
// the word-list prefix scan, the premise range test, premise retention and
// splitting, the per-country order of tokeniser steps and the element
// arrays by bit mask.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_list.h"
#include "kt_lld.h"
#include "kt_tokeniser.h"

struct VRCInstance;

namespace kt::vrc {

// ---- Pattern and template languages (premise texts) -------------------------

// Matches the pattern at the start of the text. *pnEnd receives the
// position after the match; *piMatched 1 on a match. With a capture array
// (ppsCaptures, each nCaptureSize bytes) *pdwCaptureCount holds on entry
// the number of texts in the array; it is set to 0 first and counts the
// closed captures (0 unless matched). 0, or -1001 "VRC: Capturing text for
// premise retention" when a capture would overflow its text or the array
// (*piMatched 0).
StatusCode PatternMatch(const char *psText, const char *psPattern, int bWholeWord, size_t *pnEnd,
                        char **ppsCaptures, uint32_t *pdwCaptureCount, size_t nCaptureSize, int *piMatched);

// Builds one output text from the input at *pnInput and the template at
// *pnTemplate into psOutput (nOutputSize bytes). With bFieldStop the field
// ends at a comma of the template with more after it (*piMoreFields 1) and
// both positions are handed back on success. 0, or -1001 "VRC:
// Reformatting retained premise pattern" when the output fills its buffer.
StatusCode ReformatString(const char *psInput, size_t *pnInput, char *psOutput, size_t nOutputSize,
                          const char *psTemplate, size_t *pnTemplate, int bFieldStop, char **ppsCaptures,
                          uint32_t dwCaptureCount, int *piMoreFields);

// ---- Small text routines shared with the country steps ----------------------

// The first entry of the list (qwCount entries) that begins the text
// case-insensitively and is followed there by the end or a blank:
// *piFound 1, *pqwIndex its index, *pnEnd the position after it (both
// optional). Status of the last list read.
StatusCode ScanResourceList(HLIST hList, uint64_t qwCount, const char *psText, int *piFound, uint64_t *pqwIndex,
                            size_t *pnEnd);

// 1 when the text starts with a premise range (first number smaller than
// the second, joined by one of psSeparators), else 0; *piWord is set to 0.
int IsRangeForm(const char *psSeparators, const char *psText, int32_t *piFirst, char *pchFirstSuffix,
                int32_t *piSecond, char *pchSecondSuffix, int32_t *piWord);

// ---- Pre-processing ----------------------------------------------------------

// Premise retention and splitting over the instance's tokens (RetainPremises
// on). 0 or the first failing status.
StatusCode RetainPremises(VRCInstance *ptInstance);

// The pre-processing steps of one search in the country's order; stores the
// token arrays, the found postcode, the USA input values and the PO box
// format mask in the instance. 0 or the first failing status.
StatusCode SearchPreprocess(VRCInstance *ptInstance);

// ---- Element arrays by mask ---------------------------------------------------
// Bit n of a mask selects object, level or item n, n taken modulo 32.

// Appends (object, level, item) of the country data's model for the objects
// 0 to 11, levels and items whose bits are set, while *pdwCount is below
// dwCapacity.
void PopulateElementArray(VRCInstance *ptInstance, OLT *ptElements, uint32_t dwCapacity, uint32_t *pdwCount,
                          uint64_t qwObjectMask, uint64_t qwLevelMask, uint64_t qwItemMask);
// Adds the elements the masks select to the token's batch list in order,
// skipping those present, while it has fewer than 624; their object bits
// join the batch pattern, which loses "any element" (0xffff) first when
// anything is offered.
void AddEngineBitmaskToToken(VRCInstance *ptInstance, Token *ptToken, uint64_t qwObjectMask, uint64_t qwLevelMask,
                             uint64_t qwItemMask);
// Keeps the elements whose object, level and item bits are all set; sets
// *pqwObjectMask to the objects that remain. The remaining count.
uint32_t FilterElementArray(OLT *ptElements, uint32_t *pdwCount, uint64_t *pqwObjectMask, uint64_t qwObjectMask,
                            uint64_t qwLevelMask, uint64_t qwItemMask);

}  // namespace kt::vrc
