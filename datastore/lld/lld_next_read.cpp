// The reader of NextLLDString. Every byte is read through a bounded reader;
// a count from the wire is checked against the bytes left (each element it
// counts takes a known least number of bytes) before anything is allocated
// for it. The entry's shared levels are deep-copied from the caller's level
// stack, its new levels read: a range level always gets an object of its
// own, any other level is merged into the record's level of the same object
// code and level number. A level of ObjectCode 9 carries no tags on the wire
// and reaches the record without them; any other level that arrives with no
// tags leaves the record as it is (its bytes are still passed).
// kt-build: own-unit
#include <bitset>
#include <cstring>
#include <memory>
#include <string_view>

#include "datastore/lld/lld_next.h"
#include "datastore/lld/lld_next_record.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kernel/strings/kt_bytes.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"

namespace {

// The fewest bytes of a level, a level's tag and a range item's tag.
constexpr uint64_t kLevelFixed = 28;
constexpr uint64_t kLeastTag = 2 + 2 + 1;
constexpr uint64_t kLeastItemTag = 2 + 1;
constexpr uint64_t kTypeFractions = 0x1;
constexpr uint64_t kTypeSuffixes = 0x2;
// The match text travels whole, so a record read carries it whole onwards:
// a limit of 0 would make the next LLDString of the record send it empty.
constexpr uint32_t kWholeMatch = 0xffff;
// Range item tags arrive without match numbers: they read as number 0, as
// the range readers of the tree give them.
constexpr uint32_t kItemTagMatch = 0;
constexpr size_t kWireTagNumbers = 0x10000;

struct FixedDeleter {
    void operator()(uint8_t *block) const { KTFreeFixed(block); }
};
using FixedBlock = std::unique_ptr<uint8_t, FixedDeleter>;

// The fields of a level before its tags or range block.
struct LevelHead {
    uint32_t code = 0;
    uint32_t levelNum = 0;
    uint64_t pos = 0;
    uint32_t tagCount = 0;
    uint32_t flags = 0;
    uint64_t mergedOvlPos = 0;
    uint64_t mergedRangeOffset = 0;
    uint64_t mergedOvlPos2 = 0;
    uint64_t ancillaryLength = 0;
    FixedBlock ancillary;
};

class NextReader {
public:
    NextReader(const uint8_t *data, uint64_t size, const LevelStackEntry *stack, uint32_t stackCount)
        : in_(data, size), stack_(stack), stackCount_(stack != nullptr ? stackCount : 0) {}

    size_t Position() const { return in_.Position(); }

    StatusCode Entry(LLD *lld) {
        const std::string_view id = in_.GetCString();
        const uint32_t shared = in_.GetU16();
        const uint32_t fresh = in_.GetU16();
        if (!in_.Ok()) return Inconsistent();
        const size_t kept = std::min<size_t>(id.size(), KT_LLD_DATA_ID_SIZE - 1);
        std::memcpy(lld->sDataId, id.data(), kept);
        lld->sDataId[kept] = '\0';
        if (shared > stackCount_ || shared + fresh > kt::store::kNextMaxLevels ||
            fresh > in_.Remaining() / kLevelFixed) {
            return Inconsistent();
        }
        for (uint32_t i = 0; i < shared; ++i) {
            const StatusCode status = kt::store::CopyStackEntry(lld, stack_[i]);
            if (status != KT_OK) return status;
        }
        for (uint32_t i = 0; i < fresh; ++i) {
            const StatusCode status = Level(lld);
            if (status != KT_OK) return status;
        }
        return KT_OK;
    }

private:
    static StatusCode Inconsistent() { return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "LLD wire form"); }
    static StatusCode NoMemory(const char *text) { return _ErrorSignal(KT_ERR_NO_MEMORY, text, 1); }

    bool CanHold(uint64_t count, uint64_t least) const { return count <= in_.Remaining() / least; }

    // The next text as a new block, none for an empty text.
    StatusCode TextOrNone(char **out) {
        const std::string_view text = in_.GetCString();
        if (!in_.Ok()) return Inconsistent();
        if (text.empty()) return KT_OK;
        *out = static_cast<char *>(KTStoreFixed(text.data(), text.size() + 1));
        return *out != nullptr ? KT_OK : NoMemory("allocating string");
    }

    StatusCode Level(LLD *lld) {
        LevelHead head;
        head.code = in_.GetU16();
        head.levelNum = in_.GetU16();
        head.pos = in_.GetU32();
        head.tagCount = in_.GetU16();
        head.flags = in_.GetU16();
        head.mergedOvlPos = in_.GetU32();
        head.mergedRangeOffset = in_.GetU32();
        head.mergedOvlPos2 = in_.GetU32();
        head.ancillaryLength = in_.GetU32();
        if (!in_.Ok() || head.ancillaryLength > in_.Remaining()) return Inconsistent();
        if (head.ancillaryLength != 0) {
            head.ancillary.reset(static_cast<uint8_t *>(_AllocFixed(0, head.ancillaryLength)));
            if (head.ancillary == nullptr) return NoMemory("allocating ancillary data");
            in_.CopyBytes(head.ancillary.get(), head.ancillaryLength);
        }
        if (head.code == KT_OBJ_RANGE) return RangeLevel(lld, head);
        if (head.code == KT_OBJ_NULL) {
            head.tagCount = 0;  // the wire holds none for it, whatever the count says
            return MergedLevel(lld, head);
        }
        if (!CanHold(head.tagCount, kLeastTag)) return Inconsistent();
        if (head.tagCount == 0) return KT_OK;
        return MergedLevel(lld, head);
    }

    // Any level but a range one: its tags go to the record's level of that
    // code and level number (made when there is none), passing over tag
    // numbers it already has.
    StatusCode MergedLevel(LLD *lld, LevelHead &head) {
        LLDObject *object = nullptr;
        StatusCode status = kt::store::FindOrAppendObject(lld, head.code, &object, "Couldn't create new object",
                                                          "Couldn't create new object");
        if (status != KT_OK) return status;
        LLDLevel *level = kt::store::FindLevel(object, head.levelNum);
        if (level == nullptr) {
            status = kt::store::AppendLevel(object, head.levelNum, &level, "Couldn't create new level",
                                            "Couldn't create new level");
            if (status != KT_OK) return status;
        }
        if ((status = Tags(level, head.tagCount)) != KT_OK) return status;
        level->wAdsFlags = head.flags;
        level->dwMergedOvlPos = head.mergedOvlPos;
        level->dwMergedRangeOffset = head.mergedRangeOffset;
        level->dwMergedOvlPos2 = head.mergedOvlPos2;
        if (head.pos != 0) level->dwPos = head.pos;
        if (level->pbyAncillary == nullptr && head.ancillary != nullptr) {
            level->pbyAncillary = head.ancillary.release();
            level->dwAncLength = head.ancillaryLength;
        }
        return KT_OK;
    }

    StatusCode Tags(LLDLevel *level, uint32_t count) {
        if (count == 0) return KT_OK;
        const uint64_t room = uint64_t{level->wTagCount} + count;
        void *grown = _ReAllocFixed(level->ptTag, 0, room * sizeof(LLDTag));
        if (grown == nullptr) return NoMemory("Couldn't create new tag");
        level->ptTag = static_cast<LLDTag *>(grown);
        std::bitset<kWireTagNumbers> present;
        for (uint32_t i = 0; i < level->wTagCount; ++i) {
            if (level->ptTag[i].wTagNum < kWireTagNumbers) present.set(level->ptTag[i].wTagNum);
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t number = in_.GetU16();
            const uint32_t match = in_.GetU16();
            const std::string_view text = in_.GetCString();
            if (!in_.Ok()) return Inconsistent();
            if (present.test(number)) continue;
            auto *copy = static_cast<char *>(KTStoreFixed(text.data(), text.size() + 1));
            if (copy == nullptr) return NoMemory("allocating tag string");
            level->ptTag[level->wTagCount++] = LLDTag{number, match, copy};
            present.set(number);
        }
        return KT_OK;
    }

    // A range level: an object of its own with one level and the range read.
    StatusCode RangeLevel(LLD *lld, LevelHead &head) {
        LLDObject *object = nullptr;
        StatusCode status =
            kt::store::AppendObject(lld, KT_OBJ_RANGE, &object, "reallocating object array", "allocating object");
        if (status != KT_OK) return status;
        LLDLevel *level = nullptr;
        status = kt::store::AppendLevel(object, head.levelNum, &level, "allocating level", "allocating level");
        if (status != KT_OK) return status;
        level->dwPos = head.pos;
        level->wAdsFlags = head.flags;
        level->dwMergedOvlPos = head.mergedOvlPos;
        level->dwMergedRangeOffset = head.mergedRangeOffset;
        level->dwMergedOvlPos2 = head.mergedOvlPos2;
        level->pbyAncillary = head.ancillary.release();
        level->dwAncLength = level->pbyAncillary != nullptr ? head.ancillaryLength : 0;
        auto *range = static_cast<RangeObject *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(RangeObject)));
        if (range == nullptr) return NoMemory("Allocating range object");
        level->ptRange = range;
        range->dwType = in_.GetU32();
        range->bIsChildI = in_.GetU8();
        range->dwCount = in_.GetU32();
        if (!in_.Ok()) return Inconsistent();
        RangeItem *item = &range->tFirst;
        for (;;) {
            bool more = false;
            if ((status = Item(item, range->dwType, &more)) != KT_OK) return status;
            if (!more) return KT_OK;
            item->ptNext = static_cast<RangeItem *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(RangeItem)));
            if (item->ptNext == nullptr) return NoMemory("allocating next");
            item = item->ptNext;
        }
    }

    StatusCode Item(RangeItem *item, uint64_t type, bool *more) {
        item->wPsMatchMax = kWholeMatch;
        item->dwStep = in_.GetU32();
        const uint8_t numeric = in_.GetU8();
        if (!in_.Ok() || numeric > 1) return Inconsistent();
        item->bIsNumeric = numeric;
        if (numeric != 0) {
            item->dwNum = in_.GetU32();
            item->bySize = in_.GetU8();
        } else {
            const uint32_t letter = in_.GetU32();
            const auto extended = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(letter & 0xffu)));
            if (letter != extended) return Inconsistent();
            item->dwNum = letter & 0xffu;
        }
        item->wObjType = in_.GetU16();
        item->wLevelNum = in_.GetU16();
        item->wTagNumber = in_.GetU16();
        const uint32_t tags = in_.GetU16();
        if ((type & kTypeFractions) != 0) {
            item->wStartNumerator = in_.GetU16();
            item->wStartDenominator = in_.GetU16();
            item->wEndNumerator = in_.GetU16();
            item->wEndDenominator = in_.GetU16();
        }
        if (!in_.Ok()) return Inconsistent();
        StatusCode status = KT_OK;
        if ((type & kTypeSuffixes) != 0) {
            status = TextOrNone(&item->psStartSuffix);
            if (status == KT_OK) status = TextOrNone(&item->psEndSuffix);
        }
        if (status == KT_OK) status = TextOrNone(&item->psMatch);
        if (status != KT_OK) return status;
        const uint8_t follow = in_.GetU8();
        if (!in_.Ok() || follow > 1) return Inconsistent();
        *more = follow != 0;
        return ItemTags(item, tags);
    }

    // An item's tags carry no match number.
    StatusCode ItemTags(RangeItem *item, uint32_t count) {
        if (count == 0) return KT_OK;
        if (!CanHold(count, kLeastItemTag)) return Inconsistent();
        item->ptTag = static_cast<LLDTag *>(_AllocFixed(KT_ALLOC_ZERO, uint64_t{count} * sizeof(LLDTag)));
        if (item->ptTag == nullptr) return NoMemory("allocating tags");
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t number = in_.GetU16();
            const std::string_view text = in_.GetCString();
            if (!in_.Ok()) return Inconsistent();
            auto *copy = static_cast<char *>(KTStoreFixed(text.data(), text.size() + 1));
            if (copy == nullptr) return KT_ERR_NO_MEMORY;
            item->ptTag[item->wTagCount++] = LLDTag{number, kItemTagMatch, copy};
        }
        return KT_OK;
    }

    kt::ByteReader in_;
    const LevelStackEntry *stack_;
    uint32_t stackCount_;
};

}  // namespace

namespace kt::store {

StatusCode ReadNextLLD(const uint8_t *buffer, uint64_t length, uint64_t *offset, LLD **holder,
                       const LevelStackEntry *stack, uint32_t stackCount) {
    if (holder == nullptr) return KT_ERR_LL2_INCONSISTENT;
    *holder = nullptr;
    if (buffer == nullptr || offset == nullptr || *offset > length) return KT_ERR_LL2_INCONSISTENT;
    *holder = static_cast<LLD *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LLD)));
    if (*holder == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating for LLD", 1);
    NextReader reader(buffer + *offset, length - *offset, stack, stackCount);
    const StatusCode status = reader.Entry(*holder);
    *offset += reader.Position();
    if (status != KT_OK) KTLL2_DestroyData(holder);
    return status;
}

}  // namespace kt::store

// The string is trusted to be whole: the bound is the end of the address
// space, so only its terminators and counts end the reading. The stack is
// taken to be an array of KT_LEVEL_STACK_SIZE entries.
extern "C" KT_API StatusCode KTLL2_ReadLLData(const uint8_t *pbyBuffer, uint64_t *pqwOffset, LLD **pptHolder,
                                              const LevelStackEntry *ptStack) {
    const uint64_t length = UINTPTR_MAX - reinterpret_cast<uintptr_t>(pbyBuffer);
    return kt::store::ReadNextLLD(pbyBuffer, length, pqwOffset, pptHolder, ptStack, KT_LEVEL_STACK_SIZE);
}
