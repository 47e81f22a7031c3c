// The writer of LLDString, the full wire form of an LLD record:
// little-endian, unaligned, texts 0-terminated. Counts that the wire carries
// in 16 bits (objects, levels, tags) are capped at 0xffff and only that many
// elements are written, so that the string always reads back consistently.
// kt-build: own-unit
#include <algorithm>
#include <cstring>
#include <string_view>

#include "datastore/lld/lld_wire.h"
#include "kernel/strings/kt_bytes.h"
#include "kernel/memory/kt_memory_capacity.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace {

constexpr uint64_t kFixedBuffer = 0xffffffffull;  // capacity of a block that must not grow
constexpr uint64_t kGrowthSlack = 2048;
constexpr uint32_t kMaxU16 = 0xffff;
constexpr size_t kDataIdChars = KT_LLD_DATA_ID_SIZE - 1;

// Fixed bytes of a level before its ancillary bytes, and of its tag count.
constexpr uint64_t kLevelFixed = 2 + 4 + 2 + 4 + 4 + 4 + 4 + 2;
constexpr uint64_t kRangeHeader = 4 + 4 + 1 + 4;
constexpr uint64_t kNumericItemFixed = 27;
constexpr uint64_t kLetterItemFixed = 23;

uint32_t Capped16(uint32_t count) { return std::min(count, kMaxU16); }

std::string_view Text(const char *text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

// The data id as it travels: at most 8 characters of the 9-byte field.
std::string_view DataId(const LLD *lld) {
    if (lld == nullptr) return {};
    return std::string_view(lld->sDataId, strnlen(lld->sDataId, kDataIdChars));
}

std::string_view CutMatch(const RangeItem &item) {
    if (item.psMatch == nullptr) return {};
    return std::string_view(item.psMatch, strnlen(item.psMatch, item.wPsMatchMax));
}

uint64_t AncillaryLength(const LLDLevel &level) {
    return level.pbyAncillary == nullptr ? 0 : std::min<uint64_t>(level.dwAncLength, 0xffffffffull);
}

uint64_t TagsSize(const LLDTag *tags, uint32_t count) {
    uint64_t size = 0;
    for (uint32_t i = 0; i < count; ++i) size += 4 + Text(tags[i].sTagData).size() + 1;
    return size;
}

uint64_t ItemSize(const RangeItem &item) {
    uint64_t size = item.bIsNumeric != 0 ? kNumericItemFixed : kLetterItemFixed;
    size += TagsSize(item.ptTag, item.ptTag != nullptr ? Capped16(item.wTagCount) : 0);
    size += CutMatch(item).size() + 1;
    size += Text(item.psStartSuffix).size() + 1 + Text(item.psEndSuffix).size() + 1;
    return size;
}

uint64_t RangeSize(const RangeObject *range) {
    if (range == nullptr) return 4;
    uint64_t size = kRangeHeader;
    for (const RangeItem *item = &range->tFirst; item != nullptr; item = item->ptNext) size += ItemSize(*item);
    return size;
}

uint64_t LevelSize(const LLDLevel &level) {
    return kLevelFixed + AncillaryLength(level) +
           TagsSize(level.ptTag, level.ptTag != nullptr ? Capped16(level.wTagCount) : 0) + RangeSize(level.ptRange);
}

uint32_t LevelCount(const LLDObject &object) {
    return object.pptLevel != nullptr ? Capped16(object.wLevelCount) : 0;
}

// A none level in the array still travels, as an empty level, so that the
// count written stays true.
const LLDLevel &LevelAt(const LLDObject &object, uint32_t i) {
    static const LLDLevel empty{0, 0, 0, nullptr, 0, nullptr, nullptr, 0, KT_LLD_NONE, KT_LLD_NONE, KT_LLD_NONE};
    return object.pptLevel[i] != nullptr ? *object.pptLevel[i] : empty;
}

uint64_t ObjectSize(const LLDObject &object) {
    uint64_t size = 4;
    for (uint32_t i = 0; i < LevelCount(object); ++i) size += LevelSize(LevelAt(object, i));
    return size;
}

bool Selected(const LLDObject *object, uint64_t mask) {
    if (object == nullptr) return false;
    if (mask == 0) return true;
    return object->wObjectCode < 64 && ((mask >> object->wObjectCode) & 1u) != 0;
}

// The objects that travel: those in the mask, at most 0xffff of them.
template <typename F>
void ForEachPacked(const LLD *lld, uint64_t mask, F &&visit) {
    if (lld == nullptr || lld->pptObj == nullptr) return;
    uint32_t packed = 0;
    for (uint32_t i = 0; i < lld->wObjCount && packed < kMaxU16; ++i) {
        if (!Selected(lld->pptObj[i], mask)) continue;
        ++packed;
        if (!visit(*lld->pptObj[i])) return;
    }
}

uint32_t PackedObjectCount(const LLD *lld, uint64_t mask) {
    uint32_t count = 0;
    ForEachPacked(lld, mask, [&](const LLDObject &) { return ++count, true; });
    return count;
}

void PutTags(kt::FixedByteWriter &out, const LLDTag *tags, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        out.PutU16(static_cast<uint16_t>(tags[i].wTagNum));
        out.PutU16(static_cast<uint16_t>(tags[i].wMatchNum));
        out.PutCString(Text(tags[i].sTagData));
    }
}

void PutItem(kt::FixedByteWriter &out, const RangeItem &item) {
    out.PutU32(static_cast<uint32_t>(item.dwStep));
    out.PutU8(item.byIxType);
    out.PutU8(item.bIsNumeric != 0 ? 1 : 0);
    if (item.bIsNumeric != 0) {
        out.PutU32(static_cast<uint32_t>(item.dwNum));
        out.PutU8(item.bySize);
    } else {
        out.PutU8(static_cast<uint8_t>(item.dwNum));
    }
    out.PutU16(static_cast<uint16_t>(item.wObjType));
    out.PutU16(static_cast<uint16_t>(item.wLevelNum));
    out.PutU16(static_cast<uint16_t>(item.wStartNumerator));
    out.PutU16(static_cast<uint16_t>(item.wStartDenominator));
    out.PutU16(static_cast<uint16_t>(item.wEndNumerator));
    out.PutU16(static_cast<uint16_t>(item.wEndDenominator));
    const uint32_t tags = item.ptTag != nullptr ? Capped16(item.wTagCount) : 0;
    out.PutU16(static_cast<uint16_t>(tags));
    PutTags(out, item.ptTag, tags);
    out.PutCString(CutMatch(item));
    out.PutU16(static_cast<uint16_t>(item.wTagNumber));
    out.PutCString(Text(item.psStartSuffix));
    out.PutCString(Text(item.psEndSuffix));
}

void PutRange(kt::FixedByteWriter &out, const RangeObject *range) {
    if (range == nullptr) {
        out.PutU32(0);
        return;
    }
    uint32_t items = 0;
    for (const RangeItem *item = &range->tFirst; item != nullptr; item = item->ptNext) ++items;
    out.PutU32(items);
    out.PutU32(static_cast<uint32_t>(range->dwType));
    out.PutU8(range->bIsChildI != 0 ? 1 : 0);
    out.PutU32(static_cast<uint32_t>(range->dwCount));
    for (const RangeItem *item = &range->tFirst; item != nullptr; item = item->ptNext) PutItem(out, *item);
}

void PutLevel(kt::FixedByteWriter &out, const LLDLevel &level) {
    out.PutU16(static_cast<uint16_t>(level.wLevelNum));
    out.PutU32(static_cast<uint32_t>(level.dwPos));
    out.PutU16(static_cast<uint16_t>(level.wAdsFlags));
    out.PutU32(static_cast<uint32_t>(level.dwMergedOvlPos));
    out.PutU32(static_cast<uint32_t>(level.dwMergedRangeOffset));
    out.PutU32(static_cast<uint32_t>(level.dwMergedOvlPos2));
    const uint64_t ancillary = AncillaryLength(level);
    out.PutU32(static_cast<uint32_t>(ancillary));
    out.PutBytes(level.pbyAncillary, ancillary);
    const uint32_t tags = level.ptTag != nullptr ? Capped16(level.wTagCount) : 0;
    out.PutU16(static_cast<uint16_t>(tags));
    PutTags(out, level.ptTag, tags);
    PutRange(out, level.ptRange);
}

void PutObject(kt::FixedByteWriter &out, const LLDObject &object) {
    const uint32_t levels = LevelCount(object);
    out.PutU16(static_cast<uint16_t>(object.wObjectCode));
    out.PutU16(static_cast<uint16_t>(levels));
    for (uint32_t i = 0; i < levels; ++i) PutLevel(out, LevelAt(object, i));
}

// Grows a store-owned block so that it holds needed bytes: at least double
// the capacity known, and the need plus slack. The block is left as it was
// when memory runs out.
void Grow(uint8_t **buffer, uint64_t capacity, uint64_t needed) {
    uint64_t wanted = needed + kGrowthSlack;
    if (capacity <= UINT64_MAX / 2) wanted = std::max(wanted, capacity * 2);
    void *grown = _ReAllocFixed(*buffer, 0, wanted);
    if (grown != nullptr) *buffer = static_cast<uint8_t *>(grown);
}

}  // namespace

namespace kt::store {

uint64_t PackedLLDSize(const LLD *lld, uint64_t mask) {
    uint64_t size = DataId(lld).size() + 1 + 2;
    ForEachPacked(lld, mask, [&](const LLDObject &object) { return size += ObjectSize(object), true; });
    return size;
}

}  // namespace kt::store

// Appends the string in whole pieces (the header, then one object at a
// time), each only when it fits the block: a store-owned block is grown first
// when the whole string does not fit; a block that cannot hold everything
// keeps the pieces that fit and gives -1001. A none record travels as an
// empty one, so that a reader expecting one string per record stays in step.
extern "C" KT_API StatusCode PackLLDToString(uint8_t **ppbyBuffer, uint64_t qwCapacity, uint64_t *pqwUsed,
                                             const LLD *lld, uint64_t qwObjectMask) {
    if (ppbyBuffer == nullptr || pqwUsed == nullptr) return KT_ERR_NO_MEMORY;
    const uint64_t used = *pqwUsed;
    const uint64_t total = kt::store::PackedLLDSize(lld, qwObjectMask);
    const uint64_t needed = used > UINT64_MAX - total ? UINT64_MAX : used + total;
    if (qwCapacity != kFixedBuffer && needed > kt::mem::FixedBlockCapacity(*ppbyBuffer)) {
        Grow(ppbyBuffer, qwCapacity, needed);
    }
    const uint64_t size = kt::mem::FixedBlockCapacity(*ppbyBuffer);
    if (*ppbyBuffer == nullptr || used > size) return KT_ERR_NO_MEMORY;
    uint64_t room = size - used;

    kt::FixedByteWriter out(*ppbyBuffer + used, room);
    const std::string_view id = DataId(lld);
    if (id.size() + 1 + 2 > room) return KT_ERR_NO_MEMORY;
    out.PutCString(id);
    out.PutU16(static_cast<uint16_t>(PackedObjectCount(lld, qwObjectMask)));
    room -= id.size() + 1 + 2;

    StatusCode status = KT_OK;
    ForEachPacked(lld, qwObjectMask, [&](const LLDObject &object) {
        const uint64_t objectSize = ObjectSize(object);
        if (objectSize > room) {
            status = KT_ERR_NO_MEMORY;
            return false;
        }
        PutObject(out, object);
        room -= objectSize;
        return true;
    });
    *pqwUsed = used + out.Position();
    return out.Ok() ? status : KT_ERR_NO_MEMORY;
}
