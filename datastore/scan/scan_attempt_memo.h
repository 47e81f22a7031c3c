// What a scan remembers of its match attempts that matched nothing in full,
// so that it does not match the same record against the same input again:
// the levels of the last record the matcher ran on and found no match in
// (objects whose own levels take no part in the match, such as two children
// of a premise when only premises are sought, assemble the same record one
// after the other), and for term scans the contents of such records (the
// premises "1" to "40" of one street are those of the next street the same
// search scans with the same input).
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

// The records by content: each key is what the matcher reads of a record
// whose levels have no range and belong to no additional data set (object
// code, level number, flags and tags of each level, leaf first) and the
// pass, kept for the signature of the term scan (its input and options)
// that met it. The last few signatures are held: the candidates of one
// search alternate between inputs (a street type that one candidate
// matched is left over for the next). 1024 slots keep the premises of the
// streets one misspelt street's search scans (with 256 it matched about a
// tenth more records again); they form sets of four ways, each set filled
// in turn once full, so that keys whose hashes meet in a set do not push
// each other out (direct-mapped, about 26 records per search were matched
// again after such collisions).
inline constexpr uint32_t kScanMissSlots = 1024;
inline constexpr uint32_t kScanMissWays = 4;
inline constexpr uint32_t kScanMissSets = kScanMissSlots / kScanMissWays;
inline constexpr uint32_t kScanMissKeyBytes = 88;
inline constexpr uint32_t kScanMissSignatures = 4;
inline constexpr uint32_t kScanMissSignatureBytes = 1024;

struct ScanMissEntry {
    uint32_t dwLength = 0;     // 0: empty
    uint32_t dwHash = 0;
    uint64_t qwSignature = 0;  // the number of the signature it was met with
    char acKey[kScanMissKeyBytes] = {};
};

struct ScanMissSignature {
    uint64_t qwNumber = 0;  // 0: none held
    uint32_t dwLength = 0;
    char acBytes[kScanMissSignatureBytes] = {};
};

struct ScanMissCache {
    uint64_t qwCurrent = 0;  // the running term scan's signature number; 0: the cache is not used
    uint64_t qwLastNumber = 0;
    uint32_t dwNextReplaced = 0;
    ScanMissSignature atSignatures[kScanMissSignatures] = {};
    ScanMissEntry atEntries[kScanMissSlots] = {};  // set s holds the ways s * kScanMissWays onwards
    uint8_t abyNextWay[kScanMissSets] = {};         // the way of each full set that is replaced next
};

}  // namespace kt::store
