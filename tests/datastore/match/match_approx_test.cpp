// Approximate matching of one tag: how many bytes a group needs, word
// groups and their flags, removed term words, abbreviations, premise
// numbers, the cut of the matched span, and bounds on long texts.
#include <gtest/gtest.h>

#include <string>

#include "datastore/match/match_level.h"
#include "support/kernel_fixture.h"

namespace {

using kt::store::LevelMatchOptions;

constexpr OLT kStreet{KT_OBJ_STREET, 0, 0};
constexpr OLT kPremise{KT_OBJ_PREMISE, 0, 0};

struct Outcome {
    uint64_t flags;
    std::string input;  // the working input afterwards
    bool operator==(const Outcome &) const = default;
};

class MatchApproxTest : public kt::test::KernelTest {
protected:
    Outcome Match(const std::string &tagText, const std::string &input, OLT element = kStreet) {
        std::string text = tagText;
        LLDTag tag{0, KT_LLD_UNMATCHED, text.data()};
        MatchItem item{};
        item.tElement = element;
        char work[KT_MATCH_TEXT_SIZE] = {};
        input.copy(work, sizeof work - 1);
        kt::store::MatchTermLevel(&tag, work, &item, options_);
        EXPECT_EQ(item.wMatchNum, 0u);
        EXPECT_EQ(item.dwInputPos, 0u);
        EXPECT_EQ(item.dwCharsMatched, 0u);
        return {item.dwFlags, work};
    }

    LevelMatchOptions options_ = [] {
        LevelMatchOptions o;
        o.dwMode = kt::store::kModeVireon;
        return o;
    }();
};

struct NeedCase {
    const char *group;
    const char *input;
    bool matches;
};

TEST_F(MatchApproxTest, NeededBytesGrowWithTheSquareRootOfTheGroup) {
    const NeedCase cases[] = {
        {"HAMPSTEAD", "HAMX", false},  // 9 letters need 4 (the square root of 18)
        {"HAMPSTEAD", "HAMP", true},
        {"HAMPSTEAD", "XX AMPSTXAD", true},
        {"ABC", "AB", false},  // up to 3 letters: every one
        {"ABC", "ABC", true},
        {"ABCD", "ABC", true},  // 4 letters need 3
        {"ABCDE", "CDE", true},  // 5 need 3
        {"AB CD", "ABX", false},
        {"-- --", "--", false},  // no letters or digits: never
    };
    for (const NeedCase &c : cases) {
        EXPECT_EQ(Match(c.group, c.input).flags, c.matches ? KT_MATCH_APPROX : 0u) << c.group << " / " << c.input;
    }
}

TEST_F(MatchApproxTest, MatchedSpanIsCutOutOfTheInput) {
    EXPECT_EQ(Match("HAMPSTEAD", "12 HAMP ROAD").input, "12  ROAD");
    // Blanks inside the span go with it, blanks after it stay.
    EXPECT_EQ(Match("HIGH STREET", "HIGH  STR  LONDON").input, "  LONDON");
    // Without a match the input stays as it was.
    EXPECT_EQ(Match("HAMPSTEAD", "12 HAM ROAD").input, "12 HAM ROAD");
}

TEST_F(MatchApproxTest, EachWordGroupIsTriedWithItsFlags) {
    EXPECT_EQ(Match("HIGH\x0bSTREET", "STREET"), (Outcome{KT_MATCH_APPROX | KT_MATCH_STARTS_SEP11, ""}));
    EXPECT_EQ(Match("HIGH\x05STREET", "STREET"), (Outcome{KT_MATCH_APPROX, ""}));
    // The first group that matches ends the search.
    EXPECT_EQ(Match("HIGH\x0bHIGH STREET", "HIGH STREET").input, " STREET");
    EXPECT_EQ(Match("\x05HIGH", "HIGH").flags, KT_MATCH_APPROX);
    EXPECT_EQ(Match("", "HIGH").flags, 0u);
}

TEST_F(MatchApproxTest, TermWordsAreRemovedFromGroupAndInput) {
    // "THE AVENUE" has 9 letters and needs 4; without "THE" 6 letters need 3.
    EXPECT_EQ(Match("THE AVENUE", "AVE").flags, 0u);
    const LL2ApproxTerm terms[] = {{"THE", 1}};
    options_.ptApproxTerms = terms;
    options_.dwApproxCount = 1;
    EXPECT_EQ(Match("THE AVENUE", "AVE").flags, KT_MATCH_APPROX);
    // In the input the term is blanked where a word starts.
    EXPECT_EQ(Match("THEATRE", "THE THEATR").input, "    ");
}

TEST_F(MatchApproxTest, AbbreviatingElementsAcceptAbbreviatedWords) {
    // Without abbreviations the best match begins at the "T" of "MT".
    EXPECT_EQ(Match("MOUNT PLEASANT", "MT PLEASANT ROAD"), (Outcome{KT_MATCH_APPROX, "M ROAD"}));
    EXPECT_EQ(Match("J F K", "JOHN FITZGERALD K").flags, 0u);
    const OLT abbreviating[] = {{KT_OBJ_STREET, 0xffff, 0xffff}};
    options_.ptAbbreviating = abbreviating;
    options_.dwAbbreviatingCount = 1;
    EXPECT_EQ(Match("MOUNT PLEASANT", "MT PLEASANT ROAD"), (Outcome{KT_MATCH_APPROX, " ROAD"}));
    // Initials: each stands for one input word.
    EXPECT_EQ(Match("J F K", "JOHN FITZGERALD K"), (Outcome{KT_MATCH_APPROX, ""}));
    // A single initial is no abbreviation.
    EXPECT_EQ(Match("J KENTISH", "JOHN KEN").input, "JOHN KEN");
    // Only the element listed abbreviates.
    EXPECT_EQ(Match("MOUNT PLEASANT", "MT PLEASANT ROAD", kPremise).input, "M ROAD");
}

TEST_F(MatchApproxTest, PremiseNumbersMustAgree) {
    const NeedCase cases[] = {
        {"FLAT 12", "FLAT 12", true},
        {"FLAT 12", "FLAT 13", false},
        {"FLAT 12", "FLAT 10 14", true},  // inside a typed range
        {"FLATS 10 14", "FLAT 12", true},  // inside a stored range
        {"ROSE COTTAGE 7", "7", true},     // the number alone agrees, though short of the bytes needed
        {"ROSE COTTAGE 7", "ROSE COTTAGE", false},
        {"12 A", "12 A", true},
        {"12 A", "12 B", false},  // the last number comparison, of the letters, disagrees
    };
    for (const NeedCase &c : cases) {
        EXPECT_EQ(Match(c.group, c.input, kPremise).flags, c.matches ? KT_MATCH_APPROX : 0u)
            << c.group << " / " << c.input;
    }
    // Other elements compare numbers as plain bytes.
    EXPECT_EQ(Match("ROSE COTTAGE 7", "7").flags, 0u);
    EXPECT_EQ(Match("FLAT 12", "FLAT 13").flags, KT_MATCH_APPROX);
}

TEST_F(MatchApproxTest, LongTextsAreCutToTheWorkingSize) {
    const std::string longTag(300, 'Q');
    const std::string longInput(40, 'Q');
    const Outcome outcome = Match(longTag, longInput);
    EXPECT_EQ(outcome.flags, KT_MATCH_APPROX);
    EXPECT_EQ(outcome.input, "");
    EXPECT_EQ(Match(longTag + "\x05" "Z", "Z").flags, KT_MATCH_APPROX);
}

}  // namespace
