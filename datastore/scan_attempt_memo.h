// The record of the last match attempt of a scan that matched nothing in
// full: the levels it was assembled from. A leaf whose own level takes no
// part in the match (a postcode below a premise when only premises are
// sought) assembles the same record as its parent, whose attempt follows
// when nothing below it matched; that attempt would give the same answer.
#pragma once

#include <cstdint>

namespace kt::store {

// One level of the remembered record: what identifies it and what of it the
// matcher reads besides its tags' texts (which belong to the object at the
// position).
struct ScanMemoLevel {
    uint64_t qwPos;
    const void *pvTags;
    const void *pvRange;
    const void *pvAds;
    uint32_t wObjectCode;
    uint32_t wLevelNum;
    uint32_t wTagCount;
    uint32_t wAdsFlags;
};

inline constexpr uint32_t kScanMemoLevels = 32;

struct ScanMissMemo {
    const void *pvContext = nullptr;  // the scan the record belongs to; none: nothing remembered
    uint32_t dwPass = 0;
    uint32_t dwCount = 0;
    ScanMemoLevel atLevels[kScanMemoLevels] = {};
};

}  // namespace kt::store
