// The full and light parses: parts, skipped parts and runs, quotes, merged
// single letters, the 32-slot limit, restricted and barcode lines.
#include <gtest/gtest.h>

#include <string>

#include "tests/tokeniser/tok_core_fixture.h"

namespace kt::test {
namespace {

// One row of the full parse table: the text is parsed without a line specification, and keepParts
// goes in as the last argument. The four counts are expected exactly. The normalised list covers
// the leading tokens and may be shorter than the token count, as in FortyParts, where 32 tokens
// are expected and one text is checked.
struct ParseCase {
    const char *name;
    std::string text;
    uint32_t keepParts;
    uint32_t tokens;
    uint32_t skipped;
    uint32_t lines;
    uint32_t blankLines;
    std::vector<std::string> normalised;
};

class TokParseCases : public ::testing::TestWithParam<ParseCase> {};

TEST_P(TokParseCases, GivesTokensSkippedPartsAndLines) {
    const ParseCase &c = GetParam();
    auto a = TokCoreNewAddress();
    EXPECT_EQ(TOKFullParse(a.get(), nullptr, c.text.c_str(), c.keepParts), KT_OK);
    EXPECT_EQ(a->dwTokenCount, c.tokens);
    EXPECT_EQ(a->dwSkippedCount, c.skipped);
    EXPECT_EQ(a->dwLineCount, c.lines);
    EXPECT_EQ(a->dwBlankLineCount, c.blankLines);
    // Bounded by both lengths, so a parse that yields too few tokens fails on its count without
    // slots past the last token being compared.
    for (size_t n = 0; n < c.normalised.size() && n < a->dwTokenCount; ++n) {
        EXPECT_EQ(a->atTokens[n].sNormalised, c.normalised[n]) << n;
    }
}

// The comma goes before every copy but the first, so no empty part follows the last one: "AB"
// three times gives "AB,AB,AB".
std::string TokParseRepeat(const std::string &part, int count) {
    std::string text;
    for (int n = 0; n < count; ++n) text += (n ? "," : "") + part;
    return text;
}

// Lines with text and blank lines are counted apart: "12,,34" gives 2 and 1. A comma inside quotes
// ends the token but not the line. A merged letter still counts as a line, so "12, A" is one token
// on two lines. Commas separate, so ",,,," holds five empty parts, and 40 commas hold 41, of which
// 32 are counted. The row names become test names and must stay unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Parts, TokParseCases,
    ::testing::Values(
        ParseCase{"BlankLine", "12,,34", 0, 2, 1, 2, 1, {"12", "34"}},
        ParseCase{"LongPart", std::string(120, 'A') + ",NEXT", 0, 2, 0, 2, 0, {std::string(95, 'A'), "NEXT"}},
        ParseCase{"QuotedPair", "\"ABC,DEF\"", 0, 2, 0, 1, 0, {"ABC", "DEF"}},
        ParseCase{"LetterMerged", "12, A", 0, 1, 0, 2, 0, {"12 A"}},
        ParseCase{"LetterKept", "12, A", 1, 2, 0, 2, 0, {"12", "A"}},
        ParseCase{"FortyParts", TokParseRepeat("AB", 40), 0, 32, 0, 32, 0, {"AB"}},
        ParseCase{"OnlyCommas", ",,,,", 0, 0, 5, 0, 5, {}},
        ParseCase{"ManyCommas", std::string(40, ','), 0, 0, 32, 0, 32, {}},
        ParseCase{"TrailingComma", "AB,", 0, 1, 1, 1, 1, {"AB"}},
        ParseCase{"Empty", "", 0, 0, 0, 0, 0, {}},
        ParseCase{"Normalised", " \"  HIGH \"ST\"  ", 0, 1, 0, 1, 0, {"HIGH ST"}}),
    [](const ::testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

TEST(TokParse, BlankLineLiesBeforeTheSecondToken) {
    auto a = TokCoreNewAddress();
    TOKFullParse(a.get(), nullptr, "12,,34", 0);
    EXPECT_EQ(a->atTokens[0].dwInputLine, 0u);
    EXPECT_EQ(a->atTokens[1].dwInputLine, 2u);
    EXPECT_EQ(a->atTokens[0].dwGroup, 0u);
    EXPECT_EQ(a->atTokens[1].dwGroup, 1u);
    EXPECT_EQ(a->atRuns[0].dwFlags, 0u);
    EXPECT_EQ(a->atRuns[1].dwFlags, KT_TOK_RUN_BEFORE);
    // Both ends of the run are 0, the position of the only skipped part, not its input line, which
    // is 1.
    EXPECT_EQ(a->atRuns[1].dwFirstBefore, 0u);
    EXPECT_EQ(a->atRuns[1].dwLastBefore, 0u);
    EXPECT_STREQ(a->sAddressText, "12,,34");
    EXPECT_EQ(a->dwPostcodeToken, KT_TOK_NO_TOKEN);
}

TEST(TokParse, QuotedGroupSharesLineAndGroup) {
    auto a = TokCoreNewAddress();
    TOKFullParse(a.get(), nullptr, "\"ABC,DEF\"", 0);
    ASSERT_EQ(a->dwTokenCount, 2u);
    EXPECT_EQ(a->atTokens[0].dwInputLine, a->atTokens[1].dwInputLine);
    EXPECT_EQ(a->atTokens[0].dwGroup, a->atTokens[1].dwGroup);
    // The flag is 1 on the part after which the quote is still open and 0 on the part that closes
    // it.
    EXPECT_EQ(a->atTokens[0].iInQuote, 1);
    EXPECT_EQ(a->atTokens[1].iInQuote, 0);
    EXPECT_STREQ(a->atTokens[0].sText, "\"ABC");
}

TEST(TokParse, FortyPartsLeaveTheRestUnread) {
    auto a = TokCoreNewAddress();
    std::string text;
    // Two letters per part, because a single letter would be merged into the token before it.
    for (int n = 0; n < 40; ++n) text += std::string(n ? "," : "") + "P" + std::string(1, static_cast<char>('A' + n % 26));
    TOKFullParse(a.get(), nullptr, text.c_str(), 0);
    EXPECT_EQ(a->dwTokenCount, 32u);
    // Part 31 ends in 'A' + 31 % 26, which is 'A' + 5, or F.
    EXPECT_STREQ(a->atTokens[31].sNormalised, "PF");
    // Each part takes three characters with its comma. The 32 parts read take 96, less the comma
    // after the last: 95.
    EXPECT_EQ(std::string(a->sAddressText), text.substr(0, 32 * 3 - 1));
}

TEST(TokParse, ParseClearsWhatTheLastAddressLeft) {
    auto a = TokCoreNewAddress();
    TOKFullParse(a.get(), nullptr, "A B,,C D,E F", 0);
    a->dwPostcodeToken = 1;
    a->dwSplitBeforeCount = 3;
    a->atTokens[0].dwPreFlags = 7;
    std::strcpy(a->atTokens[0].sPreRemovalText, "OLD");
    std::strcpy(a->atTokens[0].sWordRule1, "RULE");
    a->atTokens[0].dwSendFlag = 1;
    TOKFullParse(a.get(), nullptr, "X Y", 0);
    EXPECT_EQ(a->dwTokenCount, 1u);
    EXPECT_EQ(a->dwSkippedCount, 0u);
    EXPECT_EQ(a->dwBlankLineCount, 0u);
    EXPECT_EQ(a->dwPostcodeToken, KT_TOK_NO_TOKEN);
    EXPECT_EQ(a->dwSplitBeforeCount, 0u);
    EXPECT_EQ(a->atTokens[0].dwPreFlags, 0u);
    EXPECT_STREQ(a->atTokens[0].sPreRemovalText, "");
    EXPECT_STREQ(a->atTokens[0].sWordRule1, "");
    EXPECT_EQ(a->atTokens[0].dwSendFlag, 0u);
    // Slot 1 lies past the single new token, yet the run left there by the first parse must be
    // cleared too.
    EXPECT_EQ(a->atRuns[1].dwFlags, 0u);
    EXPECT_STREQ(a->sAddressText, "X Y");
}

TEST(TokParse, RestrictedLinesGiveFixedElements) {
    TokCoreSpec spec({{{3, 0, 0}, {3, 0, 1}}, {{6, 0, 0}}});
    auto a = TokCoreNewAddress();
    TOKFullParse(a.get(), spec.get(), "HIGH ST,TOWN", 0);
    ASSERT_EQ(a->dwTokenCount, 2u);
    EXPECT_EQ(a->atTokens[0].dwFixedCount, 2u);
    // Both elements of the line have object code 3, so two elements set a single bit.
    EXPECT_EQ(a->atTokens[0].qwFixedMask, uint64_t{1} << 3);
    EXPECT_EQ(a->atTokens[0].dwEngineCount, 0u);
    EXPECT_EQ(a->atTokens[0].qwEngineMask, 0u);
    EXPECT_EQ(a->atTokens[1].atFixedElements[0].wObjectCode, 6u);
    EXPECT_EQ(a->dwAllRestricted, 1u);
    EXPECT_EQ(a->dwLineCountDiffers, 0u);

    // The third part has no line in the two-line specification. It is open to any element, which
    // clears the all-restricted flag and sets the line count difference.
    TOKFullParse(a.get(), spec.get(), "HIGH ST,TOWN,EXTRA", 0);
    EXPECT_EQ(a->atTokens[2].qwEngineMask, KT_TOK_ANY_ELEMENT);
    EXPECT_EQ(a->dwAllRestricted, 0u);
    EXPECT_EQ(a->dwLineCountDiffers, 1u);
}

// Without a specification the lone letter would join "12". Here its line is restricted to object
// 6, so it stays a token of its own.
TEST(TokParse, RestrictedLineDoesNotTakeALetter) {
    TokCoreSpec spec({{}, {{6, 0, 0}}});
    auto a = TokCoreNewAddress();
    TOKFullParse(a.get(), spec.get(), "12,A", 0);
    EXPECT_EQ(a->dwTokenCount, 2u);
}

TEST(TokParse, NoListPassesItsSlots) {
    std::vector<OLT> many;
    // Gives 700 distinct elements out of order: the third value falls from 99 to 0 within each
    // block of 100, while the second rises from 0 to 6. The parse must therefore both sort the
    // list and stop at the slot limit.
    for (uint32_t n = 0; n < 700; ++n) many.push_back(OLT{3, n / 100, 99 - n % 100});
    TokCoreSpec spec({many});
    auto a = TokCoreNewAddress();
    TOKFullParse(a.get(), spec.get(), "HIGH ST", 0);
    const Token &t = a->atTokens[0];
    ASSERT_EQ(t.dwFixedCount, KT_TOK_MAX_ELEMENTS);
    for (uint32_t n = 1; n < t.dwFixedCount; ++n) {
        ASSERT_TRUE(kt::tokeniser::ElementBefore(t.atFixedElements[n - 1], t.atFixedElements[n])) << n;
    }
    EXPECT_EQ(t.dwEngineCount, 0u);
}

TEST(TokParse, BarcodeLineIsKeptApart) {
    TokCoreSpec spec({{}, {}});
    std::strcpy(spec.Line(1).sBarcodeSpecifier, "AUSBAR.Ext52");
    auto a = TokCoreNewAddress();
    TOKFullParse(a.get(), spec.get(), "1 HIGH ST,12345678", 0);
    // The barcode part becomes no token but counts as skipped, and the address text loses it
    // together with its comma.
    EXPECT_EQ(a->dwTokenCount, 1u);
    EXPECT_EQ(a->dwSkippedCount, 1u);
    EXPECT_STREQ(a->sBarcodeText, "12345678");
    EXPECT_STREQ(a->sBarcodeSpecifier, "AUSBAR.Ext52");
    EXPECT_STREQ(a->sAddressText, "1 HIGH ST");
}

TEST(TokParse, LightParseKeepsTokensAndLineBitsOnly) {
    TokCoreSpec spec({{}, {}, {}});
    spec.Line(2).qwObjectMask = KT_TOK_BIT_COUNTRY;
    auto a = TokCoreNewAddress();
    // Country and spotted code are filled beforehand to show that the light parse resets them.
    a->dwCountry = 9;
    std::strcpy(a->sSpottedCode, "GBR");
    TOKInitialParse(a.get(), spec.get(), "12,,FRANCE,A");
    ASSERT_EQ(a->dwTokenCount, 3u);
    EXPECT_EQ(a->dwSkippedCount, 0u);
    EXPECT_EQ(a->dwLineCount, 0u);
    EXPECT_EQ(a->dwBlankLineCount, 0u);
    EXPECT_EQ(a->dwCountry, 0u);
    EXPECT_STREQ(a->sSpottedCode, "");
    EXPECT_EQ(a->atTokens[1].dwInputLine, 2u);
    EXPECT_EQ(a->atTokens[1].qwFixedMask, KT_TOK_BIT_COUNTRY);
    EXPECT_EQ(a->atTokens[0].qwEngineMask, KT_TOK_ANY_ELEMENT);
    // The light parse does not merge a single letter into the token before it.
    EXPECT_STREQ(a->atTokens[2].sNormalised, "A");
    EXPECT_STREQ(a->sAddressText, "");
}

}  // namespace
}  // namespace kt::test
