// Writes the names data block of a "NAMES" Overlay set for fixtures and
// benchmarks: the block header, the frequent strings, the initial letters,
// the names tree (person lists) and the string area (fragments).
//
// Block at file offset a (no size in front), little-endian u32 words:
//   tree offset T = a + 16 + 4 N + 26, strings offset S = T + tree bytes,
//   direct width w, table count N, N string offsets; 26 initial letters;
//   then the tree bytes, then the string area.
// Person list bits, high bit first:
//   per subpremise entry: first entry 1 (no subpremise) or 0 + reference,
//     later entries 0 + reference; then its surnames; the list ends with 1;
//   per surname: (from the second on 0) reference, its forenames, then 1;
//   per forename: (from the second on 0) reference, then 1 (no initial) or
//     0 + 5 bits of the initial's index; the forenames end with 1.
// References: 1 + 10 bits frequent string, 01 + w bits offset, 001 none,
// 000 previous.
// Fragment: u8 total length (header included), u8 flags (position | 0x40
// long header | 0x80 last), 5 (or 9) zero header bytes, the characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/writers/bit_writer.h"

namespace kt::test {

struct NamesRefSpec {
    enum Kind { kFrequent, kDirect, kNone, kPrevious };
    Kind kind = kNone;
    uint32_t value = 0;  // the table index or the offset

    static NamesRefSpec Frequent(uint32_t index) { return {kFrequent, index}; }
    static NamesRefSpec Direct(uint32_t offset) { return {kDirect, offset}; }
    static NamesRefSpec None() { return {kNone, 0}; }
    static NamesRefSpec Previous() { return {kPrevious, 0}; }
};

struct NamesForenameSpec {
    NamesRefSpec ref;
    int initial = -1;  // the initial letter's index (0 to 31), -1 none
};
struct NamesSurnameSpec {
    NamesRefSpec ref;
    std::vector<NamesForenameSpec> forenames;
};
struct NamesSubpremiseSpec {
    std::optional<NamesRefSpec> ref;  // none: no subpremise (first entry only)
    std::vector<NamesSurnameSpec> surnames;
};

// Appends a person list; direct references take width bits.
void PutNamesList(BitWriter &bits, const std::vector<NamesSubpremiseSpec> &list, uint32_t width);

struct NamesFragmentSpec {
    uint8_t position = 0;
    std::string characters;
    bool longHeader = false;
    bool last = false;
};

// The string area: strings appended one after the other.
class NamesStringArea {
public:
    // A string of the fragments in order; its offset in the area.
    uint32_t Add(const std::vector<NamesFragmentSpec> &fragments);
    // A string of one fragment at position 0; its offset.
    uint32_t Add(const std::string &text) { return Add({{0, text, false, true}}); }
    const std::vector<uint8_t> &Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

struct NamesBlockSpec {
    uint32_t directWidth = 16;
    std::vector<uint32_t> frequent;
    std::string initials = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";  // written as 26 bytes
    std::vector<uint8_t> tree;
    std::vector<uint8_t> strings;
};

// The block as it lies at file offset at.
std::vector<uint8_t> NamesBlock(const NamesBlockSpec &spec, uint32_t at);

}  // namespace kt::test
