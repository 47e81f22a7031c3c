// Builds Overlay data files (.ovd) for tests and benchmarks: the header in
// its short or long form, the code area, the step and length tables given
// as code strings, records of every entry kind with their sub-records, the
// plugin data block (with a builder for the generic plugin's block), and
// the data set's Date in the file's tail block. The generic plugin's block
// comes from GenBlock (ovd_gen_block_writer.h) through SetPluginBlock.
//
// Layout written (little-endian):
//   short header: u32 code, table, record, plugin data offsets
//   long header:  u32 0xFFFFFFFF, u32 version | flags << 16, the four
//                 offsets, version 2: 9-byte identity
//   code area:    code NUL, name NUL
//   tables:       step table, length table: u32 count, 13-byte entries
//                 {u8 code length, u32 code left-aligned, u32 extra bits,
//                 u32 base}
//   records:      the root record, then each sub-record from a byte
//                 boundary; bits MSB first
//   plugin data:  u32 size, the block's bytes (when a block is given), or
//                 a raw block's bytes alone
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kt_base.h"

namespace kt::test {

// One code-table entry: its code as a string of '0' and '1'.
struct OvdCode {
    std::string code;
    uint32_t extraBits = 0;
    uint32_t base = 0;
};
using OvdTable = std::vector<OvdCode>;

// Markers of the length table.
constexpr uint32_t kOvdRange = 0xFFFFFFFCu;
constexpr uint32_t kOvdEscaped = 0xFFFFFFFDu;
constexpr uint32_t kOvdEmpty = 0xFFFFFFFEu;
constexpr uint32_t kOvdLink = 0xFFFFFFFFu;

// The n low bits of value as a bit string; the bits of hexadecimal bytes.
std::string OvdBits(uint64_t value, uint32_t n);
std::string OvdHexBits(std::string_view hex);

// One record as a bit string. Values are written through the tables: the
// first entry whose range (base to base + 2^extra - 1) holds the value.
class OvdRecord {
public:
    OvdRecord(const OvdTable &step, const OvdTable &length) : step_(step), length_(length) {}

    OvdRecord &Data(uint64_t step, const std::string &bits);
    OvdRecord &Escaped(uint64_t step, const std::string &bits);   // length behind the escape marker
    OvdRecord &Empty(uint64_t step);
    // A link to sub-record subRecord of the writer (-1: offset 0xFFFFFFFF).
    OvdRecord &Link(uint64_t step, int subRecord);
    OvdRecord &LinkRaw(uint64_t step, uint32_t offset);
    OvdRecord &Range(uint64_t step, const std::string &body);
    OvdRecord &EmptyRange(uint64_t step);
    // Range bodies: flag 0 with a sub-entry count, flag 1 with sub-entries
    // (an entry "-" is written as the empty marker) and the marker.
    std::string RangeFlag0(uint64_t count, const std::string &common) const;
    std::string RangeFlag1(const std::vector<std::string> &subEntries, const std::string &common) const;

    std::string Value(const OvdTable &table, uint64_t value) const;
    const std::string &Bits() const { return bits_; }
    // Bit positions of link offsets and the sub-records they name.
    const std::vector<std::pair<size_t, int>> &Links() const { return links_; }

private:
    const OvdTable &step_;
    const OvdTable &length_;
    std::string bits_;
    std::vector<std::pair<size_t, int>> links_;
};

class OvdWriter {
public:
    void ShortHeader() { long_ = false; }
    void LongHeader(uint32_t version, uint32_t flags, std::string identity = "");
    void SetCode(std::string code, std::string name) { code_ = std::move(code), name_ = std::move(name); }
    void SetTables(OvdTable step, OvdTable length) { step_ = std::move(step), length_ = std::move(length); }
    const OvdTable &StepTable() const { return step_; }
    const OvdTable &LengthTable() const { return length_; }
    OvdRecord NewRecord() const { return OvdRecord(step_, length_); }
    void SetRoot(const OvdRecord &record) { root_ = record.Bits(), rootLinks_ = record.Links(); }
    // Adds a sub-record; its number for OvdRecord::Link.
    int AddSubRecord(const OvdRecord &record);
    // The plugin's data block as GenBlock gives it, without its size: the
    // file holds the u32 size in front of it, which Build writes.
    void SetPluginBlock(std::vector<uint8_t> block) { block_ = std::move(block), hasBlock_ = true; }
    // A plugin data block without a size in front, built from the file
    // offset where it will lie (blocks that hold file offsets of their own).
    void SetRawPluginBlock(std::function<std::vector<uint8_t>(uint32_t offset)> build) {
        rawBlock_ = std::move(build), hasBlock_ = true;
    }
    // Raw bytes in place of the record area (bad-input tests).
    void SetRecordBytes(std::vector<uint8_t> bytes) { rawRecords_ = std::move(bytes), hasRaw_ = true; }

    std::vector<uint8_t> Build() const;
    // Build() as a data file ending in the tail block "[Data]\nDate=<date>".
    StatusCode Write(const std::string &path, std::string_view date) const;

private:
    bool long_ = false;
    uint32_t version_ = 0;
    uint32_t flags_ = 0;
    std::string identity_;
    std::string code_ = "GEN-TEST";
    std::string name_;
    OvdTable step_;
    OvdTable length_;
    std::string root_;
    std::vector<std::pair<size_t, int>> rootLinks_;
    std::vector<std::string> subs_;
    std::vector<std::vector<std::pair<size_t, int>>> subLinks_;
    std::vector<uint8_t> block_;
    bool hasBlock_ = false;
    std::function<std::vector<uint8_t>(uint32_t offset)> rawBlock_;
    std::vector<uint8_t> rawRecords_;
    bool hasRaw_ = false;
};

}  // namespace kt::test
