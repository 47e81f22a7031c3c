// The leaf scans of a store instance (request codes 8, 13 and 21): what the
// scan files share. A scan walks the subtree below its start object, whose
// bytes the dispatcher loaded into one block; the children it meets are
// decoded on the call stack, never pushed onto the position stack.
#pragma once

#include <cstdint>

#include "datastore/tree/store_tree.h"
#include "kt_lld.h"
#include "kt_match.h"
#include "kt_store.h"

namespace kt::store {

struct AdsRecord;
struct MutTable;
struct StoreInstance;

// Bounds of a scan: frames of one path (deeper data gives -2408), item
// slots of the match callback (end marker included), object codes of an
// assembled path record, elements collected from the terms of code 21.
constexpr uint32_t kMaxScanDepth = 32;
constexpr uint32_t kScanItemSlots = 32;
constexpr uint32_t kMaxPathObjects = 12;
constexpr uint32_t kMaxBatchElements = 32;

// Modes of the match scan.
constexpr uint32_t kScanModeMatch = 1;       // KTLL2_MatchToData
constexpr uint32_t kScanModeSingleLine = 2;  // KTLL2_SingleLineMatchToData
constexpr uint32_t kScanModeVireon = 3;      // KTLL2_VireonMatchToData
constexpr uint32_t kScanModeCallout = 4;     // KTLL2_MatchToData with callouts

// Level flags of scan frames.
constexpr uint32_t kFrameLeaf = KT_LLD_FLAG_DTS_LEAF | KT_LLD_FLAG_PERSON;  // 0x5000
constexpr uint32_t kFramePerson = KT_LLD_FLAG_PERSON;                        // 0x4000
constexpr uint32_t kFrameAdsChildren = 0x400;  // an additional data set has children below
constexpr uint32_t kFrameAdsLevel = 0x7;       // a level of an additional data set

// The scan status when a path needs more item slots than the scan has.
constexpr StatusCode kScanTooManyItems = 2;

// Any level or tag in an element selector.
constexpr uint32_t kAnyElementField = 0xffff;

// What the match and term scans pass down the whole walk.
struct ScanContext {
    const char *psInput = nullptr;
    const OLT *ptEligible = nullptr;
    uint32_t dwEligibleCount = 0;
    const OLT *ptCalloutExcluded = nullptr;
    uint32_t dwCalloutExcludedCount = 0;
    const char *const *ppsPrefixes = nullptr;
    uint32_t dwPrefixCount = 0;
    uint32_t dwRangeOption = 0;
    void *pvUserData = nullptr;
    KTLL2MatchCallback pfnMatch = nullptr;
    KTLL2EndCallback pfnEnd = nullptr;
    uint32_t dwMode = 0;
    const OLT *ptTermElements = nullptr;
    uint32_t dwTermElementCount = 0;
    const OLT *ptUncounted = nullptr;
    uint32_t dwUncountedCount = 0;
    uint32_t dwSplitOption = 0;
    const OLT *ptAbbreviating = nullptr;
    uint32_t dwAbbreviatingCount = 0;
    const LL2ApproxTerm *ptApprox = nullptr;
    uint32_t dwApproxCount = 0;
};

// One object of the path being matched, on the call stack. Its tags, range
// items and texts live in the instance's scan pools.
struct ScanFrame {
    ScanFrame *ptParent = nullptr;
    LLDLevel tLevel{};
    uint32_t bRelevant = 1;  // the object has tags that matter, or is a null object
    uint32_t wObjectCode = 0;
    CacheObject *ptObject = nullptr;
    AdsRecord *ptAds = nullptr;  // the additional data set of the object, or none
    MutTable *ptDict = nullptr;
    // The range of a range frame (tLevel.ptRange, or none), set up by
    // MatchRange: a frame that holds none leaves it unset (most frames are
    // no ranges, and clearing it at every child cost more than its use).
    RangeObject tRange;
};

// ---- Walking ---------------------------------------------------------------

// The end callback of a walk, or none.
struct EndNotice {
    KTLL2EndCallback pfnEnd = nullptr;
    void *pvUserData = nullptr;
};

using ChildVisitor = StatusCode (*)(void *context, CacheObject *child);

// 1 when the main-tree children of start are to be walked: it belongs to
// the main tree, is no range, has children and its header and ancillary
// bytes end inside the tree data.
int HasMainChildren(const StoreInstance *instance, const CacheObject *start);

// Decodes each child of parent in turn from the scan's loaded bytes (its
// ancillary length computed, parent linked) and hands it to visit, after
// clearing *leaf. The walk ends quietly after the last child or at bytes
// that hold no object code; at a child of another parent (or beyond the
// scanned subtree, or whose header does not decode) the end callback, when
// given, is called and its status is the result. A non-zero status of
// visit ends the walk with it.
StatusCode WalkChildren(StoreInstance *instance, const EndNotice &end, CacheObject *parent, int *leaf,
                        ChildVisitor visit, void *context);
// For a parent whose walk may end before its first child: *childless
// tells whether it does. When it does, the result and the end callback are
// those of WalkChildren, which would visit nothing; when it does not,
// nothing is called (the first child's header stays in the instance's
// header memo for the walk that follows).
StatusCode EndChildlessWalk(StoreInstance *instance, const EndNotice &end, const CacheObject *parent,
                            bool *childless);

// Number of objects with code from object up to the root (main tree and
// additional data sets alike).
uint32_t CountSameType(const CacheObject *object, uint32_t code);

// ---- Callback scan (code 8) -------------------------------------------------

StatusCode CallbackScan(StoreInstance *instance, CacheObject *start, LL2Request *request);
// Tests the object's words (its PO box word) against the search text and
// reports a hit; an empty search finds every object, a null object is
// found by nothing else.
StatusCode ScanObject(StoreInstance *instance, const CacheObject *object, LL2Request *request, int leaf);
// Equal ignoring case; the user pointer becomes none.
StatusCode DefaultMatch(void *userData, uint32_t part, uint32_t objectCode, const char *searchPart,
                        const char *dataPart, int *result, void **userPointer);

// Decodes the sub-object of range at bytes (available bytes readable, the
// record's position set by the caller) into record. -2404 when it is no
// child of the range or cannot be decoded; -2406 for a range inside a range.
using SubObjectDecoder = StatusCode (*)(StoreInstance *instance, CacheObject *range, const uint8_t *bytes,
                                        uint64_t available, CacheObject *record);
StatusCode DecodeRangeSubObject(StoreInstance *instance, CacheObject *range, const uint8_t *bytes, uint64_t available,
                                CacheObject *record);
StatusCode GetAdsDetailsForRange(StoreInstance *instance, CacheObject *range, const uint8_t *bytes,
                                 uint64_t available, CacheObject *record);

// The callback scan's test of a range and its sub-objects' words.
StatusCode ScanRange(StoreInstance *instance, CacheObject *range, LL2Request *request, SubObjectDecoder decoder,
                     void *user, int leaf);
// Builds the hit's LLD below the request's start position and calls the
// hit callback; a range hit's item carries the matched rest of the search.
StatusCode ReportHit(StoreInstance *instance, uint64_t position, LL2Request *request, void *userPointer,
                     uint32_t itemIndex, const char *rest, uint64_t restLength, int leaf);
// Moves down through children that are the only ones of their parent.
StatusCode DescendSingleChildren(StoreInstance *instance);

// ---- Match and term scans (codes 13 and 21) -----------------------------------

// Codes 13 and 21 below start: the pools are cleared, the context built
// from the request (for code 21 the terms are packed into the batch scan
// input first) and the pass run; code 13 in modes 2 and 3 runs pass 1
// when pass 0 found nothing.
StatusCode MatchScan(StoreInstance *instance, CacheObject *start, LL2Request *request);

int IsObjectLevelEligible(const ScanContext *context, uint32_t objectCode, uint32_t level);
int CanObjectCallout(const ScanContext *context, uint32_t objectCode, uint32_t level);
// 1 when tag tagNumber of (objectCode, level) is eligible: an empty list
// admits every tag.
int IsTagEligible(const ScanContext *context, uint32_t objectCode, uint32_t level, uint32_t tagNumber);

// Reads the frame's tags into the pools: every tag with allTags, else the
// eligible ones. Sets the relevant flag. 0, -2406, -2405 or -1001.
StatusCode MatchTags(StoreInstance *instance, ScanFrame *frame, const ScanContext *context, int allTags);

// Reads the range of a range frame into its range storage (items, tags and
// texts from the pools); the items of elements that are not eligible are
// dropped unless allTags is set. With no item left the frame has no range
// and is not relevant.
StatusCode MatchRange(StoreInstance *instance, ScanFrame *frame, const ScanContext *context, SubObjectDecoder decoder,
                      int allTags);
// Adds word to tag wordIndex of item (a new tag from the pool when the item
// has fewer), behind the tag's text, with tag number tagNumber.
StatusCode AddRangeItemTagWord(StoreInstance *instance, const char *word, uint32_t tagNumber, uint32_t wordIndex,
                               RangeItem *item);

// Assembles the path's record from frame up, matches it against the input
// by the scan's mode (completing the levels that took no part in modes 2 to
// 4) and calls the match callback. Sets *found when the path matched.
// 0, the callback's status, kScanTooManyItems, or a status of reading the
// levels. The dictionary is not used: every frame carries its own.
StatusCode AttemptToMatch(StoreInstance *instance, MutTable *dictionary, const ScanContext *context, ScanFrame *frame,
                          int *found, int leaf, uint32_t pass);

// ---- Additional data sets -------------------------------------------------------

// Scan the objects of the additional data sets below object (blocks below a
// main-tree object, or a set object's children) as its children; *leaf is
// cleared when there are any, *found set when something below matched.
StatusCode AdsScanLeaf(StoreInstance *instance, CacheObject *object, LL2Request *request, int *leaf);
StatusCode AdsScanMatch(StoreInstance *instance, const ScanContext *context, CacheObject *object, ScanFrame *frame,
                        int *found, int *leaf, uint32_t pass);

}  // namespace kt::store
