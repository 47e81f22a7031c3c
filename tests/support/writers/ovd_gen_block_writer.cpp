// Writer of generic Overlay data blocks and their record bits (layout in
// ovd_gen_block_writer.h).
#include "support/writers/ovd_gen_block_writer.h"

#include <algorithm>
#include <stdexcept>

#include "kernel/strings/kt_bytes.h"

namespace kt::test {

// Writes depth first, with each list's u16 count ahead of its items, so a reader needs no end
// marks. The counts are cut to 16 bits, so a list must not exceed 65535 items.
std::vector<uint8_t> WriteTableStructure(const std::vector<GenLangSpec> &langs) {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.PutU16(static_cast<uint16_t>(langs.size()));
    for (const GenLangSpec &lang : langs) {
        w.PutCString(lang.language);
        w.PutCString(lang.setName);
        w.PutU16(static_cast<uint16_t>(lang.tables.size()));
        for (const GenTableSpec &table : lang.tables) {
            w.PutCString(table.name);
            w.PutU16(static_cast<uint16_t>(table.columns.size()));
            for (const GenColumnSpec &column : table.columns) {
                w.PutU16(column.first);
                w.PutU16(column.second);
                w.PutU16(column.length);
                w.PutCString(column.name);
                w.PutU16(static_cast<uint16_t>(column.texts.size()));
                for (const std::string &text : column.texts) w.PutCString(text);
            }
        }
    }
    return out;
}

// Makes a NUL-terminated operand to hand to Op.
std::vector<uint8_t> GenProgramWriter::Text(const std::string &text) {
    std::vector<uint8_t> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

// Appends the operand as it is, without a length, so its bytes must already have the form the
// opcode expects. Returns the writer so calls can be chained.
GenProgramWriter &GenProgramWriter::Op(uint8_t opcode, uint8_t row, const std::vector<uint8_t> &operand) {
    bytes_.push_back(opcode);
    bytes_.push_back(row);
    bytes_.insert(bytes_.end(), operand.begin(), operand.end());
    return *this;
}

GenProgramWriter &GenProgramWriter::Raw(const std::vector<uint8_t> &bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

// The table structure follows the program directly, with no length or padding between them.
std::vector<uint8_t> GenBlock(const std::vector<uint8_t> &program, const std::vector<GenLangSpec> &langs) {
    std::vector<uint8_t> block = program;
    const std::vector<uint8_t> structure = WriteTableStructure(langs);
    block.insert(block.end(), structure.begin(), structure.end());
    return block;
}

// The little-endian size leaves out its own four bytes: a block of 300 bytes starts with 2C 01 00
// 00 and the result is 304 bytes long.
std::vector<uint8_t> WithBlockSize(const std::vector<uint8_t> &block) {
    const uint32_t size = static_cast<uint32_t>(block.size());
    std::vector<uint8_t> out(4 + block.size());
    for (size_t i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(size >> (8 * i));
    std::copy(block.begin(), block.end(), out.begin() + 4);
    return out;
}

// The prefix selects the width, and the 14-bit and 21-bit forms subtract the count of values that
// shorter forms cover. So 127 is the last 7-bit number, 128 is stored as 0 in 14 bits, 300 as 172,
// and 16512 (128 + 16384) as 0 in 21 bits.
GenRecordWriter &GenRecordWriter::Number(uint64_t value) {
    if (value < 128) {
        bits_.PutCode("1", value, 7);
    } else if (value < 128 + (1u << 14)) {
        bits_.PutCode("01", value - 128, 14);
    } else if (value < 16512 + (1u << 21)) {
        bits_.PutCode("001", value - 16512, 21);
    } else if (value < (1ull << 60)) {
        // The widest form stores the value itself, with nothing subtracted.
        bits_.PutCode("0000", value, 60);
    } else {
        throw std::invalid_argument("GenRecordWriter: number above 60 bits");
    }
    return *this;
}

GenRecordWriter &GenRecordWriter::Date(uint32_t year, uint32_t month, uint32_t day) {
    bits_.Put(year, 13);
    bits_.Put(month, 4);
    bits_.Put(day, 5);
    return *this;
}

// Each minute has 61 slots and each hour 60 * 61 = 3660, so a second of 60 stays distinct from the
// next minute's 0. 12:30:15 becomes 43920 + 1830 + 15 = 45765, and 23:59:60 gives 87839, which
// fits 17 bits.
GenRecordWriter &GenRecordWriter::Time(uint32_t hours, uint32_t minutes, uint32_t seconds) {
    bits_.Put(hours * 3660u + minutes * 61u + seconds, 17);
    return *this;
}

GenRecordWriter &GenRecordWriter::Text8(const std::string &text) {
    // The cast keeps bytes above 0x7F from being sign-extended where char is signed.
    for (char c : text) bits_.Put(static_cast<uint8_t>(c), 8);
    bits_.Put(0, 8);
    return *this;
}

// Writes two 68-bit numbers interleaved bit by bit, 136 bits in all. Each has a sign bit, a 4-bit
// point and a 63-bit magnitude, highest bit first.
GenRecordWriter &GenRecordWriter::Pair(bool negative1, uint32_t point1, uint64_t magnitude1, bool negative2,
                                       uint32_t point2, uint64_t magnitude2) {
    // Checked before anything is written, so a throw leaves the record bits unchanged.
    if (point1 > 15 || point2 > 15 || (magnitude1 >> 63) != 0 || (magnitude2 >> 63) != 0) {
        throw std::invalid_argument("GenRecordWriter: pair field too wide");
    }
    // Bit i of a 68-bit number, from its top.
    auto bit = [](bool negative, uint32_t point, uint64_t magnitude, int i) -> uint32_t {
        if (i == 0) return negative ? 1 : 0;
        if (i < 5) return (point >> (4 - i)) & 1;
        // Bit 5 takes magnitude bit 62 and bit 67 takes magnitude bit 0.
        return static_cast<uint32_t>((magnitude >> (67 - i)) & 1);
    };
    // The first number leads in each pair of bits, so a negative first and a positive second
    // number start with 1, 0.
    for (int i = 0; i < 68; ++i) {
        bits_.Put(bit(negative1, point1, magnitude1, i), 1);
        bits_.Put(bit(negative2, point2, magnitude2, i), 1);
    }
    return *this;
}

}  // namespace kt::test
