// Splitting text into fields at a delimiter, and the wildcard matcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_string.h"

namespace {

// Every field KTStrCpyDelim gives for text, calling it again with the
// returned position until it returns NULL.
std::vector<std::string> Fields(const char *text, char delimiter, size_t n = 64) {
    std::vector<std::string> fields;
    const char *p = text;
    for (int guard = 0; guard < 100; ++guard) {
        std::string buffer(n + 8, '#');
        p = KTStrCpyDelim(buffer.data(), p, n, delimiter);
        for (size_t i = n; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << "written past n";
        fields.emplace_back(buffer.c_str());
        if (p == nullptr) return fields;
    }
    ADD_FAILURE() << "no end of fields";
    return fields;
}

using V = std::vector<std::string>;

TEST(KTStrCpyDelim, SplitsAtADelimiterWithEmptyFields) {
    EXPECT_EQ(Fields("a,,b", ','), (V{"a", "", "b"}));
    EXPECT_EQ(Fields("a,", ','), (V{"a", ""}));
    EXPECT_EQ(Fields("", ','), (V{""}));
    EXPECT_EQ(Fields(",", ','), (V{"", ""}));
    EXPECT_EQ(Fields(" a , b ", ','), (V{" a ", " b "}));
    EXPECT_EQ(Fields("one\ntwo\n", '\n'), (V{"one", "two", ""}));
    EXPECT_EQ(Fields("w\x05x\x05y", '\x05'), (V{"w", "x", "y"}));
    // The delimiter NUL is the end of the text.
    EXPECT_EQ(Fields("abc", '\0'), (V{"abc"}));
}

TEST(KTStrCpyDelim, CutsALongFieldAndPassesOverItsRest) {
    EXPECT_EQ(Fields("abcdef,gh,ijklmn", ',', 4), (V{"abc", "gh", "ijk"}));
    EXPECT_EQ(Fields("abc,d", ',', 1), (V{"", ""}));
}

TEST(KTStrCpyDelim, BlankSplitsAtRunsOfWhiteSpace) {
    EXPECT_EQ(Fields("  a  b  ", ' '), (V{"a", "b"}));
    EXPECT_EQ(Fields("a\tb\r\nc", ' '), (V{"a", "b", "c"}));
    EXPECT_EQ(Fields("", ' '), (V{""}));
    EXPECT_EQ(Fields(" \t ", ' '), (V{""}));
    EXPECT_EQ(Fields("longword short", ' ', 5), (V{"long", "shor"}));
    EXPECT_EQ(Fields("a,b c", ' '), (V{"a,b", "c"}));
}

TEST(KTStrCpyDelim, SizeZeroWritesNothing) {
    char guard = '#';
    EXPECT_STREQ(KTStrCpyDelim(&guard, "ab,cd", 0, ','), "cd");
    EXPECT_STREQ(KTStrCpyDelim(&guard, " ab cd", 0, ' '), "cd");
    EXPECT_EQ(guard, '#');
}

TEST(KTMatchPattern, MatchesWildcardsIgnoringCaseWithoutBacktracking) {
    struct Case {
        const char *pattern;
        const char *text;
        int match;
    };
    const Case cases[] = {
        {"*.TXT", "a.txt", 1},
        {"a?c", "ABC", 1},
        {"*a?", "aab", 0},            // leftmost 'a' only; fnmatch would match
        {"*.txt", "a.txt.txt", 0},    // no backtracking to the later ".txt"
        {"*", "", 1},
        {"?", "", 0},
        {"", "", 1},
        {"", "a", 0},
        {"abc", "ab", 0},
        {"ab", "abc", 0},
        {"KT*", "ktDefault", 1},
        {"*Default", "KTDefault", 1},
        {"*x*", "abxcd", 1},
        {"a*b*c", "aXXbYYc", 1},
        {"a*b*c", "aXXbYY", 0},
        {"**", "anything", 1},
        {"*?", "", 0},
        {"*?", "z", 1},
        {"a*", "a", 1},
        {"*bc", "abcbc", 0},          // the first "bc" is taken, text remains
        {"\xE9t\xE9", "\xC9T\xC9", 1},  // case through the kernel table
        {"\xE9t\xE9", "ete", 0},        // accents count
        {"?\xE9", "x\xC9", 1},
        {"*abc", "ab", 0},             // the text ends during the comparison
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KTMatchPattern(c.pattern, c.text), c.match) << '"' << c.pattern << "\" \"" << c.text << '"';
    }
}

}  // namespace
