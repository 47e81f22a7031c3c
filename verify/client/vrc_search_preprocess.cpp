// Placeholder until search pre-processing lands.
#include "verify/client/vrc_search_preprocess.h"

namespace kt::vrc {

// Gives the neutral answer for each pre-processing step: no match, no range form, no text, and
// element lists left as they were. The status is KT_OK even when nothing matched, so a caller has
// to look at the output flag.
StatusCode PatternMatch(const char *, const char *, int, size_t *pnEnd, char **, uint32_t *pdwCaptureCount, size_t,
                        int *piMatched) {
    *pnEnd = 0;
    // The capture count is optional, whereas pnEnd and piMatched are written unconditionally and
    // must not be null.
    if (pdwCaptureCount != nullptr) *pdwCaptureCount = 0;
    *piMatched = 0;
    return KT_OK;
}

StatusCode ReformatString(const char *, size_t *, char *psOutput, size_t nOutputSize, const char *, size_t *, int,
                          char **, uint32_t, int *piMoreFields) {
    // With a size of 0 there is no room even for the terminator.
    if (nOutputSize != 0) psOutput[0] = '\0';
    if (piMoreFields != nullptr) *piMoreFields = 0;
    return KT_OK;
}

StatusCode ScanResourceList(HLIST, uint64_t, const char *, int *piFound, uint64_t *, size_t *) {
    *piFound = 0;
    return KT_OK;
}

int IsRangeForm(const char *, const char *, int32_t *, char *, int32_t *, char *, int32_t *piWord) {
    *piWord = 0;
    return 0;
}

StatusCode RetainPremises(VRCInstance *) { return KT_OK; }

StatusCode SearchPreprocess(VRCInstance *) { return KT_OK; }

void PopulateElementArray(VRCInstance *, OLT *, uint32_t, uint32_t *, uint64_t, uint64_t, uint64_t) {}

void AddEngineBitmaskToToken(VRCInstance *, Token *, uint64_t, uint64_t, uint64_t) {}

uint32_t FilterElementArray(OLT *, uint32_t *pdwCount, uint64_t *, uint64_t, uint64_t, uint64_t) {
    // The count comes back unchanged, so every element is kept.
    return *pdwCount;
}

}  // namespace kt::vrc
