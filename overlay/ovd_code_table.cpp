// The prefix-code tables of an Overlay data file: parsing the step and
// length tables, and decoding one value through a table.
#include "kernel/strings/kt_bytes.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "kernel/log/kt_data_corrupt.h"
#include "overlay/ovd_reader.h"

namespace kt::overlay {
namespace {

constexpr uint64_t kEntrySize = 13;

//   u32 entry count, then per entry: u8 code length in bits, u32 code
//   (left-aligned), u32 extra bits, u32 base value.
StatusCode ParseTable(ByteReader &in, OverlayCodeTable *table) {
    const uint64_t count = in.GetU32();
    if (!in.Ok() || count > in.Remaining() / kEntrySize) {
        return Corrupt(KT_ERR_READ_SEEK, "code table larger than its bytes");
    }
    auto *entries = static_cast<OverlayCodeEntry *>(_AllocFixed(1, count * sizeof(OverlayCodeEntry)));
    if (entries == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "WD2: Unable to allocate code table", 1);
    for (uint64_t i = 0; i < count; ++i) {
        OverlayCodeEntry &entry = entries[i];
        entry.dwLength = in.GetU8();
        entry.dwCode = in.GetU32();
        entry.dwExtraBits = in.GetU32();
        entry.dwBase = in.GetU32();
        if (entry.dwLength < 1 || entry.dwLength > kMaxCodeLength || entry.dwExtraBits > kMaxExtraBits) {
            KTFreeFixed(entries);
            return Corrupt(KT_ERR_READ_SEEK, "code table entry with a code length or extra bits out of range");
        }
    }
    table->qwCount = count;
    table->ptEntries = entries;
    return KT_OK;
}

}  // namespace

void FreeCodeTable(OverlayCodeTable *table) {
    KTFreeFixed(table->ptEntries);
    table->ptEntries = nullptr;
    table->qwCount = 0;
}

StatusCode ParseCodeTables(std::span<const uint8_t> bytes, OverlayCodeTable *step, OverlayCodeTable *length) {
    FreeCodeTable(step);
    FreeCodeTable(length);
    ByteReader in(bytes);
    StatusCode status = ParseTable(in, step);
    if (status == KT_OK && !in.AtEnd()) status = ParseTable(in, length);
    if (status != KT_OK) FreeCodeTable(step);
    return status;
}

StatusCode DecodeValue(const OverlayCodeTable &table, BitCursor &cursor, uint64_t *value) {
    const uint64_t left = BitsLeft(cursor);
    for (uint64_t i = 0; i < table.qwCount; ++i) {
        const OverlayCodeEntry &entry = table.ptEntries[i];
        if (entry.dwLength > left) continue;
        if (PeekBits(cursor, entry.dwLength) != entry.dwCode >> (32 - entry.dwLength)) continue;
        BitCursor after = cursor;
        after.bit += entry.dwLength;
        uint32_t extra = 0;
        if (!ReadBits(after, entry.dwExtraBits, &extra)) {
            return kt::DataCorrupt(KT_ERR_READ_SEEK, "code extra bits cut short");
        }
        *value = static_cast<uint64_t>(entry.dwBase) + extra;
        cursor = after;
        return KT_OK;
    }
    return KT_ERR_WD2_NO_CODE;
}

}  // namespace kt::overlay
