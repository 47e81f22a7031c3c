// Numbers and number forms at the start of a text: StrVal with its
// cut-offs, and the digit-letter forms Num, NumAlpha, AlphaNum, Ordinal,
// with accented letters counted through the code page.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kt_vrh_text.h"

namespace kt::test::vrh_numbers {
namespace {

// One row of the StrVal table. The position is kept as an offset from text, so that a row holds
// plain numbers. The name becomes the end of the gtest test name, so it may hold only letters,
// digits and underscores and must not occur twice in one table.
struct StrValCase {
    const char *name;
    const char *text;
    int32_t value;
    long next;  // offset of the position given back
};

class VrhStrVal : public ::testing::TestWithParam<StrValCase> {};

// Runs each row with and without a place for the position, as the value must not depend on it.
// Even a text without a number has to give a position back, namely its own start (offset 0), which
// is why next begins as null.
TEST_P(VrhStrVal, ValueAndPosition) {
    const StrValCase &c = GetParam();
    const char *next = nullptr;
    EXPECT_EQ(StrVal(c.text, &next), c.value);
    // Stops the test here on null, since the subtraction below is defined only for a pointer into
    // the same text.
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next - c.text, c.next);
    EXPECT_EQ(StrVal(c.text, nullptr), c.value);
}

// Blanks after the number are skipped too: two blanks, -0x1F and two more end at offset 9, on the
// r. With no digit nothing is consumed, not even leading blanks. For 2147483648, 214748364 times
// 10 plus 8 would pass the limit, so nine digits are taken. In hexadecimal 0x0FFFFFFF is still
// below 0x10000000, so one more digit goes in, and 0xFFFFFFF1 reads as -15 in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Forms, VrhStrVal,
    ::testing::Values(StrValCase{"NegativeHexWithBlanks", "  -0x1F  rest", -31, 9},
                      StrValCase{"QuotedCharacter", "'A", 65, 2},
                      StrValCase{"QuotedCharacterAndBlanks", "'A  x", 65, 4},
                      StrValCase{"QuotedAccentedByte", "'\xE9", 233, 2},
                      StrValCase{"PlusSign", "+12", 12, 3},
                      StrValCase{"LeadingZeros", "007x", 7, 3},
                      StrValCase{"NoSeparatorSkipped", "1 , 2", 1, 2},
                      StrValCase{"HexPrefixWithoutDigit", "0xZ", 0, 1},
                      StrValCase{"Word", "abc", 0, 0},
                      StrValCase{"Empty", "", 0, 0},
                      StrValCase{"BlanksOnly", "  ", 0, 0},
                      StrValCase{"SignWithoutDigit", "- 5", 0, 0},
                      StrValCase{"QuoteAtTheEnd", "'", 0, 0},
                      // Decimal digits stop before the value passes 2147483647
                      // (2147483648 after a minus sign).
                      StrValCase{"LargestDecimal", "2147483647", 2147483647, 10},
                      StrValCase{"LargestNegative", "-2147483648", INT32_MIN, 11},
                      StrValCase{"NegativeDigitThatWouldOverflow", "-2147483649", -214748364, 10},
                      StrValCase{"CutOffReached", "21474836500", 214748365, 9},
                      StrValCase{"DigitThatWouldOverflow", "2147483648", 214748364, 9},
                      StrValCase{"LongRun", "99999999999", 999999999, 9},
                      // Hexadecimal digits stop once the value reaches 0x10000000.
                      StrValCase{"HexCutOff", "0x10000000F", 0x10000000, 10},
                      StrValCase{"HexAllBits", "0xFFFFFFFF", -1, 10},
                      StrValCase{"HexLastDigitBelowCutOff", "0X0fffffff1", -15, 11}),
    [](const ::testing::TestParamInfo<StrValCase> &info) { return std::string(info.param.name); });

// One row for Num. Where result is 0, value must repeat the test's preset of -7, because a failed
// call leaves the caller's number alone.
struct NumCase {
    const char *name;
    const char *text;
    int result;
    int32_t value;
    long next;  // offset, or -1 for a null position
};

class VrhNum : public ::testing::TestWithParam<NumCase> {};

TEST_P(VrhNum, DigitsAtTheStart) {
    const NumCase &c = GetParam();
    // Preset to something other than null, so that a null stored by Num on failure can be told
    // from a position it never wrote.
    const char *next = "unset";
    int32_t value = -7;
    EXPECT_EQ(Num(c.text, &next, &value), c.result);
    EXPECT_EQ(value, c.value);
    if (c.next < 0) {
        EXPECT_EQ(next, nullptr);
    } else {
        EXPECT_EQ(next - c.text, c.next);
    }
    // Both outputs are optional, and leaving them out must not change the result.
    EXPECT_EQ(Num(c.text, nullptr, nullptr), c.result);
}

// Value and position part company on a long run: 99999999999x gives 999999999, the nine digits
// that fit, but the position lies after all 11 digits, on the x. Unlike StrVal, Num skips no
// blanks, before or after the digits.
INSTANTIATE_TEST_SUITE_P(Forms, VrhNum,
                         ::testing::Values(NumCase{"Number", "123 x", 1, 123, 3},
                                           NumCase{"PositionAfterAllDigits", "99999999999x", 1, 999999999, 11},
                                           NumCase{"LetterFirst", "x1", 0, -7, -1},
                                           NumCase{"BlankFirst", " 1", 0, -7, -1},
                                           NumCase{"Empty", "", 0, -7, -1}),
                         [](const ::testing::TestParamInfo<NumCase> &info) { return std::string(info.param.name); });

// One row for NumAlpha. A failing row repeats the presets -7 and ? for value and letter, but has 0
// for single.
struct NumAlphaCase {
    const char *name;
    const char *text;
    int result;
    int32_t value;
    char letter;
    int single;
    long next;  // offset, or -1 for a null position
};

class VrhNumAlpha : public ::testing::TestWithParam<NumAlphaCase> {};

TEST_P(VrhNumAlpha, DigitsThenLetters) {
    const NumAlphaCase &c = GetParam();
    const char *next = "unset";
    int32_t value = -7;
    char letter = '?';
    // Neither 0 nor 1, so a NumAlpha that failed to write the flag would show. It has to be
    // written on failure as well.
    int single = 9;
    EXPECT_EQ(NumAlpha(c.text, &next, &value, &letter, &single), c.result);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(letter, c.letter);
    EXPECT_EQ(single, c.single);
    if (c.next < 0) {
        EXPECT_EQ(next, nullptr);
    } else {
        EXPECT_EQ(next - c.text, c.next);
    }
    // Set again because the first call has already stored the expected flag, which would hide a
    // second call that wrote nothing.
    single = 9;
    EXPECT_EQ(NumAlpha(c.text, nullptr, nullptr, nullptr, &single), c.result);
    EXPECT_EQ(single, c.single);
}

// The letter given back is the first of the run, with its case kept, while the position lies after
// the whole run: 12BIS gives B, single 0 and offset 5. The letters must follow the digits
// directly, so 12 B fails.
INSTANTIATE_TEST_SUITE_P(
    Forms, VrhNumAlpha,
    ::testing::Values(NumAlphaCase{"SingleLetter", "12B", 1, 12, 'B', 1, 3},
                      NumAlphaCase{"SeveralLetters", "12BIS", 1, 12, 'B', 0, 5},
                      NumAlphaCase{"StopsAtPunctuation", "12b-3", 1, 12, 'b', 1, 3},
                      NumAlphaCase{"AccentedLetter", "12\xC9", 1, 12, '\xC9', 1, 3},
                      NumAlphaCase{"AccentedWord", "12\xE8me 4", 1, 12, '\xE8', 0, 5},
                      NumAlphaCase{"DigitsAlone", "12", 0, -7, '?', 0, -1},
                      NumAlphaCase{"BlankBeforeLetter", "12 B", 0, -7, '?', 0, -1},
                      NumAlphaCase{"LetterFirst", "B12", 0, -7, '?', 0, -1}),
    [](const ::testing::TestParamInfo<NumAlphaCase> &info) { return std::string(info.param.name); });

// One row for AlphaNum, the mirror of NumAlpha, which gives back only the position and the
// single-letter flag, not the letters or the number.
struct AlphaNumCase {
    const char *name;
    const char *text;
    int result;
    int single;
    long next;  // offset, or -1 for a null position
};

class VrhAlphaNum : public ::testing::TestWithParam<AlphaNumCase> {};

TEST_P(VrhAlphaNum, LettersThenDigits) {
    const AlphaNumCase &c = GetParam();
    const char *next = "unset";
    int single = 9;
    EXPECT_EQ(AlphaNum(c.text, &next, &single), c.result);
    EXPECT_EQ(single, c.single);
    if (c.next < 0) {
        EXPECT_EQ(next, nullptr);
    } else {
        EXPECT_EQ(next - c.text, c.next);
    }
}

// The accented letter and the 5 are separate literals because a hexadecimal escape takes in every
// hexadecimal digit that follows it. In AB12C the position is 4, after the digits; the C behind
// them does no harm.
INSTANTIATE_TEST_SUITE_P(Forms, VrhAlphaNum,
                         ::testing::Values(AlphaNumCase{"SingleLetter", "A12 x", 1, 1, 3},
                                           AlphaNumCase{"SeveralLetters", "AB12C", 1, 0, 4},
                                           AlphaNumCase{"AccentedLetter", "\xC9" "5", 1, 1, 2},
                                           AlphaNumCase{"LettersAlone", "AB", 0, 0, -1},
                                           AlphaNumCase{"DigitFirst", "12", 0, 0, -1},
                                           AlphaNumCase{"BlankBeforeDigit", "A 1", 0, 0, -1}),
                         [](const ::testing::TestParamInfo<AlphaNumCase> &info) { return std::string(info.param.name); });

struct OrdinalCase {
    const char *name;
    const char *text;
    int result;
    int32_t value;
    long next;  // offset, or -1 when untouched
};

class VrhOrdinal : public ::testing::TestWithParam<OrdinalCase> {};

// On failure Ordinal leaves both outputs as they were, whereas the three forms above store a null
// position.
TEST_P(VrhOrdinal, DigitsThenSuffix) {
    const OrdinalCase &c = GetParam();
    // Kept in a variable so that the comparison below is with this very pointer; two equal
    // literals need not share an address.
    const char *const unset = "unset";
    const char *next = unset;
    int32_t value = -7;
    EXPECT_EQ(Ordinal(c.text, &next, &value), c.result);
    EXPECT_EQ(value, c.value);
    if (c.next < 0) {
        EXPECT_EQ(next, unset);
    } else {
        EXPECT_EQ(next - c.text, c.next);
    }
}

// The suffix needs two letters, in either case, and is not matched to the number, so 1TH passes.
// The byte 0xF0 is accepted after the r, so suffixes are not compared byte for byte with plain
// letters. The position follows the suffix directly: offset 3 in 2nd street, on the blank.
INSTANTIATE_TEST_SUITE_P(Forms, VrhOrdinal,
                         ::testing::Values(OrdinalCase{"TwentyFirst", "21ST", 1, 21, 4},
                                           OrdinalCase{"SuffixNotCheckedAgainstNumber", "1TH", 1, 1, 3},
                                           OrdinalCase{"LowerCaseThenWord", "2nd street", 1, 2, 3},
                                           OrdinalCase{"AccentedSuffix", "3r\xF0", 1, 3, 3},
                                           OrdinalCase{"DigitsAlone", "4", 0, -7, -1},
                                           OrdinalCase{"OneLetter", "5T", 0, -7, -1},
                                           OrdinalCase{"OtherSuffix", "22X", 0, -7, -1},
                                           OrdinalCase{"SuffixAlone", "ST", 0, -7, -1}),
                         [](const ::testing::TestParamInfo<OrdinalCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kt::test::vrh_numbers
