// The writer of NextLLDString: one entry of a run, carrying the levels of an
// LLD that the receiver's level stack does not already hold. Little-endian,
// unaligned, texts 0-terminated; counts the wire holds in 16 bits are capped
// at 0xffff and only that many elements are written, so that an entry always
// reads back consistently.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "datastore/lld/lld_next.h"
#include "datastore/lld/lld_next_levels.h"
#include "datastore/store_instance.h"
#include "kernel/memory/kt_memory_capacity.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"

namespace {

constexpr uint64_t kLeastCapacity = 64;
constexpr uint32_t kMaxU16 = 0xffff;
constexpr uint64_t kLevelFixed = 28;
constexpr uint64_t kRangeHeader = 9;
constexpr uint64_t kNumericItemFixed = 19;
constexpr uint64_t kLetterItemFixed = 18;
constexpr uint64_t kFractions = 8;
constexpr uint64_t kTypeFractions = 0x1;
constexpr uint64_t kTypeSuffixes = 0x2;

std::string_view Text(const char *text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

// Appends to the caller's block, growing it when asked to make room: the
// capacity doubles until it holds what is needed and the new pointer and
// capacity go back to the caller. A put beyond the room made writes
// nothing, so the block is never written past.
class Sink {
public:
    Sink(uint8_t **buffer, uint64_t *used, uint64_t *capacity)
        : buffer_(buffer), used_(used), capacity_(capacity) {
        limit_ = Limit();
    }

    StatusCode Reserve(uint64_t bytes) {
        if (*used_ <= limit_ && bytes <= limit_ - *used_) return KT_OK;
        if (*used_ > UINT64_MAX - bytes) return Failed();
        const uint64_t needed = *used_ + bytes;
        uint64_t grown = std::max(*capacity_, kLeastCapacity);
        while (grown < needed) grown = grown > UINT64_MAX / 2 ? needed : grown * 2;
        void *block = _ReAllocFixed(*buffer_, 0, grown);
        if (block == nullptr) return Failed();
        *buffer_ = static_cast<uint8_t *>(block);
        *capacity_ = grown;
        limit_ = Limit();
        return KT_OK;
    }

    uint64_t Used() const { return *used_; }

    void PutU8(uint8_t v) { PutLE(v, 1); }
    void PutU16(uint32_t v) { PutLE(v, 2); }
    void PutU32(uint64_t v) { PutLE(v, 4); }
    void PutBytes(const void *data, uint64_t n) {
        if (!Fits(n)) return;
        if (n != 0) std::memcpy(*buffer_ + *used_, data, n);
        *used_ += n;
    }
    void PutText(std::string_view text) {
        if (!Fits(text.size() + 1)) return;
        PutBytes(text.data(), text.size());
        PutU8(0);
    }
    // Overwrites a u16 written earlier at offset.
    void PatchU16(uint64_t offset, uint32_t v) {
        if (offset > limit_ || limit_ - offset < 2) return;
        (*buffer_)[offset] = static_cast<uint8_t>(v);
        (*buffer_)[offset + 1] = static_cast<uint8_t>(v >> 8);
    }

private:
    static StatusCode Failed() { return _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't reallocate return buffer", 1); }

    // The bytes of the block that may be written: the capacity the caller
    // gave, but never more than the block really holds.
    uint64_t Limit() const {
        if (*buffer_ == nullptr) return 0;
        return std::min(*capacity_, kt::mem::FixedBlockCapacity(*buffer_));
    }
    bool Fits(uint64_t n) const { return *used_ <= limit_ && n <= limit_ - *used_; }
    void PutLE(uint64_t v, unsigned n) {
        if (!Fits(n)) return;
        for (unsigned i = 0; i < n; ++i) (*buffer_)[*used_ + i] = static_cast<uint8_t>(v >> (8 * i));
        *used_ += n;
    }

    uint8_t **buffer_;
    uint64_t *used_;
    uint64_t *capacity_;
    uint64_t limit_ = 0;
};

uint32_t Capped16(uint32_t count) { return std::min(count, kMaxU16); }

uint64_t ItemFixedSize(const RangeItem &item, uint64_t type) {
    uint64_t size = item.bIsNumeric != 0 ? kNumericItemFixed : kLetterItemFixed;
    if ((type & kTypeFractions) != 0) size += kFractions;
    if ((type & kTypeSuffixes) != 0) size += Text(item.psStartSuffix).size() + 1 + Text(item.psEndSuffix).size() + 1;
    return size + Text(item.psMatch).size() + 1;
}

StatusCode PutItem(Sink &out, const RangeItem &item, uint64_t type) {
    const uint32_t tags = item.ptTag != nullptr ? Capped16(item.wTagCount) : 0;
    StatusCode status = out.Reserve(ItemFixedSize(item, type));
    if (status != KT_OK) return status;
    out.PutU32(item.dwStep);
    const bool numeric = item.bIsNumeric != 0;
    out.PutU8(numeric ? 1 : 0);
    if (numeric) {
        out.PutU32(item.dwNum);
        out.PutU8(item.bySize);
    } else {
        // The letter travels as its byte sign-extended to 32 bits.
        out.PutU32(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(item.dwNum & 0xffu))));
    }
    out.PutU16(item.wObjType);
    out.PutU16(item.wLevelNum);
    out.PutU16(item.wTagNumber);
    out.PutU16(tags);
    if ((type & kTypeFractions) != 0) {
        out.PutU16(item.wStartNumerator);
        out.PutU16(item.wStartDenominator);
        out.PutU16(item.wEndNumerator);
        out.PutU16(item.wEndDenominator);
    }
    if ((type & kTypeSuffixes) != 0) {
        out.PutText(Text(item.psStartSuffix));
        out.PutText(Text(item.psEndSuffix));
    }
    out.PutText(Text(item.psMatch));
    out.PutU8(item.ptNext != nullptr ? 1 : 0);
    for (uint32_t i = 0; i < tags; ++i) {
        const std::string_view text = Text(item.ptTag[i].sTagData);
        if ((status = out.Reserve(2 + text.size() + 1)) != KT_OK) return status;
        out.PutU16(item.ptTag[i].wTagNum);
        out.PutText(text);
    }
    return KT_OK;
}

// A range level without a range object travels with an empty range of one
// zero item, so that the block the reader expects is there.
StatusCode PutRange(Sink &out, const RangeObject *range) {
    static const RangeObject empty{};
    if (range == nullptr) range = &empty;
    StatusCode status = out.Reserve(kRangeHeader);
    if (status != KT_OK) return status;
    out.PutU32(range->dwType);
    out.PutU8(static_cast<uint8_t>(range->bIsChildI));
    out.PutU32(range->dwCount);
    for (const RangeItem *item = &range->tFirst; item != nullptr; item = item->ptNext) {
        if ((status = PutItem(out, *item, range->dwType)) != KT_OK) return status;
    }
    return KT_OK;
}

// One level. A range level carries its range block and no tags, a level of
// ObjectCode 9 no tags either (the reader takes none for it, so any sent
// would be read as the next level); every other level its tags.
StatusCode PutLevel(Sink &out, const LevelStackEntry &entry, bool leaveOutAncillary) {
    const LLDLevel &level = entry.tLevel;
    const bool range = entry.wObjectCode == KT_OBJ_RANGE;
    const uint64_t ancillary = leaveOutAncillary || level.pbyAncillary == nullptr
                                   ? 0
                                   : std::min<uint64_t>(level.dwAncLength, 0xffffffffull);
    const bool tagless = range || entry.wObjectCode == KT_OBJ_NULL || level.ptTag == nullptr;
    const uint32_t tags = tagless ? 0 : Capped16(level.wTagCount);
    StatusCode status = out.Reserve(ancillary + kLevelFixed);
    if (status != KT_OK) return status;
    out.PutU16(entry.wObjectCode);
    out.PutU16(level.wLevelNum);
    out.PutU32(level.dwPos);
    out.PutU16(tags);
    out.PutU16(level.wAdsFlags);
    out.PutU32(level.dwMergedOvlPos);
    out.PutU32(level.dwMergedRangeOffset);
    out.PutU32(level.dwMergedOvlPos2);
    out.PutU32(ancillary);
    out.PutBytes(level.pbyAncillary, ancillary);
    if (range) return PutRange(out, level.ptRange);
    for (uint32_t i = 0; i < tags; ++i) {
        const std::string_view text = Text(level.ptTag[i].sTagData);
        if ((status = out.Reserve(2 + 2 + text.size() + 1)) != KT_OK) return status;
        out.PutU16(level.ptTag[i].wTagNum);
        out.PutU16(level.ptTag[i].wMatchNum);
        out.PutText(text);
    }
    return KT_OK;
}

// True when the entry's level is the previous entry's level in slot i: the
// same position, object code and level number. A level of another code or
// number at the same position is a level the receiver's stack does not hold.
bool SameAsPrevious(const kt::store::StoreInstance &instance, uint32_t i, const LevelStackEntry &entry) {
    return entry.tLevel.dwPos == instance.adwNextPositions[i] &&
           entry.wObjectCode == instance.adwNextObjectCodes[i] &&
           entry.tLevel.wLevelNum == instance.adwNextLevelNums[i];
}

// How many leading levels the receiver takes from its stack: those that are
// the previous entry's levels, up to the first range level, and not past a
// postcode level of level number 0 whose match number changed.
uint32_t SharedCount(const kt::store::StoreInstance &instance, const LevelStackEntry *levels, uint32_t count,
                     uint32_t postcodeMatch) {
    const uint32_t previous = std::min(instance.dwNextCount, kt::store::kNextMaxLevels);
    uint32_t shared = 0;
    while (shared < count && shared < previous) {
        const LevelStackEntry &entry = levels[shared];
        if (!SameAsPrevious(instance, shared, entry) || entry.wObjectCode == KT_OBJ_RANGE) break;
        if (entry.wObjectCode == KT_OBJ_POSTCODE && entry.tLevel.wLevelNum == 0 &&
            postcodeMatch != instance.dwNextPostcodeMatch) {
            break;
        }
        ++shared;
    }
    return shared;
}

// How many of the entry's positions the next entry may share. The receiver
// merges a level into an earlier one of the same object code and level
// number (range levels excepted), the merged level taking the later
// position, so its level stack does not hold the earlier one's position:
// only the levels before the first level with such a later partner are
// remembered, which the receiver holds at the same positions. Nor does the
// receiver keep a level sent without tags (range and ObjectCode 9 levels
// excepted), so the remembered levels end before the first such level too.
uint32_t RememberedCount(const LevelStackEntry *levels, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t code = levels[i].wObjectCode;
        if (code == KT_OBJ_RANGE) continue;
        const LLDLevel &level = levels[i].tLevel;
        if (code != KT_OBJ_NULL && (level.ptTag == nullptr || level.wTagCount == 0)) return i;
        for (uint32_t j = i + 1; j < count; ++j) {
            const bool partner = levels[j].wObjectCode == levels[i].wObjectCode &&
                                 levels[j].tLevel.wLevelNum == levels[i].tLevel.wLevelNum;
            if (partner) return i;
        }
    }
    return count;
}

}  // namespace

namespace kt::store {

StatusCode PackNextLLD(StoreInstance *instance, const LLD *lld, uint8_t **buffer, uint64_t *used,
                       uint64_t *capacity, uint32_t leaveOutAncillary) {
    if (instance == nullptr) return KT_ERR_LL2_NO_OBJECT;
    if (buffer == nullptr || used == nullptr || capacity == nullptr) return KT_ERR_NO_MEMORY;
    LevelStackEntry levels[kNextMaxLevels];
    uint32_t count = 0;
    uint32_t postcodeMatch = KT_LLD_UNMATCHED;
    StatusCode status = PlaceLevels(lld, levels, kNextMaxLevels, &count, true, &postcodeMatch);
    if (status != KT_OK) return status;

    Sink out(buffer, used, capacity);
    const std::string_view id =
        lld != nullptr ? std::string_view(lld->sDataId, strnlen(lld->sDataId, KT_LLD_DATA_ID_SIZE - 1))
                       : std::string_view();
    if ((status = out.Reserve(id.size() + 1 + 4)) != KT_OK) return status;
    out.PutText(id);
    const uint64_t countsAt = out.Used();
    out.PutU16(0);
    out.PutU16(0);

    const uint32_t shared = SharedCount(*instance, levels, count, postcodeMatch);
    instance->dwNextPostcodeMatch = postcodeMatch;
    for (uint32_t i = shared; i < count; ++i) {
        if ((status = PutLevel(out, levels[i], leaveOutAncillary != 0)) != KT_OK) return status;
    }
    out.PatchU16(countsAt, shared);
    out.PatchU16(countsAt + 2, count - shared);
    const uint32_t remembered = RememberedCount(levels, count);
    for (uint32_t i = 0; i < remembered; ++i) {
        instance->adwNextPositions[i] = levels[i].tLevel.dwPos;
        instance->adwNextObjectCodes[i] = levels[i].wObjectCode;
        instance->adwNextLevelNums[i] = levels[i].tLevel.wLevelNum;
    }
    instance->dwNextCount = remembered;
    return KT_OK;
}

}  // namespace kt::store
