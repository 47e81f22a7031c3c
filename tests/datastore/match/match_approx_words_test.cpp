// Word helpers of the approximate term matching: the integer square root,
// removal of term words, trailing number words, number agreement and
// abbreviations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datastore/match/match_entry.h"
#include "support/kernel_fixture.h"

namespace {

using namespace kt::store;

class MatchApproxWordsTest : public kt::test::KernelTest {};

TEST_F(MatchApproxWordsTest, IntegerSquareRootIsTheLargestRootNotAbove) {
    const std::pair<uint64_t, uint64_t> cases[] = {{0, 0}, {1, 1}, {2, 1},   {3, 1},    {4, 2},
                                                   {8, 2}, {9, 3}, {18, 4},  {24, 4},   {25, 5},
                                                   {26, 5}, {510, 22}, {0xFFFFFFFFull, 65535}};
    for (const auto &[value, root] : cases) EXPECT_EQ(IntegerSquareRoot(value), root) << value;
}

struct ApproxRemoveCase {
    const char *text;
    const char *term;
    uint32_t flags;
    const char *expected;
};

TEST_F(MatchApproxWordsTest, TermWordsAreBlankedWhereTheirFlagsAllow) {
    const ApproxRemoveCase cases[] = {
        // flag 1: at the start, as a whole word
        {"THE GREEN", "THE", 1, "    GREEN"},
        {"THEATRE ROAD", "THE", 1, "THEATRE ROAD"},
        {"THE", "THE", 1, "   "},
        {"GREEN THE", "THE", 1, "GREEN THE"},
        // flag 2: a whole word inside, before the first control byte
        {"EAST ST ST JOHN", "ST", 2, "EAST    ST JOHN"},
        {"ST JOHN", "ST", 2, "ST JOHN"},
        {"JOHN ST", "ST", 2, "JOHN ST"},  // not followed by white space
        {"JOHN\x01 ST X", "ST", 2, "JOHN\x01 ST X"},
        // flag 4: ends the first part
        {"HIGH ST  ", "ST", 4, "HIGH     "},
        {"HIGH ST\x02\x01\x02\x01 MORE", "ST", 4, "HIGH   \x02\x01\x02\x01 MORE"},
        {"HIGHEST", "ST", 4, "HIGHEST"},
        {"ST", "ST", 4, "  "},
        // several flags at once
        {"ST MARY ST", "ST", 1 | 4, "   MARY   "},
        {"ST MARY ST", "ST", 0, "ST MARY ST"},
    };
    for (const ApproxRemoveCase &c : cases) {
        std::string text = c.text;
        const LL2ApproxTerm term{c.term, c.flags};
        RemoveTermWords(text.data(), 1, &term);
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.term << " / " << c.flags;
    }
    // Several terms in turn; empty and missing terms are ignored.
    std::string text = "THE OLD MILL LANE";
    const LL2ApproxTerm terms[] = {{"THE", 1}, {"", 7}, {nullptr, 7}, {"LANE", 4}, {"OLD", 2}};
    RemoveTermWords(text.data(), 5, terms);
    EXPECT_EQ(text, "        MILL     ");
}

struct TrailingCase {
    const char *group;
    uint32_t count;
    size_t first;
};

TEST_F(MatchApproxWordsTest, TrailingNumberWordsAreCountedFromTheEnd) {
    const TrailingCase cases[] = {
        {"FLAT 12 A", 2, 5}, {"12 14", 2, 0}, {"ROSE COTTAGE", 0, 0}, {"UNIT 4B", 1, 5},
        {"12 A B", 1, 5},    // a single letter counts only at the very end
        {"A 12  ", 1, 2},    {"", 0, 0},
    };
    for (const TrailingCase &c : cases) {
        size_t first = 99;
        EXPECT_EQ(CountTrailingNumbers(c.group, &first), c.count) << c.group;
        EXPECT_EQ(first, c.first) << c.group;
    }
}

struct ApproxNumberCase {
    const char *data;
    const char *input;
    uint32_t words;
    bool agrees;
    ApproxCursor after;  // positions and counters after an agreement
};

TEST_F(MatchApproxWordsTest, NumbersAgreeWhenEqualOrInsideATypedOrStoredRange) {
    const ApproxNumberCase cases[] = {
        {"12", "12 HIGH", 1, true, {2, 2, 2, 2}},
        {"14", "12 16 HIGH", 1, true, {2, 5, 2, 5}},   // stored number inside the typed range
        {"12 16", "14 HIGH", 2, true, {5, 2, 2, 2}},   // typed number inside the stored range
        {"12 16", "16", 2, true, {5, 2, 2, 2}},
        {"12", "13", 1, false, {}},
        {"12", "HIGH 12", 1, false, {}},
        {"3 12", "12 HIGH", 1, true, {4, 2, 2, 2}},    // data numbers are read on from the first
        {"A 12", "12", 2, true, {4, 2, 2, 2}},         // a data letter that does not agree is stepped over
        {"12 A", "A", 1, false, {}},
        {"A", "A", 1, true, {1, 1, 1, 1}},
        {"A", "A2", 1, true, {1, 1, 1, 1}},
        {"A", "AB", 1, false, {}},
        {"AB", "AB", 1, false, {}},                    // only a single-letter data word
    };
    for (const ApproxNumberCase &c : cases) {
        ApproxCursor cur{0, 0, 0, 0};
        EXPECT_EQ(MatchTrailingNumbers(c.data, c.input, &cur, c.words), c.agrees) << c.data << " / " << c.input;
        if (!c.agrees) {
            EXPECT_EQ(cur.dataPos + cur.inputPos + cur.matched + cur.span, 0u) << c.data << " / " << c.input;
            continue;
        }
        EXPECT_EQ(cur.dataPos, c.after.dataPos) << c.data << " / " << c.input;
        EXPECT_EQ(cur.inputPos, c.after.inputPos) << c.data << " / " << c.input;
        EXPECT_EQ(cur.matched, c.after.matched) << c.data << " / " << c.input;
        EXPECT_EQ(cur.span, c.after.span) << c.data << " / " << c.input;
    }
}

struct AbbreviationCase {
    const char *input;
    size_t inputPos;
    const char *data;
    size_t dataPos;
    bool accepted;
    Abbreviation part;
};

TEST_F(MatchApproxWordsTest, AbbreviationStandsForAWordOrARunOfInitials) {
    const AbbreviationCase cases[] = {
        {"ST JOHNS", 1, "SAINT JOHNS", 1, true, {0, 5, false}},
        {"A ST JOHNS", 3, "A SAINT JOHNS", 3, true, {2, 7, false}},
        {"JOHN KENNEDY", 1, "J F KENNEDY", 2, true, {0, 3, true}},
        {"JOHN KENNEDY", 1, "J KENNEDY", 2, false, {}},  // a single initial is no run
        {"XT", 1, "SAINT", 1, false, {}},                // the first letters differ
        {"AST", 2, "SAINT", 1, false, {}},               // not at an input word start
        {"SX", 1, "S", 1, false, {}},                    // a data word of one byte
    };
    for (const AbbreviationCase &c : cases) {
        Abbreviation part;
        EXPECT_EQ(AcceptAbbreviation(c.input, c.inputPos, 0, c.data, c.dataPos, 0, &part), c.accepted)
            << c.input << " / " << c.data;
        if (!c.accepted) continue;
        EXPECT_EQ(part.start, c.part.start) << c.input << " / " << c.data;
        EXPECT_EQ(part.end, c.part.end) << c.input << " / " << c.data;
        EXPECT_EQ(part.initials, c.part.initials) << c.input << " / " << c.data;
    }
}

}  // namespace
