// French premise splitting as a host drives it: code 4 with the FRX
// country data, then code 38. Tables of addresses in and token rows out
// for building, staircase, floor and door descriptors, premise numbers,
// numeros and their duplicated copies, the word rules and their failures,
// the premise lines, the 32-token limit and the client's pre-processed
// mark.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_engine_countries.h"
#include "tests/tokeniser/tok_prem_split_fixture.h"

namespace tok_prem_split_test {

using kt::test::TokRow;

struct PremSplitCase {
    const char *name;
    const char *address;
    std::vector<TokRow> rows;
};

class TokPremSplit : public kt::test::TokPremSplitTest {};

TEST_F(TokPremSplit, AddressesAsTokenRows) {
    const std::string any = "E:any";
    const std::string keyword2 = "E:0.2.1 3.0.0 6.3.0";   // line 2 keyword after a street
    const PremSplitCase cases[] = {
        {"BuildingAndStaircase",
         "12 RUE DE LA PAIX BAT A ESC 2",
         {{"12 RUE DE LA PAIX", "12 RUE DE LA PAIX", any, 0x80, 0},
          {"BAT A", "BAT A", keyword2, 0x1084, 0},
          {"ESC 2", "ESC 2", keyword2, 0x1084, 0}}},
        // The ordinal before a "*" keyword starts its segment; line 3 list.
        {"OrdinalBeforeFloor", "3EME ETAGE", {{"3EME ETAGE", "3EME ETAGE", "E:0.2.2 6.3.0", 0x2004, 0}}},
        {"OrdinalWordBeforeFloor", "PREMIER ETAGE", {{"PREMIER ETAGE", "PREMIER ETAGE", "E:0.2.2 6.3.0", 0x2004, 0}}},
        {"NumberAfterFloor", "ETAGE 3 RUE X",
         {{"ETAGE 3", "ETAGE 3", "E:0.2.2 6.3.0", 0x2084, 0}, {"RUE X", "RUE X", any, 0xa0, 0}}},
        // After a street, a keyword right after a preposition starts nothing.
        {"KeywordAfterPreposition", "RUE DE LA TOUR", {{"RUE DE LA TOUR", "RUE DE LA TOUR", any, 0xa0, 0}}},
        {"KeywordWithoutStreet", "LA TOUR",
         {{"LA", "LA", any, 0x20, 0}, {"TOUR", "TOUR", "E:0.2.1 6.3.0", 0x1004, 0}}},
        // A numero ending the text is cut out and copied before the token
        // before it as a premise number.
        {"NumeroCopied", "RUE X N 12",
         {{"12", "N 12", "E:0.0.0 0.0.1 6.1.5", 0x488, 0},
          {"RUE X", "RUE X", any, 0xa0, 0},
          {"N 12", "N 12", "E:3.0.0 6.3.1", 0x488, 0}}},
        {"NumeroSpelledOut", "AVENUE X NUMERO 7",
         {{"7", "NUMERO 7", "E:0.0.0 0.0.1 6.1.5", 0x488, 0},
          {"AVENUE X", "AVENUE X", any, 0xa0, 0},
          {"NUMERO 7", "NUMERO 7", "E:3.0.0 6.3.1", 0x488, 0}}},
        {"NumeroAfterRoadWord", "ROUTE N 7", {{"ROUTE N 7", "ROUTE N 7", any, 0x80, 0}}},
        // A numero that does not end the text is none; its number with a
        // premise suffix is a premise number.
        {"NumeroNotAtEnd", "RUE X N 12 BIS Y",
         {{"RUE X N", "RUE X N", any, 0xa0, 0},
          {"12 BIS", "12 BIS", "E:0.0.0 0.0.1 3.0.0", 0x88, 0},
          {"Y", "Y", any, 0xa0, 0}}},
        // Premise numbers: a number and a lone letter, a premise suffix.
        {"NumberAndLetter", "12 B RUE X",
         {{"12 B", "12 B", "E:0.0.0 0.0.1", 0x88, 0}, {"RUE X", "RUE X", any, 0xa0, 0}}},
        {"NumberAndStreetLetter", "12 E RUE X", {{"12 E RUE X", "12 E RUE X", any, 0x80, 0}}},
        {"NumberAndSuffix", "RUE X 12 BIS",
         {{"RUE X", "RUE X", any, 0xa0, 0}, {"12 BIS", "12 BIS", "E:0.0.0 0.0.1 3.0.0", 0x88, 0}}},
        // Side words after "^"; "#" refuses a letter D or L.
        {"SideWord", "PORTE GAUCHE", {{"PORTE GAUCHE", "PORTE GAUCHE", "E:0.2.1 6.3.0", 0x1004, 0}}},
        {"HashRefusesD", "PORTE D", {{"PORTE D", "PORTE D", any, 0x1000, 0}}},
        {"HashTakesB", "PORTE B", {{"PORTE B", "PORTE B", "E:0.2.1 6.3.0", 0x1004, 0}}},
        // No marker: a letter, a number or a numero must follow.
        {"PlainKeywordNumero", "APPT N 4", {{"APPT N 4", "APPT N 4", "E:0.2.1 6.3.0", 0x1004, 0}}},
        {"PlainKeywordAlone", "APPT", {{"APPT", "APPT", any, 0x1000, 0}}},
        // "?" with "$" stands alone; "!" always.
        {"QueryDollarAlone", "LOGT 5",
         {{"LOGT", "LOGT", "E:0.2.1 6.3.0", 0x1004, 0}, {"5", "5", any, 0, 0}}},
        // The word rules find BAT in BATIMENT; the typed words come back.
        {"WordRulesThenTypedWords", "RUE X BATIMENT C",
         {{"RUE X", "RUE X", any, 0xa0, 0}, {"BATIMENT C", "BATIMENT C", keyword2, 0x1084, 0}}},
        // A segment ending at its keyword leaves the word mark before the
        // next segment: cut off on its own it restores to nothing and is
        // consumed.
        {"KeywordsAloneLeaveConsumedPieces", "TOUR TOUR",
         {{"TOUR", "TOUR", "E:0.2.1 6.3.0", 0x1004, 0},
          {"", "", any, 0x20, 1},
          {"TOUR", "TOUR", "E:0.2.1 6.3.0", 0x1004, 0}}},
        {"TwoTokens", "BAT A, 5 RUE X",
         {{"BAT A", "BAT A", "E:0.2.1 6.3.0", 0x1004, 0}, {"5 RUE X", "5 RUE X", any, 0x80, 0}}},
        {"Blanks", "BAT   A  ESC 2",
         {{"BAT A", "BAT A", "E:0.2.1 6.3.0", 0x1004, 0}, {"ESC 2", "ESC 2", "E:0.2.1 6.3.0", 0x1004, 0}}},
        // "~" off a premise line: no segment, the list bit alone.
        {"TildeOffPremiseLine", "RESIDENCE LES PINS 12",
         {{"RESIDENCE LES PINS 12", "RESIDENCE LES PINS 12", any, 0x1000, 0}}},
    };
    for (const PremSplitCase &c : cases) {
        SCOPED_TRACE(c.name);
        void *handle = OpenOk(KT_ENGINE_COUNTRY_FRX);
        ASSERT_NE(handle, nullptr);
        uint32_t count = 0;
        ASSERT_EQ(TokeniseAndSplit(handle, c.address, &count), KT_OK);
        EXPECT_EQ(count, c.rows.size());
        EXPECT_TRUE(kt::test::TokRowsMatch(Rows(handle), c.rows));
        Close(handle);
    }
}

TEST_F(TokPremSplit, TildeKeywordOnAPremiseLineTakesTheWordsUpToADigit) {
    void *handle = OpenOk(KT_ENGINE_COUNTRY_FRX);
    ASSERT_NE(handle, nullptr);
    // The third premise line names the first input line.
    PremiseLines(handle)[2] = 1;
    ASSERT_EQ(TokeniseAndSplit(handle, "RESIDENCE LES PINS 12 RUE X, RESIDENCE LES 3"), KT_OK);
    EXPECT_TRUE(kt::test::TokRowsMatch(
        Rows(handle), {{"RESIDENCE LES PINS", "RESIDENCE LES PINS", "E:0.2.1 6.3.0", 0x1084, 0},
                       {"12 RUE X", "12 RUE X", "E:any", 0x80, 0},
                       {"RESIDENCE LES 3", "RESIDENCE LES 3", "E:any", 0x1000, 0}}));
}

TEST_F(TokPremSplit, FailingWordRulesLeaveTheTokenOut) {
    void *handle = OpenOk(KT_ENGINE_COUNTRY_FRX);
    ASSERT_NE(handle, nullptr);
    // Marked, 27 words need more than 95 characters.
    const std::string manyWords = "BAT A B C D E F G H I J K L M N O P Q R S T U V W X Y Z";
    // Fits marked (90 characters) but BOULEVARD makes it 97.
    const std::string growing = "BD " + std::string(85, 'X');
    const std::string address = manyWords + "," + growing + ",ESC 2";
    ASSERT_EQ(TokeniseAndSplit(handle, address.c_str()), KT_OK);
    EXPECT_TRUE(kt::test::TokRowsMatch(Rows(handle), {{manyWords, manyWords, "E:any", 0x60, 0},
                                                      {growing, growing, "E:any", 0x60, 0},
                                                      {"ESC 2", "ESC 2", "E:0.2.1 6.3.0", 0x1004, 0}}));
}

TEST_F(TokPremSplit, TokenWithoutPremiseIsLeftOut) {
    void *handle = OpenOk(KT_ENGINE_COUNTRY_FRX);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(Tokenise(handle, "BAT A,BAT B"), KT_OK);
    SetEngineElements(handle, 0, {OLT{KT_OBJ_STREET, 1, 1}});
    SetEngineElements(handle, 1, {OLT{KT_OBJ_PREMISE, 1, 1}});
    ASSERT_EQ(Split(handle), KT_OK);
    EXPECT_TRUE(kt::test::TokRowsMatch(Rows(handle), {{"BAT A", "BAT A", "E:3.1.1", 0x60, 0},
                                                      {"BAT B", "BAT B", "E:0.2.1 6.3.0", 0x1004, 0}}));
}

TEST_F(TokPremSplit, CallerBitGivesTheWiderKeywordSet) {
    void *handle = OpenOk(KT_ENGINE_COUNTRY_FRX);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(Tokenise(handle, "ESC 2,ETAGE 4"), KT_OK);
    Arrays(handle).ptTokens[0].dwPreFlags = 0x200;
    ASSERT_EQ(Split(handle), KT_OK);
    EXPECT_TRUE(kt::test::TokRowsMatch(
        Rows(handle), {{"ESC 2", "ESC 2", "E:0.0.0 0.2.1 0.2.2 3.0.0 6.3.0", 0x1204, 0},
                       {"ETAGE 4", "ETAGE 4", "E:0.2.2 6.3.0", 0x2004, 0}}));
}

TEST_F(TokPremSplit, EveryTokenIsMarkedPreProcessed) {
    void *handle = OpenOk(KT_ENGINE_COUNTRY_FRX);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(Tokenise(handle, "12 RUE DE LA PAIX BAT A ESC 2,RUE X N 12,PARIS"), KT_OK);
    const TokTokenArraysRequest before = Arrays(handle);
    for (uint32_t n = 0; n < before.dwTokenCount; ++n) EXPECT_EQ(before.ptTokens[n].dwPreProcessed, 0u);
    uint32_t count = 0;
    ASSERT_EQ(Split(handle, &count), KT_OK);
    const TokTokenArraysRequest after = Arrays(handle);
    ASSERT_EQ(count, 7u);   // three pieces, the numero piece, its copy and PARIS
    ASSERT_EQ(after.dwTokenCount, count);
    for (uint32_t n = 0; n < after.dwTokenCount; ++n) {
        EXPECT_EQ(after.ptTokens[n].dwPreProcessed, 1u) << n;
        EXPECT_STREQ(after.ptTokens[n].sPreRemovalNormalised, "") << n;
        EXPECT_STREQ(after.ptTokens[n].sPreRemovalText, "") << n;
    }
}

// Filler tokens of two letters bring the address near the 32-token limit.
std::string TokPremFillers(int count) {
    std::string out;
    for (int n = 0; n < count; ++n) {
        out += std::string("Q") + static_cast<char>('A' + n % 26) + static_cast<char>('A' + n / 26) + ",";
    }
    return out;
}

TEST_F(TokPremSplit, ThirtyTwoTokensAreNeverExceeded) {
    void *handle = OpenOk(KT_ENGINE_COUNTRY_FRX);
    ASSERT_NE(handle, nullptr);
    // 31 tokens: the numero piece makes the 32nd, no room for its copy.
    uint32_t count = 0;
    ASSERT_EQ(TokeniseAndSplit(handle, (TokPremFillers(30) + "RUE X N 12").c_str(), &count), KT_OK);
    ASSERT_EQ(count, KT_TOK_MAX_TOKENS);
    std::vector<TokRow> rows = Rows(handle);
    EXPECT_TRUE(kt::test::TokRowsMatch(std::vector<TokRow>(rows.end() - 2, rows.end()),
                                       {{"RUE X", "RUE X", "E:any", 0xa0, 0},
                                        {"N 12", "N 12", "E:0.0.0 0.0.1 3.0.0", 0x488, 0}}));

    // 32 tokens: no segment can be cut out, and none is marked.
    ASSERT_EQ(TokeniseAndSplit(handle, (TokPremFillers(31) + "12 RUE DE LA PAIX BAT A ESC 2").c_str(), &count),
              KT_OK);
    ASSERT_EQ(count, KT_TOK_MAX_TOKENS);
    rows = Rows(handle);
    EXPECT_TRUE(kt::test::TokRowsMatch(
        std::vector<TokRow>(rows.end() - 1, rows.end()),
        {{"12 RUE DE LA PAIX BAT A ESC 2", "12 RUE DE LA PAIX BAT A ESC 2", "E:any", 0x80, 0}}));

    // 21 tokens and fifteen segments in the last: the cutting stops at 32
    // tokens (each keyword after the first also leaves a consumed piece, see
    // KeywordsAloneLeaveConsumedPieces) and the last piece keeps the words
    // not cut off, unmarked.
    std::string keywords;
    for (int n = 0; n < 15; ++n) keywords += n ? " BAT" : "BAT";
    ASSERT_EQ(TokeniseAndSplit(handle, (TokPremFillers(20) + keywords).c_str(), &count), KT_OK);
    ASSERT_EQ(count, KT_TOK_MAX_TOKENS);
    rows = Rows(handle);
    EXPECT_TRUE(kt::test::TokRowsMatch(std::vector<TokRow>(rows.end() - 2, rows.end()),
                                       {{"BAT", "BAT", "E:0.2.1 6.3.0", 0x1004, 0},
                                        {"BAT BAT BAT BAT BAT BAT BAT BAT BAT",
                                         "BAT BAT BAT BAT BAT BAT BAT BAT BAT", "E:any", 0x20, 0}}));
}

}  // namespace tok_prem_split_test
