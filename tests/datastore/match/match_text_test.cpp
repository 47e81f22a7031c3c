// Input normalisation (the character map and its options), rotations of an
// input line and the empty-input test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "datastore/match/match_context.h"
#include "datastore/match/match_level.h"

namespace {

using kt::store::CopyAdjustingNonAlpha;
using kt::store::CopyBounded;
using kt::store::IsEmptyString;
using kt::store::ObtainResidualString;

struct NormaliseCase {
    const char *source;
    uint32_t options;
    const char *expected;
};

std::string Normalise(const char *source, uint32_t options) {
    char out[256];
    const char *cursor = source;
    CopyAdjustingNonAlpha(out, &cursor, options);
    return out;
}

TEST(MatchText, NormalisesThroughTheCharacterMap) {
    const NormaliseCase cases[] = {
        // Upper case without diacritics.
        {"Rue de l'\xC9glise", 0, "RUE DE L EGLISE"},
        {"Stra\xDF" "e", 0, "STRASE"},
        {"\xE0\xE7\xF1\xF8\xFC\xFD\xFF", 0, "ACNOUYY"},
        {"\x9C" "uvre \xE6 \xF0 \xFE", 0, "\x8C" "UVRE \xC6 \xD0 \xDE"},
        // A hyphen between digits stays; between letters it is a space.
        {"12-14 High-Street", 0, "12-14 HIGH STREET"},
        {"-12", 0, "12"},
        {"1-", 0, "1 "},
        {"A1-B", 0, "A1 B"},
        // Runs of punctuation and spaces become one space, none leading.
        {"  ..St. Mary's,, Road", 0, "ST MARY S ROAD"},
        {"\xD7\xF7" "Flat", 0, "FLAT"},
        // Range placeholder always copied; byte 17 only after something.
        {"A\x07" "B", 0, "A\x07" "B"},
        {"\x11" "A\x11" "B", 0, "A\x11" "B"},
        // Wildcards only with option 1.
        {"1?2*", 0, "1 2 "},
        {"1?2*", kt::store::kCopyKeepWildcards, "1?2*"},
        // Option 2: every unmapped byte a space; option 4: dropped.
        {",A,,B", kt::store::kCopyUnmappedToSpace, " A  B"},
        {",A,,B", kt::store::kCopyDropUnmapped, "AB"},
        {",A,,B", kt::store::kCopyUnmappedToSpace | kt::store::kCopyDropUnmapped, "AB"},
    };
    for (const NormaliseCase &c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(Normalise(c.source, c.options), c.expected);
    }
}

TEST(MatchText, StopsAtGroupSeparatorsAndWorksInPlace) {
    char text[] = "High-Street\x05" "Lane";
    const char *cursor = text;
    char *end = CopyAdjustingNonAlpha(text, &cursor, 0);
    EXPECT_STREQ(text, "HIGH STREET");
    EXPECT_EQ(end, text + 11);
    EXPECT_EQ(cursor, text + 11);

    const char *eleven = "Mill\x0B" "Row";
    char out[32];
    cursor = eleven;
    CopyAdjustingNonAlpha(out, &cursor, 0);
    EXPECT_STREQ(out, "MILL");
    EXPECT_EQ(cursor, eleven + 4);
}

TEST(MatchText, BoundedCopyCutsOutputButPassesTheWholeGroup) {
    const char *source = "abcdefgh\x05xy";
    char out[4];
    const char *cursor = source;
    char *end = CopyAdjustingNonAlpha(out, sizeof out, &cursor, 0);
    EXPECT_STREQ(out, "ABC");
    EXPECT_EQ(end, out + 3);
    EXPECT_EQ(cursor, source + 8);

    const std::string longText(600, 'a');
    char buffer[kt::store::kMatchTextSize];
    cursor = longText.c_str();
    CopyAdjustingNonAlpha(buffer, sizeof buffer, &cursor, 0);
    EXPECT_EQ(std::string(buffer), std::string(255, 'A'));
    EXPECT_EQ(*cursor, '\0');
}

struct RotationCase {
    const char *input;
    uint32_t k;
    int answer;
    const char *output;
    uint64_t offset;
};

// A bounded copy takes the text up to its end or size - 1 bytes, ends it,
// and leaves the bytes behind the end as they were.
TEST(MatchText, BoundedCopyStopsAtTheEndOrTheSize) {
    const std::string longText(300, 'W');
    struct {
        const char *source;
        size_t size;
        std::string expected;
    } const cases[] = {
        {"ABC", 8, "ABC"}, {"ABC", 4, "ABC"}, {"ABC", 3, "AB"}, {"ABC", 1, ""},
        {"", 8, ""},       {"A\x05" "B", 8, "A\x05" "B"},   {longText.c_str(), 256, std::string(255, 'W')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        char out[300];
        std::memset(out, '#', sizeof out);
        CopyBounded(out, c.source, c.size);
        EXPECT_EQ(std::string(out), c.expected);
        for (size_t i = c.expected.size() + 1; i < sizeof out; ++i) ASSERT_EQ(out[i], '#') << i;
    }
}

TEST(MatchText, RotationsMoveTheLeadingWordsBehind) {
    const RotationCase cases[] = {
        {"12 HIGH STREET", 0, 1, "12 HIGH STREET", 0},
        {"12 HIGH STREET", 1, 1, "HIGH STREET 12 ", 3},
        {"12 HIGH STREET", 2, 1, "STREET 12 HIGH ", 8},
        {"12 HIGH STREET", 3, 0, "", 0},
        {"12 HIGH ", 2, 0, "", 0},
        {"", 0, 1, "", 0},
    };
    for (const RotationCase &c : cases) {
        SCOPED_TRACE(std::string(c.input) + " k=" + std::to_string(c.k));
        char out[64] = {};
        uint64_t offset = 99;
        ASSERT_EQ(ObtainResidualString(c.input, c.k, out, sizeof out, &offset), c.answer);
        if (c.answer == 1) {
            EXPECT_STREQ(out, c.output);
            EXPECT_EQ(offset, c.offset);
        }
    }
}

TEST(MatchText, RotationIsCutToTheOutputSize) {
    char out[8];
    uint64_t offset = 0;
    ASSERT_EQ(ObtainResidualString("12 HIGH STREET", 1, out, sizeof out, &offset), 1);
    EXPECT_STREQ(out, "HIGH ST");
}

TEST(MatchText, EmptyMeansOnlySpacesControlBytesAndHyphens) {
    EXPECT_EQ(IsEmptyString(""), 1);
    EXPECT_EQ(IsEmptyString(" \t- \x01\x1E-"), 1);
    EXPECT_EQ(IsEmptyString("  a "), 0);
    EXPECT_EQ(IsEmptyString(" 1"), 0);
    EXPECT_EQ(IsEmptyString(" ."), 0);
}

// Every byte, between blanks and alone, is judged as the character tables
// say: white space, a control byte after the code page's mapping, or '-'
// leave a text empty (the reference reads the public tables directly).
TEST(MatchText, EmptyTextJudgesEveryByteByTheCharacterTables) {
    for (uint32_t b = 1; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        const bool blank = (gabyAsciiAttr[byte] & KT_ATTR_SPACE) != 0 ||
                           (gabyAsciiAttr[gachAsciiCodePage[byte]] & KT_ATTR_CONTROL) != 0 || byte == '-';
        const char alone[] = {static_cast<char>(byte), '\0'};
        const char between[] = {' ', static_cast<char>(byte), ' ', '\0'};
        SCOPED_TRACE(b);
        EXPECT_EQ(IsEmptyString(alone), blank ? 1 : 0);
        EXPECT_EQ(IsEmptyString(between), blank ? 1 : 0);
    }
}

}  // namespace
