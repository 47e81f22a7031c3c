// Range and premise-number matching: which values of the input are
// formatted into the template and compared (a recording comparison stands in
// for the item comparison), which becomes the range match text, numeric,
// suffix, fraction and letter ranges, input ranges such as 10-16, step 0,
// the node's fixed text, the range-text flag and a failing comparison; then
// the template formatting, the number reader and the scan text.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kt_lld.h"
#include "kt_memory.h"
#include "kt_status_engine.h"
#include "kt_status_kernel.h"
#include "support/kernel_fixture.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/equiv/engine_base_table.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matrix/engine_item_compare.h"
#include "verify/engine/matching/engine_range_match.h"

namespace {

using kt::engine::ItemCompareContext;

// What the stand-in comparison saw and how it answers.
struct RangeRecorder {
    std::vector<std::string> compared;
    std::vector<uint32_t> rangeTextFlags;
    std::set<std::string> scoring;     // texts that write the cell
    size_t failAt = 0;                 // 1-based call that fails, 0 none
    StatusCode failStatus = KT_OK;
    bool markRangeForm = false;        // a non-scoring call leaves the range-form mark and a char span
    int32_t firstChar = 0, lastChar = 0;
};
RangeRecorder *gRangeRecorder = nullptr;

StatusCode RangeStubCompare(ItemCompareContext *context, const char *text) {
    RangeRecorder &r = *gRangeRecorder;
    context->matched = 0;
    r.compared.emplace_back(text);
    r.rangeTextFlags.push_back(context->rangeText);
    if (r.failAt == r.compared.size()) return r.failStatus;
    if (r.scoring.count(text) != 0) {
        context->matched = 1;
        context->cell->score = 100;
    } else if (r.markRangeForm) {
        context->cell->rangeFormBefore = 1;
        context->cell->firstChar = r.firstChar;
        context->cell->lastChar = r.lastChar;
    }
    return KT_OK;
}

using Texts = std::vector<std::string>;

class EngineRangeMatch : public kt::test::KernelTest {
protected:
    std::unique_ptr<kt::engine::EngineInstance> instance = std::make_unique<kt::engine::EngineInstance>();
    std::unique_ptr<kt::engine::EngineToken> token = std::make_unique<kt::engine::EngineToken>();
    LLDLevel level{};
    RangeObject range{};
    kt::engine::DataItem item{};
    kt::engine::MatrixCell cell{};
    std::unique_ptr<ItemCompareContext> context = std::make_unique<ItemCompareContext>();
    RangeRecorder recorder;

    void SetUp() override {
        KernelTest::SetUp();
        gRangeRecorder = &recorder;
        instance->settings.country = kt::engine::kCountryGbr;
        std::strcpy(instance->settings.baseRangeChars, "-");
        static const char kLines[] = "STREET,ST,STR\0";
        ASSERT_EQ(kt::engine::AddAllEquivalences(instance.get(), kLines, sizeof kLines - 1), KT_OK);
        level.ptRange = &range;
        item.level = &level;
        item.rangeItem = &range.tFirst;
        item.rangeFlag = 1;
        item.holderObjectCode = 1;
    }
    void TearDown() override {
        gRangeRecorder = nullptr;
        KTFreeFixed(token->classCounts);
        KTFreeFixed(token->classSizes);
        KTFreeFixed(token->classStarts);
        KTFreeFixed(token->touchedClasses);
        kt::engine::ReleaseEngineInstance(instance.get());
        KernelTest::TearDown();
    }

    void Numbers(int32_t start, int32_t step, int32_t end, uint64_t type = 0) {
        item.numericRange = 1;
        item.rangeStart = start;
        item.rangeStep = step;
        item.rangeEnd = end;
        range.dwType = type;
        range.tFirst.bIsNumeric = 1;
    }
    void Letters(char start, int32_t step, char end) {
        item.numericRange = 0;
        item.rangeStart = start;
        item.rangeStep = step;
        item.rangeEnd = end;
    }
    // Runs the matching of the item against input with the template; the
    // texts compared.
    Texts Run(const char *input, const char *tmpl = "", StatusCode expected = KT_OK) {
        std::snprintf(token->text, sizeof token->text, "%s", input);
        *context = ItemCompareContext{};
        context->instance = instance.get();
        context->token = token.get();
        context->cell = &cell;
        context->item = &item;
        std::snprintf(context->aliasText, sizeof context->aliasText, "%s", tmpl);
        recorder.compared.clear();
        recorder.rangeTextFlags.clear();
        EXPECT_EQ(kt::engine::CompareRangeItemWith(context.get(), RangeStubCompare), expected) << input;
        return recorder.compared;
    }
};

TEST_F(EngineRangeMatch, EvenNumbersTwoToTwenty) {
    Numbers(2, 2, 20);
    recorder.scoring = {"NO 14"};
    EXPECT_EQ(Run("14 HIGH ST", "NO \x07"), (Texts{"NO 14"}));
    EXPECT_STREQ(item.rangeMatchText, "14");

    item.rangeMatchText[0] = '\0';
    EXPECT_EQ(Run("7 HIGH ST", "NO \x07"), Texts{});  // odd: not in the range
    EXPECT_EQ(Run("22 HIGH ST", "NO \x07"), Texts{});  // past the end
    EXPECT_STREQ(item.rangeMatchText, "");
    // A compared value that does not score is not kept.
    EXPECT_EQ(Run("12 HIGH ST", "NO \x07"), (Texts{"NO 12"}));
    EXPECT_STREQ(item.rangeMatchText, "");
}

TEST_F(EngineRangeMatch, InputRangesTryTheEvenValuesOnlyPastTheRange) {
    const struct {
        int32_t end;
        const char *input;
        Texts compared;
    } cases[] = {
        {20, "10-16", {"10", "16"}},          // both ends held: nothing between
        {14, "10-16", {"10", "12", "14"}},    // 16 outside: 12 and 14 tried
        {14, "10 16", {"10"}},                // no range form before 16
        {40, "10-36", {"10", "36"}},
        {14, "2-30", {"2"}},                  // a span of 20 or more is not walked
    };
    for (const auto &c : cases) {
        Numbers(2, 2, c.end);
        EXPECT_EQ(Run(c.input), c.compared) << c.input << " against 2-" << c.end;
    }
}

TEST_F(EngineRangeMatch, SuffixRangeOfOneNumber) {
    Numbers(12, 1, 12, 2);
    char startSuffix[] = "A";
    char endSuffix[] = "F";
    range.tFirst.psStartSuffix = startSuffix;
    range.tFirst.psEndSuffix = endSuffix;
    recorder.scoring = {"12C"};
    EXPECT_EQ(Run("12"), Texts{});  // the plain number is no member
    EXPECT_EQ(Run("12C"), (Texts{"12", "12C"}));
    EXPECT_STREQ(item.rangeMatchText, "12C");
    // Letters outside A-F are not compared with the suffix, at either end.
    EXPECT_EQ(Run("12G"), (Texts{"12"}));
    range.tFirst.psStartSuffix = nullptr;
    EXPECT_EQ(Run("12"), (Texts{"12"}));
}

TEST_F(EngineRangeMatch, SuffixRangeOverSeveralNumbers) {
    Numbers(10, 1, 14, 2);
    char startSuffix[] = "C";
    char endSuffix[] = "B";
    range.tFirst.psStartSuffix = startSuffix;
    range.tFirst.psEndSuffix = endSuffix;
    EXPECT_EQ(Run("10B"), (Texts{"10"}));          // before the start suffix
    EXPECT_EQ(Run("10D"), (Texts{"10", "10D"}));
    EXPECT_EQ(Run("12Z"), (Texts{"12", "12Z"}));   // inside: any letter
    EXPECT_EQ(Run("14C"), (Texts{"14"}));          // after the end suffix
    EXPECT_EQ(Run("14b"), (Texts{"14", "14b"}));   // letters compare in upper case
}

TEST_F(EngineRangeMatch, FractionRangeFromFiveAndAHalf) {
    Numbers(5, 1, 9, 1);
    range.tFirst.wStartNumerator = 1;
    range.tFirst.wStartDenominator = 2;
    range.tFirst.wEndNumerator = 1;
    range.tFirst.wEndDenominator = 4;
    recorder.scoring = {"5 1/2"};
    EXPECT_EQ(Run("5 HIGH ST"), (Texts{"5 1/2"}));
    EXPECT_STREQ(item.rangeMatchText, "5 1/2");
    EXPECT_EQ(Run("5 1/4"), (Texts{"5 1/2"}));     // below the start: raised to it
    EXPECT_EQ(Run("5 3/4"), (Texts{"5 3/4"}));
    EXPECT_EQ(Run("7 3/4"), (Texts{"7", "7 3/4"}));
    EXPECT_EQ(Run("9 1/2"), (Texts{"9", "9 1/4"}));  // above the end: lowered to it
    EXPECT_EQ(Run("9"), (Texts{"9"}));
    // A start without a fraction takes the plain start number.
    range.tFirst.wStartNumerator = 0;
    range.tFirst.wStartDenominator = 0;
    EXPECT_EQ(Run("5"), (Texts{"5"}));
}

TEST_F(EngineRangeMatch, LetterRanges) {
    Letters('A', 1, 'F');
    recorder.scoring = {"BLOCK E"};
    EXPECT_EQ(Run("BLOCK E", "BLOCK \x07"), (Texts{"BLOCK E"}));
    EXPECT_STREQ(item.rangeMatchText, "E");
    EXPECT_EQ(Run("BLOCK G", "BLOCK \x07"), Texts{});
    EXPECT_EQ(Run("G ROW C D", "BLOCK \x07"), (Texts{"BLOCK C"}));  // the first held letter only
    EXPECT_EQ(Run("BLOCK e"), (Texts{"e"}));
    // Step 2 from A holds A, C, E.
    Letters('A', 2, 'F');
    EXPECT_EQ(Run("D E"), (Texts{"E"}));
    // A one-letter template lets its letter lead the letter found (BE).
    Letters('A', 1, 'F');
    EXPECT_EQ(Run("BE", "B"), (Texts{"BE"}));
    EXPECT_EQ(Run("XBE", "B"), Texts{});
}

TEST_F(EngineRangeMatch, StepZeroHoldsTheStartAlone) {
    Numbers(7, 0, 0);
    EXPECT_EQ(Run("7"), (Texts{"7"}));
    EXPECT_EQ(Run("9"), Texts{});
    EXPECT_EQ(kt::engine::RangeHolds(item, 7), 1);
    EXPECT_EQ(kt::engine::RangeHolds(item, 8), 0);
    Letters('C', 0, 0);
    EXPECT_EQ(Run("C"), (Texts{"C"}));
    EXPECT_EQ(Run("D"), Texts{});
    // Open numeric range: every step from the start on.
    Numbers(3, 3, 0);
    EXPECT_EQ(kt::engine::RangeHolds(item, 3000), 1);
    EXPECT_EQ(kt::engine::RangeHolds(item, 3001), 0);
    EXPECT_EQ(kt::engine::RangeHolds(item, 0), 0);
}

TEST_F(EngineRangeMatch, FixedTextOfTheNode) {
    Numbers(2, 2, 20);
    std::strcpy(item.rangeScanText, "14");
    recorder.scoring = {"NO 14"};
    // The scan text is compared once; the same input number is not again.
    EXPECT_EQ(Run("14", "NO \x07"), (Texts{"NO 14"}));
    EXPECT_STREQ(item.rangeMatchText, "14");
    // A child range without scan text compares the template without its
    // placeholders, then the numbers.
    item.rangeScanText[0] = '\0';
    item.rangeMatchText[0] = '\0';
    range.bIsChildI = 1;
    EXPECT_EQ(Run("4", "FLAT \x07\x07"), (Texts{"FLAT ", "FLAT 4"}));
    EXPECT_STREQ(item.rangeMatchText, "");
}

TEST_F(EngineRangeMatch, SuffixOnAPlainRangeWithoutPlaceholder) {
    Numbers(2, 2, 20);
    EXPECT_EQ(Run("14B"), (Texts{"14", "14B"}));
    EXPECT_EQ(recorder.rangeTextFlags, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(context->rangeText, 0u);
    EXPECT_EQ(Run("14 1/2"), (Texts{"14", "14 1/2"}));
    EXPECT_EQ(Run("14 IV"), (Texts{"14"}));  // roman suffixes for DEU only
    instance->settings.country = kt::engine::kCountryDeu;
    EXPECT_EQ(Run("14 IV"), (Texts{"14", "14/IV"}));
    // Not with a placeholder, nor with expandable ranges.
    EXPECT_EQ(Run("14B", "NO \x07"), (Texts{"NO 14"}));
    instance->settings.flagWord = 0x20000;
    EXPECT_EQ(Run("14B"), (Texts{"14"}));
}

TEST_F(EngineRangeMatch, DigitCountPadsTheNumber) {
    Numbers(1, 1, 99);
    range.tFirst.bySize = 3;
    EXPECT_EQ(Run("7"), (Texts{"007"}));
}

TEST_F(EngineRangeMatch, RetainedInputSpanAfterARangeForm) {
    Numbers(2, 2, 20);
    instance->settings.rangeRetention = 1;
    recorder.markRangeForm = true;
    recorder.firstChar = 0;
    recorder.lastChar = 4;
    EXPECT_EQ(Run("10-16"), (Texts{"10", "16"}));
    EXPECT_STREQ(item.rangeMatchText, "10-16");
    EXPECT_EQ(cell.rangeFormBefore, 0u);
    // A span outside the text is not taken.
    item.rangeMatchText[0] = '\0';
    recorder.lastChar = 40;
    Run("10-16");
    EXPECT_STREQ(item.rangeMatchText, "");
}

TEST_F(EngineRangeMatch, AFailingComparisonEndsTheMatching) {
    Numbers(2, 2, 20);
    recorder.failAt = 1;
    recorder.failStatus = KT_ERR_VOV_INVALID_VALUE;
    EXPECT_EQ(Run("10 12 14", "", KT_ERR_VOV_INVALID_VALUE), (Texts{"10"}));
    recorder.failAt = 2;
    EXPECT_EQ(Run("10-16", "", KT_ERR_VOV_INVALID_VALUE), (Texts{"10", "16"}));
    Letters('A', 1, 'F');
    recorder.failAt = 1;
    EXPECT_EQ(Run("B C", "", KT_ERR_VOV_INVALID_VALUE), (Texts{"B"}));
}

// The whole road: the item comparison hands the range item to the range
// matching, which has the real text comparison score the formatted value.
TEST_F(EngineRangeMatch, ItemComparisonKeepsTheMatchedNumber) {
    ASSERT_EQ(kt::engine::CreateReuseEquivStore(&instance->equiv.reuse), KT_OK);
    Numbers(2, 2, 20);
    level.dwPos = 600;
    char noTag[] = "";
    item.text = noTag;
    item.objectCode = 0;
    item.levelNumber = 0;
    item.tagNumber = 0;
    const struct {
        const char *input;
        bool scores;
        const char *kept;
    } cases[] = {
        {"14 HIGH ST", true, "14"},
        {"7 HIGH ST", false, ""},
        {"HIGH ST", false, ""},
    };
    for (const auto &c : cases) {
        std::snprintf(token->text, sizeof token->text, "%s", c.input);
        ASSERT_EQ(kt::engine::CreateBaseTable(instance.get(), token.get(), 0), KT_OK);
        cell = kt::engine::MatrixCell{};
        uint32_t ambiguous = 0;
        // Without a retention list no remembered result answers.
        ASSERT_EQ(kt::engine::PerformItemMatch(instance.get(), &item, 0, 0, &ambiguous, token.get(), &cell), KT_OK)
            << c.input;
        EXPECT_EQ(cell.score > 0, c.scores) << c.input << " score " << cell.score;
        EXPECT_STREQ(item.rangeMatchText, c.kept) << c.input;
    }
}

TEST(EngineRangeFormat, PlaceholderReplacedOnceOrAppended) {
    const struct {
        const char *tmpl;
        const char *text;
        size_t size;
        const char *expected;
    } cases[] = {
        {"NO \x07", "12", 256, "NO 12"},
        {"\x07-\x07", "12", 256, "12-"},       // the second placeholder vanishes
        {"FLAT", "12", 256, "FLAT12"},          // none: appended
        {"NO \x07", nullptr, 256, "NO  "},      // no text: a blank
        {"FLAT", nullptr, 256, "FLAT "},
        {"NO \x07 ST", "12", 6, "NO 12"},       // cut at size - 1
        {"NO \x07", "12", 4, "NO "},
        {"", "12", 256, "12"},
        {nullptr, "12", 256, "12"},
    };
    for (const auto &c : cases) {
        char buffer[256];
        std::memset(buffer, 'x', sizeof buffer);
        char *end = kt::engine::FormatRangeMatch(c.tmpl, buffer, c.size, c.text);
        EXPECT_STREQ(buffer, c.expected) << c.expected;
        EXPECT_EQ(end, buffer + std::strlen(c.expected));
    }
    char one = 'x';
    EXPECT_EQ(kt::engine::FormatRangeMatch("NO \x07", &one, 1, "12"), &one);
    EXPECT_EQ(one, '\0');
}

TEST(EngineRangeFormat, InputNumbersWithSuffixesAndFractions) {
    const struct {
        const char *text;
        int64_t number;
        uint32_t hasSuffix;
        char letter;
        const char *roman;
        uint32_t hasFraction;
        int64_t numerator, denominator;
        size_t end;
    } cases[] = {
        {"NO 14 HIGH", 14, 0, 0, "", 0, 0, 0, 6},
        {"12C", 12, 1, 'C', "", 0, 0, 0, 3},
        {"12 c ST", 12, 1, 'c', "", 0, 0, 0, 4},
        {"12 IVX", 12, 1, 0, "IVX", 0, 0, 0, 6},
        {"12 MMMMCD", 12, 1, 0, "MMMM", 0, 0, 0, 9},
        {"5 1/2 ST", 5, 0, 0, "", 1, 1, 2, 6},
        {"10-16", 10, 0, 0, "", 0, 0, 0, 2},
        {"99999999999999", 1000000000, 0, 0, "", 0, 0, 0, 14},
    };
    for (const auto &c : cases) {
        kt::engine::RangeInputNumber number{};
        ASSERT_EQ(kt::engine::FindInputNumber(c.text, 0, &number), 1) << c.text;
        EXPECT_EQ(number.number, c.number) << c.text;
        EXPECT_EQ(number.hasSuffix, c.hasSuffix) << c.text;
        EXPECT_EQ(number.suffixLetter, c.letter) << c.text;
        EXPECT_STREQ(number.roman, c.roman) << c.text;
        EXPECT_EQ(number.hasFraction, c.hasFraction) << c.text;
        EXPECT_EQ(number.numerator, c.numerator) << c.text;
        EXPECT_EQ(number.denominator, c.denominator) << c.text;
        EXPECT_EQ(number.end, c.end) << c.text;
    }
    kt::engine::RangeInputNumber number{};
    EXPECT_EQ(kt::engine::FindInputNumber("HIGH ST", 0, &number), 0);
    EXPECT_EQ(kt::engine::FindInputNumber("10-16", 2, &number), 1);
    EXPECT_EQ(number.start, 3u);
    EXPECT_EQ(number.number, 16);
}

TEST(EngineRangeFormat, ScanTextOfANodesMatchText) {
    const struct {
        uint32_t numeric;
        const char *match;
        const char *expected;
    } cases[] = {
        {1, "14", "14"}, {1, "14B", "14B"}, {1, "14-16", ""}, {1, "FLAT", ""}, {1, "", ""},
        {0, "B", "B"},   {0, "BC", ""},     {0, "1", ""},     {1, nullptr, ""},
    };
    for (const auto &c : cases) {
        char output[kt::engine::kRangeMatchTextSize];
        std::strcpy(output, "old");
        kt::engine::CopyScanMatchRangeString(nullptr, c.numeric, c.match, output, sizeof output);
        EXPECT_STREQ(output, c.expected) << (c.match != nullptr ? c.match : "(null)");
    }
}

}  // namespace
