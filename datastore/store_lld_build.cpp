// The LLD of a position: one LLDObject per object code met from the current
// object up to the root, one level per object, deepest first, with the
// object's position, ancillary bytes, tags or range, and leaf flags.
#include "datastore/store_lld_build.h"

#include <cstring>

#include "datastore/store_ads.h"
#include "datastore/store_block_recycler.h"
#include "datastore/store_data_cache.h"
#include "datastore/store_instance.h"
#include "datastore/lld_combine.h"
#include "datastore/store_lld_copy.h"
#include "datastore/store_navigation.h"
#include "datastore/store_tree.h"
#include "kt_memory.h"
#include "kt_string.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

LLDObject *FindObject(LLD *lld, uint32_t code) {
    for (uint32_t i = 0; i < lld->wObjCount; ++i) {
        if (lld->pptObj[i]->wObjectCode == code) return lld->pptObj[i];
    }
    return nullptr;
}

StatusCode AddObject(BlockRecycler *recycler, LLD *lld, uint32_t code, LLDObject **out) {
    if (lld->wObjCount == lld->wObjRoom) return KT_ERR_LL2_TOO_MANY_POS;
    auto *object = static_cast<LLDObject *>(RecycledAlloc(recycler, sizeof(LLDObject), true));
    if (object == nullptr) return KT_ERR_NO_MEMORY;
    object->pptLevel =
        static_cast<LLDLevel **>(RecycledAlloc(recycler, sizeof(LLDLevel *) * kBuiltLevelRoom, true));
    if (object->pptLevel == nullptr) {
        RecycleBlock(recycler, object);
        return KT_ERR_NO_MEMORY;
    }
    object->wObjectCode = code;
    object->wLevelRoom = kBuiltLevelRoom;
    lld->pptObj[lld->wObjCount++] = object;
    *out = object;
    return KT_OK;
}

// The object's ancillary bytes, fetched again when its slot does not hold them.
StatusCode CopyAncillary(StoreInstance *instance, const CacheObject *object, LLDLevel *level) {
    level->dwAncLength = object->qwAncLength;
    if (object->qwAncLength == 0) return KT_OK;
    const uint64_t need = object->qwSize + object->qwAncLength;
    const uint8_t *bytes = object->pbyData;
    uint64_t available = object->qwDataAvail;
    if (bytes == nullptr || available < need) {
        uint64_t at = 0;
        DataCache *cache = ObjectDataCache(instance, object, &at);
        const StatusCode status = ManageDataCache(cache, at, need, &bytes, &available, nullptr, 0);
        if (status != KT_OK) return status;
        if (available < need) return KT_ERR_LL2_INCONSISTENT;
    }
    level->pbyAncillary =
        static_cast<uint8_t *>(RecycledStore(&instance->tRecycler, bytes + object->qwSize, object->qwAncLength));
    return level->pbyAncillary != nullptr ? KT_OK : KT_ERR_NO_MEMORY;
}

// The range above an object of an additional data set whose items include
// one standing for the object's code, looking at most two ancestors up and
// stopping at an ancestor of the object's own code; none when there is none.
const CacheObject *IsResolvingRange(const CacheObject *object) {
    const CacheObject *ancestor = object->ptParent;
    for (int step = 0; step < 2 && ancestor != nullptr; ++step, ancestor = ancestor->ptParent) {
        if (ancestor->wObjectCode == object->wObjectCode) return nullptr;
        if (ancestor->wObjectCode != KT_OBJ_RANGE || ancestor->ptRange == nullptr) continue;
        for (const RangeItem *item = &ancestor->ptRange->tFirst; item != nullptr; item = item->ptNext) {
            if (item->wObjType == object->wObjectCode) return ancestor;
        }
    }
    return nullptr;
}

// A set level that resolves a member of its parent range takes that
// member's ancillary record from the range's ancillary bytes, and the range
// level takes none.
struct MemberRecord {
    LLDLevel *ptLevel = nullptr;
    const CacheObject *ptRange = nullptr;
};

// Copies record offset x record size of the range's ancillary bytes into the
// level; nothing when the member is none or the record lies outside them.
StatusCode CopyMemberRecord(StoreInstance *instance, const MemberRecord &member) {
    const CacheObject *range = member.ptRange;
    LLDLevel *level = member.ptLevel;
    const uint64_t offset = level->dwMergedRangeOffset;
    if (offset == KT_LLD_NONE || range->qwMemberCount == 0 || range->qwAncLength == 0) return KT_OK;
    const uint64_t size = range->qwAncLength / range->qwMemberCount;
    if (size == 0 || offset >= range->qwMemberCount) return KT_OK;
    const uint64_t need = range->qwSize + range->qwAncLength;
    const uint8_t *bytes = range->pbyData;
    uint64_t available = range->qwDataAvail;
    if (bytes == nullptr || available < need) {
        uint64_t at = 0;
        DataCache *cache = ObjectDataCache(instance, range, &at);
        const StatusCode status = ManageDataCache(cache, at, need, &bytes, &available, nullptr, 0);
        if (status != KT_OK) return status;
        if (available < need) return KT_ERR_LL2_INCONSISTENT;
    }
    RecycleBlock(&instance->tRecycler, level->pbyAncillary);
    level->pbyAncillary =
        static_cast<uint8_t *>(RecycledStore(&instance->tRecycler, bytes + range->qwSize + offset * size, size));
    level->dwAncLength = level->pbyAncillary != nullptr ? size : 0;
    return level->pbyAncillary != nullptr ? KT_OK : KT_ERR_NO_MEMORY;
}

StatusCode GetLevelLeafFlags(StoreInstance *instance, const CacheObject *object, uint32_t *flags) {
    *flags = 0;
    if (IsDtsLeaf(instance, object)) {
        *flags = KT_LLD_FLAG_DTS_LEAF | KT_LLD_FLAG_PERSON;
        return KT_OK;
    }
    if (object->wObjectCode == KT_OBJ_PREMISE || object->wObjectCode == KT_OBJ_ORGANISATION) {
        int32_t connected = 0;
        const StatusCode status = AdsIsObjectConnected(instance, object, KT_OBJ_PERSON, &connected);
        if (status != KT_OK) return status;
        if (connected) *flags = KT_LLD_FLAG_PERSON;
    }
    return KT_OK;
}

// The flags of a level that an additional data set supplied.
StatusCode GetAdsLevelFlags(StoreInstance *instance, const CacheObject *object, const CacheObject *previous,
                            uint32_t *flags) {
    *flags = object->ptAds->dwFlags;
    if (object->iAdsLevel == kNoAdsLevel && IsResolvingRange(object) == nullptr) {
        if (object->wObjectCode != KT_OBJ_PERSON) {
            int32_t connected = previous != nullptr && previous->wObjectCode == KT_OBJ_PERSON;
            if (!connected) AdsIsObjectConnected(instance, object, KT_OBJ_PERSON, &connected);
            if (connected) *flags |= KT_LLD_FLAG_PERSON;
        }
    } else {
        *flags |= KT_LLD_FLAG_TO_MERGE;
    }
    if ((*flags & 0x4u) != 0) {
        int32_t connected = 0;
        AdsIsObjectConnected(instance, object, KT_OBJ_NULL, &connected);
        if (connected) *flags |= KT_LLD_FLAG_NULL_LINK;
    }
    int32_t leaf = 0;
    const StatusCode status = IsAdsLeaf(instance, object, &leaf);
    if (status != KT_OK) return status;
    if (leaf) *flags |= KT_LLD_FLAG_ADS_LEAF;
    return KT_OK;
}

StatusCode AppendLevel(StoreInstance *instance, LLD *lld, LLDObject *target, const CacheObject *object,
                       const CacheObject *previous, MemberRecord &member) {
    if (target->wLevelCount == target->wLevelRoom) return KT_ERR_LL2_TOO_MANY_POS;
    auto *level = static_cast<LLDLevel *>(RecycledAlloc(&instance->tRecycler, sizeof(LLDLevel), true));
    if (level == nullptr) return KT_ERR_NO_MEMORY;
    target->pptLevel[target->wLevelCount++] = level;  // owned by the LLD from here on
    level->wLevelNum = object->ptAds != nullptr && object->iAdsLevel != kNoAdsLevel
                           ? 0xffffffffu - static_cast<uint32_t>(object->iAdsLevel)
                           : 0;
    level->dwPos = object->qwPos;
    level->dwMergedOvlPos = KT_LLD_NONE;
    level->dwMergedRangeOffset = KT_LLD_NONE;
    level->dwMergedOvlPos2 = KT_LLD_NONE;

    StatusCode status;
    if (object->ptAds == nullptr) {
        status = GetLevelLeafFlags(instance, object, &level->wAdsFlags);
    } else {
        KTStrCpyMax(lld->sDataId, object->ptAds->sName, KT_LLD_DATA_ID_SIZE);
        status = GetAdsLevelFlags(instance, object, previous, &level->wAdsFlags);
        const CacheObject *range = IsResolvingRange(object);
        if (status == KT_OK && range != nullptr) {
            level->dwMergedRangeOffset = ComputeRangeOffset(object->ptTag, object->wTagCount, range->ptRange);
            if (range == object->ptParent) member = MemberRecord{level, range};
        }
    }
    // A range whose member a set level resolved gives its record to that level.
    if (status == KT_OK && object != member.ptRange) status = CopyAncillary(instance, object, level);
    if (status != KT_OK) return status;
    if (object->wTagCount != 0 || object->ptRange == nullptr) {
        status = CopyTags(object->ptTag, object->wTagCount, &level->ptTag, &instance->tRecycler);
        if (status == KT_OK) level->wTagCount = level->ptTag != nullptr ? object->wTagCount : 0;
    } else {
        status = CopyRangeObject(object->ptRange, &level->ptRange);
    }
    return status;
}

bool QualifiesAsLowest(const StoreInstance *instance, const CacheObject *object, uint64_t lowestIn) {
    const uint32_t code = object->wObjectCode;
    return code < KT_OBJ_POSTCODE || code == KT_OBJ_POBOX || object->qwNextOffset < lowestIn ||
           (object->qwNextOffset == kLastChild && InstanceTreeSize(instance) < lowestIn + object->qwPos);
}

// One build of the record of the instance's position into *out; on failure
// the partial record has gone back to the recycler.
StatusCode BuildRecord(StoreInstance *instance, uint64_t limit, uint64_t *lowest, LLD **out) {
    BlockRecycler *recycler = &instance->tRecycler;
    auto *lld = static_cast<LLD *>(RecycledAlloc(recycler, sizeof(LLD), true));
    if (lld == nullptr) return KT_ERR_NO_MEMORY;
    lld->pptObj = static_cast<LLDObject **>(RecycledAlloc(recycler, sizeof(LLDObject *) * kBuiltObjectRoom, true));
    if (lld->pptObj == nullptr) {
        RecycleBlock(recycler, lld);
        return KT_ERR_NO_MEMORY;
    }
    lld->wObjRoom = kBuiltObjectRoom;

    const uint64_t lowestIn = lowest != nullptr ? *lowest : 0;
    uint64_t lowestFound = KT_LLD_NONE;
    StatusCode status = KT_OK;
    const CacheObject *previous = nullptr;
    MemberRecord member;
    for (const CacheObject *object = instance->ptStack; object != nullptr && object->wObjectCode != KT_OBJ_ROOT;
         previous = object, object = object->ptParent) {
        if (object == member.ptRange) {
            status = CopyMemberRecord(instance, member);
            if (status != KT_OK) break;
        }
        if (lowest != nullptr && QualifiesAsLowest(instance, object, lowestIn) && object->qwPos < lowestFound) {
            lowestFound = object->qwPos;
        }
        const bool takes = object->qwPos > limit || limit == KT_LLD_NONE;
        LLDObject *target = FindObject(lld, object->wObjectCode);
        if (!takes && target == nullptr) continue;
        if (target == nullptr) {
            status = AddObject(recycler, lld, object->wObjectCode, &target);
            if (status != KT_OK) break;
        }
        if (object->ptAds == nullptr || object->iAdsLevel == kNoAdsLevel) {
            for (uint32_t i = 0; i < target->wLevelCount; ++i) ++target->pptLevel[i]->wLevelNum;
        }
        if (!takes) continue;
        status = AppendLevel(instance, lld, target, object, previous, member);
        if (status != KT_OK) break;
        if (limit == KT_LLD_NONE) {
            if (object->ptParent != nullptr) {
                target->pptLevel[target->wLevelCount - 1]->wLevelNum +=
                    CountSameTypeAncestors(object->ptParent, object->wObjectCode);
            }
            break;
        }
    }
    if (status != KT_OK) {
        RecycleRecord(recycler, lld);
        return status;
    }
    if (lowest != nullptr) *lowest = lowestFound;
    *out = lld;
    return KT_OK;
}

}  // namespace

// Every piece of the record comes from the instance's kept blocks, and the
// record it replaces (or a failed one) goes back there, so that repeated
// builds allocate nothing once the blocks exist. When memory runs out, the
// kept blocks are freed and the record is built once more with every block
// made at the size asked for, so that a memory limit accepts the build that
// it accepts without kept blocks.
StatusCode CreateObjectData(LLD **holder, StoreInstance *instance, uint64_t limit, uint64_t *lowest) {
    BlockRecycler *recycler = &instance->tRecycler;
    LLD *lld = nullptr;
    StatusCode status = BuildRecord(instance, limit, lowest, &lld);
    if (status == KT_ERR_NO_MEMORY && recycler->bActive) {
        ReleaseKeptBlocks(recycler);
        recycler->bExactSizes = true;
        status = BuildRecord(instance, limit, lowest, &lld);
        recycler->bExactSizes = false;
    }
    if (status != KT_OK) return status;
    RecycleRecord(recycler, *holder);
    *holder = lld;
    return KT_OK;
}

void DestroyObjectData(LLD *lld) { KTLL2_DestroyData(&lld); }

StatusCode GetPositionLLD(StoreInstance *instance, LL2Request *request) {
    uint64_t *lowest = request->dwVersion >= 2 ? &KT_LL2_SLOT(request, 8) : nullptr;
    const StatusCode status = CreateObjectData(&instance->ptLLD, instance, KT_LL2_SLOT(request, 6), lowest);
    KT_LL2_SLOT(request, 5) = reinterpret_cast<uint64_t>(instance->ptLLD);
    return status;
}

}  // namespace kt::store
