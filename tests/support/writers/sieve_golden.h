// The drill-down index worked out by hand byte by byte: the main index of a
// wordless dictionary block (header 0, 12 and 16 at 256) with the keys HIGH,
// HILL and KING, their link info, street and organisation bitmaps and the
// two tables with their keys; and an additional index block holding only
// scheme tables and an extension root. Shared by the decoder tests and the
// data-set fixture, which writes the main block as a data set's dictionary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kt::test {
namespace sieve_golden_detail {

inline std::vector<uint8_t> Hex(const std::string &hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

inline std::vector<uint8_t> Text(const std::string &text) { return {text.begin(), text.end()}; }

inline void Put32(std::vector<uint8_t> &block, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) block[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void Append(std::vector<uint8_t> &block, const std::vector<uint8_t> &bytes) {
    block.insert(block.end(), bytes.begin(), bytes.end());
}

}  // namespace sieve_golden_detail

// The main index: keys HIGH (street bitmap {0, 2} all marked, object
// 0x1000), HILL (street bitmap {1, 3} marked on 3, object 0x2000 with
// count 2, offset 0x30, length 0x10) and KING (organisation bitmap {0},
// objects 0x80003000 and 0x2800); streets ABBEY RD, BANK ST, BRIDGE ST and
// a keyless one at 0x5000-0x5300, organisation POST OFFICE at 0x6000; no
// PO box bitmap area; F 3, D 1.
inline std::vector<uint8_t> SieveGoldenMainBlock() {
    using namespace sieve_golden_detail;
    std::vector<uint8_t> block(256, 0);
    Put32(block, 0, 256);
    Put32(block, 12, 256);
    Put32(block, 16, 256);
    Put32(block, 20, 342);
    Put32(block, 24, 352);
    Put32(block, 28, 0);
    Put32(block, 32, 355);
    block[36] = 3;  // F
    block[38] = 1;  // D
    Put32(block, 42, 4);
    Put32(block, 46, 1);
    Put32(block, 50, 0);
    // Key node: KING, HILL (shares HI), HIGH (last).
    Append(block, Hex("0A00 42000000 4B494E47 0802 2B000000 4C4C 0A80 1C000000 48494748"));
    // Link info at 284 (HIGH), 299 (HILL), 322 (KING).
    Append(block, Hex("81 00000000 FFFFFFFF 81 00100000 80"));
    Append(block, Hex("81 04000000 FFFFFFFF 81 00200000 82 30000000 10000000"));
    Append(block, Hex("81 FFFFFFFF 00000000 82 00300080 80 00280000 80"));
    // Street bitmaps at 342 (positions 0 and 4), organisation at 352.
    Append(block, Hex("80 82 E4 01 81 82 81 02 81 85"));
    Append(block, Hex("80 E4 01"));
    // Tables at 355: ABBEY RD, BANK ST, BRIDGE ST, keyless; POST OFFICE.
    Append(block, Hex("8B010000 00500000 9F010000 00510000 95010000 00520000 FFFFFFFF 00530000"));
    Append(block, Hex("A8010000 00600000"));
    // Keys from 395: ABBEY RD, then the run BRIDGE ST (shares B) before BANK ST.
    Append(block, Hex("0A00"));
    Append(block, Text("ABBEY RD"));
    Append(block, Hex("0A01"));
    Append(block, Text("RIDGE ST"));
    Append(block, Hex("0900"));
    Append(block, Text("BANK ST"));
    Append(block, Hex("0D00"));
    Append(block, Text("POST OFFICE"));
    return block;
}

// An additional index holding only scheme tables ({1,0,8,0} {1,1,32,0} /
// {1,0,8,0}) and an extension root in which 28 gives 7 and 66 gives 20.
inline std::vector<uint8_t> SieveGoldenExtensionBlock() {
    using namespace sieve_golden_detail;
    std::vector<uint8_t> block(256, 0);
    Put32(block, 58, 256);
    Append(block, Hex("02000000 01 00000000 08000000 00000000 01 01000000 20000000 00000000"));
    Append(block, Hex("01000000 01 00000000 08000000 00000000"));
    Append(block, Hex("03 87 01 A2 60 00 00"));
    return block;
}

}  // namespace kt::test
