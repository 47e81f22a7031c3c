// The CRC-32 of KTCalcCrc: standard check values, continuation over pieces,
// and the raw register without the final complement.
#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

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

}  // namespace
