// Numbers in tag texts against typed numbers: number tokens, plain numbers
// and letter suffixes in the three modes, stored number ranges,
// sub-numbers and their two-place form, and postcode numbers with leading
// zeros.
#include <gtest/gtest.h>

#include <string>

#include "datastore/match/match_context.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"

namespace {

using kt::store::LevelMatchOptions;

// The fields after numberMode are the expected answer and outputs. Kind 1 is a plain number, 2 a
// number with letters, 3 a range and 4 a number with a sub-number; 0 means there is no number at
// the start.
struct TokenCase {
    const char *text;
    bool dataSide;
    uint32_t numberMode;
    int answer;
    uint32_t kind;
    uint64_t length;
};

// On the data side the answer is 1 only if the token reaches the end of the text: "12 HIGH" gives
// 0 there but 1 on the input side. Mode 0 takes a single letter as a suffix, so "12AB" is just
// "12", while mode 1 takes both letters and gives length 4. Spaces inside a token count, hence 7
// for "12 - 14".
TEST(MatchNumbers, TokensAreClassifiedByWhatFollowsTheDigits) {
    // The literals are split after \x11 because a hex escape takes in every hex digit that follows
    // it, and both 3 and A are hex digits.
    const TokenCase cases[] = {
        {"12", true, 0, 1, 1, 2},
        {"12 HIGH", true, 0, 0, 1, 2},
        {"12 HIGH", false, 0, 1, 1, 2},
        {"12 - 14", false, 0, 1, 3, 7},
        {"12-14 X", true, 0, 0, 3, 5},
        {"12A", false, 0, 1, 2, 3},
        {"12 A", false, 0, 1, 2, 4},
        {"12AB", false, 0, 1, 1, 2},
        {"12AB", false, 1, 1, 2, 4},
        {"12 AB", false, 1, 1, 2, 5},
        {"12\x11" "AB", true, 2, 1, 2, 5},
        {"12\x11" "3", true, 2, 1, 4, 4},
        {"12 3", false, 3, 1, 4, 4},
        {"12 3", false, 0, 1, 1, 2},
        {"A12", false, 0, 0, 0, 0},
    };
    for (const TokenCase &c : cases) {
        SCOPED_TRACE(c.text);
        // Starting at 99 shows that length and kind are written even when the answer is 0.
        uint64_t length = 99;
        uint32_t kind = 99;
        EXPECT_EQ(kt::store::ScanNumberToken(c.text, &length, &kind, c.dataSide, c.numberMode, false, false), c.answer);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(length, c.length);
    }
    // The placeholder of a letter range item counts as a letter of the suffix.
    uint64_t length = 0;
    uint32_t kind = 0;
    EXPECT_EQ(kt::store::ScanNumberToken("12\x07", &length, &kind, true, 1, true, false), 1);
    EXPECT_EQ(kind, 2u);
    // With the last argument set, the byte no longer counts as a letter. The token stops after
    // "12", short of the end of the data, so the answer is 0 and the kind falls back to 1.
    EXPECT_EQ(kt::store::ScanNumberToken("12\x07", &length, &kind, true, 1, true, true), 0);
    EXPECT_EQ(kind, 1u);
}

// The way the input is read depends on the data token it is held against: a data token with
// letters (kind 2) gives mode 1 unless the object's own mode is 0, a sub-number (kind 4) gives
// mode 3, and a plain number gives 0.
TEST(MatchNumbers, NumberModesFollowTheObjectAndTheDataToken) {
    EXPECT_EQ(kt::store::NumberModeOf(KT_OBJ_PREMISE), 2u);
    EXPECT_EQ(kt::store::NumberModeOf(KT_OBJ_POBOX), 1u);
    EXPECT_EQ(kt::store::NumberModeOf(KT_OBJ_STREET), 0u);
    EXPECT_EQ(kt::store::InputNumberMode(2, 2), 1u);
    EXPECT_EQ(kt::store::InputNumberMode(1, 2), 1u);
    EXPECT_EQ(kt::store::InputNumberMode(0, 2), 0u);
    EXPECT_EQ(kt::store::InputNumberMode(0, 4), 3u);
    EXPECT_EQ(kt::store::InputNumberMode(2, 1), 0u);
}

// One tag text against one typed text. Flags are exact sums of the KT_MATCH values, and 0 for both
// flags and chars means no match.
struct NumberCase {
    const char *name;
    uint32_t code;
    const char *tag;
    uint32_t mode;
    const char *input;
    uint64_t flags;
    uint64_t chars;
};

class MatchNumbersTest : public kt::test::KernelTest {
protected:
    // Builds a level with a single tag for each call, so one item is enough and no case sees the
    // leftovers of another.
    MatchItem Run(uint32_t code, const char *tag, uint32_t mode, const char *input, std::string *inputAfter = nullptr) {
        kt::test::LLDBuilder builder;
        auto level = builder.Object(code).Level(0, 700).Tag(0, tag);
        char work[kt::store::kMatchTextSize] = {};
        // std::string::copy writes no terminator; the zeroed buffer and the byte held back supply
        // it.
        std::string(input).copy(work, sizeof work - 1);
        char rangeText[kt::store::kMatchTextSize] = {};
        MatchItem item{KT_MATCH_END_POS, {}, 0, 0, 0, 0};
        LevelMatchOptions options;
        options.dwMode = mode;
        kt::store::MatchToObjectLevel(level.get(), code, work, &item, rangeText, 0,
                                      std::char_traits<char>::length(work), options);
        if (inputAfter != nullptr) *inputAfter = work;
        return item;
    }

    void Check(const NumberCase *cases, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const NumberCase &c = cases[i];
            // Names repeat from case to case, so the mode is added to tell the failing one.
            SCOPED_TRACE(std::string(c.name) + " / mode " + std::to_string(c.mode));
            const MatchItem item = Run(c.code, c.tag, c.mode, c.input);
            EXPECT_EQ(item.dwFlags, c.flags);
            EXPECT_EQ(item.dwCharsMatched, c.chars);
        }
    }
};

// 0x100002 is a partial match with KT_MATCH_NUMBER_PREFIX: "1" may still become 12, which counts
// in mode 1 only. 0x8001 is a full match with KT_MATCH_SUFFIX_PASSED: a typed "12A" against 12
// takes all 3 characters in modes 2 and 4, but 2 in mode 1. The two 24-digit numbers differ in the
// last digit alone; a conversion that clamped both to the 64-bit limit would call them equal.
TEST_F(MatchNumbersTest, PlainNumbersAndLetterSuffixes) {
    const NumberCase cases[] = {
        {"start of a number", KT_OBJ_PREMISE, "12", 1, "1", 0x100002, 1},
        {"start of a number", KT_OBJ_PREMISE, "12", 2, "1", 0, 0},
        {"start of a number", KT_OBJ_PREMISE, "12", 4, "1", 0, 0},
        {"same number", KT_OBJ_PREMISE, "12", 2, "12", 0x1, 2},
        {"typed suffix passed over", KT_OBJ_PREMISE, "12", 1, "12A", 0x1, 2},
        {"typed suffix passed over", KT_OBJ_PREMISE, "12", 2, "12A", 0x8001, 3},
        {"typed suffix passed over", KT_OBJ_PREMISE, "12", 4, "12A", 0x8001, 3},
        {"data suffix not typed", KT_OBJ_PREMISE, "12A", 1, "12", 0x2, 2},
        {"data suffix not typed", KT_OBJ_PREMISE, "12A", 2, "12", 0x8001, 2},
        {"same suffix", KT_OBJ_PREMISE, "12A", 2, "12A", 0x1, 3},
        {"other suffix", KT_OBJ_PREMISE, "12A", 1, "12B", 0, 0},
        {"joined suffix", KT_OBJ_PREMISE, "12\x11" "A", 2, "12A", 0x1, 3},
        {"longer typed suffix", KT_OBJ_PREMISE, "12\x11" "A", 1, "12AB", 0x1, 3},
        {"shorter typed suffix", KT_OBJ_PREMISE, "12\x11" "AB", 1, "12A", 0x2, 3},
        {"shorter typed suffix", KT_OBJ_PREMISE, "12\x11" "AB", 2, "12A", 0, 0},
        {"partly typed suffix", KT_OBJ_PREMISE, "12\x11" "AB", 4, "12AC", 0x1, 3},
        {"other number", KT_OBJ_PREMISE, "12", 1, "13", 0, 0},
        {"postcode with leading zero", KT_OBJ_POSTCODE, "07", 2, "7", 0, 0},
        {"postcode with leading zero", KT_OBJ_POSTCODE, "07", 2, "07", 0x1, 2},
        {"leading zero elsewhere", KT_OBJ_PREMISE, "07", 2, "7", 0x1, 1},
        {"numbers beyond 64 bits", KT_OBJ_PREMISE, "123456789012345678901234", 2, "123456789012345678901235", 0, 0},
    };
    Check(cases, std::size(cases));
}

// 0x10802 marks a match with the range's first number and 0x20802 one with its second. A stored
// range is known by its two ends only, so 13 does not match 12-14. Typed "12-13" is taken whole, 5
// characters, for the shared 12, but of "14-12" only the 12 is taken. A typed range meets a single
// stored number in modes 2 and 4, not in mode 1.
TEST_F(MatchNumbersTest, StoredNumberRanges) {
    const NumberCase cases[] = {
        {"first number", KT_OBJ_PREMISE, "12-14", 1, "12", 0x10802, 2},
        {"second number", KT_OBJ_PREMISE, "12-14", 2, "14", 0x20802, 2},
        {"whole range", KT_OBJ_PREMISE, "12-14", 1, "12-14", 0x1, 5},
        {"whole range", KT_OBJ_PREMISE, "12-14", 4, "12-14", 0x1, 5},
        {"number between", KT_OBJ_PREMISE, "12-14", 1, "13", 0, 0},
        {"start typed", KT_OBJ_PREMISE, "12-14", 1, "1", 0x2, 1},
        {"range sharing the start", KT_OBJ_PREMISE, "12-14", 2, "12-13", 0x10802, 5},
        {"range sharing the end", KT_OBJ_PREMISE, "12-14", 4, "10-14", 0x20802, 5},
        {"range typed backwards: its 12 alone", KT_OBJ_PREMISE, "12-14", 2, "14-12", 0x10802, 2},
        {"range partly typed", KT_OBJ_PREMISE, "12-14", 1, "12-1", 0x10002, 4},
        {"second number begun", KT_OBJ_PREMISE, "8-10", 1, "1", 0x2, 1},
        {"typed range against a number", KT_OBJ_PREMISE, "12", 2, "12-14", 0x10802, 5},
        {"typed range against a number", KT_OBJ_PREMISE, "14", 4, "12-14", 0x20802, 5},
        {"typed range against a number", KT_OBJ_PREMISE, "12", 1, "12-14", 0, 0},
    };
    Check(cases, std::size(cases));
}

// Byte 17 joins the two numbers in the data, and the input may have a space or a hyphen in its
// place. A missing or unfinished second number is partial in mode 1; mode 2 gives nothing for "12"
// alone.
TEST_F(MatchNumbersTest, SubNumbers) {
    const NumberCase cases[] = {
        {"both numbers", KT_OBJ_PREMISE, "12\x11" "3", 1, "12 3", 0x1, 4},
        {"both numbers joined by a hyphen", KT_OBJ_PREMISE, "12\x11" "3", 2, "12-3", 0x1, 4},
        {"first number only", KT_OBJ_PREMISE, "12\x11" "3", 1, "12", 0x2, 2},
        {"first number only", KT_OBJ_PREMISE, "12\x11" "3", 2, "12", 0, 0},
        {"second number begun", KT_OBJ_PREMISE, "12\x11" "34", 1, "12 3", 0x2, 4},
        {"other second number", KT_OBJ_PREMISE, "12\x11" "3", 2, "12 4", 0, 0},
    };
    Check(cases, std::size(cases));
}

// In mode 4 the 12 is found at 4 and the 3 at 0. The count is 2 + 1 = 3 characters, and only those
// two places are blanked, so the X between them remains for other tags.
TEST_F(MatchNumbersTest, SubNumberFoundAtTwoPlacesInVerificationMode) {
    std::string after;
    const MatchItem item = Run(KT_OBJ_PREMISE, "12\x11" "3", 4, "3 X 12", &after);
    EXPECT_EQ(item.dwFlags, KT_MATCH_FULL);
    EXPECT_EQ(item.dwCharsMatched, 3u);
    EXPECT_EQ(after, "  X   ");

    // Outside the verification mode the numbers must stand together.
    EXPECT_EQ(Run(KT_OBJ_PREMISE, "12\x11" "3", 2, "3 X 12").dwFlags, 0u);
}

}  // namespace
