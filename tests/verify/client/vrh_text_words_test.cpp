// Word boundaries: the Jump* scanners, the length of the word under a
// position and Min, with accented letters counted through the code page and
// white space tested on the byte itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kt_vrh_text.h"

namespace kt::test::vrh_words {
namespace {

using JumpFn = const char *(*)(const char *, const char **);

// One row for a Jump scanner: the function itself is part of the row, so one test body serves all
// four.
struct JumpCase {
    const char *name;
    JumpFn jump;
    const char *text;
    long next;
};

class VrhJump : public ::testing::TestWithParam<JumpCase> {};

// The new position is both returned and stored, and the place to store it may be null.
TEST_P(VrhJump, GivesAndStoresTheNewPosition) {
    const JumpCase &c = GetParam();
    const char *stored = nullptr;
    const char *given = c.jump(c.text, &stored);
    EXPECT_EQ(given - c.text, c.next);
    EXPECT_EQ(stored, given);
    EXPECT_EQ(c.jump(c.text, nullptr), given);
}

// In the first row seven white space characters precede the x. The literal after the accented e is
// split so that 12 is not read as part of the hexadecimal escape.
INSTANTIATE_TEST_SUITE_P(
    Scanners, VrhJump,
    ::testing::Values(JumpCase{"SpacesOfEveryKind", &JumpSpaces, " \t\n\v\f\r x", 7},
                      JumpCase{"NoBreakSpaceIsNotWhiteSpace", &JumpSpaces, "\xA0x", 0},
                      JumpCase{"NonSpacesToTab", &JumpNonSpaces, "abc\tdef", 3},
                      JumpCase{"NonSpacesToTheEnd", &JumpNonSpaces, "abc", 3},
                      JumpCase{"NumAlphasWithAccent", &JumpNumAlphas, "caf\xE9" "12-x", 6},
                      JumpCase{"NumAlphasNoneAtStart", &JumpNumAlphas, "-x", 0},
                      JumpCase{"NonNumAlphasToAccentedLetter", &JumpNonNumAlphas, "-- \xC9x", 3},
                      JumpCase{"NonNumAlphasToTheEnd", &JumpNonNumAlphas, "--", 2}),
    [](const ::testing::TestParamInfo<JumpCase> &info) { return std::string(info.param.name); });

// One row for LengthOfThisWord; start and position are offsets into text, and start is the limit
// for the walk backwards.
struct WordLengthCase {
    const char *name;
    const char *text;
    long start;
    long position;
    uint32_t length;
};

class VrhWordLength : public ::testing::TestWithParam<WordLengthCase> {};

TEST_P(VrhWordLength, RunOfLettersAndDigitsAroundThePosition) {
    const WordLengthCase &c = GetParam();
    EXPECT_EQ(LengthOfThisWord(c.text + c.start, c.text + c.position), c.length);
}

// With start and position both on the b of abc, the a before it is not counted, so the length is 2
// instead of 3. A position on punctuation or on the terminator gives 0.
INSTANTIATE_TEST_SUITE_P(
    Words, VrhWordLength,
    ::testing::Values(WordLengthCase{"FirstLetter", "x abc-d", 0, 2, 3},
                      WordLengthCase{"MiddleLetter", "x abc-d", 0, 3, 3},
                      WordLengthCase{"OnPunctuation", "x abc-d", 0, 5, 0},
                      WordLengthCase{"LastWord", "x abc-d", 0, 6, 1},
                      WordLengthCase{"NotBeforeTheStart", "x abc-d", 3, 3, 2},
                      WordLengthCase{"AccentedWordWithDigits", "x \xC9" "cole2 d", 0, 4, 6},
                      WordLengthCase{"OnTheTerminator", "ab", 0, 2, 0}),
    [](const ::testing::TestParamInfo<WordLengthCase> &info) { return std::string(info.param.name); });

TEST(VrhMin, SmallestOfThree) {
    EXPECT_EQ(Min(3, 1, 2), 1u);
    EXPECT_EQ(Min(1, 3, 2), 1u);
    EXPECT_EQ(Min(3, 2, 1), 1u);
    // The values are compared as unsigned: taken as signed, 0xFFFFFFFF would be -1 and win.
    EXPECT_EQ(Min(0xFFFFFFFFu, 7, 7), 7u);
}

}  // namespace
}  // namespace kt::test::vrh_words
