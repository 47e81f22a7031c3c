// The attribute, fold and case tables, each code against rules written out
// here independently of the library's literal tables.
#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include "kt_string.h"

namespace {

TEST(StringTables, AttributesAreTheCLocaleClassesOfAscii) {
    // The C locale's classes, asked here only to build the expectation.
    for (int c = 0; c < 256; ++c) {
        unsigned expected = 0;
        if (c < 0x80) {
            expected = (std::iscntrl(c) ? 0x01 : 0) | (std::isprint(c) ? 0x02 : 0) | (std::isspace(c) ? 0x04 : 0) |
                       (std::ispunct(c) ? 0x08 : 0) | (std::isalpha(c) ? 0x10 : 0) | (std::isdigit(c) ? 0x20 : 0) |
                       (std::isupper(c) ? 0x40 : 0) | (std::islower(c) ? 0x80 : 0);
        }
        EXPECT_EQ(gabyAsciiAttr[c], expected) << "code 0x" << std::hex << c;
    }
    EXPECT_EQ(gabyAsciiAttr[0x09], 0x05);
    EXPECT_EQ(gabyAsciiAttr[0x20], 0x06);
    EXPECT_EQ(gabyAsciiAttr[0x41], 0x52);
    EXPECT_EQ(gabyAsciiAttr[0x7A], 0x92);
    EXPECT_EQ(gabyAsciiAttr[0xE9], 0x00);  // accented letters are not letters here
}

// The fold of every Windows-1252 code that has an ASCII look-alike; all
// others fold to themselves.
std::map<int, char> FoldedCodes() {
    std::map<int, char> m;
    auto range = [&m](int lo, int hi, char to) {
        for (int c = lo; c <= hi; ++c) m[c] = to;
    };
    const std::pair<int, char> singles[] = {
        {0x82, ','}, {0x84, ','}, {0x85, '_'}, {0x97, '_'}, {0x88, '^'}, {0x89, '%'}, {0x8A, 'S'}, {0x8B, '<'},
        {0x8C, 'O'}, {0x91, '`'}, {0x92, '\''}, {0xB4, '\''}, {0x93, '"'}, {0x94, '"'}, {0x96, '-'}, {0x98, '~'},
        {0x9A, 's'}, {0x9B, '>'}, {0x9C, 'o'}, {0x9F, 'Y'}, {0xA5, 'Y'}, {0xDD, 'Y'}, {0xA0, ' '}, {0xA2, 'c'},
        {0xA4, 'o'}, {0xA6, '|'}, {0xB5, 'u'}, {0xC7, 'C'}, {0xD0, 'D'}, {0xD1, 'N'}, {0xD8, 'O'}, {0xD7, 'x'},
        {0xDE, 'T'}, {0xDF, 'S'}, {0xE7, 'c'}, {0xF0, 'd'}, {0xF1, 'n'}, {0xF8, 'o'}, {0xF7, '/'}, {0xFD, 'y'},
        {0xFF, 'y'}, {0xFE, 't'},
    };
    for (const auto &[code, to] : singles) m[code] = to;
    range(0xC0, 0xC6, 'A');
    range(0xC8, 0xCB, 'E');
    range(0xCC, 0xCF, 'I');
    range(0xD2, 0xD6, 'O');
    range(0xD9, 0xDC, 'U');
    range(0xE0, 0xE6, 'a');
    range(0xE8, 0xEB, 'e');
    range(0xEC, 0xEF, 'i');
    range(0xF2, 0xF6, 'o');
    range(0xF9, 0xFC, 'u');
    return m;
}

TEST(StringTables, FoldGivesEachCodeItsAsciiLookAlike) {
    const std::map<int, char> folded = FoldedCodes();
    for (int c = 0; c < 256; ++c) {
        auto it = folded.find(c);
        const int expected = (it != folded.end()) ? static_cast<unsigned char>(it->second) : c;
        EXPECT_EQ(gachAsciiCodePage[c], expected) << "code 0x" << std::hex << c;
    }
    // Codes named as keeping their value.
    for (int c : {0x80, 0x81, 0x83, 0x86, 0x87, 0x8D, 0x8E, 0x8F, 0x90, 0x95, 0x99, 0x9D, 0x9E, 0xA1, 0xA3, 0xA7, 0xB3,
                  0xB6, 0xBF}) {
        EXPECT_EQ(gachAsciiCodePage[c], c) << "code 0x" << std::hex << c;
    }
}

TEST(StringTables, CaseTablesPairTheWindows1252Letters) {
    std::map<int, int> upperOf;  // lower-case code -> upper-case code
    for (int c = 'a'; c <= 'z'; ++c) upperOf[c] = c - 'a' + 'A';
    for (int c = 0xE0; c <= 0xFE; ++c) {
        if (c != 0xF7) upperOf[c] = c - 0x20;  // ÷ and × have no case
    }
    upperOf[0x9A] = 0x8A;  // š Š
    upperOf[0x9C] = 0x8C;  // œ Œ
    upperOf[0xFF] = 0x9F;  // ÿ Ÿ
    std::map<int, int> lowerOf;
    for (const auto &[lower, upper] : upperOf) lowerOf[upper] = lower;
    for (int c = 0; c < 256; ++c) {
        const int up = upperOf.count(c) ? upperOf[c] : c;
        const int low = lowerOf.count(c) ? lowerOf[c] : c;
        EXPECT_EQ(gachAnsiUpperCase[c], up) << "code 0x" << std::hex << c;
        EXPECT_EQ(gachAnsiLowerCase[c], low) << "code 0x" << std::hex << c;
    }
    for (int c : {0xDF, 0xB5, 0x9E, 0x8E, 0xF7, 0xD7}) {
        EXPECT_EQ(gachAnsiUpperCase[c], c);
        EXPECT_EQ(gachAnsiLowerCase[c], c);
    }
}

// The comparisons rely on this: only the terminator folds or upper-cases to 0.
TEST(StringTables, OnlyTheTerminatorMapsToZero) {
    for (int c = 1; c < 256; ++c) {
        EXPECT_NE(gachAnsiUpperCase[c], 0) << c;
        EXPECT_NE(gachAnsiUpperCase[gachAsciiCodePage[c]], 0) << c;
    }
}

}  // namespace
