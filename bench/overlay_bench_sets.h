// The records of the Overlay benchmarks' sets: 100,000 data positions
// indexed the way a large set is (the root holds 40 links of 2,500
// positions, each sub-record 50 links of 50 positions, each of those 50
// data entries, so that a lookup decodes some 60 entries, not 100,000), and
// the grid plugin's five bytes for each position.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/writers/ovd_writer.h"

namespace kt::bench {

constexpr uint64_t kPositions = 100000;
constexpr uint64_t kRootLinks = 40;
constexpr uint64_t kMiddleLinks = 50;
constexpr uint64_t kLeafEntries = kPositions / (kRootLinks * kMiddleLinks);

// Steps 1, and 0 to 4095; lengths 0 to 65535 and the four markers.
inline const kt::test::OvdTable kStep = {{"0", 0, 1}, {"1", 12, 0}};
inline const kt::test::OvdTable kLength = {{"00", 8, 0},           {"01", 16, 0},          {"100", 0, 0xFFFFFFFC},
                                           {"101", 0, 0xFFFFFFFD}, {"110", 0, 0xFFFFFFFE}, {"111", 0, 0xFFFFFFFF}};

inline std::string BitString(const std::vector<uint8_t> &bytes, uint64_t bitCount) {
    std::string bits;
    for (uint8_t byte : bytes) bits += kt::test::OvdBits(byte, 8);
    return bits.substr(0, bitCount);
}

// The bits of data position p (1 to kPositions).
using RecordBits = std::string (*)(uint64_t p);

inline std::string GridBits(uint64_t p) {
    // Easting and northing digits interleaved as the grid plugin reads them.
    const uint64_t easting = (p * 7919) % 100000;
    const uint64_t northing = (p * 104729) % 100000;
    std::vector<uint8_t> bytes(5);
    uint64_t e = easting;
    uint64_t n = northing;
    for (int k = 4; k >= 0; --k) {
        const uint32_t ed = e % 10;
        const uint32_t nd = n % 10;
        e /= 10;
        n /= 10;
        uint8_t byte = 0;
        for (int b = 3; b >= 0; --b) {
            byte = static_cast<uint8_t>(byte << 1 | ((ed >> b) & 1));
            byte = static_cast<uint8_t>(byte << 1 | ((nd >> b) & 1));
        }
        bytes[static_cast<size_t>(k)] = byte;
    }
    return BitString(bytes, 40);
}

// Position 0 empty, then positions 1 to kPositions through the link index.
inline void BuildRecords(kt::test::OvdWriter &writer, RecordBits bits) {
    kt::test::OvdRecord root = writer.NewRecord();
    root.Empty(1);
    uint64_t p = 1;
    for (uint64_t r = 0; r < kRootLinks; ++r) {
        kt::test::OvdRecord middle = writer.NewRecord();
        for (uint64_t m = 0; m < kMiddleLinks; ++m) {
            kt::test::OvdRecord leaf = writer.NewRecord();
            for (uint64_t l = 0; l < kLeafEntries; ++l) leaf.Data(1, bits(p++));
            middle.Link(kLeafEntries, writer.AddSubRecord(leaf));
        }
        root.Link(kMiddleLinks * kLeafEntries, writer.AddSubRecord(middle));
    }
    writer.SetRoot(root);
}

}  // namespace kt::bench
