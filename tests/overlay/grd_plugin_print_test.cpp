// The printing of grid-reference values on its own: the decimals rule
// against its positional form (drop the width's leading zero, put the
// point, drop zeros) for every number that fits its width, and the letters
// of the National Grid squares.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "overlay/plugins/ovd_plugin_grd_internal.h"
#include "support/kernel_fixture.h"

namespace {

using kt::overlay::GenText;

// The positional rule on a text of exactly width characters whose first
// character after any "-" is a zero the width added.
std::string GrdPositionalDecimals(const std::string &text, size_t width, size_t decimals) {
    const size_t sign = text[0] == '-' ? 1 : 0;
    const size_t moved = width - sign - decimals - 1;
    std::string out = text.substr(0, sign) + text.substr(sign + 1, moved) + "." + text.substr(sign + 1 + moved);
    while (out.size() > sign + 1 && out[sign] == '0' && std::isdigit(static_cast<unsigned char>(out[sign + 1]))) {
        out.erase(sign, 1);
    }
    return out;
}

class GrdPrintTest : public kt::test::KernelTest {
protected:
    void TearDown() override {
        text_.Free();
        scratch_.Free();
        KernelTest::TearDown();
    }
    std::string Print(int64_t value, uint64_t width, int32_t decimals) {
        kt::overlay::PrintGrdNumber(value, width, text_);
        kt::overlay::ApplyGrdDecimals(text_, width, decimals, scratch_);
        EXPECT_FALSE(text_.failed);
        return std::string(text_.View());
    }
    GenText text_;
    GenText scratch_;
};

TEST_F(GrdPrintTest, DecimalsWithinTheWidthFollowThePositionalRule) {
    const int64_t values[] = {0, 1, 5, 9, 10, 42, 99, 100, 12345, 99999, 123456, 1234567, 12345678};
    int compared = 0;
    for (size_t width = 3; width <= 10; ++width) {
        for (size_t decimals = 1; decimals + 2 <= width; ++decimals) {
            for (int64_t magnitude : values) {
                for (int64_t value : {magnitude, -magnitude}) {
                    const std::string plain = std::to_string(value);
                    // Only numbers that leave the width a zero to drop,
                    // with at least one character to move.
                    const size_t sign = value < 0 ? 1 : 0;
                    if (plain.size() >= width || decimals + 2 + sign > width) continue;
                    kt::overlay::PrintGrdNumber(value, width, text_);
                    const std::string padded(text_.View());
                    ASSERT_EQ(padded.size(), width);
                    SCOPED_TRACE(padded + " decimals " + std::to_string(decimals));
                    EXPECT_EQ(Print(value, width, static_cast<int32_t>(decimals)),
                              GrdPositionalDecimals(padded, width, decimals));
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 300);
}

TEST_F(GrdPrintTest, NegativeDecimalsPadToTheWidth) {
    const struct {
        const char *text;
        uint64_t width;
        const char *padded;
    } cases[] = {{"12", 5, "12000"}, {"12345", 5, "12345"}, {"1234567", 5, "1234567"}, {"", 2, "00"}};
    for (const auto &c : cases) {
        text_.Clear();
        text_.Append(std::string_view(c.text));
        kt::overlay::ApplyGrdDecimals(text_, c.width, -3, scratch_);
        EXPECT_EQ(std::string(text_.View()), c.padded) << c.text;
    }
}

TEST_F(GrdPrintTest, GridSquareLetters) {
    const struct {
        int64_t easting;
        int64_t northing;
        uint64_t width;
        const char *reference;  // nullptr: none
    } cases[] = {
        {0, 0, 12, "SV"},                 // the false origin
        {499999, 99999, 12, "SZ"},
        {500000, 0, 12, "TV"},
        {523456, 234567, 12, "TL"},
        {465432, 1212345, 12, "HP"},
        {5234, 2345, 8, "TL"},            // 100 m units
        {52345, 23456, 10, "TL"},         // 10 m units
        {5234567, 2345678, 14, "TL"},     // 0.1 m units
        {700000, 0, 12, "TX"},
        {0, 2500000, 12, nullptr},        // north of the 25 squares
        {1000000, 0, 12, "UV"},
        {4000000, 0, 12, nullptr},        // 40 squares east: first letter 25
        {-1, 0, 12, nullptr},
        {0, -100000, 12, nullptr},
        {523456, 234567, 9, nullptr},     // a length with no unit
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.easting) + " " + std::to_string(c.northing));
        text_.Clear();
        text_.Append(std::string_view("unchanged"));
        const bool made = kt::overlay::PrintGrdGridReference(c.easting, c.northing, c.width, "12345", "67", text_);
        if (c.reference == nullptr) {
            EXPECT_FALSE(made);
            EXPECT_EQ(std::string(text_.View()), "unchanged");
        } else {
            EXPECT_TRUE(made);
            EXPECT_EQ(std::string(text_.View()), std::string(c.reference) + "345");
        }
    }
}

}  // namespace
