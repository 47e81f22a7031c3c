// StageLinkInfo: the links of one stage-one key (bitmap positions per kind
// and the object references below the key), read into a growing array of
// plain records that the caller frees with DestroyStageLinkInfo.
#include <algorithm>
#include <cstring>

#include "drilldown/svi_internal.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::svi {

namespace {

constexpr const char *kLinkDetail = "SIX : reading stage link info";
// Spare records added at every growth. With an empty array and 3 links left, room is made for 0 +
// 3 + 10 = 13 records; with 1000 links left, for 0 + 256 + 10 = 266.
constexpr uint32_t kGrowExtra = 10;
// Links and references are allocated as they are read, never ahead of the
// bytes that hold them: a damaged count cannot size a large allocation.
constexpr uint32_t kGrowStep = 256;

// Reads four bytes, lowest first, whatever the byte order of the machine. On failure neither the
// value nor the cursor's position is changed here.
StatusCode NextU32(SviCursor *cursor, uint32_t *value) {
    const StatusCode status = cursor->Ensure(4, kLinkDetail);
    if (status != KT_OK) return status;
    const uint8_t *b = cursor->Data();
    *value = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    cursor->Advance(4);
    return KT_OK;
}

// Makes room for one more record.
StatusCode GrowRecords(StageLinkInfo **records, uint32_t count, uint32_t *capacity, uint64_t linksLeft) {
    if (count < *capacity) return KT_OK;
    const uint64_t wanted = uint64_t{*capacity} + std::min<uint64_t>(linksLeft, kGrowStep) + kGrowExtra;
    // Keeps the byte size within 32 bits, which also makes the narrowing of wanted to the 32-bit
    // capacity below lossless.
    if (wanted > UINT32_MAX / sizeof(StageLinkInfo)) return SviNoMemory("SIX : resizing stage link info array");
    void *grown = _ReAllocFixed(*records, KT_ALLOC_ZERO, wanted * sizeof(StageLinkInfo));
    if (grown == nullptr) return SviNoMemory("SIX : resizing stage link info array");
    auto *typed = static_cast<StageLinkInfo *>(grown);
    // Only the slots past the old capacity are initialised; the records below it are already in
    // use and must keep their reference pointers.
    for (uint64_t i = *capacity; i < wanted; ++i) typed[i] = StageLinkInfo{};
    *records = typed;
    *capacity = static_cast<uint32_t>(wanted);
    return KT_OK;
}

// Makes room for one more reference of this link. For 300 references the array grows to 256, then
// at the 257th to 256 + 44 = 300, so it ends exactly full.
StatusCode GrowRefs(StageLinkInfo *link, uint32_t *refCapacity, uint64_t refsLeft) {
    if (link->dwRefCount < *refCapacity) return KT_OK;
    const uint64_t wanted = uint64_t{*refCapacity} + std::min<uint64_t>(refsLeft, kGrowStep);
    void *grown = _ReAllocFixed(link->ptRefs, KT_ALLOC_ZERO, wanted * sizeof(SieveObjectRef));
    if (grown == nullptr) return SviNoMemory("Data Objects in LL SV retrieval");
    link->ptRefs = static_cast<SieveObjectRef *>(grown);
    *refCapacity = static_cast<uint32_t>(wanted);
    return KT_OK;
}

// Stable insertion sort by data position without the direct mark.
void SortReferences(SieveObjectRef *refs, uint32_t count) {
    for (uint32_t i = 1; i < count; ++i) {
        const SieveObjectRef moving = refs[i];
        const uint64_t key = moving.qwDataPosition & ~uint64_t{kSviDirectMark};
        uint32_t j = i;
        // The strict comparison leaves references with equal positions in the order they were
        // read. The mark is masked on both sides, so it never influences the order.
        while (j > 0 && (refs[j - 1].qwDataPosition & ~uint64_t{kSviDirectMark}) > key) {
            refs[j] = refs[j - 1];
            --j;
        }
        refs[j] = moving;
    }
}

}  // namespace

// Appends the key's links behind the *count records already there, so one array can collect
// several keys. On failure the records read so far stay in the array and in *count, and the caller
// still has to free them.
StatusCode ReadLinkInfo(const SieveIndexContext &context, const StageOneKey *key, StageLinkInfo **records,
                        uint32_t *count, uint32_t *capacity) {
    const SviHeader &header = context.header;
    const bool hasPoBoxArea = header.bitmaps[kSviPoBox] != 0;
    SviCursor cursor(context.block, uint64_t{header.linkInfo} + key->qwLinkInfo);
    uint64_t links = 0;
    StatusCode status = NextCompressed(&cursor, &links, kLinkDetail);
    if (status != KT_OK) return status;
    for (uint64_t number = 0; number < links; ++number) {
        if (*count == UINT32_MAX) return SviCorrupt(kLinkDetail);
        status = GrowRecords(records, *count, capacity, links - number);
        if (status != KT_OK) return status;
        // Taken only after GrowRecords, which may move the array; the reference must not be kept
        // into the next round.
        StageLinkInfo &link = (*records)[*count];
        link = StageLinkInfo{};
        // The record keeps the pointer, not a copy, so the key must outlive the records.
        link.ptKey = key;
        link.qwLinkNumber = number;
        // The record counts as soon as it exists, so a failure below leaves
        // its references to DestroyStageLinkInfo.
        ++*count;
        uint32_t bitmap = 0;
        if ((status = NextU32(&cursor, &bitmap)) != KT_OK) return status;
        link.qwStreetBitmap = bitmap;
        if ((status = NextU32(&cursor, &bitmap)) != KT_OK) return status;
        link.qwOrgBitmap = bitmap;
        // The PO box area decides the layout of the whole record: with it a third bitmap position
        // follows and references are bare positions; without it each reference carries a count
        // and, if that is not 0, an offset and a length.
        if (hasPoBoxArea) {
            if ((status = NextU32(&cursor, &bitmap)) != KT_OK) return status;
            link.qwPoBoxBitmap = bitmap;
        }
        uint64_t refs = 0;
        if ((status = NextCompressed(&cursor, &refs, kLinkDetail)) != KT_OK) return status;
        if (refs > UINT32_MAX) return SviCorrupt(kLinkDetail);
        uint32_t refCapacity = 0;
        for (uint64_t r = 0; r < refs; ++r) {
            if ((status = GrowRefs(&link, &refCapacity, refs - r)) != KT_OK) return status;
            SieveObjectRef &ref = link.ptRefs[link.dwRefCount];
            uint32_t raw = 0;
            if ((status = NextU32(&cursor, &raw)) != KT_OK) return status;
            // The direct mark stays on the reference: the results and the
            // server glue read it there.
            uint64_t position = raw & ~kSviDirectMark;
            // Positions below firstOwnPosition stay as stored. With firstOwnPosition 1000 and
            // relocation 500, 999 stays 999 and 1000 becomes 1500. The sum is signed because the
            // relocation may be negative.
            if (context.relocation != 0 && position >= context.firstOwnPosition) {
                position = static_cast<uint64_t>(static_cast<int64_t>(position) + context.relocation);
            }
            ref.qwDataPosition = position | (raw & kSviDirectMark);
            if (!hasPoBoxArea) {
                if ((status = NextCompressed(&cursor, &ref.qwCount, kLinkDetail)) != KT_OK) return status;
                if (ref.qwCount != 0) {
                    uint32_t offset = 0, length = 0;
                    if ((status = NextU32(&cursor, &offset)) != KT_OK || (status = NextU32(&cursor, &length)) != KT_OK) {
                        return status;
                    }
                    ref.qwOffset = static_cast<uint64_t>(static_cast<int64_t>(offset) + context.relocation);
                    ref.qwLength = length;
                }
            }
            // Counted only once all its fields are read, so a failure above leaves no half-read
            // reference in the count.
            ++link.dwRefCount;
        }
        // Sorting has to wait for the loop's end, since it compares the relocated positions.
        SortReferences(link.ptRefs, link.dwRefCount);
    }
    return KT_OK;
}

}  // namespace kt::svi

// Takes the count that ReadLinkInfo filled in, not the capacity. The reference arrays go first, as
// their pointers live in the record array; the keys that ptKey points to are not freed.
extern "C" KT_API void DestroyStageLinkInfo(StageLinkInfo *ptRecords, uint32_t dwCount) {
    if (ptRecords == nullptr) return;
    for (uint32_t i = 0; i < dwCount; ++i) KTFreeFixed(ptRecords[i].ptRefs);
    KTFreeFixed(ptRecords);
}
