// The reader of LLDString. Every byte is read through a bounded reader; each
// count taken from the wire is checked against the bytes left (every element
// it counts needs a known least number of bytes) before anything is
// allocated for it. What is built hangs in the new record at once, with its
// counts true to what exists, so that a failure anywhere frees everything by
// destroying the record. The blocks come from the caller's recycler when it
// gives one.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "datastore/lld/lld_wire.h"
#include "datastore/store_block_recycler.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kernel/strings/kt_bytes.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"

namespace {

// The fewest bytes each element takes on the wire.
constexpr uint64_t kMinObject = 2 + 2;
constexpr uint64_t kMinLevel = 2 + 4 + 2 + 4 + 4 + 4 + 4 + 2 + 4;
constexpr uint64_t kMinTag = 2 + 2 + 1;
constexpr uint64_t kRangeHeaderRest = 4 + 1 + 4;
constexpr uint64_t kMinItem = 23 + 3;
constexpr uint32_t kUncutMatch = 0xffff;

class Unpacker {
public:
    Unpacker(const uint8_t *data, uint64_t size, kt::store::BlockRecycler *kept) : in_(data, size), kept_(kept) {}

    size_t Position() const { return in_.Position(); }

    // Reads one string into *out (none on failure, all freed).
    StatusCode Record(LLD **out) {
        *out = nullptr;
        auto *lld = static_cast<LLD *>(kt::store::RecycledAlloc(kept_, sizeof(LLD), true));
        if (lld == nullptr) return KT_ERR_NO_MEMORY;
        StatusCode status = Fill(lld);
        if (status != KT_OK) {
            kt::store::RecycleRecord(kept_, lld);
            return status;
        }
        *out = lld;
        return KT_OK;
    }

private:
    static StatusCode Inconsistent() { return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "LLD wire form"); }
    static StatusCode NoMemory(const char *text) { return _ErrorSignal(KT_ERR_NO_MEMORY, text, 1); }

    // True when count elements of at least least bytes each can follow.
    bool CanHold(uint64_t count, uint64_t least) const { return count <= in_.Remaining() / least; }

    // A zeroed array of count elements; none for a count of 0.
    template <typename T>
    T *NewArray(uint64_t count) {
        return static_cast<T *>(kt::store::RecycledAlloc(kept_, count * sizeof(T), true));
    }

    // The next text as a new block; an empty text gives none when
    // emptyIsNone, else an allocated empty text.
    StatusCode Text(char **out, bool emptyIsNone) {
        std::string_view text = in_.GetCString();
        if (!in_.Ok()) return Inconsistent();
        if (text.empty() && emptyIsNone) return KT_OK;
        *out = static_cast<char *>(kt::store::RecycledStore(kept_, text.data(), text.size() + 1));
        return *out != nullptr ? KT_OK : KT_ERR_NO_MEMORY;
    }

    StatusCode Fill(LLD *lld) {
        std::string_view id = in_.GetCString();
        const uint32_t objects = in_.GetU16();
        if (!in_.Ok()) return Inconsistent();
        const size_t kept = std::min<size_t>(id.size(), KT_LLD_DATA_ID_SIZE - 1);
        std::memcpy(lld->sDataId, id.data(), kept);
        lld->sDataId[kept] = '\0';
        if (objects == 0) return KT_OK;
        if (!CanHold(objects, kMinObject)) return Inconsistent();
        lld->pptObj = NewArray<LLDObject *>(objects);
        if (lld->pptObj == nullptr) return NoMemory("No memory to unpack low-level data");
        lld->wObjRoom = objects;
        for (uint32_t i = 0; i < objects; ++i) {
            auto *object = static_cast<LLDObject *>(kt::store::RecycledAlloc(kept_, sizeof(LLDObject), true));
            if (object == nullptr) return KT_ERR_NO_MEMORY;
            lld->pptObj[lld->wObjCount++] = object;
            StatusCode status = Object(object);
            if (status != KT_OK) return status;
        }
        return KT_OK;
    }

    StatusCode Object(LLDObject *object) {
        object->wObjectCode = in_.GetU16();
        const uint32_t levels = in_.GetU16();
        if (!in_.Ok()) return Inconsistent();
        if (levels == 0) return KT_OK;
        if (!CanHold(levels, kMinLevel)) return Inconsistent();
        object->pptLevel = NewArray<LLDLevel *>(levels);
        if (object->pptLevel == nullptr) return NoMemory("No memory to unpack low-level data object");
        object->wLevelRoom = levels;
        for (uint32_t i = 0; i < levels; ++i) {
            auto *level = static_cast<LLDLevel *>(kt::store::RecycledAlloc(kept_, sizeof(LLDLevel), true));
            if (level == nullptr) return NoMemory("Couldn't allocate level");
            object->pptLevel[object->wLevelCount++] = level;
            StatusCode status = Level(level);
            if (status != KT_OK) return status;
        }
        return KT_OK;
    }

    StatusCode Level(LLDLevel *level) {
        level->wLevelNum = in_.GetU16();
        level->dwPos = in_.GetU32();
        level->wAdsFlags = in_.GetU16();
        level->dwMergedOvlPos = in_.GetU32();
        level->dwMergedRangeOffset = in_.GetU32();
        level->dwMergedOvlPos2 = in_.GetU32();
        const uint32_t ancillary = in_.GetU32();
        if (!in_.Ok() || ancillary > in_.Remaining()) return Inconsistent();
        if (ancillary != 0) {
            level->pbyAncillary = static_cast<uint8_t *>(kt::store::RecycledAlloc(kept_, ancillary, false));
            if (level->pbyAncillary == nullptr) return NoMemory("Couldn't allocate ancillary");
            level->dwAncLength = ancillary;
            in_.CopyBytes(level->pbyAncillary, ancillary);
        }
        StatusCode status = Tags(&level->ptTag, &level->wTagCount, "No memory to unpack low-level-data level");
        if (status != KT_OK) return status;
        return Range(level);
    }

    // A u16 count and that many tags; *count follows the tags built.
    StatusCode Tags(LLDTag **tags, uint32_t *count, const char *failure) {
        const uint32_t wanted = in_.GetU16();
        if (!in_.Ok() || !CanHold(wanted, kMinTag)) return Inconsistent();
        if (wanted == 0) return KT_OK;
        *tags = NewArray<LLDTag>(wanted);
        if (*tags == nullptr) return NoMemory(failure);
        for (uint32_t i = 0; i < wanted; ++i) {
            LLDTag &tag = (*tags)[i];
            tag.wTagNum = in_.GetU16();
            tag.wMatchNum = in_.GetU16();
            if (!in_.Ok()) return Inconsistent();
            StatusCode status = Text(&tag.sTagData, false);
            if (status != KT_OK) return status;
            ++*count;
        }
        return KT_OK;
    }

    // A flag byte: 0 or 1, anything else is damage.
    bool Flag(uint32_t *out) {
        const uint8_t byte = in_.GetU8();
        *out = byte;
        return in_.Ok() && byte <= 1;
    }

    StatusCode Range(LLDLevel *level) {
        const uint32_t items = in_.GetU32();
        if (!in_.Ok()) return Inconsistent();
        if (items == 0) return KT_OK;
        if (in_.Remaining() < kRangeHeaderRest || items > (in_.Remaining() - kRangeHeaderRest) / kMinItem) {
            return Inconsistent();
        }
        auto *range = static_cast<RangeObject *>(kt::store::RecycledAlloc(kept_, sizeof(RangeObject), true));
        if (range == nullptr) return KT_ERR_NO_MEMORY;
        level->ptRange = range;
        RangeItem *last = &range->tFirst;
        for (uint32_t i = 1; i < items; ++i) {
            last->ptNext = static_cast<RangeItem *>(kt::store::RecycledAlloc(kept_, sizeof(RangeItem), true));
            if (last->ptNext == nullptr) return NoMemory("No memory to unpack low-level-data range");
            last = last->ptNext;
        }
        range->dwType = in_.GetU32();
        uint32_t childI = 0;
        if (!Flag(&childI)) return Inconsistent();
        range->bIsChildI = childI;
        range->dwCount = in_.GetU32();
        for (RangeItem *item = &range->tFirst; item != nullptr; item = item->ptNext) {
            StatusCode status = Item(item);
            if (status != KT_OK) return status;
        }
        return KT_OK;
    }

    StatusCode Item(RangeItem *item) {
        item->wPsMatchMax = kUncutMatch;
        item->dwStep = in_.GetU32();
        item->byIxType = in_.GetU8();
        if (!Flag(&item->bIsNumeric)) return Inconsistent();
        if (item->bIsNumeric != 0) {
            item->dwNum = in_.GetU32();
            item->bySize = in_.GetU8();
        } else {
            item->dwNum = in_.GetU8();
        }
        item->wObjType = in_.GetU16();
        item->wLevelNum = in_.GetU16();
        item->wStartNumerator = in_.GetU16();
        item->wStartDenominator = in_.GetU16();
        item->wEndNumerator = in_.GetU16();
        item->wEndDenominator = in_.GetU16();
        if (!in_.Ok()) return Inconsistent();
        StatusCode status = Tags(&item->ptTag, &item->wTagCount, "No memory to unpack low-level-data range tags");
        if (status == KT_OK) status = Text(&item->psMatch, true);
        if (status != KT_OK) return status;
        item->wTagNumber = in_.GetU16();
        if (!in_.Ok()) return Inconsistent();
        status = Text(&item->psStartSuffix, true);
        if (status == KT_OK) status = Text(&item->psEndSuffix, true);
        return status;
    }

    kt::ByteReader in_;
    kt::store::BlockRecycler *kept_;
};

}  // namespace

namespace kt::store {

StatusCode UnpackLLDString(const uint8_t *buffer, uint64_t length, uint64_t *offset, LLD **holder) {
    return UnpackLLDString(buffer, length, offset, holder, nullptr);
}

StatusCode UnpackLLDString(const uint8_t *buffer, uint64_t length, uint64_t *offset, LLD **holder,
                           BlockRecycler *kept) {
    if (buffer == nullptr || offset == nullptr || holder == nullptr || *offset > length) {
        return KT_ERR_LL2_INCONSISTENT;
    }
    Unpacker unpacker(buffer + *offset, length - *offset, kept);
    LLD *lld = nullptr;
    const StatusCode status = unpacker.Record(&lld);
    *offset += unpacker.Position();
    if (status != KT_OK) return status;
    RecycleRecord(kept, *holder);
    *holder = lld;
    return KT_OK;
}

}  // namespace kt::store

// The string is trusted to be whole: the bound is the end of the address
// space, so only the terminators and counts in the string end the reading.
extern "C" KT_API StatusCode KTLL2_UnpackStringToLLD(const uint8_t *pbyBuffer, uint64_t *pqwOffset,
                                                     LLD **pptHolder) {
    const uint64_t length = UINTPTR_MAX - reinterpret_cast<uintptr_t>(pbyBuffer);
    return kt::store::UnpackLLDString(pbyBuffer, length, pqwOffset, pptHolder);
}
