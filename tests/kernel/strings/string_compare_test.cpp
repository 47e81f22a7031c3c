// Case- and accent-insensitive comparison through the kernel tables: folded
// codes are compared as signed 8-bit numbers, so 128-255 order before ASCII.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kt_string.h"

namespace {

using CmpFn = int (*)(const char *, const char *);
using NCmpFn = int (*)(const char *, const char *, uint64_t);

int Sign(int v) { return (v > 0) - (v < 0); }

struct CmpCase {
    const char *a;
    const char *b;
    int sign;
};

// Checks fn(a, b) and, reversed, fn(b, a) against the expected sign.
void CheckSigns(CmpFn fn, const char *name, const std::vector<CmpCase> &cases) {
    for (const CmpCase &c : cases) {
        EXPECT_EQ(Sign(fn(c.a, c.b)), c.sign) << name << "(\"" << c.a << "\", \"" << c.b << "\")";
        EXPECT_EQ(Sign(fn(c.b, c.a)), -c.sign) << name << "(\"" << c.b << "\", \"" << c.a << "\")";
    }
}

TEST(StringCompare, IgnoringCaseAccentsCount) {
    const std::vector<CmpCase> cases = {
        {"\xE9", "\xC9", 0},            // é É
        {"\xC9", "A", -1},              // É orders before ASCII
        {"abc", "ABC", 0},
        {"abc", "abd", -1},
        {"ab", "abc", -1},
        {"ab", "ab\xE9", 1},            // a code from 128 orders before the terminator
        {"\xE9", "e", -1},              // accents count
        {"\x9A", "\x8A", 0},            // š Š
        {"\xFF", "\x9F", 0},            // ÿ Ÿ
        {"\xDF", "SS", -1},             // ß has no upper case
        {"", "", 0},
        {"[", "a", 1},                  // compared upper-cased: '[' 0x5B after 'A' 0x41
    };
    CheckSigns(_StrICmp, "_StrICmp", cases);
    EXPECT_EQ(_StrICmp("\xC9", "A"), -55 - 65);  // the difference of the signed values
}

TEST(StringCompare, AnsiComparesFoldedThenRawAtTheFirstDifference) {
    const std::vector<CmpCase> cases = {
        {"\xE9" "a", "eb", -1},         // decided at the first byte by the raw codes
        {"\xE9" "b", "ea", -1},
        {"e", "\xE9", 1},
        {"a", "A", 1},                  // case counts
        {"abc", "abc", 0},
        {"ab", "abc", -1},
        {"\xE9t\xE9", "\xE9t\xE9", 0},
        {"\xE9", "f", -1},              // folded 'e' before 'f'
        {"\xC0", "B", -1},              // folded 'A' before 'B'
        {"\xB0", "a", -1},              // 0xB0 folds to itself: before ASCII
    };
    CheckSigns(KTStrCmpAnsi, "KTStrCmpAnsi", cases);
    CheckSigns(KTStrCmpOem, "KTStrCmpOem", cases);
    EXPECT_EQ(KTStrCmpAnsi("\xE9" "a", "eb"), -23 - 101);
}

TEST(StringCompare, IgnoringCaseAndAccents) {
    const std::vector<CmpCase> cases = {
        {"\xC9" "a", "eA", 0},          // Éa eA
        {"M\xFCller", "MULLER", 0},     // Müller
        {"\xC6", "A", 0},               // Æ folds to 'A'
        {"\xE9", "f", -1},
        {"\xB0", "a", -1},              // unfolded codes still order before ASCII
        {"abc", "ABD", -1},
        {"ab", "ABC", -1},
        {"\xDF", "s", 0},               // ß folds to 'S'
        {"", "", 0},
    };
    CheckSigns(KTStrICmpAnsi, "KTStrICmpAnsi", cases);
    CheckSigns(KTStrICmpOem, "KTStrICmpOem", cases);
}

TEST(StringCompare, BoundedFormsStopAfterNCharacters) {
    struct Case {
        NCmpFn fn;
        const char *name;
        const char *a;
        const char *b;
        uint64_t n;
        int sign;
    };
    const Case cases[] = {
        {_StrNICmp, "_StrNICmp", "abcX", "ABCy", 3, 0},
        {_StrNICmp, "_StrNICmp", "abcX", "ABCy", 4, -1},
        {_StrNICmp, "_StrNICmp", "x", "y", 0, 0},
        {_StrNICmp, "_StrNICmp", "ab", "ab", 100, 0},
        {KTStrNCmpAnsi, "KTStrNCmpAnsi", "\xE9" "a", "eb", 1, -1},
        {KTStrNCmpAnsi, "KTStrNCmpAnsi", "abX", "abY", 2, 0},
        {KTStrNCmpOem, "KTStrNCmpOem", "abX", "abY", 3, -1},
        {KTStrNICmpAnsi, "KTStrNICmpAnsi", "\xC9t\xE9X", "ETEy", 3, 0},
        {KTStrNICmpAnsi, "KTStrNICmpAnsi", "\xC9t\xE9X", "ETEy", 4, -1},
        {KTStrNICmpOem, "KTStrNICmpOem", "\xC9t\xE9X", "ETEy", 4, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Sign(c.fn(c.a, c.b, c.n)), c.sign) << c.name << " \"" << c.a << "\" \"" << c.b << "\" " << c.n;
    }
}

TEST(StringCompare, SortedListsPutHighCodesFirst) {
    std::vector<std::string> words = {"b", "Zeta", "\xC9t\xE9", "apple", "\xE0 la", "Apple", "[x"};
    std::stable_sort(words.begin(), words.end(),
                     [](const std::string &a, const std::string &b) { return _StrICmp(a.c_str(), b.c_str()) < 0; });
    const std::vector<std::string> expected = {"\xE0 la", "\xC9t\xE9", "apple", "Apple", "b", "Zeta", "[x"};
    EXPECT_EQ(words, expected);

    std::vector<std::string> folded = {"b", "\xC9t\xE9", "apple", "\xE0 la", "Zeta"};
    std::stable_sort(folded.begin(), folded.end(),
                     [](const std::string &a, const std::string &b) { return KTStrICmpAnsi(a.c_str(), b.c_str()) < 0; });
    const std::vector<std::string> folded_expected = {"\xE0 la", "apple", "b", "\xC9t\xE9", "Zeta"};
    EXPECT_EQ(folded, folded_expected);
}

}  // namespace
