// Additional data sets of a store instance: files of objects that hang below
// objects of the main tree and share the instance's position space. A set
// opened by an instance gets the positions [first, end): first is where the
// sets opened before it end (the tree size for the first), and an object at
// byte offset o of the set's data area (its local offset) has the position
// first + o.
//
// This header holds the instance's record of one open set and the functions
// through which positioning, moves, leaf tests, record building and the
// removal of subordinate positions reach the sets.
#pragma once

#include <cstdint>

#include "datastore/tree/store_data_cache.h"
#include "datastore/words/store_dictionary.h"
#include "kt_base.h"
#include "kt_store.h"

namespace kt::store {

struct CacheObject;
struct StoreInstance;

constexpr uint32_t kAdsNameSize = 256;        // at most 255 characters
constexpr uint32_t kAdsMaxDepth = 64;         // index block depths; object codes on a path
constexpr uint32_t kAdsChildSetValues = 65;   // a path of 64 codes and the child's code
constexpr uint64_t kAdsIndexBlockBytes = 1200;
constexpr uint64_t kAdsNone = 0xffffffffull;  // no block, no window, any offset, no child block
constexpr uint32_t kObjAncillary = 12;        // ObjectCode of ancillary data objects

// One row of a delta compression table: a value is base + payload.
struct DeltaRow {
    uint8_t byPrefixLength = 0;  // bits, at most 32
    uint64_t qwPrefix = 0;       // right-aligned
    uint64_t qwPayloadBits = 0;  // at most 32
    uint64_t qwBase = 0;
};

struct DeltaCompressionTable {
    uint64_t qwRows = 0;
    DeltaRow *ptRows = nullptr;
};

// One entry of the child-set table: the first dwValueCount - 1 values are a
// path of object codes, the last the code of a child on that path whose
// header carries dwSelectorValue in dwSelectorWidth bits.
struct ChildSetEntry {
    uint64_t qwReserved = 0;
    uint32_t dwValueCount = 0;
    uint32_t dwSelectorWidth = 0;
    uint32_t dwSelectorValue = 0;
    uint32_t adwValues[kAdsChildSetValues] = {};
};

// Where a search of one index block stopped: the keys and bit position of
// the last entry decoded, and that entry's deltas and child block.
struct IndexDecodeState {
    uint64_t qwPositionKey = 0;
    uint64_t qwOffsetKey = 0;
    uint64_t qwBit = 0;
    uint64_t qwPositionDelta = 0;
    uint64_t qwOffsetDelta = 0;
    uint64_t qwChildOffset = kAdsNone;
};

// The index block loaded at one depth of the block index.
struct IndexBlockSlot {
    uint64_t qwBlock = kAdsNone;  // offset of the block from the header block end
    uint64_t qwCapacity = 0;
    uint8_t *pbyBuffer = nullptr;
    uint64_t qwLength = 0;        // bytes read into the buffer
    IndexDecodeState tSaved;
    int32_t bSaved = 0;
};

// An instance's record of one open additional data set.
struct AdsRecord {
    AdsRecord *ptNext = nullptr;
    StoreInstance *ptInstance = nullptr;
    MutTable tDict;           // the set's dictionary with its alias search state and file handle
    DataCache tDataCache;     // over the data area: limit its length, base its file offset
    char sName[kAdsNameSize] = {};
    uint64_t qwFirst = 0;
    uint64_t qwEnd = 0;
    // Header fields (offsets 0, 4, 8, 16 and 20 of the file).
    uint32_t dwKept = 0;
    uint32_t dwHeaderEnd = 0;       // H: the delta tables start here
    uint32_t dwChildSetOffset = 0;  // Q
    uint32_t dwDictOffset = 0;      // T, 0 when the dictionary is a file of its own
    uint32_t dwDataEndField = 0;
    uint64_t qwIndexStart = 0;      // the top index block's offset from H
    int32_t iAncillary = 0;
    uint32_t dwFlags = 0;           // the set's flags word
    uint8_t *pbyHeaderBlock = nullptr;
    uint64_t qwHeaderBlockSize = 0;
    const uint8_t *pbyAfterText = nullptr;
    DeltaCompressionTable tPositionDeltas;
    DeltaCompressionTable tOffsetDeltas;
    uint64_t qwChildSets = 0;
    ChildSetEntry *ptChildSets = nullptr;
    IndexBlockSlot atIndexSlots[kAdsMaxDepth];
    uint32_t dwSlotsInUse = 0;
    // Bytes of the data area read ahead of a leaf scan.
    uint64_t qwPrefetchStart = kAdsNone;
    uint64_t qwPrefetchLength = 0;
    uint64_t qwPrefetchCapacity = 0;
    uint8_t *pbyPrefetch = nullptr;
    // The block that the last lookup led to: local offsets [start, end) and
    // the position of the main-tree object it hangs below.
    uint64_t qwWindowStart = kAdsNone;
    uint64_t qwWindowEnd = 0;
    uint64_t qwWindowParent = 0;
    uint64_t qwFileSize = 0;
};

// The length of the set's data area.
inline uint64_t AdsDataLength(const AdsRecord *record) { return record->tDataCache.qwLimit; }

// ---- Navigation -----------------------------------------------------------------

// Moves to the first child / next sibling where the move leads into or
// between blocks of the sets. 0, -2404 when there is none, or an error.
StatusCode AdsMoveDown(StoreInstance *instance);
StatusCode AdsMoveNext(StoreInstance *instance);

// *flag = 1 when the object (of a set) has no children; 0 for main-tree objects.
StatusCode IsAdsLeaf(StoreInstance *instance, const CacheObject *object, int32_t *flag);
// *flag = 1 when the object has a direct child of code in a set.
StatusCode AdsIsObjectConnected(StoreInstance *instance, const CacheObject *object, uint32_t code, int32_t *flag);

// Reads, for every set, the objects that hang below the main-tree subtree
// [position, position + length) into the set's prefetch buffer.
StatusCode AdsPrepareScanLeaf(StoreInstance *instance, uint64_t position, uint64_t length);

// Remove the positions of set objects from the list of request code 12
// (slot 5 the count, slot 6 the positions).
StatusCode AdsRemoveSubordinates(LL2Request *request, StoreInstance *instance);
StatusCode AdsRemoveSubordinateRange(LL2Request *request, StoreInstance *instance, uint64_t start, uint64_t end);

// ---- Objects --------------------------------------------------------------------

// Decodes the object of an open set at a position of the position space
// into a new CacheObject (parent, tags and flags empty). -2404 when no set
// holds the position or it is no object start; -2402 for an undecodable
// header; -2406 for objects nested deeper than 64; -1001; cache statuses.
StatusCode AdsCreateCacheObject(StoreInstance *instance, uint64_t position, CacheObject **object);
// The same into a caller-owned record (positioning's own objects); on
// failure the record owns nothing.
StatusCode AdsInitCacheObject(StoreInstance *instance, uint64_t position, CacheObject *object);

// Decodes the header of the set object whose bytes are loaded (object->ptAds
// set): its level, next offset and ObjectCode (8 explicit bits, or from the
// child-set table by the path of its enclosing codes within its block),
// then its ancillary descriptors and size. -2406 when no code results or the
// header or contents do not decode; -1001; cache statuses.
StatusCode DecodeAdsObjectHeader(DataCache *cache, CacheObject *object, const uint32_t *path, uint32_t depth);

// A set object's ancillary length: 0 when the set carries no ancillary
// bytes; otherwise the size of the last of its own descriptors that names
// its ObjectCode (or 255) and its level within the set (or 255), one record
// per member for a range.
void AdsCalculateAncillarySize(CacheObject *object);

// The cache that serves the object's bytes and the object's position there.
DataCache *ObjectDataCache(StoreInstance *instance, const CacheObject *object, uint64_t *cachePosition);

// ---- Block index ----------------------------------------------------------------

// The first block hanging below the main-tree object at position whose
// start lies after the local offset after (kAdsNone: any): [*start, *end).
// -2416 when there is none, *end then being the start of the entry that
// follows; -2415 for an entry that does not decode or an index nested more
// than 64 deep; -1001; a read status.
StatusCode LookupDeltaDts(AdsRecord *record, uint64_t position, uint64_t after, uint64_t *start, uint64_t *end);
// The block [*start, *end) that holds the local offset and the main-tree
// position it hangs below. -2417 when no block holds it; -2415; -1001.
StatusCode LookupDeltaAds(AdsRecord *record, uint64_t local, uint64_t *start, uint64_t *end, uint64_t *position);

// Reads the two delta tables at the header block end and notes where the
// block index starts; frees them with the index block buffers.
StatusCode ReadDeltaCompressionTables(AdsRecord *record);
void FreeDeltaDeltaResources(AdsRecord *record);

// ---- Life cycle -----------------------------------------------------------------

// Closes and frees the record and every record after it in its chain.
void AdsDestroyChain(AdsRecord *record);
// The same for the instance's whole chain, which is left empty.
void AdsDestroyChain(StoreInstance *instance);

// Stores the set's dictionary where the drill-down index reader keeps the
// dictionary of the index it reads (the first field of its record).
StatusCode GetIndexDetailsForAds(AdsRecord *record, MutTable **dictionary);

}  // namespace kt::store
