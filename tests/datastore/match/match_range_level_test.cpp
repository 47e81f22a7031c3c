// Range levels: typed house numbers against numeric items (members, numbers
// that can still grow, wildcards, fractions, suffixes, step 0), letter
// items, items with a match text, the choice among several items, and the
// borrowed range text pointer that a match leaves in the record.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "datastore/match/match_context.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"

namespace {

using kt::store::LevelMatchOptions;
using kt::store::RangeTextLink;
using kt::test::ItemBuilder;
using kt::test::LevelBuilder;

// Position given to the level. A slot starts with the end marker position, so finding 900 in it
// shows that the matcher filled it.
constexpr uint64_t kRangePos = 900;

// Copies of what one match wrote. The buffers live on the stack of Run, so the texts are taken
// over as strings before it returns.
struct RangeOutcome {
    uint32_t matched = 0;
    MatchItem item{};
    // What is left of the working input after the match: characters taken by the match are blanks
    // here, and a miss leaves the text as typed.
    std::string input;
    std::string rangeText;
};

// The levels are reached through raw pointers into what builder_ holds, so a test may use them
// only until TearDown resets the builder.
class MatchRangeLevelTest : public kt::test::KernelTest {
protected:
    // The record is built once the library runs and freed before it stops.
    void SetUp() override {
        KernelTest::SetUp();
        builder_ = std::make_unique<kt::test::LLDBuilder>();
    }
    void TearDown() override {
        builder_.reset();
        KernelTest::TearDown();
    }

    LevelBuilder RangeLevel() { return builder_->Object(KT_OBJ_RANGE).Level(0, kRangePos); }

    // Matches the level and puts back the item's match text pointer, as the
    // entry points must before they return.
    RangeOutcome Run(LLDLevel *level, const std::string &input, uint32_t mode, uint32_t rangeOption = 0,
                     uint64_t rotation = 0, LevelMatchOptions options = {}) {
        // A writable copy, since the matcher blanks what it takes. std::string::copy adds no
        // terminator; the zero fill and the limit of size - 1 keep the text terminated, and a
        // longer input is cut.
        char work[kt::store::kMatchTextSize] = {};
        input.copy(work, sizeof work - 1);
        // Zeroed so that a match that writes no range text reads back as an empty string.
        char rangeText[kt::store::kMatchTextSize] = {};
        RangeOutcome out;
        // The slot begins as an end marker with no flags, so flags found afterwards come from this
        // match.
        out.item = MatchItem{KT_MATCH_END_POS, {}, 0, 0, 0, 0};
        // The mode and range option arguments overwrite these two fields of a passed options
        // value; its other fields go through unchanged.
        options.dwMode = mode;
        options.dwRangeOption = rangeOption;
        RangeTextLink link;
        out.matched = kt::store::MatchToObjectLevel(level, KT_OBJ_RANGE, work, &out.item, rangeText, rotation,
                                                    std::char_traits<char>::length(work), options, &link);
        // The item is null when the matcher repointed nothing, and then there is nothing to put
        // back.
        if (link.ptItem != nullptr) {
            // EXPECT rather than ASSERT: a fatal assertion cannot be used in a function that
            // returns a value, and the pointer must be restored even if this check fails.
            // Otherwise the item would keep pointing at rangeText, which dies with this call.
            EXPECT_EQ(link.ptItem->psMatch, rangeText);
            link.ptItem->psMatch = link.psPrevious;
        }
        out.input = work;
        out.rangeText = rangeText;
        return out;
    }

    std::unique_ptr<kt::test::LLDBuilder> builder_;
};

// One row of a table test: the typed text, the mode, and the exact flags, character count and
// range text expected. Flags of 0 stand for a miss.
struct TypedCase {
    const char *input;
    uint32_t mode;
    uint64_t flags;
    uint64_t chars;
    const char *rangeText;
};

// Two-digit numbers from 10 in steps of 2, five members: 10 to 18.
TEST_F(MatchRangeLevelTest, TypedNumbersAgainstASteppedRange) {
    auto level = RangeLevel();
    // The members are 10, 12, 14, 16 and 18, the last being 10 + 4 * 2. So 15 falls between two
    // steps, 20 is one step too far, and "014" has three digits where the item has two. A lone "1"
    // counts only in mode 1, where it may still grow into a member.
    level.Range(0, 5).Item().Numeric(10, 2).Step(2).Element(KT_OBJ_PREMISE, 0, 0);
    const TypedCase cases[] = {
        {"14", 1, 0x3021, 2, "14"},
        {"14", 2, 0x3021, 2, "14"},
        {"18", 1, 0x2021, 2, "18"},
        {"1", 1, 0x2022, 1, "1"},
        {"1", 2, 0, 0, ""},
        {"1", 4, 0, 0, ""},
        {"15", 1, 0, 0, ""},
        {"20", 1, 0, 0, ""},
        {"014", 1, 0, 0, ""},
        {"1?", 1, 0x3021, 2, ""},
        {"14 HIGH STREET", 2, 0x1021, 2, "14"},
    };
    // One level serves all rows, which works only because Run puts the item's pointer back after
    // each match.
    for (const TypedCase &c : cases) {
        SCOPED_TRACE(std::string(c.input) + " / mode " + std::to_string(c.mode));
        const RangeOutcome out = Run(level.get(), c.input, c.mode);
        // The result is 1 for the rejected rows too, so it does not tell a hit from a miss; the
        // flags do. Position and element are likewise filled in on a miss.
        EXPECT_EQ(out.matched, 1u);
        EXPECT_EQ(out.item.dwFlags, c.flags);
        EXPECT_EQ(out.item.dwCharsMatched, c.chars);
        EXPECT_EQ(out.rangeText, c.rangeText);
        EXPECT_EQ(out.item.dwPos, kRangePos);
        EXPECT_EQ(out.item.tElement.wObjectCode, KT_OBJ_PREMISE);
    }
    // The item was built without a match text, so after the last restore its pointer must be null
    // again.
    EXPECT_EQ(level.get()->ptRange->tFirst.psMatch, nullptr);
}

TEST_F(MatchRangeLevelTest, MatchedNumberIsTakenFromTheInput) {
    auto level = RangeLevel();
    level.Range(0, 5).Item().Numeric(10, 2).Step(2).Element(KT_OBJ_PREMISE, 0, 0);
    // The number need not come first. "HIGH STREET " takes 12 characters, so 14 is found at
    // position 12, and its two digits turn into blanks while the rest of the input keeps its
    // place.
    const RangeOutcome out = Run(level.get(), "HIGH STREET 14", 2);
    EXPECT_EQ(out.item.dwFlags, 0x3021u);
    EXPECT_EQ(out.item.dwInputPos, 12u);
    EXPECT_EQ(out.input, "HIGH STREET   ");
}

TEST_F(MatchRangeLevelTest, EmptyInputAndLevelFlags) {
    auto level = RangeLevel().Flags(0x4000 | 0x400);
    level.Range(0, 5).Item().Numeric(10, 2).Step(2).Element(KT_OBJ_PREMISE, 2, 3);
    // With nothing typed the range counts as a full match, but no number is chosen.
    const RangeOutcome empty = Run(level.get(), "", 1);
    EXPECT_EQ(empty.item.dwFlags, KT_MATCH_RANGE | KT_MATCH_FULL | KT_MATCH_LEVEL_PERSON | KT_MATCH_LEVEL_0400);
    EXPECT_EQ(empty.item.tElement.wLevel, 2u);
    EXPECT_EQ(empty.item.tElement.wTag, 3u);
    EXPECT_EQ(empty.item.wMatchNum, 0u);

    const RangeOutcome none = Run(level.get(), "77", 1);
    EXPECT_EQ(none.matched, 1u);
    // The flags that stem from the level are set on a miss as well, so nonzero flags alone do not
    // prove a match; the range and full bits are absent here.
    EXPECT_EQ(none.item.dwFlags, KT_MATCH_LEVEL_PERSON | KT_MATCH_LEVEL_0400);
}

TEST_F(MatchRangeLevelTest, EndFractionRejectsALargerTypedFraction) {
    auto level = RangeLevel();
    // No start fraction and an end fraction of 1/2, which limits the last member, 18. A typed 3/4
    // is above it and is refused; 1/4 is below it and passes.
    level.Range(1, 5).Item().Numeric(10, 2).Step(2).Element(KT_OBJ_PREMISE, 0, 0).Fractions(0, 0, 1, 2);
    const RangeOutcome above = Run(level.get(), "18 3 4", 2);
    EXPECT_EQ(above.item.dwFlags, 0u);
    EXPECT_EQ(above.input, "18 3 4");

    const RangeOutcome below = Run(level.get(), "18 1 4", 2);
    EXPECT_EQ(below.item.dwFlags, KT_MATCH_RANGE | KT_MATCH_FULL | KT_MATCH_FRACTION | KT_MATCH_SPACES_AFTER);
    // The typed blank between numerator and denominator becomes a slash in the range text, while
    // the character count still covers the six characters typed.
    EXPECT_EQ(below.rangeText, "18 1/4");
    EXPECT_EQ(below.item.dwCharsMatched, 6u);

    // A typed fraction is not taken from a rotation of the input.
    EXPECT_EQ(Run(level.get(), "18 1 4", 2, 0, 5).item.dwFlags, 0u);

    // The last member without a fraction: the member alone, partly.
    const RangeOutcome bare = Run(level.get(), "18", 1);
    EXPECT_EQ(bare.item.dwFlags, KT_MATCH_RANGE | KT_MATCH_FULL | KT_MATCH_PARTIAL | KT_MATCH_MEMBER_ONLY |
                                     KT_MATCH_SPACES_AFTER);
}

TEST_F(MatchRangeLevelTest, StartFractionRejectsASmallerTypedFraction) {
    auto level = RangeLevel();
    // The mirror case: the start fraction 1/2 limits the first member, 10, so 10 1/4 is refused
    // and 10 3/4 passes.
    level.Range(1, 5).Item().Numeric(10, 2).Step(2).Element(KT_OBJ_PREMISE, 0, 0).Fractions(1, 2, 0, 0);
    EXPECT_EQ(Run(level.get(), "10 1 4", 2).item.dwFlags, 0u);
    EXPECT_EQ(Run(level.get(), "10 3 4", 2).item.dwFlags,
              KT_MATCH_RANGE | KT_MATCH_FULL | KT_MATCH_FRACTION | KT_MATCH_SPACES_AFTER);
    // Only the numerator typed (mode 1): partial.
    EXPECT_EQ(Run(level.get(), "10 1", 1).item.dwFlags & (KT_MATCH_FULL | KT_MATCH_PARTIAL), KT_MATCH_PARTIAL);
}

TEST_F(MatchRangeLevelTest, StartSuffixBoundsTheFirstMember) {
    auto level = RangeLevel();
    // The first member starts at 10B. C sorts after B and passes, A sorts before it and fails. A
    // bare 10 gives different flags in the two modes, and in mode 2 it leaves the range text
    // empty.
    level.Range(2, 5).Item().Numeric(10, 2).Step(2).Element(KT_OBJ_PREMISE, 0, 0).Suffixes("B", "");
    const TypedCase cases[] = {
        {"10C", 1, 0x3021, 3, "10C"},
        {"10A", 1, 0, 0, ""},
        {"10", 1, 0x3022, 2, "10"},
        {"10", 2, 0xB021, 2, ""},
    };
    for (const TypedCase &c : cases) {
        SCOPED_TRACE(std::string(c.input) + " / mode " + std::to_string(c.mode));
        const RangeOutcome out = Run(level.get(), c.input, c.mode);
        EXPECT_EQ(out.item.dwFlags, c.flags);
        EXPECT_EQ(out.item.dwCharsMatched, c.chars);
        EXPECT_EQ(out.rangeText, c.rangeText);
    }
}

TEST_F(MatchRangeLevelTest, LetterItemsTestOneLetter) {
    auto level = RangeLevel();
    // Three letters, a to c, so D is one too far. Byte 7 in the tag text marks where the letter
    // stands; the character count covers the whole "12B", the range text just the letter. Upper
    // case input matches the lower case start.
    level.Range(0, 3).Item().Letter('a').Step(1).Element(KT_OBJ_PREMISE, 0, 0).Tag(0, "12\x07");
    const TypedCase cases[] = {
        {"12B", 1, 0x2021, 3, "B"},
        {"12C", 2, 0x2021, 3, "C"},
        {"12D", 1, 0, 0, ""},
        {"12", 2, 0xA023, 2, ""},
        {"12", 1, 0x2021, 2, ""},  // typing ahead: the input ended inside the data
    };
    for (const TypedCase &c : cases) {
        SCOPED_TRACE(std::string(c.input) + " / mode " + std::to_string(c.mode));
        const RangeOutcome out = Run(level.get(), c.input, c.mode);
        EXPECT_EQ(out.item.dwFlags, c.flags);
        EXPECT_EQ(out.item.dwCharsMatched, c.chars);
        EXPECT_EQ(out.rangeText, c.rangeText);
    }
}

TEST_F(MatchRangeLevelTest, StepZeroItemIsItsStartAlone) {
    auto level = RangeLevel();
    // The count of 3 has no effect with step 0. With step 1 the number 9 would be the third
    // member, 7 + 2 * 1, so it shows that the step is not taken as 1.
    level.Range(0, 3).Item().Numeric(7, 1).Step(0).Element(KT_OBJ_PREMISE, 0, 0);
    EXPECT_EQ(Run(level.get(), "7", 2).item.dwFlags & KT_MATCH_FULL, KT_MATCH_FULL);
    EXPECT_EQ(Run(level.get(), "9", 2).item.dwFlags, 0u);

    auto letters = builder_->Object(KT_OBJ_RANGE).Level(1, kRangePos + 1);
    letters.Range(0, 3).Item().Letter('B').Step(0).Element(KT_OBJ_PREMISE, 0, 0);
    EXPECT_EQ(Run(letters.get(), "B", 2).item.dwFlags & KT_MATCH_FULL, KT_MATCH_FULL);
    EXPECT_EQ(Run(letters.get(), "C", 2).item.dwFlags, 0u);
}

TEST_F(MatchRangeLevelTest, ChildRangeMatchesWithoutANumber) {
    auto level = RangeLevel();
    // The tag text has no byte 7 to hold a number, and the word alone is enough for a match; the
    // range text stays empty.
    level.Range(0, 1, true).Item().Numeric(0, 0).Step(1).Element(KT_OBJ_PREMISE, 0, 0).Tag(0, "FLAT");
    const RangeOutcome out = Run(level.get(), "FLAT", 2);
    EXPECT_EQ(out.item.dwFlags, 0x2023u);
    EXPECT_EQ(out.rangeText, "");
}

TEST_F(MatchRangeLevelTest, ItemWithMatchTextMatchesThroughItsTagText) {
    auto level = RangeLevel();
    ItemBuilder item = level.Range(0, 5).Item();
    item.Numeric(10, 2).Step(2).Element(KT_OBJ_PREMISE, 0, 0).Tag(0, "Flat \x07").Match("14");
    // Remembered before the match, which points psMatch at the range text buffer for a while.
    char *owned = item.get()->psMatch;

    const RangeOutcome out = Run(level.get(), "FLAT 14", 2);
    EXPECT_EQ(out.item.dwFlags, KT_MATCH_RANGE | KT_MATCH_FULL | KT_MATCH_SPACES_AFTER);
    EXPECT_EQ(out.item.dwCharsMatched, 7u);
    EXPECT_EQ(out.rangeText, "14");
    // The link gave back the owned text, which the record frees itself.
    EXPECT_EQ(item.get()->psMatch, owned);
}

TEST_F(MatchRangeLevelTest, BestItemGivesTheElement) {
    auto level = RangeLevel();
    ItemBuilder first = level.Range(0, 5).Item();
    first.Numeric(10, 2).Step(2).Element(KT_OBJ_PREMISE, 0, 0);
    // 33 is three steps after 30 and lies outside the first item's 10 to 18, so only this item can
    // supply the element.
    first.Next().Numeric(30, 2).Step(1).Element(KT_OBJ_POSTCODE, 1, 4).Tag(2, "Unit \x07");
    const RangeOutcome out = Run(level.get(), "UNIT 33", 2);
    EXPECT_EQ(out.item.dwFlags & (KT_MATCH_RANGE | KT_MATCH_FULL), KT_MATCH_RANGE | KT_MATCH_FULL);
    EXPECT_EQ(out.item.tElement.wObjectCode, KT_OBJ_POSTCODE);
    EXPECT_EQ(out.item.tElement.wLevel, 1u);
    // The tag number is the element's own tag plus the number of the matching tag text: 4 + 2 = 6.
    EXPECT_EQ(out.item.tElement.wTag, 6u);
    EXPECT_EQ(out.rangeText, "33");

    const RangeOutcome other = Run(level.get(), "12", 2);
    EXPECT_EQ(other.item.tElement.wObjectCode, KT_OBJ_PREMISE);
    EXPECT_EQ(other.rangeText, "12");
}

TEST_F(MatchRangeLevelTest, MatchLeavesTheBorrowedRangeTextUntilRestored) {
    auto level = RangeLevel();
    level.Range(0, 5).Item().Numeric(10, 2).Step(2).Element(KT_OBJ_PREMISE, 0, 0);
    // Calls the matcher directly, because Run would restore the pointer before it could be looked
    // at.
    char work[kt::store::kMatchTextSize] = "16";
    char rangeText[kt::store::kMatchTextSize] = {};
    MatchItem item{KT_MATCH_END_POS, {}, 0, 0, 0, 0};
    LevelMatchOptions options;
    RangeTextLink link;
    ASSERT_EQ(kt::store::MatchToObjectLevel(level.get(), KT_OBJ_RANGE, work, &item, rangeText, 0, 2, options, &link),
              1u);
    RangeItem *first = &level.get()->ptRange->tFirst;
    EXPECT_EQ(link.ptItem, first);
    EXPECT_EQ(link.psPrevious, nullptr);
    EXPECT_EQ(first->psMatch, rangeText);
    EXPECT_STREQ(rangeText, "16");
    // Must happen before the test ends: the record is freed in TearDown, when the local buffer is
    // already gone.
    first->psMatch = link.psPrevious;

    // Nothing repointed when nothing matched.
    std::strcpy(work, "99");
    // The same link goes in again, still holding the item from the first call, so the null below
    // shows that the matcher resets it itself.
    ASSERT_EQ(kt::store::MatchToObjectLevel(level.get(), KT_OBJ_RANGE, work, &item, rangeText, 0, 2, options, &link),
              1u);
    EXPECT_EQ(link.ptItem, nullptr);
    EXPECT_EQ(first->psMatch, nullptr);
}

// A typed suffix, the suffix it is compared with, and the expected order.
struct SuffixCase {
    const char *typed;
    const char *suffix;
    int order;
};

TEST(MatchRangeLevel, CompareSuffixOrdersInUpperCaseSkippingBlanks) {
    const SuffixCase cases[] = {
        {"B", "B", 0}, {"b", "B", 0},   {"C", "B", 1},  {"A", "B", -1},  {"", "B", -1},
        {"B ", "B", 0}, {" B", "B", 0}, {"BC", "B", 1}, {"B", "BC", -1}, {"", "", 0},
    };
    for (const SuffixCase &c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " / " + c.suffix);
        // Compares with exactly -1, 0 or 1, not just the sign. An empty suffix sorts before a
        // letter, and "B" before the longer "BC".
        EXPECT_EQ(kt::store::CompareSuffix(c.typed, c.suffix), c.order);
    }
}

}  // namespace
