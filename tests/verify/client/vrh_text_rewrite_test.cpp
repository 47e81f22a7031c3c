// Rewriting text: collapsing white space, dropping blanks that do not stand
// between digits, and reducing user-given punctuation with exclusions and a
// bounded collection buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kt_vrh_text.h"

namespace kt::test::vrh_rewrite {
namespace {

// One row for both blank-stripping suites, with the text before and after. Texts must stay under
// 64 bytes, the size of the buffers they are copied to.
struct RewriteCase {
    const char *name;
    const char *text;
    const char *expected;
};

class VrhStripDuplicateSpaces : public ::testing::TestWithParam<RewriteCase> {};

// Runs the function into a second buffer and then onto its own input. The result is never longer
// than the text, which is what makes the second use possible. The returned pointer must be at the
// new terminator.
TEST_P(VrhStripDuplicateSpaces, EachRunBecomesItsFirstCharacter) {
    const RewriteCase &c = GetParam();
    char copy[64];
    char *end = StripDuplicateSpaces(c.text, copy);
    EXPECT_STREQ(copy, c.expected);
    EXPECT_EQ(end, copy + std::strlen(c.expected));

    char inPlace[64];
    std::strcpy(inPlace, c.text);
    end = StripDuplicateSpaces(inPlace, inPlace);
    EXPECT_STREQ(inPlace, c.expected);
    EXPECT_EQ(end, inPlace + std::strlen(c.expected));
}

// A run may mix kinds of white space and leaves its first character: tab, tab, blank becomes a
// tab. Runs at either end shrink to one character but do not vanish.
INSTANTIATE_TEST_SUITE_P(Texts, VrhStripDuplicateSpaces,
                         ::testing::Values(RewriteCase{"Blanks", "a  b   c", "a b c"},
                                           RewriteCase{"MixedRunKeepsItsFirst", "a\t\t b\n c", "a\tb\nc"},
                                           RewriteCase{"LeadingAndTrailing", "  a  ", " a "},
                                           RewriteCase{"Empty", "", ""}),
                         [](const ::testing::TestParamInfo<RewriteCase> &info) { return std::string(info.param.name); });

class VrhStripSpacesNumeric : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(VrhStripSpacesNumeric, KeepsOnlyBlanksBetweenDigits) {
    const RewriteCase &c = GetParam();
    char text[64];
    std::strcpy(text, c.text);
    char *end = StripSpacesNumeric(text);
    EXPECT_STREQ(text, c.expected);
    EXPECT_EQ(end, text + std::strlen(c.expected));
}

// A run between two digits shrinks to one blank, so 12 and 34 stay two numbers, while a blank with
// a letter or an end of the text on either side goes altogether.
INSTANTIATE_TEST_SUITE_P(Texts, VrhStripSpacesNumeric,
                         ::testing::Values(RewriteCase{"NumbersAndLetters", "12  34 A B", "12 34AB"},
                                           RewriteCase{"LettersBetweenNumbers", "A 1 B 2  3", "A1B2 3"},
                                           RewriteCase{"EndsOfTheText", " 1 2 ", "1 2"},
                                           RewriteCase{"OnlyBlanks", "   ", ""}),
                         [](const ::testing::TestParamInfo<RewriteCase> &info) { return std::string(info.param.name); });

// One row for ProcessUserChars. The result is 1 where kept is not empty and 0 where nothing
// remains; exclusions may be null or empty to exclude nothing.
struct UserCharsCase {
    const char *name;
    const char *text;
    const char *exclusions;
    const char *collectedBefore;
    int result;
    const char *kept;
    const char *collectedAfter;
};

class VrhProcessUserChars : public ::testing::TestWithParam<UserCharsCase> {};

// The text is reduced in place and keeps repeats and order, while the collection gains each new
// character once, after what it already held.
TEST_P(VrhProcessUserChars, KeepsPunctuationNotExcludedAndCollectsItOnce) {
    const UserCharsCase &c = GetParam();
    char text[64];
    std::strcpy(text, c.text);
    char collected[32];
    std::strcpy(collected, c.collectedBefore);
    EXPECT_EQ(ProcessUserChars(collected, sizeof collected, text, c.exclusions), c.result);
    EXPECT_STREQ(text, c.kept);
    EXPECT_STREQ(collected, c.collectedAfter);

    // Without a collection the text is reduced all the same.
    std::strcpy(text, c.text);
    EXPECT_EQ(ProcessUserChars(nullptr, 0, text, c.exclusions), c.result);
    EXPECT_STREQ(text, c.kept);
}

// In the second row the collection already has the full stop, so ..//.. adds only the slash and
// gives ./ although the text keeps all six characters.
INSTANTIATE_TEST_SUITE_P(
    Texts, VrhProcessUserChars,
    ::testing::Values(
        UserCharsCase{"AddressWithExclusion", "12 High St. / Flat #3 (rear)", "#", "", 1, "./()", "./()"},
        UserCharsCase{"EachCollectedOnce", "..//..", nullptr, ".", 1, "..//..", "./"},
        UserCharsCase{"WholeSetKept", "%&()+'-./:;@\\^_|~#", "", "", 1, "%&()+'-./:;@\\^_|~#",
                      "%&()+'-./:;@\\^_|~#"},
        UserCharsCase{"OtherPunctuationAndAccents", "!?$,\"*\xE9\xA0<>", nullptr, "x", 0, "", "x"},
        UserCharsCase{"EverythingExcluded", "-.-", "-.", "", 0, "", ""},
        UserCharsCase{"Empty", "", nullptr, "", 0, "", ""}),
    [](const ::testing::TestParamInfo<UserCharsCase> &info) { return std::string(info.param.name); });

TEST(VrhProcessUserCharsBuffer, CollectionStaysWithinItsSize) {
    // Bytes 0-3 are the collection; the rest must stay untouched.
    char buffer[8];
    // Copied by length because the bytes hold a terminator in the middle. The size of 4 passed
    // below counts that terminator, so three characters fill the collection.
    std::memcpy(buffer, "%&(\0ZZZZ", 8);
    char text[] = "%)~";
    EXPECT_EQ(ProcessUserChars(buffer, 4, text, nullptr), 1);
    EXPECT_STREQ(text, "%)~") << "the text is reduced even when nothing more can be collected";
    // Compared as eight bytes, since a C string comparison would stop at the terminator and miss a
    // write behind it.
    EXPECT_EQ(std::string(buffer, 8), std::string("%&(\0ZZZZ", 8));

    // Room for one more: the first new character goes in, the others not.
    std::memcpy(buffer, "%&\0\0ZZZZ", 8);
    // Of the three characters, ) takes the last free place, ~ finds none and % is already there.
    std::strcpy(text, ")~%");
    EXPECT_EQ(ProcessUserChars(buffer, 4, text, nullptr), 1);
    EXPECT_EQ(std::string(buffer, 8), std::string("%&)\0ZZZZ", 8));

    // Size 0: the collection is not touched.
    std::memcpy(buffer, "ZZZZZZZZ", 8);
    std::strcpy(text, "#");
    EXPECT_EQ(ProcessUserChars(buffer, 0, text, nullptr), 1);
    EXPECT_EQ(std::string(buffer, 8), "ZZZZZZZZ");
}

}  // namespace
}  // namespace kt::test::vrh_rewrite
