// The single-line match scoring: term scores (edits and likely misreadings),
// the alternative-form flag, premise texts of range members, and the match
// callback driven with hand-made match reports on an instance whose store is
// opened on the single-line data set, in best-only mode so that delivered
// results land in the result cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dictionary/glue/slg_glue.h"
#include "dictionary/glue/slg_score.h"
#include "kt_lld.h"
#include "kt_mvs.h"
#include "kt_status_mvs.h"
#include "kt_store.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/lld_positions.h"
#include "support/datasets/sl_dataset.h"
#include "support/temp_dir.h"

namespace {

using kt::slg::MorvaneGlueInstance;
using kt::slg::SingleLineResult;
using kt::slg::SlgMatchContext;

// Used as a term's object to say that the term matched no element. ScoreTerms then reports its
// edits as KT_MVS_GIVEN_UP, whatever the edits field says.
constexpr uint32_t kScoreNothing = 0xffff;

// One dictionary term as the engine reports it.
struct ScoreTerm {
    // The whole text of the term, including a part in front that is not indexed: "12 HIGH ST" goes
    // with "12" in nonIndexed.
    std::string word;
    uint32_t object = kScoreNothing;
    uint32_t level = 0;
    uint32_t edits = 0;
    const char *nonIndexed = nullptr;
};

// The instance's terms and the report's infos for a list of terms.
struct ScoreTerms {
    // The report points into this list, and the instance's terms point into its own termWords. A
    // ScoreTerms must therefore outlive the call that reads its report, and a copy would still
    // point at the list of the one it was copied from.
    std::vector<MVSMatchInfo> infos;
    MVSMatchReport report{};

    // Filling the instance replaces the terms of an earlier ScoreTerms on it, so a report has to
    // be processed before the next one is built for the same instance.
    ScoreTerms(MorvaneGlueInstance &instance, const std::vector<ScoreTerm> &terms, uint64_t position,
               uint64_t number = KT_MVS_NO_NUMBER) {
        instance.termWords.clear();
        instance.terms.clear();
        // All words are stored before the first pointer to one is taken in the next loop. Taking
        // c_str() while the list still grows could leave pointers to strings that have since
        // moved.
        for (const ScoreTerm &t : terms) instance.termWords.emplace_back(t.word);
        for (const kt::String &w : instance.termWords) {
            MVSTerm term{};
            term.pszText = w.c_str();
            instance.terms.push_back(term);
        }
        for (const ScoreTerm &t : terms) {
            MVSMatchInfo info{};
            info.dwObject = t.object;
            info.dwLevel = t.level;
            info.dwEdits = t.object == kScoreNothing ? KT_MVS_GIVEN_UP : t.edits;
            info.pszNonIndexed = t.nonIndexed;
            info.qwDataPosition = position;
            infos.push_back(info);
        }
        // The callback receives nothing but the report, so this pointer is how it finds the
        // instance.
        report.pvContext = &instance;
        report.qwDataPosition = position;
        // Either KT_MVS_NO_NUMBER or the member of a range, counted from zero.
        report.qwNumber = number;
        report.dwTermCount = static_cast<uint32_t>(infos.size());
        // Taken after the last push_back, because a growing vector may move its elements.
        report.ptInfo = infos.data();
    }
};

// ---- term scores on a hand-made record ------------------------------------------

class SlgScoreWordTest : public kt::test::KernelTest {};

// An edit costs 20, and a likely misreading gives part of it back: 100 - 20 = 80 for a plain edit,
// 80 + 10 = 90 for S read as 5, 80 + 5 = 85 for b read as 8. Two edits with one such pair give 60
// + 10 = 70.
TEST_F(SlgScoreWordTest, EditsMisreadingsAndFormsGiveTheTermScore) {
    // In the tags, \x0b parts the words of one form and \x05 begins another form. A hex escape
    // takes in all hex digits that follow it, so a word starting with a digit or with A to F right
    // after one needs the literal split in two.
    const struct {
        const char *tag;
        const char *word;
        uint32_t edits;
        uint32_t score;
        // The index of the matched word, counted from zero through all forms: HIGH is 1 both in a
        // second form after MAIN and as the second word after OLD.
        uint32_t matchNumber;
        uint32_t alternative;
    } cases[] = {
        {"HIGH\x0bST", "HIGH", 0, 100, 0, 0},     // whole match, first word
        {"HIGHST", "HIGHXT", 1, 80, 0, 0},        // one edit, no likely misreading
        {"HIGHST", "HIGH5T", 1, 90, 0, 0},        // S read as 5
        {"S0UTH", "SOUTH", 1, 90, 0, 0},          // 0 read as O, in either order
        {"baker", "8aker", 1, 85, 0, 0},          // b/8 adds 5 only
        {"HIGHST", "HIGH5X", 2, 70, 0, 0},        // two edits (60) plus one pair
        {"HIGHST", "HIGHST", 255, 20, 0, 0},      // a partial word counts as the most edits
        {"MAIN\x05HIGH", "HIGH", 0, 100, 1, 1},   // best word in a later form: result flag 2
        {"OLD\x0bHIGH\x05ST", "HIGH", 0, 100, 1, 0},  // a later word of the first form is no alternative
        {"HIGH\x0bST", "12 HIGH", 0, 100, 0, 0},  // the non-indexed "12" in front is dropped
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " / " + c.word);
        kt::test::LLDBuilder builder;
        builder.Object(KT_OBJ_STREET).Level(0, 100).Tag(0, c.tag);
        kt::test::LLDPtr data = builder.Build();
        MorvaneGlueInstance instance;
        // The row with a number in front is recognised by its text, and just that row passes a
        // non-indexed part. Another row with such a part would need its own handling here.
        const bool dropsNumber = std::strncmp(c.word, "12 ", 3) == 0;
        ScoreTerms terms(instance, {{c.word, KT_OBJ_STREET, 0, c.edits, dropsNumber ? "12" : nullptr}}, 100);
        SlgMatchContext context;
        context.instance = &instance;
        context.report = &terms.report;
        // The record stays owned by data; the context borrows it, and the scoring writes its match
        // number into it, which the check below reads back.
        context.first.data = data.get();
        context.current = &context.first;
        EXPECT_EQ(kt::slg::SlgCompareWord(context, 0, true), c.score);
        EXPECT_EQ(data->pptObj[0]->pptLevel[0]->ptTag[0].wMatchNum, c.matchNumber);
        EXPECT_EQ(context.first.alternativeForm, c.alternative);
    }
}

// The false argument turns the scoring off: the call returns 0 even though the same pair scores 90
// with it on. The tag is still marked with the index of its matching word, here 0 for its single
// word.
TEST_F(SlgScoreWordTest, WithoutScoringOnlyTheMatchIsMarked) {
    kt::test::LLDBuilder builder;
    builder.Object(KT_OBJ_STREET).Level(0, 100).Tag(0, "HIGH5T");
    kt::test::LLDPtr data = builder.Build();
    MorvaneGlueInstance instance;
    ScoreTerms terms(instance, {{"HIGHST", KT_OBJ_STREET, 0, 1}}, 100);
    SlgMatchContext context;
    context.instance = &instance;
    context.report = &terms.report;
    context.first.data = data.get();
    context.current = &context.first;
    EXPECT_EQ(kt::slg::SlgCompareWord(context, 0, false), 0u);
    EXPECT_EQ(data->pptObj[0]->pptLevel[0]->ptTag[0].wMatchNum, 0u);
}

// The term names a street while the record holds just a place. With no tag to compare, the S and 5
// pair earns nothing and the score stays at 100 - 20 = 80, although the place's text would have
// shown the misreading.
TEST_F(SlgScoreWordTest, AnElementMissingFromTheDataScoresByEditsAlone) {
    kt::test::LLDBuilder builder;
    builder.Object(KT_OBJ_PLACE).Level(0, 100).Tag(0, "HIGH5T");
    kt::test::LLDPtr data = builder.Build();
    MorvaneGlueInstance instance;
    ScoreTerms terms(instance, {{"HIGHST", KT_OBJ_STREET, 0, 1}}, 100);
    SlgMatchContext context;
    context.instance = &instance;
    context.report = &terms.report;
    context.first.data = data.get();
    context.current = &context.first;
    EXPECT_EQ(kt::slg::SlgCompareWord(context, 0, true), 80u);
}

// ---- premise texts of range members ---------------------------------------------

class SlgRangeTextTest : public kt::test::KernelTest {};

// A member's number is the first number plus member times step: 1 + 4 * 2 = 9, or 10 + 2 * 2 = 14,
// which a width of 3 digits turns into "014". A letter range counts the same way in character
// codes, so 'A' + 2 * 1 gives "C".
TEST_F(SlgRangeTextTest, EachMemberNamesItsNumberFractionOrSuffix) {
    struct Range {
        // Type 0 is a plain range, type 1 has fractions at its ends and type 2 has suffixes.
        uint64_t type;
        uint64_t count;
        bool letter;
        uint64_t first;
        uint8_t digits;
        uint64_t step;
    };
    const struct {
        Range range;
        uint64_t member;
        const char *text;
    } cases[] = {
        {{0, 5, false, 1, 0, 2}, 0, "1"},
        {{0, 5, false, 1, 0, 2}, 4, "9"},
        {{0, 3, false, 10, 3, 2}, 2, "014"},     // the range's width, zero-padded
        {{0, 3, true, 'A', 0, 1}, 2, "C"},       // a letter range
        {{1, 3, false, 10, 0, 2}, 0, "10 1/2"},  // fractions on the first and last member only
        {{1, 3, false, 10, 0, 2}, 1, "12"},
        {{1, 3, false, 10, 0, 2}, 2, "14 3/4"},
        {{2, 3, false, 10, 0, 2}, 0, "10A"},     // the suffix on the first member only
        {{2, 3, false, 10, 0, 2}, 1, "12"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        kt::test::LLDBuilder builder;
        builder.Object(KT_OBJ_STREET).Level(0, 100).Tag(0, "HIGH");
        auto item = builder.Object(KT_OBJ_RANGE).Level(0, 120).Range(c.range.type, c.range.count).Item();
        if (c.range.letter) {
            item.Letter(static_cast<char>(c.range.first));
        } else {
            item.Numeric(c.range.first, c.range.digits);
        }
        item.Step(c.range.step).Element(KT_OBJ_PREMISE, 0);
        // The four numbers are two fractions, 1/2 for the first member and 3/4 for the last. A
        // member between them shows its number alone.
        if (c.range.type == 1) item.Fractions(1, 2, 3, 4);
        if (c.range.type == 2) item.Suffixes("A", "C");
        kt::test::LLDPtr data = builder.Build();
        char *text = nullptr;
        ASSERT_EQ(kt::slg::SetRangeMemberText(data.get(), c.member, &text), KT_OK);
        // The range is object 1 because the street was added to the builder before it.
        const RangeItem &first = data->pptObj[1]->pptLevel[0]->ptRange->tFirst;
        ASSERT_NE(first.psMatch, nullptr);
        EXPECT_STREQ(first.psMatch, c.text);
        // The text handed back is the same pointer that the record holds, so the caller borrows it
        // and must not free it separately.
        EXPECT_EQ(text, first.psMatch);
        EXPECT_EQ(first.wPsMatchMax, 0xffffu);
    }
}

TEST_F(SlgRangeTextTest, ARecordWithoutARangeIsLeftAlone) {
    kt::test::LLDBuilder builder;
    builder.Object(KT_OBJ_STREET).Level(0, 100).Tag(0, "HIGH");
    kt::test::LLDPtr data = builder.Build();
    // A value that is not null to begin with shows that the call itself sets the pointer to null,
    // and does not just leave it as it was. A record without a range is no error.
    char *text = reinterpret_cast<char *>(1);
    EXPECT_EQ(kt::slg::SetRangeMemberText(data.get(), 3, &text), KT_OK);
    EXPECT_EQ(text, nullptr);
}

// ---- the match callback on the single-line data set -----------------------------

class SlgScoreReportTest : public kt::test::KernelTest {
protected:
    // The order counts: the library has to run before the instance is made, the data set has to be
    // written before it is opened, and the instance gets the store handle once the open request
    // has filled it in.
    void SetUp() override {
        KernelTest::SetUp();
        held_.emplace();
        set_ = kt::test::WriteSlDataSet(dir_.path());
        // The open request carries a bare pointer to these characters, so the path is kept in a
        // member and not in a temporary.
        directory_ = dir_.path() + "/";
        LL2Request open{};
        open.qwSize = sizeof open;
        open.dwVersion = 5;
        open.dwFunction = KT_LL2_OPEN;
        open.pvInstance = &store_;
        KT_LL2_SLOT(&open, 6) = reinterpret_cast<uint64_t>("gbr");
        KT_LL2_SLOT(&open, 7) = reinterpret_cast<uint64_t>(directory_.c_str());
        KTLL2Access(&open);
        ASSERT_EQ(open.iStatus, KT_OK);
        Instance().store = store_;
        Instance().bestOnly = 1;
        std::strcpy(Instance().dataId, "GBR");
    }

    // The steps run in the reverse order of the setup: cached results are released first, then the
    // store is closed, and the instance is destroyed while the library still runs, because its
    // lists hold the kernel's memory. The guard covers a setup that ended before the instance was
    // made.
    void TearDown() override {
        if (held_) kt::slg::CacheReset(Instance(), 0, 0);
        LL2Request close{};
        close.qwSize = sizeof close;
        close.dwVersion = 5;
        close.dwFunction = KT_LL2_CLOSE;
        close.pvInstance = &store_;
        KTLL2Access(&close);
        held_.reset();
        KernelTest::TearDown();
    }

    int Process(ScoreTerms &terms) { return kt::slg::ProcessMatchReport(&terms.report); }

    // Positions come in the order of the cache, so comparing with a one-element list checks the
    // number of results as well.
    std::vector<uint64_t> CachedPositions() const {
        std::vector<uint64_t> positions;
        for (const SingleLineResult &r : Instance().cache) positions.push_back(r.dataPosition);
        return positions;
    }

    // The match text of the first range item of a cached result, or "".
    static std::string MemberText(const SingleLineResult &result) {
        // The first text found in object and level order is returned. Null data or a record
        // without a matched range item falls through to the empty string.
        for (uint32_t o = 0; result.data != nullptr && o < result.data->wObjCount; ++o) {
            const LLDObject *object = result.data->pptObj[o];
            for (uint32_t l = 0; l < object->wLevelCount; ++l) {
                const RangeObject *range = object->pptLevel[l]->ptRange;
                if (range != nullptr && range->tFirst.psMatch != nullptr) return range->tFirst.psMatch;
            }
        }
        return "";
    }

    // The UnmatchedTermBlock of a result as (index, text) pairs.
    static std::vector<std::pair<uint32_t, std::string>> Unmatched(const SingleLineResult &result) {
        // The block starts with a 16-bit count, low byte first. Each entry is a 16-bit index in
        // the same byte order and a text ended by a zero byte. The bytes 1 0 2 0 0 thus read as
        // one entry with index 2 and an empty text.
        std::vector<std::pair<uint32_t, std::string>> entries;
        if (result.unmatchedBlock == nullptr || result.unmatchedLength < 2) return entries;
        const uint8_t *p = result.unmatchedBlock;
        const uint8_t *end = p + result.unmatchedLength;
        const uint32_t count = p[0] | (p[1] << 8);
        p += 2;
        // The count is not relied on alone: an entry is read if at least one byte remains after
        // its index, and the text length is bounded by the end of the block.
        for (uint32_t i = 0; i < count && p + 2 < end; ++i) {
            const uint32_t index = p[0] | (p[1] << 8);
            p += 2;
            const auto *text = reinterpret_cast<const char *>(p);
            const size_t length = strnlen(text, static_cast<size_t>(end - p));
            entries.emplace_back(index, std::string(text, length));
            p += length + 1;
        }
        return entries;
    }

    kt::test::TempDir dir_;
    std::string directory_;
    kt::test::SlDataSet set_;
    void *store_ = nullptr;
    // Made once the library runs: its lists take the kernel's memory.
    std::optional<MorvaneGlueInstance> held_;
    MorvaneGlueInstance &Instance() { return *held_; }
    const MorvaneGlueInstance &Instance() const { return *held_; }
};

// HIGH ST matches whole for 100, and LONDN is one edit away from its place for 80, which averages
// to 90. The best count of 2 equals the number of terms matched.
TEST_F(SlgScoreReportTest, AWholeStreetMatchIsCachedWithTheAverageTermScore) {
    ScoreTerms terms(Instance(), {{"HIGH ST", KT_OBJ_STREET, 0, 0}, {"LONDN", KT_OBJ_PLACE, 0, 1}}, set_.highSt);
    ASSERT_EQ(Process(terms), KT_OK);
    ASSERT_EQ(CachedPositions(), std::vector<uint64_t>{set_.highSt});
    const SingleLineResult &result = Instance().cache[0];
    EXPECT_EQ(result.score, (100u + 80u) / 2);
    EXPECT_EQ(result.unmatchedLength, 0u);
    EXPECT_EQ(result.rangeFlag, 0u);
    EXPECT_EQ(result.leaf, 0u);
    EXPECT_EQ(terms.report.qwResults, 1u);
    EXPECT_EQ(Instance().bestCount, 2u);
}

TEST_F(SlgScoreReportTest, DataReachingFurtherThanTheMaximumBelowIsFlagged) {
    const struct {
        uint64_t maxDataBelow;
        uint32_t flagged;
    } cases[] = {{1, 1}, {16777216, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.maxDataBelow);
        // The cache outlives a report, so without this reset the result of the first round would
        // still be there when the second one expects exactly one.
        kt::slg::CacheReset(Instance(), 0, 0);
        Instance().maxDataBelow = c.maxDataBelow;
        ScoreTerms terms(Instance(), {{"HIGH ST", KT_OBJ_STREET, 0, 0}, {"LONDON", KT_OBJ_PLACE, 0, 0}}, set_.highSt);
        ASSERT_EQ(Process(terms), KT_OK);
        ASSERT_EQ(Instance().cache.size(), 1u);
        EXPECT_EQ(Instance().cache[0].moreDataBelow, c.flagged);
    }
}

// The flat's name is matched by its own term and no number piece remains. The three terms give 300
// / 3 = 100, and nothing is listed as unmatched.
TEST_F(SlgScoreReportTest, APremiseNameWithNothingLeftForTheNumberSearchCountsAsMatched) {
    ScoreTerms terms(Instance(),
                     {{"GARDEN FLAT", KT_OBJ_PREMISE, 1, 0}, {"HIGH ST", KT_OBJ_STREET, 0, 0},
                      {"LONDON", KT_OBJ_PLACE, 0, 0}},
                     set_.gardenFlat);
    ASSERT_EQ(Process(terms), KT_OK);
    ASSERT_EQ(CachedPositions(), std::vector<uint64_t>{set_.gardenFlat});
    EXPECT_EQ(Instance().cache[0].score, 100u);
    EXPECT_EQ(Instance().cache[0].unmatchedLength, 0u);
    EXPECT_EQ(Instance().bestCount, 3u);
}

// The report names the street, but its non-indexed "12" is searched for below it. The delivered
// result stands at premise 12, and the street's own result, with no piece matched, ranks below it
// and is left out.
TEST_F(SlgScoreReportTest, AHouseNumberPlacesThePremiseAboveTheStreet) {
    ScoreTerms terms(Instance(), {{"12 HIGH ST", KT_OBJ_STREET, 0, 0, "12"}, {"LONDON", KT_OBJ_PLACE, 0, 0}},
                     set_.highSt);
    ASSERT_EQ(Process(terms), KT_OK);
    // Only the result with the matched number piece has the best rank.
    ASSERT_EQ(CachedPositions(), std::vector<uint64_t>{set_.high12});
    EXPECT_EQ(Instance().cache[0].matchedPieces, 1u);
}

// The average is taken over all three terms, so 100 + 100 + 0 gives 200 / 3 = 66 in whole numbers.
// The index 2 is the term's place in the list, counted from zero.
TEST_F(SlgScoreReportTest, ATermThatMatchedNothingIsReportedAndCountsInTheScore) {
    ScoreTerms terms(Instance(),
                     {{"HIGH ST", KT_OBJ_STREET, 0, 0}, {"LONDON", KT_OBJ_PLACE, 0, 0}, {"QQQQ", kScoreNothing}},
                     set_.highSt);
    ASSERT_EQ(Process(terms), KT_OK);
    ASSERT_EQ(CachedPositions(), std::vector<uint64_t>{set_.highSt});
    const SingleLineResult &result = Instance().cache[0];
    EXPECT_EQ(result.score, 200u / 3);
    const std::vector<std::pair<uint32_t, std::string>> expected = {{2, ""}};
    EXPECT_EQ(Unmatched(result), expected);
}

// Member 2 of the range 1, 3, 5, 7, 9 is the number 5. The term passes no non-indexed part, so the
// member comes from the report's number.
TEST_F(SlgScoreReportTest, TheReportedRangeMemberNamesItsPremise) {
    ScoreTerms terms(Instance(), {{"5 HIGH ST", KT_OBJ_STREET, 0, 0}, {"LONDON", KT_OBJ_PLACE, 0, 0}},
                     set_.highRange, 2);
    ASSERT_EQ(Process(terms), KT_OK);
    ASSERT_FALSE(Instance().cache.empty());
    EXPECT_EQ(Instance().cache[0].dataPosition, set_.highRange);
    EXPECT_EQ(MemberText(Instance().cache[0]), "5");
    EXPECT_EQ(Instance().cache[0].rangeFlag, 1u);
}

// Both switches are set for this. The report names no member, so each of the five is delivered at
// the range's position and told apart by its text, in ascending order.
TEST_F(SlgScoreReportTest, ExpandingARangeGivesOneResultPerMember) {
    Instance().expandMatches = 1;
    Instance().expandRanges = 1;
    ScoreTerms terms(Instance(), {{"HIGH ST", KT_OBJ_STREET, 0, 0}, {"LONDON", KT_OBJ_PLACE, 0, 0}}, set_.highRange);
    ASSERT_EQ(Process(terms), KT_OK);
    std::vector<std::string> texts;
    for (const SingleLineResult &r : Instance().cache) texts.push_back(MemberText(r));
    EXPECT_EQ(texts, (std::vector<std::string>{"1", "3", "5", "7", "9"}));
    EXPECT_EQ(terms.report.qwResults, 5u);
}

// Five members meet a maximum of 2. Here the overflow leaves the cache empty: none of the members
// reaches it, not even the two that would have fitted.
TEST_F(SlgScoreReportTest, MembersBeyondTheMaximumFailOnceEveryTermMatched) {
    Instance().expandMatches = 1;
    Instance().expandRanges = 1;
    Instance().maxResults = 2;
    ScoreTerms terms(Instance(), {{"HIGH ST", KT_OBJ_STREET, 0, 0}, {"LONDON", KT_OBJ_PLACE, 0, 0}}, set_.highRange);
    EXPECT_EQ(Process(terms), KT_ERR_MVS_OVERFLOW);
    EXPECT_TRUE(Instance().cache.empty());
}

// The results keep the street's position and are marked by the range flag; what was found below
// shows in their data alone. A caller that looks just at the position cannot tell these results
// apart.
TEST_F(SlgScoreReportTest, ExpandingAStreetDeliversWhatLiesBelowItInstead) {
    Instance().expandMatches = 1;
    ScoreTerms terms(Instance(), {{"HIGH ST", KT_OBJ_STREET, 0, 0}, {"LONDON", KT_OBJ_PLACE, 0, 0}}, set_.highSt);
    ASSERT_EQ(Process(terms), KT_OK);
    ASSERT_FALSE(Instance().cache.empty());
    for (const SingleLineResult &r : Instance().cache) {
        EXPECT_EQ(r.dataPosition, set_.highSt);
        EXPECT_EQ(r.rangeFlag, 1u);
    }
    // The data of each delivered result reaches below the street.
    for (const SingleLineResult &r : Instance().cache) {
        EXPECT_GT(kt::test::DeepestPosition(r.data), set_.highSt);
    }
}

// The scan term counts as a third term beside the two reported ones. Found whole it gives (200 +
// 100) / 3 = 100; found by its number word alone it gives (200 + 75) / 3, which is 91 in whole
// numbers.
TEST_F(SlgScoreReportTest, TheScanTermAddsAHundredWholeOrSeventyFiveByItsNumberWord) {
    const struct {
        const char *scanTerm;
        uint64_t position;
        uint32_t score;
    } cases[] = {
        {"14", set_.high14, (200u + 100u) / 3},
        {"14 GARDNX", set_.high14, (200u + 75u) / 3},  // only its digit-bearing word is found
        // A name whose blank belongs to the word is found whole.
        {"GARDEN FLAT", set_.gardenFlat, (200u + 100u) / 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scanTerm);
        // The rounds share one instance, and the check for exactly one cached result needs the
        // cache empty at the start of each.
        kt::slg::CacheReset(Instance(), 0, 0);
        Instance().scanTerm.present = true;
        Instance().scanTerm.word = c.scanTerm;
        ScoreTerms terms(Instance(), {{"HIGH ST", KT_OBJ_STREET, 0, 0}, {"LONDON", KT_OBJ_PLACE, 0, 0}}, set_.highSt);
        ASSERT_EQ(Process(terms), KT_OK);
        ASSERT_FALSE(Instance().cache.empty());
        const SingleLineResult &result = Instance().cache[0];
        EXPECT_EQ(result.scanTermMatched, 1u);
        EXPECT_EQ(result.score, c.score);
        // The result moves from the street that was reported down to the premise the scan found,
        // and the street is not delivered beside it.
        EXPECT_EQ(result.dataPosition, c.position);
        EXPECT_EQ(Instance().cache.size(), 1u);
    }
}

// The scan term is not among the report's terms. It is listed with the index that follows them, 2
// after the terms 0 and 1, and it lowers the average as an unmatched term does: 200 / 3 = 66.
TEST_F(SlgScoreReportTest, AnUnmatchedScanTermIsReportedWithItsIndex) {
    Instance().scanTerm.present = true;
    Instance().scanTerm.word = "NOWHERE";
    ScoreTerms terms(Instance(), {{"HIGH ST", KT_OBJ_STREET, 0, 0}, {"LONDON", KT_OBJ_PLACE, 0, 0}}, set_.highSt);
    ASSERT_EQ(Process(terms), KT_OK);
    ASSERT_EQ(CachedPositions(), std::vector<uint64_t>{set_.highSt});
    const std::vector<std::pair<uint32_t, std::string>> expected = {{2, ""}};
    EXPECT_EQ(Unmatched(Instance().cache[0]), expected);
    EXPECT_EQ(Instance().cache[0].score, 200u / 3);
}

// The first report sets the best rank with both terms and the number matched. The second matches
// just its street term, so it is dropped without an error: KT_OK, no results counted, and the
// cache as it was.
TEST_F(SlgScoreReportTest, APositionOfALowerRankIsNotDelivered) {
    ScoreTerms better(Instance(), {{"12 HIGH ST", KT_OBJ_STREET, 0, 0, "12"}, {"LONDON", KT_OBJ_PLACE, 0, 0}},
                      set_.highSt);
    ASSERT_EQ(Process(better), KT_OK);
    // Built after the first report has been processed, since the constructor replaces the
    // instance's terms. The cache is deliberately not reset in between, because the second report
    // has to be measured against the first.
    ScoreTerms worse(Instance(), {{"12 HIGH ST", KT_OBJ_STREET, 0, 0, "12"}, {"LONDON", kScoreNothing}},
                     set_.oxfordHighSt);
    ASSERT_EQ(Process(worse), KT_OK);
    EXPECT_EQ(worse.report.qwResults, 0u);
    EXPECT_EQ(CachedPositions(), std::vector<uint64_t>{set_.high12});
}

}  // namespace
