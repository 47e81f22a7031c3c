// The level matcher as a whole: the choice among results and what it takes
// from the input, the choice among candidates, item slots per tag, level
// flags, the routing to approximate matching, the sorted level list, the
// element list helpers and the match flag values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "datastore/match/match_context.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"

namespace {

using kt::store::kNoPos;
using kt::store::LevelMatchBest;
using kt::store::LevelMatchOptions;
using kt::store::WordMatchContext;
using kt::store::WordMatchResult;

// Fills the nine fields by position: no number text, a number length of 0, and kNoPos with length
// 0 for the second place. dataEnd is exclusive, so "CD" in "AB CD" is 3 to 5. A test that needs a
// number sets psNumber and qwNumberLength afterwards.
WordMatchResult Result(uint64_t dataStart, uint64_t dataEnd, uint64_t inputStart, uint64_t chars, uint64_t flags) {
    return WordMatchResult{dataStart, dataEnd, inputStart, nullptr, chars, 0, flags, kNoPos, 0};
}

// What one selection hands back, copied out so that it can be compared after the context has
// changed. input is the typed text after the choice, where the characters taken have become
// spaces.
struct Selection {
    uint64_t flags = 0;
    uint64_t chars = 0;
    std::string input;
    std::string rangeText;
};

// A context over data and input with the given results, chosen from.
class SelectContext {
public:
    // Both texts are copied without a bound, so each must fit its buffer with its terminator.
    // psInput points into this object's own input_, so a copy of a SelectContext would still work
    // on the text of the first one.
    SelectContext(const char *data, const char *input, uint32_t mode) {
        std::strcpy(ctx_.sData, data);
        std::strcpy(input_, input);
        ctx_.psInput = input_;
        ctx_.dwMode = mode;
    }
    // Hands back the context so that calls can be chained. Results keep the order in which they
    // are added, which matters where a test shows that the later of two is preferred.
    SelectContext &Add(const WordMatchResult &r) {
        EXPECT_TRUE(kt::store::AddWordResult(ctx_, r));
        return *this;
    }
    // Blanks the taken characters in input_ itself, so a second call on the same context would
    // start from changed text.
    Selection Select() {
        Selection s;
        // Starts as "old" so that a selection without a choice can be seen to empty the text
        // rather than leave it alone.
        char rangeText[kt::store::kMatchTextSize] = "old";
        kt::store::SelectBestMatch(ctx_, rangeText, &s.flags, &s.chars);
        s.input = input_;
        s.rangeText = rangeText;
        return s;
    }
    WordMatchContext &ctx() { return ctx_; }
    char *input() { return input_; }

private:
    WordMatchContext ctx_;
    char input_[kt::store::kMatchTextSize] = {};
};

// The full match of "CD" is the choice. The partial match of "AB" overlaps it neither in the data
// nor in the input, so its characters are blanked too, but flags and chars still describe the
// choice alone: 2 characters, not 4.
TEST(MatchLevel, SelectionTakesTheChoiceAndWhatStillFits) {
    SelectContext c("AB CD", "CD AB", 2);
    WordMatchResult withNumber = Result(3, 5, 0, 2, KT_MATCH_FULL);
    // The number text points into the very buffer that the selection blanks. "CD" can come back as
    // range text only if it is copied out before the input is overwritten.
    withNumber.psNumber = c.input();
    withNumber.qwNumberLength = 2;
    c.Add(withNumber).Add(Result(0, 2, 3, 2, KT_MATCH_PARTIAL));
    const Selection s = c.Select();
    EXPECT_EQ(s.flags, KT_MATCH_FULL);
    EXPECT_EQ(s.chars, 2u);
    EXPECT_EQ(s.rangeText, "CD");
    EXPECT_EQ(s.input, "     ");
    // The taken data "AB" is overwritten from its first byte with a zero, while the space at index
    // 2 between the words stays.
    EXPECT_EQ(c.ctx().sData[0], '\0');
    EXPECT_EQ(c.ctx().sData[2], ' ');
}

// The choice takes "EF" at 6 to 8. The other result spans 0 to 8 and so runs into it; what is left
// before the choice is "AB CDX", which is cut back to the space at index 2. Only "AB" is taken and
// "CDX" stays whole, so no word is taken in part.
TEST(MatchLevel, FurtherResultsAreCutBackToTheirLastSpace) {
    SelectContext c("AB CDXEF", "AB CDXEF", 2);
    c.Add(Result(6, 8, 6, 2, KT_MATCH_FULL)).Add(Result(0, 8, 0, 8, KT_MATCH_PARTIAL));
    const Selection s = c.Select();
    EXPECT_EQ(s.flags, KT_MATCH_FULL);
    EXPECT_EQ(s.input, "   CDX  ");
}

// The flag follows from where the match begins in the data: "MILL" at 8 in "THE OLD MILL" is the
// third word, and at 4 in "OLD MILL" the second. A match on the first word carries neither flag.
TEST(MatchLevel, SelectionFlagsWordPlaceAndAmbiguity) {
    {
        SelectContext c("THE OLD MILL", "MILL", 1);
        c.Add(Result(8, 12, 0, 4, KT_MATCH_FULL));
        EXPECT_EQ(c.Select().flags, KT_MATCH_FULL | KT_MATCH_THIRD_WORD);
    }
    {
        SelectContext c("OLD MILL", "MILL", 1);
        c.Add(Result(4, 8, 0, 4, KT_MATCH_FULL));
        EXPECT_EQ(c.Select().flags, KT_MATCH_FULL | KT_MATCH_SECOND_WORD);
    }
    // In mode 1 another result from the same input position makes it partial.
    for (uint32_t mode : {1u, 2u}) {
        // "HIGH" and "HIGHER" both claim the typed "HIGH" at input position 0. Mode 1 reports that
        // doubt by adding the partial flag to the full match; mode 2 keeps the plain full match.
        SelectContext c("HIGH HIGHER", "HIGH", mode);
        c.Add(Result(0, 4, 0, 4, KT_MATCH_FULL)).Add(Result(5, 11, 0, 4, KT_MATCH_FULL));
        EXPECT_EQ(c.Select().flags, mode == 1 ? (KT_MATCH_FULL | KT_MATCH_PARTIAL) : KT_MATCH_FULL);
    }
}

// The place in the input decides only between results of equal length. Of two 4-character matches
// the one at 0 wins over the one at 5, which reaches the end, although it was added later.
TEST(MatchLevel, SelectionPrefersResultsNotAtTheInputEnd) {
    {
        SelectContext c("MILL", "MILL MILL", 2);
        c.Add(Result(0, 4, 5, 4, KT_MATCH_FULL | KT_MATCH_SPACES_AFTER)).Add(Result(0, 4, 0, 4, KT_MATCH_FULL));
        const Selection s = c.Select();
        EXPECT_EQ(s.flags, KT_MATCH_FULL);
        EXPECT_EQ(s.input, "     MILL");
    }
    {
        // Here the match at the input's end has 4 characters against 3, and length counts first.
        // "MIL" stays in the input, because its result claims data characters the choice already
        // holds.
        SelectContext c("MILL", "MIL MILL", 2);
        c.Add(Result(0, 4, 4, 4, KT_MATCH_FULL | KT_MATCH_SPACES_AFTER)).Add(Result(0, 3, 0, 3, KT_MATCH_FULL));
        EXPECT_EQ(c.Select().input, "MIL     ");
    }
}

// Mode 2 turns a lone partial match away and leaves the input untouched, with flags, chars and
// range text all empty. Mode 1 accepts the same result.
TEST(MatchLevel, SelectionOutsideMode1NeedsAFullOrRangeMatch) {
    {
        SelectContext c("HIGH STREET", "HIGH", 2);
        c.Add(Result(0, 5, 0, 4, KT_MATCH_PARTIAL));
        const Selection s = c.Select();
        EXPECT_EQ(s.flags, 0u);
        EXPECT_EQ(s.chars, 0u);
        EXPECT_EQ(s.rangeText, "");
        EXPECT_EQ(s.input, "HIGH");
    }
    {
        // 0x10802 is KT_MATCH_RANGE_FIRST, KT_MATCH_NUMBER_RANGE and KT_MATCH_PARTIAL. It has no
        // full flag, yet mode 2 accepts it because of the number range.
        SelectContext c("12", "12-14", 2);
        c.Add(Result(0, 2, 0, 5, 0x10802));
        EXPECT_EQ(c.Select().flags, 0x10802u);
    }
    {
        SelectContext c("HIGH STREET", "HIGH", 1);
        c.Add(Result(0, 5, 0, 4, KT_MATCH_PARTIAL));
        EXPECT_EQ(c.Select().flags, KT_MATCH_PARTIAL);
    }
}

// The loop leaves exactly one free place. The first search fills it with the match of "AB" and
// returns false; the second finds the table full, returns true and adds nothing, so the count
// never passes kMaxWordResults.
TEST(MatchLevel, FullResultTableEndsTheSearch) {
    SelectContext c("AB", "AB X", 2);
    for (uint32_t i = 0; i + 1 < kt::store::kMaxWordResults; ++i) c.Add(Result(0, 0, 0, 0, 0));
    EXPECT_FALSE(kt::store::MatchWords(c.ctx(), 0, 0, 0));
    EXPECT_EQ(c.ctx().qwResultCount, kt::store::kMaxWordResults);
    EXPECT_TRUE(kt::store::MatchWords(c.ctx(), 0, 0, 0));
    EXPECT_EQ(c.ctx().qwResultCount, kt::store::kMaxWordResults);
}

// One candidate against the best so far. The two residual fields tell whether any input is left
// over after the match; replaced is the expected outcome.
struct KeepCase {
    const char *name;
    uint64_t bestFlags;
    uint64_t bestChars;
    bool bestResidualEmpty;
    uint64_t flags;
    uint64_t chars;
    bool residualEmpty;
    bool replaced;
};

// The order of the preferences shows in the numbers: 0x1 with 3 characters beats 0x81 with 9,
// since the first word goes before a later one. Yet 0x41 with 4 characters replaces 0x81 with 3,
// so a later word can still win by length. Equal length keeps the earlier candidate.
TEST(MatchLevel, KeepBestMatchPreferences) {
    const KeepCase cases[] = {
        {"no best yet", 0, 0, false, 0x2, 1, false, true},
        {"full replaces partial", 0x2, 5, false, 0x1, 2, false, true},
        {"full leaving input does not replace partial using all", 0x2, 5, true, 0x1, 9, false, false},
        {"more characters", 0x1, 5, false, 0x1, 7, false, true},
        {"tie keeps the best", 0x1, 5, false, 0x1, 5, false, false},
        {"fewer characters", 0x1, 5, false, 0x1, 4, false, false},
        {"full and partial against full", 0x1, 5, false, 0x3, 9, false, false},
        {"partial does not replace full", 0x1, 1, false, 0x2, 9, false, false},
        {"first word beats a later word", 0x81, 9, false, 0x1, 3, false, true},
        {"second word beats third", 0x41, 9, false, 0x81, 3, false, true},
        {"third word does not beat second", 0x81, 3, false, 0x41, 2, false, false},
        {"later word with more characters", 0x81, 3, false, 0x41, 4, false, true},
    };
    for (const KeepCase &c : cases) {
        SCOPED_TRACE(c.name);
        LevelMatchBest best;
        best.qwFlags = c.bestFlags;
        best.qwChars = c.bestChars;
        // A residual of spaces alone counts as empty, because matched characters are blanked and
        // not removed.
        std::strcpy(best.sResidual, c.bestResidualEmpty ? "   " : "REST");
        std::strcpy(best.sRangeText, "best");
        // The match number 7 and the text "new" differ from what best held before, so the checks
        // below show whether the whole candidate was taken over or nothing of it.
        kt::store::KeepBestMatch(best, c.flags, c.chars, nullptr, 7, c.residualEmpty ? " " : "NEW", "new");
        EXPECT_EQ(best.qwFlags, c.replaced ? c.flags : c.bestFlags);
        EXPECT_EQ(best.dwMatchNum, c.replaced ? 7u : 0u);
        EXPECT_STREQ(best.sRangeText, c.replaced ? "new" : "best");
    }
}

class MatchLevelTest : public kt::test::KernelTest {
protected:
    // Matches one level against a fresh copy of the input, which stays in work_ for the caller to
    // look at. The mode argument overrides options.dwMode; options is taken by value, so the
    // caller's own stay as they were. An inputLength of 0 stands for the real length of the text.
    uint32_t Run(LLDLevel *level, uint32_t code, const char *input, uint32_t mode, MatchItem *items,
                 LevelMatchOptions options = {}, uint64_t inputLength = 0) {
        // Items must have room for three. Slots that no tag fills keep KT_MATCH_END_POS, which is
        // how the tests recognise them.
        for (int i = 0; i < 3; ++i) items[i] = MatchItem{KT_MATCH_END_POS, {}, 0, 0, 0, 0};
        std::strcpy(work_, input);
        char rangeText[kt::store::kMatchTextSize] = {};
        options.dwMode = mode;
        return kt::store::MatchToObjectLevel(level, code, work_, items, rangeText, 0,
                                             inputLength != 0 ? inputLength : std::strlen(work_), options);
    }
    char work_[kt::store::kMatchTextSize] = {};
};

// Tag 0 takes "ROSE COTTAGE" and tag 1 takes "12", so all 15 characters end up blank. In mode 1
// only the first slot carries the level's position 500; the second keeps the end position.
TEST_F(MatchLevelTest, OneSlotPerMatchedTag) {
    kt::test::LLDBuilder builder;
    auto level = builder.Object(KT_OBJ_PREMISE).Level(0, 500).Tag(0, "ROSE COTTAGE").Tag(1, "12");
    MatchItem items[3];
    ASSERT_EQ(Run(level.get(), KT_OBJ_PREMISE, "12 ROSE COTTAGE", 1, items), 2u);
    EXPECT_EQ(items[0].tElement.wTag, 0u);
    EXPECT_EQ(items[0].dwFlags, KT_MATCH_FULL | KT_MATCH_SPACES_AFTER);
    EXPECT_EQ(items[0].dwPos, 500u);
    EXPECT_EQ(items[1].tElement.wTag, 1u);
    EXPECT_EQ(items[1].dwFlags, KT_MATCH_FULL);
    EXPECT_EQ(items[1].dwPos, KT_MATCH_END_POS);
    EXPECT_EQ(std::string(work_), std::string(15, ' '));

    // In mode 4 every matched slot carries the level's position.
    ASSERT_EQ(Run(level.get(), KT_OBJ_PREMISE, "12 ROSE COTTAGE", 4, items), 2u);
    EXPECT_EQ(items[1].dwPos, 500u);

    // An unmatched tag leaves its slot to the next tag.
    ASSERT_EQ(Run(level.get(), KT_OBJ_PREMISE, "12", 1, items), 1u);
    EXPECT_EQ(items[0].tElement.wTag, 1u);
    EXPECT_EQ(items[0].dwFlags, KT_MATCH_FULL);
    EXPECT_EQ(items[1].dwPos, KT_MATCH_END_POS);
}

// The level's own bits 0x4000 and 0x400 come back as KT_MATCH_LEVEL_PERSON and
// KT_MATCH_LEVEL_0400. They must be translated and not copied, since the same values among the
// match flags mean KT_MATCH_NUMERATOR_ONLY and KT_MATCH_FRACTION.
TEST_F(MatchLevelTest, LevelFlagsAndInputPositionModulo) {
    kt::test::LLDBuilder builder;
    auto level = builder.Object(KT_OBJ_STREET).Level(2, 800).Tag(4, "HIGH STREET").Flags(0x4000 | 0x400);
    MatchItem items[3];
    ASSERT_EQ(Run(level.get(), KT_OBJ_STREET, "LONDON HIGH STREET", 2, items, {}, 5), 1u);
    EXPECT_EQ(items[0].dwFlags,
              KT_MATCH_FULL | KT_MATCH_SPACES_AFTER | KT_MATCH_LEVEL_PERSON | KT_MATCH_LEVEL_0400);
    // "HIGH" begins at 7, and the length passed in is 5 although the text has 18 characters, so
    // the reported position is 7 % 5 = 2. The length wraps the position and does not cut the
    // search short.
    EXPECT_EQ(items[0].dwInputPos, 7u % 5u);
    EXPECT_EQ(items[0].tElement.wObjectCode, KT_OBJ_STREET);
    EXPECT_EQ(items[0].tElement.wLevel, 2u);
    EXPECT_EQ(items[0].tElement.wTag, 4u);
}

// The element arrays must outlive the calls, as options holds only pointers to them. For the
// approximate route just the absence of KT_MATCH_FULL is checked, which an empty slot satisfies
// too.
TEST_F(MatchLevelTest, TermElementsRouteTagsToApproximateMatching) {
    kt::test::LLDBuilder builder;
    auto words = builder.Object(KT_OBJ_STREET).Level(0, 800).Tag(0, "HIGH STREET");
    auto numbered = builder.Object(KT_OBJ_PREMISE).Level(0, 900).Tag(0, "12 HIGH STREET");
    const OLT streets[] = {{KT_OBJ_STREET, 0xffff, 0xffff}};
    const OLT places[] = {{KT_OBJ_PLACE, 0xffff, 0xffff}};
    MatchItem items[3];
    LevelMatchOptions options;

    // Without term elements every tag goes through the word groups.
    Run(words.get(), KT_OBJ_STREET, "HIGH STREET", 4, items, options);
    EXPECT_EQ(items[0].dwFlags & KT_MATCH_FULL, KT_MATCH_FULL);

    // A listed element, or a text without a digit once elements are
    // listed, is matched approximately: never a word-group full match.
    options.ptTermElements = streets;
    options.dwTermElementCount = 1;
    Run(words.get(), KT_OBJ_STREET, "HIGH STREET", 4, items, options);
    EXPECT_EQ(items[0].dwFlags & KT_MATCH_FULL, 0u);
    options.ptTermElements = places;
    Run(words.get(), KT_OBJ_STREET, "HIGH STREET", 4, items, options);
    EXPECT_EQ(items[0].dwFlags & KT_MATCH_FULL, 0u);

    // A text with a digit and an element not listed keeps the word groups.
    Run(numbered.get(), KT_OBJ_PREMISE, "12 HIGH STREET", 4, items, options);
    EXPECT_EQ(items[0].dwFlags & KT_MATCH_FULL, KT_MATCH_FULL);
}

// Levels come out by rising position: 100, 300, then the two at 500, where the street, built
// first, stays ahead of the postcode. The 5 slots fit two for the street's tags and one for each
// other level, even those without a tag.
TEST_F(MatchLevelTest, SortedLevelsAndSlotCount) {
    kt::test::LLDBuilder builder;
    builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "A").Tag(1, "B");
    builder.Object(KT_OBJ_PLACE).Level(0, 100);
    builder.Object(KT_OBJ_POSTCODE).Level(0, 500).Tag(0, "X");
    builder.Object(KT_OBJ_PREMISE).Level(0, 300);
    kt::store::SortedLevel sorted[kt::store::kMaxMatchLevels];
    uint32_t count = 0;
    EXPECT_EQ(kt::store::SortObjectLevels(builder.get(), sorted, &count), 5u);
    ASSERT_EQ(count, 4u);
    const uint32_t codes[] = {KT_OBJ_PLACE, KT_OBJ_PREMISE, KT_OBJ_STREET, KT_OBJ_POSTCODE};
    for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(sorted[i].dwObjectCode, codes[i]) << i;

    // The loop runs to kMaxMatchLevels inclusive, one level more than the table holds. That is
    // answered with UINT32_MAX, so a caller must check for it before using the result as a slot
    // count.
    kt::test::LLDBuilder many;
    auto object = many.Object(KT_OBJ_PREMISE);
    for (uint32_t i = 0; i <= kt::store::kMaxMatchLevels; ++i) object.Level(i, 1000 - i);
    EXPECT_EQ(kt::store::SortObjectLevels(many.get(), sorted, &count), UINT32_MAX);
}

// Adding answers 1 only when the element was stored. A duplicate and a full array both give 0, so
// the answer alone does not tell them apart. The elements a and b differ only in their tag and
// count as different.
TEST(MatchLevel, ElementLists) {
    OLT array[2];
    uint32_t count = 0;
    const OLT a{3, 0, 0};
    const OLT b{3, 0, 1};
    const OLT c{4, 0, 0};
    EXPECT_EQ(kt::store::AddElementToArray(&a, array, 2, &count), 1);
    EXPECT_EQ(kt::store::AddElementToArray(&a, array, 2, &count), 0);
    EXPECT_EQ(kt::store::AddElementToArray(&b, array, 2, &count), 1);
    EXPECT_EQ(kt::store::AddElementToArray(&c, array, 2, &count), 0);
    EXPECT_EQ(count, 2u);

    // The first of several equal codes gives the position, and a code that is not listed gives the
    // count, here 3, which sorts it behind the listed ones.
    const uint32_t codes[] = {3, 6, 3};
    EXPECT_EQ(kt::store::SortOrderPos(codes, 3, 3), 0u);
    EXPECT_EQ(kt::store::SortOrderPos(codes, 3, 6), 1u);
    EXPECT_EQ(kt::store::SortOrderPos(codes, 3, 9), 3u);

    // The search ends at the first item with KT_MATCH_END_POS, so the {9, 0, 0} behind it is not
    // found. It compares exactly: 0xffff in the element sought is no wildcard here.
    const MatchItem items[] = {
        {1, {3, 0, 0}, 0, 0, 0, 0},
        {2, {6, 1, 0}, 0, 0, 0, 0},
        {KT_MATCH_END_POS, {9, 0, 0}, 0, 0, 0, 0},
        {4, {9, 0, 0}, 0, 0, 0, 0},
    };
    const OLT place{6, 1, 0};
    const OLT behindEnd{9, 0, 0};
    const OLT wildcard{6, 0xffff, 0};
    EXPECT_EQ(kt::store::FindMatchItem(items, 4, &place), &items[1]);
    EXPECT_EQ(kt::store::FindMatchItem(items, 4, &behindEnd), nullptr);
    EXPECT_EQ(kt::store::FindMatchItem(items, 4, &wildcard), nullptr);
    EXPECT_EQ(kt::store::FindMatchItem(items, 1, &place), nullptr);

    // In this list 0xffff does stand for any level or tag. {3, 5, 2} fits {3, any, 2}, while {3,
    // 5, 1} fails on its tag and {6, 2, 9} on its level.
    const OLT list[] = {{3, 0xffff, 2}, {6, 1, 0xffff}};
    const OLT probes[] = {{3, 5, 2}, {3, 5, 1}, {6, 1, 9}, {6, 2, 9}, {4, 1, 2}};
    const int expected[] = {1, 0, 1, 0, 0};
    for (size_t i = 0; i < std::size(probes); ++i) {
        EXPECT_EQ(kt::store::IsMatchingElement(&probes[i], list, 2), expected[i]) << i;
    }
}

// Each flag is a single bit, so flags can be combined freely. Other checks write sums such as
// 0x10802 as plain numbers, and these would change their meaning if a value moved.
TEST(MatchLevel, MatchFlagValues) {
    const struct {
        uint64_t flag;
        uint64_t value;
    } flags[] = {
        {KT_MATCH_FULL, 0x1},
        {KT_MATCH_PARTIAL, 0x2},
        {KT_MATCH_APPROX, 0x4},
        {KT_MATCH_AFTER_SEP5, 0x8},
        {KT_MATCH_STARTS_SEP11, 0x10},
        {KT_MATCH_RANGE, 0x20},
        {KT_MATCH_THIRD_WORD, 0x40},
        {KT_MATCH_SECOND_WORD, 0x80},
        {KT_MATCH_EMPTY_INPUT, 0x100},
        {KT_MATCH_SECONDARY, 0x200},
        {KT_MATCH_FRACTION, 0x400},
        {KT_MATCH_NUMBER_RANGE, 0x800},
        {KT_MATCH_MEMBER_ONLY, 0x1000},
        {KT_MATCH_SPACES_AFTER, 0x2000},
        {KT_MATCH_NUMERATOR_ONLY, 0x4000},
        {KT_MATCH_SUFFIX_PASSED, 0x8000},
        {KT_MATCH_RANGE_FIRST, 0x10000},
        {KT_MATCH_RANGE_SECOND, 0x20000},
        {KT_MATCH_LEVEL_PERSON, 0x40000},
        {KT_MATCH_LEVEL_0400, 0x80000},
        {KT_MATCH_NUMBER_PREFIX, 0x100000},
    };
    for (const auto &f : flags) EXPECT_EQ(f.flag, f.value);
    EXPECT_EQ(KT_MATCH_END_POS, 0xffffffffu);
}

}  // namespace
