// Bounded copies and appends, trimming, stripping, case conversion, comma
// delimiting and counting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kt_string.h"

namespace {

using CopyFn = char *(*)(char *, const char *, size_t);
using CatFn = char *(*)(char *, const char *, size_t);
using MapFn = char *(*)(char *, const char *);

// A buffer with guard bytes on both sides of n usable bytes.
struct Guarded {
    static constexpr char kGuard = '#';
    // Parentheses matter here: they ask for n + 16 copies of the guard, whereas braces would build
    // a two-character string. The layout is eight guards, n usable bytes, eight guards.
    explicit Guarded(size_t n) : bytes(n + 16, kGuard), size(n) {}
    char *data() { return bytes.data() + 8; }
    // Notices a stray write up to eight bytes before or behind the usable area, provided it
    // changes the byte. The test texts therefore must not contain '#'. The usable bytes themselves
    // are not examined.
    bool GuardsIntact() const {
        for (size_t i = 0; i < 8; ++i) {
            if (bytes[i] != kGuard || bytes[8 + size + i] != kGuard) return false;
        }
        return true;
    }
    std::string bytes;
    size_t size;
};

TEST(KTStrCpyMax, CopiesAtMostNMinusOneAndAlwaysTerminates) {
    struct Case {
        const char *src;
        size_t n;
        const char *expected;
    };
    const Case cases[] = {
        {"abc", 1, ""}, {"abc", 2, "a"}, {"abc", 3, "ab"}, {"abc", 4, "abc"}, {"abc", 100, "abc"}, {"", 5, ""},
    };
    const CopyFn copies[] = {KTStrCpyMax, KTStrCpyMaxAnsi, KTStrCpyMaxNative, KTStrCpyMaxOem};
    for (CopyFn copy : copies) {
        for (const Case &c : cases) {
            // The usable area is exactly n bytes, so a terminator written at index n instead of
            // n-1 would hit a guard.
            Guarded buffer(c.n);
            char *end = copy(buffer.data(), c.src, c.n);
            EXPECT_STREQ(buffer.data(), c.expected) << c.src << " n=" << c.n;
            // The returned pointer stands on the terminator, also when the text was cut: "abc"
            // with n=3 returns the start plus 2.
            EXPECT_EQ(end, buffer.data() + std::strlen(c.expected));
            EXPECT_TRUE(buffer.GuardsIntact()) << c.src << " n=" << c.n;
        }
    }
}

TEST(KTStrCpyMax, SizeZeroWritesNothing) {
    Guarded buffer(0);
    // With no room even for a terminator, the call must hand back the target pointer and leave the
    // guards alone.
    EXPECT_EQ(KTStrCpyMax(buffer.data(), "abc", 0), buffer.data());
    EXPECT_TRUE(buffer.GuardsIntact());
}

TEST(KTStrCpyMax, ReadsNoFurtherThanItCopies) {
    // An unterminated source is fine as long as n-1 bytes of it exist.
    const char source[3] = {'x', 'y', 'z'};
    char buffer[4];
    // The size of 4 allows three characters, just what the source has. Looking for a terminator
    // first would read past its end.
    KTStrCpyMax(buffer, source, sizeof buffer);
    EXPECT_STREQ(buffer, "xyz");
}

// The size n counts the whole buffer, including the text already in it. With "ab" and n=4 one
// character still fits, so adding "cd" gives "abc".
TEST(KTStrCatMax, AppendsWithinTheBuffer) {
    struct Case {
        const char *start;
        const char *src;
        size_t n;
        const char *expected;
    };
    const Case cases[] = {
        {"ab", "cd", 10, "abcd"}, {"ab", "cd", 4, "abc"}, {"ab", "cd", 3, "ab"},  // already n-1 long
        {"", "cd", 2, "c"},       {"ab", "", 3, "ab"},    {"", "", 1, ""},
    };
    for (const Case &c : cases) {
        Guarded plain(c.n);
        // The terminator is copied too, since the append finds the end of the existing text by it.
        std::memcpy(plain.data(), c.start, std::strlen(c.start) + 1);
        KTStrCatMax(plain.data(), c.src, c.n);
        EXPECT_STREQ(plain.data(), c.expected) << c.start << "+" << c.src << " n=" << c.n;
        EXPECT_TRUE(plain.GuardsIntact());
        const CatFn cats[] = {KTStrCatMaxAnsi, KTStrCatMaxNative, KTStrCatMaxOem};
        for (CatFn cat : cats) {
            Guarded buffer(c.n);
            std::memcpy(buffer.data(), c.start, std::strlen(c.start) + 1);
            char *end = cat(buffer.data(), c.src, c.n);
            EXPECT_STREQ(buffer.data(), c.expected);
            EXPECT_EQ(end, buffer.data() + std::strlen(c.expected));
            EXPECT_TRUE(buffer.GuardsIntact());
        }
    }
}

TEST(KTStrCatMax, CutsATextThatFillsTheWholeBuffer) {
    Guarded buffer(4);
    std::memcpy(buffer.data(), "abcd", 4);  // no terminator within n
    // With no terminator in the first n bytes, the last of them is given up for one: 'd' is
    // overwritten, nothing of "xyz" is added, and the result points at index 3.
    EXPECT_EQ(KTStrCatMaxAnsi(buffer.data(), "xyz", 4), buffer.data() + 3);
    EXPECT_STREQ(buffer.data(), "abc");
    EXPECT_TRUE(buffer.GuardsIntact());
}

// Trimming removes blanks at the two ends, while stripping also removes those inside the text.
TEST(KTStrTrimAndStrip, RemoveBlanksOnly) {
    struct Case {
        const char *src;
        const char *trimmed;
        const char *stripped;
    };
    const Case cases[] = {
        {"  a b  ", "a b", "ab"}, {"   ", "", ""},         {"", "", ""},
        {"abc", "abc", "abc"},   {"\ta b\t", "\ta b\t", "\tab\t"},  // TAB is no blank
        {" x", "x", "x"},        {"x ", "x", "x"},
    };
    for (const Case &c : cases) {
        char buffer[32];
        EXPECT_EQ(KTStrTrim(buffer, c.src), buffer + std::strlen(c.trimmed));
        EXPECT_STREQ(buffer, c.trimmed) << '"' << c.src << '"';
        EXPECT_EQ(KTStrStrip(buffer, c.src), buffer + std::strlen(c.stripped));
        EXPECT_STREQ(buffer, c.stripped) << '"' << c.src << '"';
        // In place.
        std::strcpy(buffer, c.src);
        KTStrTrim(buffer, buffer);
        EXPECT_STREQ(buffer, c.trimmed);
        std::strcpy(buffer, c.src);
        KTStrStrip(buffer, buffer);
        EXPECT_STREQ(buffer, c.stripped);
    }
}

TEST(KTStrUpperLower, ConvertThroughTheCaseTables) {
    // ß, ÷, ×, µ and the pair 0x9E/0x8E come through both directions unchanged, whereas 0xFF and
    // 0x9F map to each other. Literals are split after \xDF so that the following 'e' is not taken
    // as a hex digit.
    const char *mixed = "Stra\xDF" "e \xE9\xC9 \x9A\x8A \x9C\x8C \xFF\x9F \xF7\xD7 \xB5 \x9E\x8E 1!";
    const char *upper = "STRA\xDF" "E \xC9\xC9 \x8A\x8A \x8C\x8C \x9F\x9F \xF7\xD7 \xB5 \x9E\x8E 1!";
    const char *lower = "stra\xDF" "e \xE9\xE9 \x9A\x9A \x9C\x9C \xFF\xFF \xF7\xD7 \xB5 \x9E\x8E 1!";
    const MapFn uppers[] = {KTStrUpper, KTStrUpperAnsi, KTStrUpperOem};
    const MapFn lowers[] = {KTStrLower, KTStrLowerAnsi, KTStrLowerOem};
    char buffer[64];
    for (MapFn fn : uppers) {
        // Case conversion maps byte for byte, so the end lies as far from the start as in the
        // source.
        EXPECT_EQ(fn(buffer, mixed), buffer + std::strlen(mixed));
        EXPECT_STREQ(buffer, upper);
    }
    for (MapFn fn : lowers) {
        EXPECT_EQ(fn(buffer, mixed), buffer + std::strlen(mixed));
        EXPECT_STREQ(buffer, lower);
    }
    std::strcpy(buffer, mixed);
    KTStrUpper(buffer, buffer);
    EXPECT_STREQ(buffer, upper);
}

// Runs of separators shrink to one comma and those at either end vanish. The size also limits how
// much source is read: n=5 takes "abc,", whose trailing comma is dropped, and n=6 takes "abc,d".
TEST(KTCommaDelimit, JoinsFieldsWithSingleCommas) {
    struct Case {
        const char *src;
        size_t n;
        const char *expected;
    };
    const Case cases[] = {
        {"\r\na\r\n\r\nb\t", 100, "a,b"},
        {",,a,,b,,", 100, "a,b"},
        {"a b, c", 100, "a b, c"},  // blanks are kept
        {"\t\r\n,", 100, ""},
        {"", 100, ""},
        {"abc,def", 5, "abc"},      // reads 4 source characters: "abc,"
        {"abc,def", 6, "abc,d"},
        {"abc", 1, ""},
    };
    for (const Case &c : cases) {
        Guarded buffer(c.n);
        char *end = KTCommaDelimit(buffer.data(), c.src, c.n);
        EXPECT_STREQ(buffer.data(), c.expected) << '"' << c.src << "\" n=" << c.n;
        EXPECT_EQ(end, buffer.data() + std::strlen(c.expected));
        EXPECT_TRUE(buffer.GuardsIntact());
    }
    char in_place[] = "\n\nx\n\n\ny,z\n";
    // sizeof counts the terminator, so n-1 covers the whole text of ten characters. Working in
    // place is possible because the result is no longer than the source.
    KTCommaDelimit(in_place, in_place, sizeof in_place);
    EXPECT_STREQ(in_place, "x,y,z");
}

TEST(KTCountChar, CountsOccurrences) {
    EXPECT_EQ(KTCountChar("a,b,,c", ','), 3u);
    EXPECT_EQ(KTCountChar("", ','), 0u);
    EXPECT_EQ(KTCountChar("\xE9t\xE9", '\xE9'), 2u);
    // The terminator does not count as an occurrence, so searching for it gives 0.
    EXPECT_EQ(KTCountChar("abc", '\0'), 0u);
}

}  // namespace
