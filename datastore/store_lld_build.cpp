// The LLD of a position: one LLDObject per object code met from the current
// object up to the root, one level per object, deepest first, with the
// object's position, ancillary bytes, tags or range, and leaf flags.
#include "datastore/store_lld_build.h"

#include <cstring>

#include "datastore/ads/store_ads.h"
#include "datastore/store_block_recycler.h"
#include "datastore/tree/store_data_cache.h"
#include "datastore/store_fresh_value.h"
#include "datastore/store_instance.h"
#include "datastore/lld/lld_combine.h"
#include "datastore/store_lld_copy.h"
#include "datastore/store_navigation.h"
#include "datastore/tree/store_tree.h"
#include "kernel/log/kt_data_corrupt.h"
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

// Whether a record that a build replaces can serve the next build as its
// frame: object and level arrays of at least the built rooms, no more
// objects and levels than those rooms, and none missing.
bool BuildFrameReusable(const LLD *lld) {
    if (lld->pptObj == nullptr || lld->wObjRoom < kBuiltObjectRoom || lld->wObjCount > kBuiltObjectRoom) return false;
    for (uint32_t i = 0; i < lld->wObjCount; ++i) {
        const LLDObject *object = lld->pptObj[i];
        if (object == nullptr || object->pptLevel == nullptr || object->wLevelRoom < kBuiltLevelRoom ||
            object->wLevelCount > kBuiltLevelRoom) {
            return false;
        }
        for (uint32_t j = 0; j < object->wLevelCount; ++j) {
            if (object->pptLevel[j] == nullptr) return false;
        }
    }
    return true;
}

// A tag array of the spare record with its texts, and its tag count.
struct SpareTags {
    LLDTag *ptTags;
    uint32_t dwCount;
};

// The blocks of the spare record that one build takes: the record with its
// object array, its objects (each with its level array), its levels, and
// the levels' tag arrays with their texts, which take the new tags in place
// where they have the room. Ancillary bytes and ranges go back at once.
// What the build leaves goes back to the recycler when it ends.
class BuildFrame {
public:
    explicit BuildFrame(BlockRecycler *recycler) : recycler_(recycler) {
        lld_ = recycler->ptSpareRecord;
        recycler->ptSpareRecord = nullptr;
        if (lld_ == nullptr) return;
        for (uint32_t i = 0; i < lld_->wObjCount; ++i) {
            LLDObject *object = lld_->pptObj[i];
            for (uint32_t j = 0; j < object->wLevelCount; ++j) {
                LLDLevel *level = object->pptLevel[j];
                if (level->ptTag != nullptr) tags_[tagCount_++] = SpareTags{level->ptTag, level->wTagCount};
                KTLL2_DestroyRangeObject(level->ptRange);
                RecycleBlock(recycler_, level->pbyAncillary);
                levels_[levelCount_++] = level;
            }
            objects_[objectCount_++] = object;
        }
    }
    ~BuildFrame() {
        while (tagCount_ != 0) {
            const SpareTags &spare = tags_[--tagCount_];
            RecycleTags(recycler_, spare.ptTags, spare.dwCount);
        }
        while (levelCount_ != 0) RecycleBlock(recycler_, levels_[--levelCount_]);
        while (objectCount_ != 0) {
            LLDObject *object = objects_[--objectCount_];
            RecycleBlock(recycler_, object->pptLevel);
            RecycleBlock(recycler_, object);
        }
    }
    BuildFrame(const BuildFrame &) = delete;
    BuildFrame &operator=(const BuildFrame &) = delete;

    // The spare record emptied as a fresh one (every slot of its object
    // array none, no data set name), or none.
    LLD *TakeRecord() {
        LLD *lld = lld_;
        lld_ = nullptr;
        if (lld != nullptr) {
            LLDObject **objects = lld->pptObj;
            ResetToFresh<LLD>(lld);
            ResetPointers<LLDObject, kBuiltObjectRoom>(objects);
            lld->pptObj = objects;
        }
        return lld;
    }
    // A spare object with no levels and every slot of its level array none
    // (its other fields as they were), or none.
    LLDObject *TakeObject() {
        if (objectCount_ == 0) return nullptr;
        LLDObject *object = objects_[--objectCount_];
        object->wLevelCount = 0;
        ResetPointers<LLDLevel, kBuiltLevelRoom>(object->pptLevel);
        return object;
    }
    // A spare level zeroed as a fresh one, or none.
    LLDLevel *TakeLevel() {
        if (levelCount_ == 0) return nullptr;
        return ResetToFresh<LLDLevel>(levels_[--levelCount_]);
    }

    // A spare tag array with its texts, if one is left: its blocks take the
    // tags of a level in place.
    bool TakeSpareTags(SpareTags *out) {
        if (tagCount_ == 0) return false;
        *out = tags_[--tagCount_];
        return true;
    }

private:
    BlockRecycler *recycler_;
    LLD *lld_ = nullptr;
    SpareTags tags_[kBuiltObjectRoom * kBuiltLevelRoom];
    uint32_t tagCount_ = 0;
    LLDObject *objects_[kBuiltObjectRoom];
    uint32_t objectCount_ = 0;
    LLDLevel *levels_[kBuiltObjectRoom * kBuiltLevelRoom];
    uint32_t levelCount_ = 0;
};

// Takes the tag texts of an object into a level's tag array: a spare array
// and its texts where their blocks hold them, else blocks of the recycler.
// Abandon gives back what a failed build of the tags left.
class LevelTagSink final : public TagTextSink {
public:
    LevelTagSink(BuildFrame &frame, BlockRecycler *recycler) : frame_(frame), recycler_(recycler) {}
    LevelTagSink(const LevelTagSink &) = delete;
    LevelTagSink &operator=(const LevelTagSink &) = delete;

    StatusCode Begin(uint32_t count) override {
        SpareTags spare{};
        if (frame_.TakeSpareTags(&spare)) {
            if (kt::mem::FixedBlockCapacity(spare.ptTags) >= sizeof(LLDTag) * count) {
                tags_ = spare.ptTags;
                spareTexts_ = spare.dwCount;
                return KT_OK;
            }
            RecycleTags(recycler_, spare.ptTags, spare.dwCount);
        }
        // Every field of a tag is set when its text is put; none is read before.
        tags_ = static_cast<LLDTag *>(RecycledAlloc(recycler_, sizeof(LLDTag) * count, false));
        return tags_ != nullptr ? KT_OK : KT_ERR_NO_MEMORY;
    }

    StatusCode Put(uint32_t index, uint32_t tagNumber, const char *text, uint64_t size) override {
        if (text == nullptr) {
            text = "";
            size = 1;
        }
        char *block = nullptr;
        if (index < spareTexts_) {
            block = tags_[index].sTagData;
            tags_[index].sTagData = nullptr;
        }
        if (block != nullptr && kt::mem::FixedBlockCapacity(block) >= size) {
            std::memcpy(block, text, size);
        } else {
            RecycleBlock(recycler_, block);
            block = static_cast<char *>(RecycledStore(recycler_, text, size));
        }
        tags_[index] = LLDTag{tagNumber, KT_LLD_UNMATCHED, block};
        filled_ = index + 1;
        return block != nullptr ? KT_OK : KT_ERR_NO_MEMORY;
    }

    // The tags of the level: used texts put, the spare texts beyond them given back.
    LLDTag *Finish(uint32_t used) {
        for (uint32_t rest = used; rest < spareTexts_; ++rest) RecycleBlock(recycler_, tags_[rest].sTagData);
        LLDTag *tags = tags_;
        tags_ = nullptr;
        return tags;
    }

    void Abandon() {
        if (tags_ == nullptr) return;
        RecycleTags(recycler_, tags_, filled_ > spareTexts_ ? filled_ : spareTexts_);
        tags_ = nullptr;
    }

private:
    BuildFrame &frame_;
    BlockRecycler *recycler_;
    LLDTag *tags_ = nullptr;
    uint32_t spareTexts_ = 0;  // texts of the spare array, from index 0
    uint32_t filled_ = 0;      // tags put, from index 0
};

// The level's copies of an object's assembled tags (none for no tags).
StatusCode CopyLevelTags(BuildFrame &frame, BlockRecycler *recycler, const LLDTag *tags, uint32_t count,
                         LLDTag **out) {
    *out = nullptr;
    if (tags == nullptr || count == 0) return KT_OK;
    LevelTagSink sink(frame, recycler);
    StatusCode status = sink.Begin(count);
    for (uint32_t i = 0; status == KT_OK && i < count; ++i) {
        const char *text = tags[i].sTagData != nullptr ? tags[i].sTagData : "";
        status = sink.Put(i, tags[i].wTagNum, text, std::strlen(text) + 1);
    }
    if (status != KT_OK) {
        sink.Abandon();
        return status;
    }
    *out = sink.Finish(count);
    return KT_OK;
}

// The level's tags assembled from the stream of an object whose tags are pending.
StatusCode AssembleLevelTags(StoreInstance *instance, BuildFrame &frame, const CacheObject *object, LLDLevel *level) {
    LevelTagSink sink(frame, &instance->tRecycler);
    uint32_t used = 0;
    const StatusCode status = AssembleTags(instance, object, sink, &used);
    if (status != KT_OK) {
        sink.Abandon();
        return status;
    }
    level->ptTag = sink.Finish(used);
    level->wTagCount = used;
    return KT_OK;
}

StatusCode AddObject(BlockRecycler *recycler, BuildFrame &frame, LLD *lld, uint32_t code, LLDObject **out) {
    if (lld->wObjCount == lld->wObjRoom) return KT_ERR_LL2_TOO_MANY_POS;
    LLDObject *object = frame.TakeObject();
    if (object == nullptr) {
        object = static_cast<LLDObject *>(RecycledAlloc(recycler, sizeof(LLDObject), true));
        if (object == nullptr) return KT_ERR_NO_MEMORY;
        object->pptLevel =
            static_cast<LLDLevel **>(RecycledAlloc(recycler, sizeof(LLDLevel *) * kBuiltLevelRoom, true));
        if (object->pptLevel == nullptr) {
            RecycleBlock(recycler, object);
            return KT_ERR_NO_MEMORY;
        }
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
        if (available < need) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "object larger than its bytes");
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
        if (available < need) return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "object larger than its bytes");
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

StatusCode AppendLevel(StoreInstance *instance, BuildFrame &frame, LLD *lld, LLDObject *target,
                       const CacheObject *object, const CacheObject *previous, MemberRecord &member) {
    if (target->wLevelCount == target->wLevelRoom) return KT_ERR_LL2_TOO_MANY_POS;
    LLDLevel *level = frame.TakeLevel();
    if (level == nullptr) level = static_cast<LLDLevel *>(RecycledAlloc(&instance->tRecycler, sizeof(LLDLevel), true));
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
    // Positioning only checks the tags of most objects: their texts come
    // straight from the object's stream into the level.
    if (object->bTagsPending) return AssembleLevelTags(instance, frame, object, level);
    if (object->wTagCount != 0 || object->ptRange == nullptr) {
        status = CopyLevelTags(frame, &instance->tRecycler, object->ptTag, object->wTagCount, &level->ptTag);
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
    BuildFrame frame(recycler);
    LLD *lld = frame.TakeRecord();
    if (lld == nullptr) {
        lld = static_cast<LLD *>(RecycledAlloc(recycler, sizeof(LLD), true));
        if (lld == nullptr) return KT_ERR_NO_MEMORY;
        lld->pptObj =
            static_cast<LLDObject **>(RecycledAlloc(recycler, sizeof(LLDObject *) * kBuiltObjectRoom, true));
        if (lld->pptObj == nullptr) {
            RecycleBlock(recycler, lld);
            return KT_ERR_NO_MEMORY;
        }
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
            status = AddObject(recycler, frame, lld, object->wObjectCode, &target);
            if (status != KT_OK) break;
        }
        if (object->ptAds == nullptr || object->iAdsLevel == kNoAdsLevel) {
            for (uint32_t i = 0; i < target->wLevelCount; ++i) ++target->pptLevel[i]->wLevelNum;
        }
        if (!takes) continue;
        status = AppendLevel(instance, frame, lld, target, object, previous, member);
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

// The record that a build replaced becomes the spare record whose blocks
// the next build takes in place, unless a spare is kept already or its frame
// does not fit.
void KeepOrRecycleRecord(BlockRecycler *recycler, LLD *lld) {
    if (lld == nullptr) return;
    if (!recycler->bActive || recycler->bExactSizes || recycler->ptSpareRecord != nullptr ||
        !BuildFrameReusable(lld)) {
        RecycleRecord(recycler, lld);
        return;
    }
    recycler->ptSpareRecord = lld;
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
    KeepOrRecycleRecord(recycler, *holder);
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
