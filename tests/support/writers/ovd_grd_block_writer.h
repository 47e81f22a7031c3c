// Writes the data block of a grid-reference ("GRD-") Overlay set for
// fixtures and benchmarks, and the record bits its record types read.
//
// Block (what follows the u32 block size at the plugin data offset),
// little-endian:
//   u8 record type count; per type: u8 slot, u32 bit count, that many u32
//     field ids (the field of each record bit, in bit order), u32 base
//     count, that many i32 base values (indexed by field id);
//   one byte that the plugin does not read;
//   u8 field definition count; per definition: handler name NUL, u32 id
//     (bit 0x10000000: hidden), i32 decimals, u32 table, u32 column, u32
//     link, u32 group, format NUL, u32 flags, u32 exclusions ended by
//     0xFFFFFFFF;
//   the TableStructure (WriteTableStructure, ovd_gen_block_writer.h).
// A record: the type's slot in 8 bits, then its bits, most significant
// bit first.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/writers/bit_writer.h"
#include "support/writers/ovd_gen_block_writer.h"

namespace kt::test {

constexpr uint32_t kGrdHiddenId = 0x10000000u;

struct GrdTypeSpec {
    uint8_t slot = 0;
    std::vector<uint32_t> fieldIds;  // one per record bit
    std::vector<int32_t> bases;      // base value i goes to the field whose id is i
};

struct GrdFieldSpec {
    // Every member in order, trailing ones left at their defaults.
    GrdFieldSpec(std::string handlerName = "", uint32_t fieldId = 0, int32_t decimalCount = 0, uint32_t tableIndex = 0,
                 uint32_t columnIndex = 0, uint32_t linkId = 0, uint32_t groupId = 0, std::string formatText = "",
                 uint32_t fieldFlags = 0, std::vector<uint32_t> exclusionList = {})
        : handler(std::move(handlerName)), id(fieldId), decimals(decimalCount), table(tableIndex),
          column(columnIndex), link(linkId), group(groupId), format(std::move(formatText)), flags(fieldFlags),
          exclusions(std::move(exclusionList)) {}

    std::string handler;  // "" is STANDARD
    uint32_t id = 0;
    int32_t decimals = 0;
    uint32_t table = 0;
    uint32_t column = 0;
    uint32_t link = 0;
    uint32_t group = 0;
    std::string format;
    uint32_t flags = 0;
    std::vector<uint32_t> exclusions;  // any: the plugin drops the definition
};

// The block; the count bytes are the vectors' sizes.
std::vector<uint8_t> GrdBlock(const std::vector<GrdTypeSpec> &types, const std::vector<GrdFieldSpec> &fields,
                              const std::vector<GenLangSpec> &langs, uint8_t unreadByte = 0);

// A record of type slot whose bits are the low count bits of value.
BitWriter GrdRecord(uint8_t slot, uint64_t value = 0, uint32_t count = 0);

}  // namespace kt::test
