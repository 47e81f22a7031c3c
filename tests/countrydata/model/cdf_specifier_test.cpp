// Element specifiers and object codes: the digit values, the object
// letters, the parser with its stopping rules and flags, and the printed
// form that parses back to the same element.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

#include "countrydata/model/cdf_specifier.h"
#include "kt_countrydata.h"
#include "kt_store.h"

namespace {

using kt::cdf::kNone;

// The defaulted comparison covers all five members, so a wrong flag word fails a case even when
// the element itself is right.
struct Parsed {
    uint32_t object, level, item, sub;
    uint64_t flags;
    bool operator==(const Parsed &) const = default;
};

// GoogleTest finds this function by argument-dependent lookup and uses it to show both sides of a
// failed comparison. It must stay in the namespace of Parsed to be found.
void PrintTo(const Parsed &p, std::ostream *os) {
    *os << "(" << p.object << ", " << p.level << ", " << p.item << ", " << p.sub << ", flags " << p.flags << ")";
}

Parsed Parse(const char *text) {
    // Start values that no row of the grammar table expects in these positions, so an output the
    // parser leaves unwritten shows up as a mismatch.
    Parsed p{1, 2, 3, 4, 99};
    kt::cdf::ParseSpecifier(text, &p.object, &p.level, &p.item, &p.sub, &p.flags);
    return p;
}

// Digits count from one and the results from zero. "S12F#" reads as S = 3, '1' = level 0, '2' =
// item 1, 'F' = sub-item 14, and the closing '#' sets flag 4. The '#' counts once an item has been
// read: "C11#" has the flag, "S1#" does not.
TEST(ElementSpecifier, ParsesTheGrammar) {
    const struct {
        const char *text;
        Parsed expected;
    } cases[] = {
        {"S11", {3, 0, 0, kNone, 0}},
        {"s11", {3, 0, 0, kNone, 0}},          // the object letter in either case
        {"S1a", {3, 0, kNone, kNone, 0}},      // a small letter is consumed as "none"
        {"SA1", {3, 9, 0, kNone, 0}},
        {"SF1", {3, 14, 0, kNone, 0}},
        {"SG1", {3, kNone, 0, kNone, 0}},      // a letter past F is "none" and parsing goes on
        {"B1B", {5, 0, 10, kNone, 0}},
        {"L21", {6, 1, 0, kNone, 0}},
        {"P2", {0, 1, kNone, kNone, 0}},
        {"S110", {3, 0, 0, kNone, 0}},         // sub-item "0" is none
        {"S121", {3, 0, 1, 0, 0}},
        {"S12F#", {3, 0, 1, 14, 4}},
        {"C11#", {4, 0, 0, kNone, 4}},
        {"P21#", {0, 1, 0, kNone, 4}},
        {"S1#", {3, 0, kNone, kNone, 0}},      // '#' ends the specifier in the item position
        {"S1,1", {3, 0, kNone, kNone, 0}},
        {"S 11", {3, kNone, kNone, kNone, 0}},
        {"S\xC9" "1", {3, kNone, kNone, kNone, 0}},  // accented letters end it
        {"h11", {11, 0, 0, kNone, 0}},         // H and N both name the person
        {"N11", {11, 0, 0, kNone, 0}},
        {"A11", {12, 0, 0, kNone, 0}},
        {"X12", {7, 0, 1, kNone, 0}},
        {"R11", {kNone, kNone, kNone, kNone, 0}},  // ranges are never written as specifiers
        {"D11", {kNone, kNone, kNone, kNone, 0}},
        {"", {kNone, kNone, kNone, kNone, 0}},
    };
    for (const auto &c : cases) EXPECT_EQ(Parse(c.text), c.expected) << c.text;
}

TEST(ElementSpecifier, WithoutSubItemAndFlagWordAndAsExported) {
    uint32_t object = 0, level = 0, item = 0;
    // Sub-item and flag word may be null. The '#' then has nowhere to go, and the item is still
    // read as 1.
    kt::cdf::ParseSpecifier("C12#", &object, &level, &item, nullptr, nullptr);
    EXPECT_EQ((std::array<uint32_t, 3>{object, level, item}), (std::array<uint32_t, 3>{4, 0, 1}));
    KTCDF_ParseSpecifier("B1B", &object, &level, &item);
    EXPECT_EQ((std::array<uint32_t, 3>{object, level, item}), (std::array<uint32_t, 3>{5, 0, 10}));
    // A null text gives the same result as an empty one: every output is written as "none".
    KTCDF_ParseSpecifier(nullptr, &object, &level, &item);
    EXPECT_EQ((std::array<uint32_t, 3>{object, level, item}), (std::array<uint32_t, 3>{kNone, kNone, kNone}));
    // Outputs a host leaves out are not written.
    KTCDF_ParseSpecifier("S12", nullptr, &level, nullptr);
    // The call before left "none" in level, so the 0 here proves that it was written although its
    // two neighbours were null.
    EXPECT_EQ(level, 0u);
}

TEST(ElementSpecifier, DigitValues) {
    // '1' to '9' give 0 to 8, and 'A' to 'F' carry on from 9 to 14 without a gap.
    for (char c = '1'; c <= '9'; ++c) EXPECT_EQ(KTCDF_ParseSpecifierDigit(c), static_cast<uint32_t>(c - '1')) << c;
    for (char c = 'A'; c <= 'F'; ++c) EXPECT_EQ(KTCDF_ParseSpecifierDigit(c), static_cast<uint32_t>(c - 'A' + 9)) << c;
    // '0' is no digit because counting starts at one. Small letters are refused as well, although
    // an object letter may be written in either case.
    for (char c : {'0', 'G', 'Z', 'a', 'f', '#', ' ', '\0', '\xC9'}) {
        EXPECT_EQ(KTCDF_ParseSpecifierDigit(c), kNone) << static_cast<int>(c);
    }
}

TEST(ObjectCode, LettersOfSpecifiersAndTheAlphabet) {
    const std::string letters = "ABCHLNOPSX";
    // Runs parallel to the letters above by index, so a new letter needs its code at the same
    // place. H and N share code 11.
    const uint32_t codes[] = {12, 5, 4, 11, 6, 11, 2, 0, 3, 7};
    for (size_t i = 0; i < letters.size(); ++i) {
        const char upper[2] = {letters[i], '\0'};
        const char lower[2] = {static_cast<char>(letters[i] - 'A' + 'a'), '\0'};
        EXPECT_EQ(KTCDF_ParseObjectCode(upper), codes[i]) << upper;
        EXPECT_EQ(kt::cdf::ParseObjectCode(lower), codes[i]) << lower;
    }
    // R, I, U, T, D, Z and E have a place in the alphabet checked below, yet they do not parse, so
    // turning a code into a letter cannot be undone for every object.
    for (const char *other : {"R", "I", "U", "T", "D", "Z", "E", "1", "#", "", "\xC1"}) {
        EXPECT_EQ(KTCDF_ParseObjectCode(other), kNone) << other;
    }
    EXPECT_EQ(KTCDF_ParseObjectCode(nullptr), kNone);
    for (uint32_t code = 0; code < 16; ++code) EXPECT_EQ(kt::cdf::GetObjectCode(code), gacObjectCodes[code]);
    // A letter's place in this string is its code: P is 0, S is 3, N is 11. H is absent, so code
    // 11 prints as N whichever letter was parsed.
    EXPECT_EQ(std::string(gacObjectCodes), "PROSCBLXIUTNADZE");
    EXPECT_EQ(kt::cdf::GetObjectCode(16), '?');
}

// The size goes to the printer unchecked and must not exceed the 16 bytes of the buffer. The
// buffer's start text shows whether a call wrote anything at all, as in the case of size 0.
std::string Print(uint32_t object, uint32_t level, uint32_t item, uint32_t sub = kNone, size_t size = 16) {
    char buffer[16] = "untouched";
    kt::cdf::PrintSpecifier(object, level, item, sub, buffer, size);
    return buffer;
}

TEST(ElementSpecifier, PrintedForm) {
    EXPECT_EQ(Print(3, 14, 0), "SF1");
    EXPECT_EQ(Print(3, 0, 15), "S110");  // item 15 prints as 10 and cannot be parsed back
    EXPECT_EQ(Print(3, 0, 1, 0), "S121");
    EXPECT_EQ(Print(0, 1, 0, 14), "P21F");
    // Of three bytes one goes to the terminator, which leaves room for "SF".
    EXPECT_EQ(Print(3, 14, 0, kNone, 3), "SF");  // cut to the buffer
    EXPECT_EQ(Print(3, 14, 0, kNone, 0), "untouched");
}

TEST(ElementSpecifier, PrintingAndParsingAreInverseForValuesUpToFourteen) {
    // The objects whose letters parse. The others, such as 1 (R) and 13 (D), print a letter that
    // the parser refuses, so they cannot make the round trip.
    for (uint32_t object : {0u, 2u, 3u, 4u, 5u, 6u, 7u, 11u, 12u}) {
        for (uint32_t level = 0; level <= 14; ++level) {
            for (uint32_t item = 0; item <= 14; ++item) {
                // Derives the sub-item from level and item, which spares a fourth loop and still
                // reaches every value. Level 7 with item 8 gives 15, which stands for no sub-item;
                // level 14 with item 14 gives 28 % 16 = 12.
                const uint32_t mixed = (level + item) % 16;
                const uint32_t sub = mixed == 15 ? kNone : mixed;
                const std::string text = Print(object, level, item, sub);
                EXPECT_EQ(Parse(text.c_str()), (Parsed{object, level, item, sub, 0})) << text;
            }
        }
    }
}

}  // namespace
