// Objects of additional data sets: the header read through gatNextBits (the
// set's level, explicit object codes, the next offset), object codes from
// the child-set table by the path of enclosing codes, ancillary lengths, and
// the walk from a block's start down to an object, through which every set
// object is loaded (a set object's header does not say where its parent is).
#include <algorithm>
#include <new>

#include "datastore/ads/ads_reader.h"
#include "datastore/store_instance.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

// Result codes of the gatNextBits rows.
constexpr uint32_t kRowLastChild = 0;
constexpr uint32_t kRowNoChildren = 1;
constexpr uint32_t kRowTwo = 2;
constexpr uint32_t kRowShort = 3;
constexpr uint32_t kRowMedium = 4;
constexpr uint32_t kRowExplicitCode = 6;
constexpr uint32_t kRowLevelZero = 7;
constexpr uint32_t kRowLevel = 8;
// Each base is the first value of its range: short offsets start at 3, just after the fixed row
// for 2, medium ones at 67 and long ones at 16451. A short row with payload 5 means 8; a medium
// row with payload 5 means 72.
constexpr uint64_t kShortBase = 3;
constexpr uint64_t kMediumBase = 67;
constexpr uint64_t kLongBase = 16451;
constexpr uint32_t kExplicitCodeBits = 8;
constexpr uint32_t kAnyDescriptor = 255;

uint64_t NextOffsetOfRow(uint32_t row, uint32_t payload) {
    switch (row) {
        case kRowLastChild: return kLastChild;
        case kRowNoChildren: return 0;
        case kRowTwo: return 2;
        case kRowShort: return payload + kShortBase;
        case kRowMedium: return payload + kMediumBase;
        default: return payload + kLongBase;  // row 5
    }
}

// An entry holds the enclosing codes, outermost first, and then the child's own code, hence the
// count of depth + 1. For the path {a, b} an entry {a, b, c} matches and c is the child's code.
bool PathMatches(const ChildSetEntry &entry, const uint32_t *path, uint32_t depth) {
    if (entry.dwValueCount != depth + 1) return false;
    return std::equal(path, path + depth, entry.adwValues);
}

// The code of a child on path whose selector follows at the cursor:
// kNoCode when no entry has the path or the selector read.
uint32_t CodeFromChildSets(const AdsRecord *record, BitCursor &cursor, const uint32_t *path, uint32_t depth) {
    // The selector's width must be known before it can be read, so the first entry with this path
    // supplies it; the second pass then looks for the entry with this path and that selector
    // value.
    const ChildSetEntry *first = nullptr;
    for (uint64_t i = 0; i < record->qwChildSets && first == nullptr; ++i) {
        if (PathMatches(record->ptChildSets[i], path, depth)) first = &record->ptChildSets[i];
    }
    if (first == nullptr) return kNoCode;
    uint32_t selector = 0;
    if (!ReadBits(cursor, first->dwSelectorWidth, &selector)) return kNoCode;
    for (uint64_t i = 0; i < record->qwChildSets; ++i) {
        const ChildSetEntry &entry = record->ptChildSets[i];
        if (entry.dwSelectorValue == selector && PathMatches(entry, path, depth)) return entry.adwValues[depth];
    }
    return kNoCode;
}

}  // namespace

// Expects ptAds, pbyData and qwDataAvail to be set, and path to hold the codes of the depth
// enclosing objects within the block, outermost first. The level and the explicit-code mark may
// come before the next offset, which ends the loop; the code or its selector follows after it.
StatusCode DecodeAdsObjectHeader(DataCache *cache, CacheObject *object, const uint32_t *path, uint32_t depth) {
    const AdsRecord *record = object->ptAds;
    if (record == nullptr || depth > kAdsMaxDepth) {
        return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "object nested too deep");
    }
    BitCursor cursor{object->pbyData, object->qwDataAvail, 0};
    object->iAdsLevel = kNoAdsLevel;
    bool explicitCode = false;
    // Rows 6 to 8 each take at least six bits, so the bytes end the loop.
    for (;;) {
        uint32_t payload = 0;
        const uint32_t row = MatchBitPattern(cursor, gatNextBits, &payload)->dwCode;
        // When the bits end before a next offset, the object counts as having no children; the
        // code read below still has to succeed.
        if (row == KT_BITS_END_CODE) {
            object->qwNextOffset = 0;
            break;
        }
        if (row == kRowExplicitCode) {
            explicitCode = true;
        } else if (row == kRowLevelZero) {
            object->iAdsLevel = 0;
        } else if (row == kRowLevel) {
            object->iAdsLevel = static_cast<int32_t>(payload);
        } else {
            object->qwNextOffset = NextOffsetOfRow(row, payload);
            break;
        }
    }
    uint32_t code = kNoCode;
    if (explicitCode) {
        if (!ReadBits(cursor, kExplicitCodeBits, &code)) code = kNoCode;
    } else {
        code = CodeFromChildSets(record, cursor, path, depth);
    }
    // A set object is never a root: the stack and the records end there.
    if (code == kNoCode || code == KT_OBJ_ROOT) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "object code");
    object->wObjectCode = code;
    object->qwHeaderBits = cursor.bit;
    // The object may be reused, so descriptors from an earlier decode are freed before
    // CreateAncillary builds new ones.
    KTFreeFixed(object->ptAnc);
    object->ptAnc = nullptr;
    object->qwAncCount = 0;
    return CreateAncillary(cache, object);
}

void AdsCalculateAncillarySize(CacheObject *object) {
    const AdsRecord *record = object->ptAds;
    uint64_t length = 0;
    if (record != nullptr && record->iAncillary != 0) {
        for (uint64_t i = 0; i < object->qwAncCount; ++i) {
            const AncillaryDescriptor &descriptor = object->ptAnc[i];
            const bool code = descriptor.dwObjectCode == kAnyDescriptor || descriptor.dwObjectCode == object->wObjectCode;
            const bool level = descriptor.dwLevel == kAnyDescriptor ||
                               (object->iAdsLevel != kNoAdsLevel &&
                                descriptor.dwLevel == static_cast<uint32_t>(object->iAdsLevel));
            // A later match overwrites an earlier one, so the last fitting descriptor decides. An
            // object without a level fits only descriptors that accept any level.
            if (code && level) length = descriptor.qwSize;
        }
        // The descriptor's size is per member: a size of 8 with 3 members gives 24 bytes.
        if (object->wObjectCode == KT_OBJ_RANGE) length *= object->qwMemberCount;
    }
    object->qwAncLength = length;
}

// ---- Sets and windows -------------------------------------------------------------

AdsRecord *AdsSetOfPosition(const StoreInstance *instance, uint64_t position) {
    for (AdsRecord *record = instance->ptAdsChain; record != nullptr; record = record->ptNext) {
        if (position >= record->qwFirst && position < record->qwEnd) return record;
    }
    return nullptr;
}

// Expects qwPos as a store-wide position. For a set object it is turned into an offset in the
// set's own cache: with qwFirst at 5000, position 5250 becomes 250. Objects still in a walk
// already carry local offsets.
DataCache *ObjectDataCache(StoreInstance *instance, const CacheObject *object, uint64_t *cachePosition) {
    if (object->ptAds != nullptr) {
        *cachePosition = object->qwPos - object->ptAds->qwFirst;
        return &object->ptAds->tDataCache;
    }
    *cachePosition = object->qwPos;
    return &instance->tDataCache;
}

bool WindowHolds(const AdsRecord *record, uint64_t local) {
    return record->qwWindowStart != kAdsNone && local >= record->qwWindowStart && local < record->qwWindowEnd;
}

// A start of kAdsNone is what makes WindowHolds refuse every offset.
void ClearWindow(AdsRecord *record) {
    record->qwWindowStart = kAdsNone;
    record->qwWindowEnd = 0;
    record->qwWindowParent = 0;
}

StatusCode SetWindow(AdsRecord *record, uint64_t start, uint64_t end, uint64_t parent) {
    // Blocks larger than this are left to the slots that their objects read.
    constexpr uint64_t kMaxBlockPrefetch = 65536;
    const uint64_t length = end > start ? end - start : 0;
    // Brings the block into the cache before its objects are read; no bytes are asked for here,
    // hence the null outputs. If this fails the window is cleared, so later calls look the block
    // up again and do not rely on the old window.
    const StatusCode status = ManageDataCache(&record->tDataCache, start, length > kMaxBlockPrefetch ? 0 : length,
                                              nullptr, nullptr, nullptr, 0);
    if (status != KT_OK) {
        ClearWindow(record);
        return status;
    }
    record->qwWindowStart = start;
    record->qwWindowEnd = end;
    record->qwWindowParent = parent;
    return KT_OK;
}

StatusCode WindowFor(AdsRecord *record, uint64_t local) {
    // Neighbouring lookups mostly stay in one block, so the index is searched only when local lies
    // outside the window.
    if (WindowHolds(record, local)) return KT_OK;
    uint64_t start = 0, end = 0, parent = 0;
    const StatusCode status = LookupDeltaAds(record, local, &start, &end, &parent);
    if (status != KT_OK) {
        ClearWindow(record);
        return status;
    }
    return SetWindow(record, start, end, parent);
}

// ---- Walks --------------------------------------------------------------------------

void StartWalk(AdsWalk &walk, AdsRecord *record) {
    walk.record = record;
    walk.at = record->qwWindowStart;
    walk.depth = 0;
    // The distance from the main-tree object to the block's first object: with qwFirst 5000, a
    // block at 40 and a parent at 1200, it is 3840. The window must be set before the walk starts.
    walk.enc = record->qwFirst + record->qwWindowStart - record->qwWindowParent;
}

// Loads the object at walk.at with a local qwPos. The object must hold no cache slot on entry,
// since ptSlot is overwritten. On success the caller must release it; on failure it holds nothing.
StatusCode LoadWalkObject(AdsWalk &walk, CacheObject *object) {
    AdsRecord *record = walk.record;
    DataCache *cache = &record->tDataCache;
    const uint8_t *bytes = nullptr;
    uint64_t available = 0;
    CacheSlot *slot = nullptr;
    StatusCode status = ManageDataCache(cache, walk.at, 0, &bytes, &available, &slot, walk.at);
    if (status != KT_OK) return status;
    object->ptAds = record;
    object->ptDict = &record->tDict;
    object->qwPos = walk.at;
    object->pbyData = bytes;
    // The cache may offer bytes beyond the set's data, so the count is cut at qwLimit to keep the
    // header decoder from reading past it.
    object->qwDataAvail = std::min(available, cache->qwLimit - walk.at);
    object->ptSlot = slot;
    object->qwSlotKey = walk.at;
    object->qwEncOffset = walk.enc;
    status = DecodeAdsObjectHeader(cache, object, walk.path, walk.depth);
    if (status != KT_OK) {
        ReleaseWalkObject(record, object);
        return status == KT_ERR_LL2_INCONSISTENT ? KT_ERR_LL2_BAD_HEADER : status;
    }
    AdsCalculateAncillarySize(object);
    // Every object takes at least its header: one that takes no room would
    // leave the walks that step by its size standing where they are.
    if (object->qwSize + object->qwAncLength == 0) {
        ReleaseWalkObject(record, object);
        return kt::DataCorruptSignal(KT_ERR_LL2_INCONSISTENT, "Additional data set object takes no room", 1);
    }
    return KT_OK;
}

void ReleaseWalkObject(AdsRecord *record, CacheObject *object) {
    KTFreeFixed(object->ptAnc);
    // Needs the object's slot fields, so it must come before the reset below.
    DisassociateCacheEntry(&record->tDataCache, object);
    *object = CacheObject();
    object->ptAds = record;
    object->ptDict = &record->tDict;
}

// Moves to the first child, right behind the object and its ancillary bytes. An object at 100 with
// size 20 and 4 ancillary bytes has children at 124 and enc becomes 24. At full depth the walk is
// left unchanged, as path has no room for another code.
bool StepDown(AdsWalk &walk, const CacheObject &object) {
    if (walk.depth == kAdsMaxDepth) return false;
    const uint64_t children = object.qwPos + object.qwSize + object.qwAncLength;
    walk.path[walk.depth++] = object.wObjectCode;
    walk.enc = children - object.qwPos;
    walk.at = children;
    return true;
}

// Moves to the next sibling, past the object and its children. enc grows by the step because the
// parent stays the same: from 124 with size 16 and next offset 40, the walk goes to 180 and enc
// from 24 to 80. Callers must rule out kLastChild first. A sum that wraps round is refused.
bool StepOver(AdsWalk &walk, const CacheObject &object) {
    const uint64_t length = object.qwSize + object.qwAncLength + object.qwNextOffset;
    const uint64_t next = object.qwPos + length;
    if (length == 0 || next <= object.qwPos) return false;
    walk.enc += length;
    walk.at = next;
    return true;
}

// On KT_OK the object stays loaded and the caller must release it; every other return leaves it
// released.
StatusCode WalkTo(AdsWalk &walk, uint64_t local, CacheObject *object) {
    AdsRecord *record = walk.record;
    for (;;) {
        StatusCode status = LoadWalkObject(walk, object);
        if (status != KT_OK) return status;
        if (walk.at == local) return KT_OK;
        const uint64_t children = object->qwPos + object->qwSize + object->qwAncLength;
        // local then lies inside this object's own bytes, or the block ends before any child, so
        // no object starts there.
        if (children >= record->qwWindowEnd || children > local) {
            ReleaseWalkObject(record, object);
            return KT_ERR_LL2_NO_OBJECT;
        }
        // Picks the subtree that holds local. With children at 124 and a next offset of 40, local
        // 140 leads down and 164 leads over. A last child has no sibling after it, so whatever
        // remains below the parent is its own.
        if (object->qwNextOffset == kLastChild || local < children + object->qwNextOffset) {
            if (!StepDown(walk, *object)) {
                ReleaseWalkObject(record, object);
                return kt::DataCorruptSignal(KT_ERR_LL2_INCONSISTENT, "Additional data set objects nested too deep", 1);
            }
        } else if (!StepOver(walk, *object)) {
            ReleaseWalkObject(record, object);
            return kt::DataCorruptSignal(KT_ERR_LL2_INCONSISTENT, "Additional data set object takes no room", 1);
        }
        ReleaseWalkObject(record, object);
    }
}

// ---- Objects at positions ----------------------------------------------------------

StatusCode AdsInitCacheObject(StoreInstance *instance, uint64_t position, CacheObject *object) {
    AdsRecord *record = AdsSetOfPosition(instance, position);
    if (record == nullptr) return KT_ERR_LL2_NO_OBJECT;
    const uint64_t local = position - record->qwFirst;
    StatusCode status = WindowFor(record, local);
    if (status != KT_OK) return status;
    // Frees what the object held before, as the walk overwrites its slot and descriptors. If the
    // window lookup above fails, the object is left as it was.
    ReleaseWalkObject(record, object);
    AdsWalk walk;
    StartWalk(walk, record);
    status = WalkTo(walk, local, object);
    if (status != KT_OK) return status;
    // The walk worked with local offsets; the finished object carries its store-wide position,
    // while qwSlotKey stays local to the set's cache.
    object->qwPos = position;
    object->ptParent = nullptr;
    object->ptTag = nullptr;
    object->wTagCount = 0;
    object->bTagsPending = false;
    object->ptRange = nullptr;
    object->dwFlags = 0;
    return KT_OK;
}

// On success the caller owns the object, which needs its destructor run and then KTFreeFixed; on
// failure *object is null.
StatusCode AdsCreateCacheObject(StoreInstance *instance, uint64_t position, CacheObject **object) {
    *object = nullptr;
    void *block = _AllocFixed(KT_ALLOC_ZERO, sizeof(CacheObject));
    if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "AdsCreateCacheObject", 1);
    auto *created = new (block) CacheObject();
    const StatusCode status = AdsInitCacheObject(instance, position, created);
    if (status != KT_OK) {
        created->~CacheObject();
        KTFreeFixed(created);
        return status;
    }
    *object = created;
    return KT_OK;
}

}  // namespace kt::store
