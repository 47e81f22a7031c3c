// The record of one open store instance: its position stack, caches, shared
// images, additional data sets and result buffers. An instance serves one
// caller at a time and takes no locks; what it shares with other instances
// of the data set is held through the shared-object registry.
#pragma once

#include <cstdint>

#include "datastore/scan/scan_attempt_memo.h"
#include "datastore/scan/scan_header_memo.h"
#include "datastore/store_block_recycler.h"
#include "datastore/tree/store_data_cache.h"
#include "datastore/store_string_buffer.h"
#include "datastore/tree/store_tag_stream.h"
#include "datastore/tree/store_word_cache.h"
#include "kt_lld.h"

struct DataSetRecord;

namespace kt::store {

struct AdsRecord;
struct CacheObject;
struct DtsImage;
struct MutTable;
struct TagScanResult;

constexpr uint32_t kPositionListSize = 30;
constexpr uint32_t kSharingKeySize = 256;
constexpr uint32_t kTagTextCapacity = 1024;

// A growable array of fixed-size elements that a scan fills (element sizes
// 1, 16 and 120), with the addresses of the pointer variables that point
// into it, which follow the buffer when it moves (datastore/scan/scan_pool.h).
struct ScanPool {
    uint64_t qwElementSize = 0;
    uint64_t qwCount = 0;
    uint64_t qwCapacity = 0;
    uint64_t qwRegCount = 0;
    uint64_t qwRegRoom = 0;
    uint8_t *pbyElements = nullptr;
    void **ppvRegistered = nullptr;  // addresses of pointer variables
};

struct ExamineEntry {
    uint64_t qwPos;
    uint64_t qwFollower;
    uint64_t qwMarks;
};

struct StoreInstance {
    DataSetRecord *ptFileContext = nullptr;  // data-set record of the open request, or none
    int32_t bOpenFlag = 0;
    LLD *ptLLD = nullptr;          // LLD of codes 2 and 25
    LLD *ptScanLLD = nullptr;      // built while a scan runs
    CacheObject *ptStack = nullptr;  // position stack head (current object)
    uint64_t adwPositionList[kPositionListSize] = {};
    DataCache tDataCache;
    uint64_t qwScanEnd = 0;
    DtsImage *ptDts = nullptr;     // tree record (pool 1)
    MutTable *ptDict = nullptr;    // the instance's dictionary copy (pool 2)
    char sSharingKey[kSharingKeySize] = {};
    AdsRecord *ptAdsChain = nullptr;
    uint8_t *pbyAdsResult1 = nullptr;
    uint8_t *pbyAdsResult2 = nullptr;
    ScanPool atScanPools[3];
    uint64_t adwNextPositions[32] = {};   // incremental packing: the previous entry's levels
    uint32_t adwNextObjectCodes[32] = {};  // ... their object codes
    uint32_t adwNextLevelNums[32] = {};    // ... and level numbers
    uint32_t dwNextCount = 0;
    uint64_t qwExamineCapacity = 0;
    ExamineEntry *ptExamine = nullptr;
    uint64_t qwExamineCount = 0;
    uint64_t qwExamineResultCapacity = 0;
    uint64_t *pdwExamineResult = nullptr;
    uint64_t qwBatchInputCapacity = 0;
    uint8_t *pbyBatchInput = nullptr;
    uint32_t dwNextPostcodeMatch = 0xffff;  // incremental packing: the previous postcode match
    StringBuffer tTagText;
    TagScanResult *ptTagScan = nullptr;
    BlockRecycler tRecycler;  // blocks of freed objects and replaced LLDs, kept for reuse
    HeldTagStreams tTagStreams;  // the tag streams of the objects decoded last
    // The dictionary words read last, and the records the term scans
    // matched nothing of (by content): each a few hundred kilobytes, made at
    // its first use (InstanceWordCache, InstanceScanMisses), so that an
    // instance that never reads tags or runs a term scan holds neither.
    // None while memory runs short: the work is then done uncached.
    WordCache *ptWordCache = nullptr;
    ScanMissMemo tScanMiss;      // the last match attempt of the running scan that matched nothing
    ScanMissCache *ptScanMisses = nullptr;
    ScanHeaderMemo tChildHeader; // the header the scans' child walk decoded last
};

// The tree size of the instance's data set (positions of the main tree).
uint64_t InstanceTreeSize(const StoreInstance *instance);

// The instance's word cache and scan-miss cache, made empty at the first
// call; none when it cannot be allocated (store_instance_caches.cpp).
WordCache *InstanceWordCache(StoreInstance *instance);
ScanMissCache *InstanceScanMisses(StoreInstance *instance);
// Empties the word cache when the instance has one.
void ForgetCachedWords(StoreInstance *instance);
// Frees both caches (at the close of the instance).
void FreeInstanceCaches(StoreInstance *instance);

}  // namespace kt::store
