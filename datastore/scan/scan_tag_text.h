// The callback scan's test of one tag text against the search text: whole
// word groups, trailing sub-items, and (before, number, after) parts with
// hyphenated number ranges, judged by the caller's match function.
#pragma once

#include <cstdint>

#include "datastore/match/range_fits.h"
#include "kt_store.h"

namespace kt::store {

// The search text split once into (before, number, after); parts longer
// than a word are cut to kRangeScanWordSize - 1 bytes.
struct SearchParts {
    const char *psText = nullptr;
    char sBefore[kRangeScanWordSize] = {};
    char sNumber[kRangeScanWordSize] = {};
    const char *psAfter = "";
};

void SplitSearch(const char *search, SearchParts *parts);

// What the match function needs beside the texts.
struct TagTextMatch {
    KTLL2ScanMatchFn pfnMatch = nullptr;
    void *pvUserData = nullptr;
    uint32_t dwObjectCode = 0;
    void *pvUserPointer = nullptr;  // left by the match function, handed to the hit
};

// Tests text (cut into groups at the bytes 5 and 11) against the search:
// *found 1 when a group fits. Returns the status of the last match function
// call that was made, or 0.
StatusCode TestTagText(const SearchParts &search, const char *text, TagTextMatch *match, int *found);

}  // namespace kt::store
