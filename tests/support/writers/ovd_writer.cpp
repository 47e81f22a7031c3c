// The Overlay data file writer of the tests (see ovd_writer.h).
#include "support/writers/ovd_writer.h"

#include <stdexcept>

#include "kernel/strings/kt_bytes.h"
#include "support/writers/bit_writer.h"
#include "support/writers/datafile_writer.h"

namespace kt::test {

// Builds Overlay files from records kept as strings of '0' and '1', which become bytes only in
// Build. OvdRecord encodes each step, length and marker through the tables at the moment it is
// appended, so SetTables must come before any record is filled. Links stay symbolic until Build
// has laid out the root and the sub-records, then are overwritten with offsets. Write wraps the
// result as a data file with a tail block.
std::string OvdBits(uint64_t value, uint32_t n) {
    std::string bits;
    for (uint32_t i = n; i-- > 0;) bits += ((value >> i) & 1) != 0 ? '1' : '0';
    return bits;
}

// Takes two digits per byte, so "A5" gives 10100101; a single digit left at the end is ignored.
std::string OvdHexBits(std::string_view hex) {
    std::string bits;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bits += OvdBits(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16), 8);
    }
    return bits;
}

// An entry with code "10", 4 extra bits and base 16 covers 16 to 31, so 19 becomes "10" + "0011".
// Where ranges overlap, the earlier entry wins. Markers go through here too, so the length table
// needs entries that hold those used.
std::string OvdRecord::Value(const OvdTable &table, uint64_t value) const {
    for (const OvdCode &entry : table) {
        // Shifting a 64-bit value by 64 or more is undefined, hence the separate case.
        const uint64_t span = entry.extraBits >= 64 ? UINT64_MAX : (uint64_t{1} << entry.extraBits);
        if (value >= entry.base && value - entry.base < span) {
            return entry.code + OvdBits(value - entry.base, entry.extraBits);
        }
    }
    throw std::invalid_argument("OvdRecord: no table entry holds the value");
}

// The length written is the number of bits, not bytes.
OvdRecord &OvdRecord::Data(uint64_t step, const std::string &bits) {
    bits_ += Value(step_, step) + Value(length_, bits.size()) + bits;
    return *this;
}
OvdRecord &OvdRecord::Escaped(uint64_t step, const std::string &bits) {
    bits_ += Value(step_, step) + Value(length_, kOvdEscaped) + Value(length_, bits.size()) + bits;
    return *this;
}
OvdRecord &OvdRecord::Empty(uint64_t step) {
    bits_ += Value(step_, step) + Value(length_, kOvdEmpty);
    return *this;
}
// The 32 one bits reserve room for the offset, and their position is noted for Build to fill in.
// The sub-record may be added later, as its number is looked up only then. A negative number
// leaves the ones in place.
OvdRecord &OvdRecord::Link(uint64_t step, int subRecord) {
    bits_ += Value(step_, step) + Value(length_, kOvdLink);
    if (subRecord >= 0) links_.emplace_back(bits_.size(), subRecord);
    bits_ += OvdBits(0xFFFFFFFFu, 32);
    return *this;
}
OvdRecord &OvdRecord::LinkRaw(uint64_t step, uint32_t offset) {
    bits_ += Value(step_, step) + Value(length_, kOvdLink) + OvdBits(offset, 32);
    return *this;
}
OvdRecord &OvdRecord::Range(uint64_t step, const std::string &body) {
    bits_ += Value(step_, step) + Value(length_, kOvdRange) + Value(length_, body.size()) + body;
    return *this;
}
OvdRecord &OvdRecord::EmptyRange(uint64_t step) {
    bits_ += Value(step_, step) + Value(length_, kOvdRange) + Value(length_, kOvdEmpty);
    return *this;
}
std::string OvdRecord::RangeFlag0(uint64_t count, const std::string &common) const {
    std::string body = "00";
    body += Value(length_, count);
    body += common;
    return body;
}
// The sub-entries have no count; the range marker after them ends the sequence before the common
// bits.
std::string OvdRecord::RangeFlag1(const std::vector<std::string> &subEntries, const std::string &common) const {
    std::string body = "1";
    for (const std::string &sub : subEntries) {
        body += sub == "-" ? Value(length_, kOvdEmpty) : Value(length_, sub.size()) + sub;
    }
    return body + Value(length_, kOvdRange) + common;
}

void OvdWriter::LongHeader(uint32_t version, uint32_t flags, std::string identity) {
    long_ = true;
    version_ = version;
    flags_ = flags;
    identity_ = std::move(identity);
}

// Numbers start at 0 in order of adding. Bits and links are copied, so later changes to the record
// have no effect here.
int OvdWriter::AddSubRecord(const OvdRecord &record) {
    subs_.push_back(record.Bits());
    subLinks_.push_back(record.Links());
    return static_cast<int>(subs_.size() - 1);
}

namespace {

void PutTable(ByteWriter &out, const OvdTable &table) {
    out.PutU32(static_cast<uint32_t>(table.size()));
    for (const OvdCode &entry : table) {
        out.PutU8(static_cast<uint8_t>(entry.code.size()));
        const uint64_t code = entry.code.empty() ? 0 : std::stoull(entry.code, nullptr, 2);
        // Left-aligns the code in 32 bits: "101" is 5, shifted by 29 to 0xA0000000. The 64-bit
        // operand keeps the shift by 32 for an empty code defined. Codes may be at most 32
        // characters.
        out.PutU32(static_cast<uint32_t>(code << (32 - entry.code.size())));
        out.PutU32(entry.extraBits);
        out.PutU32(entry.base);
    }
}

// Pads a bit string to whole bytes.
std::string Padded(std::string bits) {
    while (bits.size() % 8 != 0) bits += '0';
    return bits;
}

}  // namespace

std::vector<uint8_t> OvdWriter::Build() const {
    // The record area: the root, then each sub-record from a byte boundary;
    // link offsets patched once every record's place is known.
    std::vector<std::string> records{Padded(root_)};
    for (const std::string &sub : subs_) records.push_back(Padded(sub));
    std::vector<uint32_t> offsets;
    uint32_t at = 0;
    for (const std::string &record : records) {
        offsets.push_back(at);
        // Offsets count bytes from the start of the record area, which is why each record is
        // padded first.
        at += static_cast<uint32_t>(record.size() / 8);
    }
    auto patch = [&](std::string &bits, const std::vector<std::pair<size_t, int>> &links) {
        // Index 0 is the root, so sub-record n sits at n + 1; at() throws for a number never
        // added. Replacing 32 characters with 32 keeps every length, so the offsets computed above
        // still hold.
        for (const auto &[position, sub] : links) bits.replace(position, 32, OvdBits(offsets.at(sub + 1), 32));
    };
    patch(records[0], rootLinks_);
    for (size_t i = 0; i < subs_.size(); ++i) patch(records[i + 1], subLinks_[i]);
    std::string all;
    for (const std::string &record : records) all += record;
    // Raw bytes replace the area as a whole, but the records are still laid out and patched, so a
    // bad link number throws even then.
    std::vector<uint8_t> recordBytes = hasRaw_ ? rawRecords_ : BitsToBytes(all);

    std::vector<uint8_t> tables;
    ByteWriter tableOut(tables);
    PutTable(tableOut, step_);
    // An empty length table is left out entirely, without even a zero count.
    if (!length_.empty()) PutTable(tableOut, length_);

    // Four offsets take 16 bytes, the long form adds two words, and version 2 adds the 9-byte
    // identity.
    const uint32_t headerSize = !long_ ? 16 : version_ == 2 ? 33 : 24;
    const uint32_t codeOffset = headerSize;
    // Each + 1 is a terminating NUL. A short header with code "GEN-TEST" and no name puts the
    // tables at 16 + 9 + 1 = 26.
    const uint32_t tableOffset = codeOffset + static_cast<uint32_t>(code_.size() + 1 + name_.size() + 1);
    const uint32_t recordOffset = tableOffset + static_cast<uint32_t>(tables.size());
    // Zero stands for no plugin block.
    const uint32_t blockOffset = hasBlock_ ? recordOffset + static_cast<uint32_t>(recordBytes.size()) : 0;

    std::vector<uint8_t> file;
    ByteWriter out(file);
    if (long_) {
        out.PutU32(0xFFFFFFFFu);
        // The version must fit in 16 bits, or it would run into the flags.
        out.PutU32(version_ | flags_ << 16);
    }
    out.PutU32(codeOffset);
    out.PutU32(tableOffset);
    out.PutU32(recordOffset);
    out.PutU32(blockOffset);
    if (long_ && version_ == 2) {
        char identity[9] = {};
        // Copies at most 8 characters into the zeroed array, so the ninth byte stays NUL.
        identity_.copy(identity, 8);
        out.PutBytes(identity, sizeof identity);
    }
    out.PutCString(code_);
    out.PutCString(name_);
    out.PutBytes(tables.data(), tables.size());
    out.PutBytes(recordBytes.data(), recordBytes.size());
    if (rawBlock_) {
        // The builder runs only now because its argument, the final file offset, depends on the
        // size of everything before it. It takes precedence over a block from SetPluginBlock.
        const std::vector<uint8_t> raw = rawBlock_(blockOffset);
        out.PutBytes(raw.data(), raw.size());
    } else if (hasBlock_) {
        out.PutU32(static_cast<uint32_t>(block_.size()));
        out.PutBytes(block_.data(), block_.size());
    }
    return file;
}

StatusCode OvdWriter::Write(const std::string &path, std::string_view date) const {
    const std::vector<uint8_t> bytes = Build();
    return WriteTailBlockFile(path, std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()),
                              "[Data]\nDate=" + std::string(date) + "\n");
}

}  // namespace kt::test
