// The moniker form of one pick-list entry: its data references as sorted
// differences in a prefix code, the match numbers of its elements
// (aliases), its range text and its score.
#include <algorithm>
#include <array>
#include <cstring>

#include "capture/navigation/uf_moniker_codec.h"
#include "capture/picklist/uf_picklist.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::capture {

namespace {

// The smallest data reference takes 18 bits, so a 512-byte body holds
// fewer than this many.
constexpr size_t kMonikerRefMaxPerBody = (kMonikerBodyMax * 8) / 18;
// One prefix bit and 17 difference bits, the shortest form that MonikerRefPutDifference writes;
// the reader uses it to bound an announced count.
constexpr uint32_t kMonikerRefMinBits = 18;
constexpr uint32_t kMonikerAliasGrowth = 10;
constexpr uint32_t kMonikerNoMatch = 0xffff;

// The prefixes are 1, 01 and 00, followed by 17, 20 or 32 bits, so a difference costs 18, 22 or 34
// bits. 131071 still takes the short form, 131072 the middle one and 1048576 the long one.
// ReadMonikerReference tests the same prefixes in the same order.
void MonikerRefPutDifference(MonikerBodyWriter &writer, uint32_t difference) {
    if (difference <= 0x1ffffu) {
        writer.PutBits(1, 1);
        writer.PutBits(difference, 17);
    } else if (difference <= 0xfffffu) {
        writer.PutBits(1, 2);
        writer.PutBits(difference, 20);
    } else {
        writer.PutBits(0, 2);
        writer.PutBits(difference, 32);
    }
}

// Every tagged element of the address with a match number, as aliases. An
// element whose numbers do not fit the alias fields is left out rather
// than written as another element.
void MonikerRefPutAliases(MonikerBodyWriter &writer, const LLD *lld) {
    if (lld == nullptr || lld->pptObj == nullptr) return;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->ptTag == nullptr) continue;
            for (uint32_t t = 0; t < level->wTagCount; ++t) {
                const LLDTag &tag = level->ptTag[t];
                // Both 0 and 0xffff count as having no match number, so neither is written.
                if (tag.wMatchNum == 0 || tag.wMatchNum == kMonikerNoMatch) continue;
                if (object->wObjectCode > 15 || level->wLevelNum > 15 || tag.wTagNum > 31 || tag.wMatchNum > 0xffff)
                    continue;
                // A leading 1 says that another alias follows; WriteMonikerReference ends the run
                // with a 0. With its 14 bits of lead and address, an alias takes 19 bits for a
                // match number up to 15 and 31 bits above that.
                writer.PutBits(1, 1);
                writer.PutBits(object->wObjectCode, 4);
                writer.PutBits(level->wLevelNum, 4);
                writer.PutBits(tag.wTagNum, 5);
                if (tag.wMatchNum <= 15) {
                    writer.PutBits(1, 1);
                    writer.PutBits(tag.wMatchNum, 4);
                } else {
                    writer.PutBits(0, 1);
                    writer.PutBits(tag.wMatchNum, 16);
                }
            }
        }
    }
}

// The match text of the entry's first range item that has one.
const char *MonikerRefRangeText(const PicklistItem &entry) {
    if ((entry.dwFlags & (KT_UF_ITEM_RANGE | KT_UF_ITEM_EXP_RANGE)) == 0 || entry.ptData == nullptr) return "";
    for (const RangeItem *item = FindRange(entry.ptData); item != nullptr; item = item->ptNext)
        if (item->psMatch != nullptr && item->psMatch[0] != '\0') return item->psMatch;
    return "";
}

}  // namespace

// Writes count, differences, aliases, range text and score in the exact order ReadMonikerReference
// takes them, so the two must change together. A null entry gives an empty reference, as for an
// informational list that was not stepped into from an entry. Failures are reported through the
// writer alone.
void WriteMonikerReference(MonikerBodyWriter &writer, const PicklistItem *entry) {
    const uint64_t count = entry != nullptr && entry->pdwDataObject != nullptr ? entry->dwDataObjects : 0;
    // This test must precede the copy below, because sorted has a fixed size of
    // kMonikerRefMaxPerBody.
    if (count > kMonikerRefMaxPerBody) {
        writer.Fail();
        return;
    }
    std::array<uint32_t, kMonikerRefMaxPerBody> sorted{};
    for (uint64_t i = 0; i < count; ++i) {
        if (entry->pdwDataObject[i] >= kMonikerReferenceLimit) {
            writer.Fail();
            return;
        }
        sorted[i] = static_cast<uint32_t>(entry->pdwDataObject[i]);
    }
    // Ascending order keeps the unsigned subtraction below from wrapping and makes the differences
    // small. References 300000 and 100 become 100 and 299900, taking 18 and 22 bits. The original
    // order is not kept, so a decoded reference lists them ascending.
    std::sort(sorted.begin(), sorted.begin() + count);
    writer.PutU16(static_cast<uint32_t>(count));
    uint32_t before = 0;
    for (uint64_t i = 0; i < count; ++i) {
        MonikerRefPutDifference(writer, sorted[i] - before);
        before = sorted[i];
    }
    if (entry != nullptr) MonikerRefPutAliases(writer, entry->ptData);
    writer.PutBits(0, 1);
    writer.EndBits();
    writer.PutText(entry != nullptr ? MonikerRefRangeText(*entry) : "", kMonikerRangeMax);
    writer.PutByte(entry != nullptr ? static_cast<uint8_t>(entry->wScore) : 0);
}

// Expects a zeroed reference: the alias array grows from a null pointer and a count of 0. The
// arrays belong to the reference, also when an error is returned, and are released by
// FreeMonikerReference.
StatusCode ReadMonikerReference(MonikerBodyReader &reader, MonikerReference *reference) {
    uint64_t count = reader.U16();
    // Nine bytes left hold 72 bits, so at most 4 references are accepted whatever number was
    // announced.
    count = std::min<uint64_t>(count, reader.BytesLeft() * 8 / kMonikerRefMinBits);
    if (count != 0) {
        reference->pdwDataObjects = static_cast<uint64_t *>(_AllocFixed(KT_ALLOC_ZERO, count * sizeof(uint64_t)));
        if (reference->pdwDataObjects == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating data pointers", 1);
        reference->dwCount = static_cast<uint32_t>(count);
    }
    uint32_t value = 0;
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t difference;
        if (reader.Bits(1) == 1)
            difference = reader.Bits(17);
        else if (reader.Bits(1) == 1)
            difference = reader.Bits(20);
        else
            difference = reader.Bits(32);
        value += difference;  // 32-bit sums; the store checks the positions
        reference->pdwDataObjects[i] = value;
    }
    // Starts equal to the zero alias count, so the first alias already triggers an allocation; the
    // eleventh raises the room from 10 to 20.
    uint32_t room = 0;
    while (reader.Bits(1) == 1) {
        MonikerAlias alias{};
        alias.dwObjectCode = reader.Bits(4);
        alias.dwLevel = reader.Bits(4);
        alias.dwTag = reader.Bits(5);
        alias.dwMatchNum = reader.Bits(1) == 1 ? reader.Bits(4) : reader.Bits(16);
        if (reference->dwAliasCount == room) {
            void *grown = _ReAllocFixed(reference->ptAliases, 0, (room + kMonikerAliasGrowth) * sizeof(MonikerAlias));
            if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating moniker aliases", 1);
            // The new pointer is stored only after the null test, so a failed growth does not
            // overwrite the pointer the reference holds.
            reference->ptAliases = static_cast<MonikerAlias *>(grown);
            room += kMonikerAliasGrowth;
        }
        reference->ptAliases[reference->dwAliasCount++] = alias;
    }
    // Matches the writer's EndBits: the bit fields are over, and text and score are read as bytes
    // again.
    reader.EndBits();
    reader.Text(reference->sRangeText, sizeof reference->sRangeText);
    reference->dwScore = reader.Byte();
    return KT_OK;
}

// Frees the two arrays but not the reference itself, which lies inside the record or in the list's
// array. Pointers and counts are reset so that the record no longer names freed memory.
void FreeMonikerReference(MonikerReference *reference) {
    if (reference == nullptr) return;
    KTFreeFixed(reference->pdwDataObjects);
    KTFreeFixed(reference->ptAliases);
    reference->pdwDataObjects = nullptr;
    reference->ptAliases = nullptr;
    reference->dwCount = 0;
    reference->dwAliasCount = 0;
}

}  // namespace kt::capture
