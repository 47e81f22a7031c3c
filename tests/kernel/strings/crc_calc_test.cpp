// The CRC-32 of KTCalcCrc: standard check values, continuation over pieces,
// the raw register without the final complement, and agreement with a plain
// bit-by-bit reference on random bytes of every short length and alignment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include "kt_file_name.h"
#include "kt_general.h"

namespace {

uint32_t Crc32(std::string_view text) { return ~KTCalcCrc(0xFFFFFFFFu, text.data(), text.size()); }

TEST(CrcCalc, StandardCheckValues) {
    EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(Crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
    EXPECT_EQ(Crc32(""), 0u);
    const unsigned char high[] = {0x00, 0xFF, 0x80, 0x7F};
    EXPECT_EQ(~KTCalcCrc(0xFFFFFFFFu, high, sizeof high), 0x64E51F17u);
}

TEST(CrcCalc, ContinuesFromTheStartValue) {
    const std::string_view text = "The quick brown fox jumps over the lazy dog";
    for (size_t split = 0; split <= text.size(); split += 7) {
        uint32_t crc = KTCalcCrc(0xFFFFFFFFu, text.data(), split);
        crc = KTCalcCrc(crc, text.data() + split, text.size() - split);
        EXPECT_EQ(~crc, 0x414FA339u) << split;
    }
    // No complement inside: the register of "123456789" before the final one.
    EXPECT_EQ(KTCalcCrc(0xFFFFFFFFu, "123456789", 9), 0x340BC6D9u);
    EXPECT_EQ(KTCalcCrc(0u, "", 0), 0u);
    EXPECT_EQ(KTCalcCrc(0x12345678u, nullptr, 10), 0x12345678u);
}

// The reflected CRC-32 register, one bit at a time, with no table.
uint32_t ReferenceCrcBitwise(uint32_t crc, const unsigned char *bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc;
}

// Every length from 0 to 64 and longer ones, from every start within
// an eight-byte word, with several start registers: the word-wise folding and
// the single bytes around it must give the reference register exactly.
TEST(CrcCalc, MatchesBitwiseReferenceForAllShortLengthsAndAlignments) {
    std::mt19937 random(0xC0C0);
    std::vector<unsigned char> buffer(30000);
    for (unsigned char &b : buffer) b = static_cast<unsigned char>(random());
    const uint32_t starts[] = {0u, 0xFFFFFFFFu, 0x12345678u, static_cast<uint32_t>(random())};
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 64; ++n) lengths.push_back(n);
    // Long runs are folded in rounds of several kilobytes: lengths around one
    // and two rounds, and well past them.
    for (size_t n : {127u, 128u, 129u, 255u, 1000u, 12287u, 12288u, 12289u, 12300u, 24576u, 29991u}) {
        lengths.push_back(n);
    }
    for (size_t offset = 0; offset < 9; ++offset) {
        for (size_t n : lengths) {
            for (uint32_t start : starts) {
                const unsigned char *bytes = buffer.data() + offset;
                ASSERT_EQ(KTCalcCrc(start, bytes, n), ReferenceCrcBitwise(start, bytes, n))
                    << "offset " << offset << " length " << n << " start " << start;
            }
        }
    }
}

// Continuing from a register over pieces of any size equals one call over
// the whole.
TEST(CrcCalc, PiecesOfAnySizeGiveTheWholeRegister) {
    std::mt19937 random(0x5EED);
    std::vector<unsigned char> buffer(3 * 12288 + 13);
    for (unsigned char &b : buffer) b = static_cast<unsigned char>(random());
    const uint32_t whole = ReferenceCrcBitwise(0xFFFFFFFFu, buffer.data(), buffer.size());
    for (int trial = 0; trial < 20; ++trial) {
        uint32_t crc = 0xFFFFFFFFu;
        size_t at = 0;
        while (at < buffer.size()) {
            const size_t piece = std::min<size_t>(random() % 2 == 0 ? random() % 90 : random() % 20000, buffer.size() - at);
            crc = KTCalcCrc(crc, buffer.data() + at, piece);
            at += piece;
        }
        ASSERT_EQ(crc, whole) << "trial " << trial;
    }
}

}  // namespace
