// Writes the data block of a generic ("GEN-") Overlay set for fixtures and
// benchmarks, and the record bits its field program reads.
//
// Block (what follows the u32 block size at the plugin data offset):
//   the field program: per instruction an opcode byte, a row byte and the
//     opcode's operand (a column or width byte for opcodes 1, 2 and 4; a
//     NUL-terminated alphabet or date format for 5 and 8), ended by 0xFF;
//   then the TableStructure (little-endian, texts NUL-terminated):
//     u16 language count; per language: name, set name, u16 table count;
//     per table: name, u16 column count; per column: u16 first, u16
//     second, u16 field length, name, u16 text count, the texts.
// Record bits are written most significant bit first (bit_writer.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/writers/bit_writer.h"

namespace kt::test {

struct GenColumnSpec {
    std::string name;
    uint16_t length = 0;
    std::vector<std::string> texts;  // the column's code table
    uint16_t first = 0;
    uint16_t second = 0;
};
struct GenTableSpec {
    std::string name;
    std::vector<GenColumnSpec> columns;
};
struct GenLangSpec {
    std::string language;
    std::string setName;
    std::vector<GenTableSpec> tables;
};

std::vector<uint8_t> WriteTableStructure(const std::vector<GenLangSpec> &langs);

// The instructions of a field program, in order; End() adds 0xFF.
class GenProgramWriter {
public:
    GenProgramWriter &CodeText(uint8_t row, uint8_t column) { return Op(1, row, {column}); }
    GenProgramWriter &Padded(uint8_t row, uint8_t width) { return Op(2, row, {width}); }
    GenProgramWriter &Number(uint8_t row) { return Op(3, row, {}); }
    GenProgramWriter &RegisterText(uint8_t row, uint8_t column) { return Op(4, row, {column}); }
    GenProgramWriter &Alphabet(uint8_t row, const std::string &alphabet) { return Op(5, row, Text(alphabet)); }
    GenProgramWriter &Numeric(uint8_t row) { return Op(6, row, {}); }
    GenProgramWriter &Bytes(uint8_t row) { return Op(7, row, {}); }
    GenProgramWriter &Date(uint8_t row, const std::string &format) { return Op(8, row, Text(format)); }
    GenProgramWriter &Time(uint8_t row) { return Op(9, row, {}); }
    GenProgramWriter &Pair(uint8_t row) { return Op(10, row, {}); }
    GenProgramWriter &ImputeSet(uint8_t row) { return Op(11, row, {}); }
    GenProgramWriter &ImputeNext(uint8_t row) { return Op(12, row, {}); }
    GenProgramWriter &ImputeClear(uint8_t row) { return Op(13, row, {}); }
    // Bytes as they are (invalid programs).
    GenProgramWriter &Raw(const std::vector<uint8_t> &bytes);
    GenProgramWriter &End() { return Raw({0xFF}); }
    const std::vector<uint8_t> &Bytes() const { return bytes_; }

private:
    static std::vector<uint8_t> Text(const std::string &text);
    GenProgramWriter &Op(uint8_t opcode, uint8_t row, const std::vector<uint8_t> &operand);
    std::vector<uint8_t> bytes_;
};

// The block: program bytes, then the structure.
std::vector<uint8_t> GenBlock(const std::vector<uint8_t> &program, const std::vector<GenLangSpec> &langs);
// The block with its u32 size in front, as the file holds it.
std::vector<uint8_t> WithBlockSize(const std::vector<uint8_t> &block);

// The bits of one record, field by field.
class GenRecordWriter {
public:
    // A variable number in its shortest form: 1 + 7, 01 + 14 (less 128),
    // 001 + 21 (less 16512), else 0000 + 60 bits.
    GenRecordWriter &Number(uint64_t value);
    GenRecordWriter &NoNumber() { bits_.PutCode("0001"); return *this; }
    // A number in the 60-bit form whatever its size.
    GenRecordWriter &Number60(uint64_t value) { bits_.PutCode("0000", value, 60); return *this; }
    GenRecordWriter &Bits(uint64_t value, uint32_t count) { bits_.Put(value, count); return *this; }
    GenRecordWriter &Code(const char *code) { bits_.PutCode(code); return *this; }
    GenRecordWriter &Date(uint32_t year, uint32_t month, uint32_t day);
    GenRecordWriter &Time(uint32_t hours, uint32_t minutes, uint32_t seconds);  // seconds 60: none
    GenRecordWriter &Text8(const std::string &text);                             // opcode 7, with its 0 byte
    // Opcode 10: two numbers of sign, point position (15: none) and
    // magnitude, their 68 bits interleaved.
    GenRecordWriter &Pair(bool negative1, uint32_t point1, uint64_t magnitude1, bool negative2, uint32_t point2,
                          uint64_t magnitude2);
    const BitWriter &Writer() const { return bits_; }
    uint64_t BitCount() const { return bits_.BitCount(); }
    const std::vector<uint8_t> &Bytes() const { return bits_.Bytes(); }

private:
    BitWriter bits_;
};

}  // namespace kt::test
