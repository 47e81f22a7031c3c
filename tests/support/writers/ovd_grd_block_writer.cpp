// Writer of grid-reference Overlay data blocks and their records (layout
// in ovd_grd_block_writer.h).
#include "support/writers/ovd_grd_block_writer.h"

#include "kernel/strings/kt_bytes.h"

namespace kt::test {

// Serialises grid-reference types and field definitions into one byte vector, and packs single
// records bit by bit. The parts carry counts or terminators but no offsets, so they must be
// written in this exact order, with the output of WriteTableStructure appended last.
std::vector<uint8_t> GrdBlock(const std::vector<GrdTypeSpec> &types, const std::vector<GrdFieldSpec> &fields,
                              const std::vector<GenLangSpec> &langs, uint8_t unreadByte) {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    // One byte holds this count, as it does for the field definitions, so each list may have at
    // most 255 entries.
    w.PutU8(static_cast<uint8_t>(types.size()));
    for (const GrdTypeSpec &type : types) {
        w.PutU8(type.slot);
        w.PutU32(static_cast<uint32_t>(type.fieldIds.size()));
        for (uint32_t id : type.fieldIds) w.PutU32(id);
        w.PutU32(static_cast<uint32_t>(type.bases.size()));
        for (int32_t base : type.bases) w.PutI32(base);
    }
    w.PutU8(unreadByte);
    w.PutU8(static_cast<uint8_t>(fields.size()));
    for (const GrdFieldSpec &field : fields) {
        w.PutCString(field.handler);
        w.PutU32(field.id);
        w.PutI32(field.decimals);
        w.PutU32(field.table);
        w.PutU32(field.column);
        w.PutU32(field.link);
        w.PutU32(field.group);
        w.PutCString(field.format);
        w.PutU32(field.flags);
        for (uint32_t exclusion : field.exclusions) w.PutU32(exclusion);
        // Exclusions have no count; this value ends them, so it can't itself be an exclusion.
        w.PutU32(0xFFFFFFFFu);
    }
    const std::vector<uint8_t> structure = WriteTableStructure(langs);
    out.insert(out.end(), structure.begin(), structure.end());
    return out;
}

// With count 0 the record is only its 8 slot bits.
BitWriter GrdRecord(uint8_t slot, uint64_t value, uint32_t count) {
    BitWriter bits;
    bits.Put(slot, 8);
    bits.Put(value, count);
    return bits;
}

}  // namespace kt::test
