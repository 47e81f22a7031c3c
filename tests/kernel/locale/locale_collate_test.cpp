// Ordering texts by a Locale: the French-style table (backward accents,
// case, ignored and counted hyphens, ligature expansions), sequences and
// text bounds on small tables of their own, and the plain comparison of a
// Locale without a collation.
// Its file-local names clash with other test files': compiled on its own.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/locale_fixture.h"
#include "support/writers/locale_writer.h"

namespace {

using kt::test::LocaleTest;

// Feeds pairs of texts to KTLocaleStringCompare() and checks the order it gives. A test writes a
// data file, takes a Locale from it and hands a table of cases to Check(), which compares each
// pair in both directions. The tests with WriteFileWith() build a small table of weights, so that
// each expected result can be worked out from the rows set just above it. The short constants keep
// the case tables readable.
constexpr uint32_t W = KT_STR_WHOLE;
constexpr uint32_t kIgnoreCase = KT_LOCALE_CMP_IGNORE_CASE;
constexpr uint32_t kNoAccents = KT_LOCALE_CMP_NO_LEVEL1;

// Each comparison counts as 0 or 1, so -7 gives 0 - 1 = -1, and 7 gives 1.
int Sign(int v) { return (v > 0) - (v < 0); }

struct CompareCase {
    const char *a;
    const char *b;
    uint32_t flags;
    // The bound applies to both texts; KT_STR_WHOLE compares them up to their ends.
    uint32_t length;
    int expected;
    const char *why;
};

// Checks each case and, for a collated Locale, the reversed comparison.
void Check(const Locale *locale, const std::vector<CompareCase> &cases, bool exact) {
    for (const CompareCase &c : cases) {
        const int ab = KTLocaleStringCompare(locale, c.flags, c.a, c.b, c.length);
        const int ba = KTLocaleStringCompare(locale, c.flags, c.b, c.a, c.length);
        // With exact set, the result itself must be -1, 0 or 1. Without it only the sign counts,
        // since a plain comparison may return other values.
        EXPECT_EQ(exact ? ab : Sign(ab), c.expected) << c.why << ": \"" << c.a << "\" \"" << c.b << "\"";
        // Swapping the texts must flip the sign, so a pair that is equal one way must be equal the
        // other way too.
        EXPECT_EQ(Sign(ba), -c.expected) << c.why << " (reversed)";
    }
}

// The list is taken by value, so the caller's words stay in order. std::sort does not keep equal
// elements in place; the result is fixed only if no two words compare equal.
std::vector<std::string> Sorted(const Locale *locale, std::vector<std::string> words) {
    std::sort(words.begin(), words.end(), [locale](const std::string &x, const std::string &y) {
        return KTLocaleStringCompare(locale, 0, x.c_str(), y.c_str(), W) < 0;
    });
    return words;
}

TEST_F(LocaleTest, FrenchAccentsOrderByTheirLastDifference) {
    WriteFile();
    const Locale *french = NewLocale("fr-CA");
    // All five words have the same base letters. "cote" and "Cote" have no accents and are
    // separated by case; the accented words follow, and the one with both accents comes last.
    EXPECT_EQ(Sorted(french, {"c\xF4t\xE9", "cot\xE9", "Cote", "cote", "c\xF4te"}),
              (std::vector<std::string>{"cote", "Cote", "c\xF4te", "cot\xE9", "c\xF4t\xE9"}));
    // Read from the front, ô would decide before é; read backward é decides.
    EXPECT_EQ(KTLocaleStringCompare(french, 0, "c\xF4te", "cot\xE9", W), -1);
}

TEST_F(LocaleTest, FrenchStyleLevelsFlagsAndBounds) {
    WriteFile();
    const Locale *french = NewLocale("fr");
    // Letters are compared first, then accents, then case; kNoAccents and kIgnoreCase each take
    // out one of the later steps. "cotes" and "coteZ" bounded to 4 are both read as "cote" and
    // give 0. Literals such as "\xE0" "b" are split because b is a hex digit and would otherwise
    // become part of the escape.
    Check(french,
          {
              {"", "", 0, W, 0, "two empty texts"},
              {"", "a", 0, W, -1, "an empty text first"},
              {"\xE0" "b", "ac", 0, W, -1, "base letters decide before accents"},
              {"\xE0" "b", "ab", 0, W, 1, "accents decide when the letters are equal"},
              {"\xE0" "b", "ab", kNoAccents, W, 0, "accents left out"},
              {"COTE", "c\xF4te", 0, W, -1, "accents decide before case"},
              {"Cote", "cote", 0, W, 1, "lower case first"},
              {"Cote", "cote", kIgnoreCase, W, 0, "case left out"},
              {"co-op", "coop", kNoAccents, W, 1, "an ignored hyphen counts on the counted case level"},
              {"co-op", "coop", kIgnoreCase, W, 0, "without the counted level the hyphen is ignored"},
              {"coop", "coop-", 0, W, 0, "ignored elements after the last element do not count"},
              {"co-op", "coor", 0, W, -1, "the hyphen is passed over at level 0"},
              {"a1", "ab", 0, W, -1, "digits before letters"},
              {"cotes", "coteZ", 0, 4, 0, "both texts bounded"},
              {"cote", "cotes", 0, W, -1, "a text that ends first orders first"},
              {"\x9C" "uvre", "oeuvre", 0, W, 1, "the ligature mark at level 1"},
              {"\x9C" "uvre", "oeuvre", kNoAccents, W, 0, "the ligature expands to o and e"},
              {"\x9C" "uvre", "of", 0, W, -1, "the expansion's second row meets the next letter"},
              {"\x8C" "UVRE", "\x9C" "uvre", kNoAccents, W, 1, "upper-case ligature"},
          },
          true);
}

TEST_F(LocaleTest, SequenceIsRecognisedOnlyWithinTheTextBound) {
    kt::test::CollationSpec c = kt::test::ByteOrderCollation(1);
    // The weight is 4 * 99 + 2 = 398, above 4 * 99 = 396 and below 4 * 100 = 400.
    c.AddSequence("ch", 0x100, 0, {{4 * 'c' + 2}});  // between 'c' and 'd'
    WriteFileWith(c);
    const Locale *locale = NewLocale("xx");
    // In "achx" bounded to 3, 'ch' fills bytes 1 and 2 and is still recognised. In "ach" bounded
    // to 2 only 'c' is left, which equals the "ac" of the other text.
    Check(locale,
          {
              {"ach", "aci", 0, W, 1, "'ch' is one element after 'c'"},
              {"achx", "aci", 0, 3, 1, "'ch' ends exactly at the bound"},
              {"ach", "acx", 0, 2, 0, "'ch' crosses the bound: 'c' alone"},
              {"ach", "ad", 0, W, -1, "'ch' before 'd'"},
          },
          true);
}

TEST_F(LocaleTest, SequenceAgainstSequence) {
    kt::test::CollationSpec c = kt::test::ByteOrderCollation(2);
    // Bit 1 stands for level 1, which is therefore read from the end.
    c.backwardMask = 0x2;
    // 'b' and 'c' are equal at level 0 and differ only at level 1, as do the sequences "x" and
    // "y".
    c.rows['b'] = {50, 1};
    c.rows['c'] = {50, 2};
    c.AddSequence("x", 0x100, 0, {{5, 1}, {6, 1}});
    c.AddSequence("y", 0x101, 0, {{5, 2}, {6, 1}});
    c.AddSequence("z", 0x102, 0, {{5, 1}});
    WriteFileWith(c);
    const Locale *locale = NewLocale("xx");
    // For "xc" and "yb" level 0 reads 5, 6, 50 on both sides. Level 1 is 1, 1, 2 against 2, 1, 1;
    // read from the end, 2 meets 1 and the result is 1, although the front would say -1.
    Check(locale,
          {
              {"z", "x", 0, W, -1, "the sequence whose rows run out first orders first"},
              {"x", "x", 0, W, 0, "same identity at the same row"},
              {"xb", "yc", 0, W, -1, "backward level: both differences agree"},
              {"xc", "yb", 0, W, 1, "backward level: the difference after the sequences decides"},
              {"xb", "yc", kNoAccents, W, 0, "equal at level 0"},
          },
          true);
}

TEST_F(LocaleTest, SameIdentityIsEqualAtEveryLevel) {
    kt::test::CollationSpec c = kt::test::ByteOrderCollation(2);
    // Equal identities end the comparison of two elements before their weights are looked at, so
    // "A" equals "a" here.
    c.bytes['A'].identity = 'a';  // 'A' keeps a row of its own with other weights
    WriteFileWith(c);
    const Locale *locale = NewLocale("xx");
    Check(locale,
          {
              {"A", "a", 0, W, 0, "same identity, different weights"},
              {"Ab", "ac", 0, W, -1, "the next element decides"},
              {"B", "b", 0, W, -1, "different identities order by weight"},
          },
          true);
}

TEST_F(LocaleTest, WithoutCollationBytesCompare) {
    WriteFile();
    // No Locale at all, one copied from the default and one set to "C" must behave alike.
    const std::vector<const Locale *> plain = {nullptr, NewLocale(), NewLocale("C")};
    for (const Locale *locale : plain) {
        // 0xE9 is 233 as an unsigned byte and sorts after 'e' at 101. With case ignored it counts
        // as signed, 233 - 256 = -23, and sorts before it.
        Check(locale,
              {
                  {"", "", 0, W, 0, "two empty texts"},
                  {"", "a", kIgnoreCase, W, -1, "an empty text first"},
                  {"ABC", "abc", kIgnoreCase, W, 0, "case ignored"},
                  {"ABC", "abc", 0, W, -1, "upper-case codes are smaller"},
                  {"ABC", "abc", kNoAccents, W, -1, "flag 2 changes nothing"},
                  {"abcX", "abcY", 0, 3, 0, "bounded"},
                  {"abcX", "ABCY", kIgnoreCase, 3, 0, "bounded, case ignored"},
                  {"abc", "abcd", 0, 3, 0, "bounded within the longer text"},
                  {"\xE9", "e", 0, W, 1, "unsigned bytes"},
                  {"\xE9", "e", kIgnoreCase, W, -1, "case-insensitive codes compare signed"},
              },
              false);
    }
}

}  // namespace
