// Abbreviations, special abbreviations, AFNOR commune short forms and the
// postcode templates with their accessors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "countrydata/cdf_record.h"
#include "countrydata/words/cdf_words.h"
#include "kt_countrydata.h"
#include "kt_list.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "tests/countrydata/words/cdf_words_fixture.h"

namespace {

using kt::cdf::AbbreviationRecord;
using kt::cdf::SpecialAbbreviations;

// Copies the words in list order, so that a comparison with an expected vector checks their order
// as well as their text. The status of the entry count is not looked at; a count left at 0 gives
// an empty vector.
std::vector<std::string> SpecialWordTexts(HLIST list) {
    std::vector<std::string> texts;
    uint64_t count = 0;
    KTListEntries(list, &count);
    for (uint64_t n = 0; n < count; ++n) texts.emplace_back(static_cast<const char *>(KTListLock(list, n)));
    return texts;
}

class CdfWordsRules : public kt::test::CdfWordsTest {};

// Eight lines go in and four records come out, yet the load still reports KT_OK: a bad
// abbreviation line is dropped, whereas a bad line in the special abbreviation or commune lists
// fails the load. The order follows the length of the text, so AVENUE (6 letters) comes before
// ROAD (4) although ROAD is read first.
TEST_F(CdfWordsRules, AbbreviationsSortedLongestFirstAndBadLinesSkipped) {
    CountryData *cd = Country("Abbreviations=S11,E,ROAD,RD\n"
                              "+S1,S,AVENUE,AVE\n"
                              "+L11,SX,avenue,AV\n"
                              "+S,Q,STREET,ST\n"        // bad flag letter
                              "+R11,E,CLOSE,CL\n"       // no valid object
                              "+S121,DT,ROAD,RD2\n"
                              "+S11,E,LANE\n"           // three fields
                              "+Z11,E,WAY,WY\n");       // the last line is invalid too
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(LoadWords(cd), KT_OK) << Errors();
    HLIST list = cd->tWords.hAbbreviations;
    ASSERT_NE(list, nullptr);
    uint64_t count = 0;
    ASSERT_EQ(KTListEntries(list, &count), KT_OK);
    ASSERT_EQ(count, 4u);
    // The records are read in place through the list, not copied, so these pointers are good only
    // while the handle keeps its list.
    std::vector<const AbbreviationRecord *> records;
    for (uint64_t n = 0; n < count; ++n) records.push_back(static_cast<const AbbreviationRecord *>(KTListLock(list, n)));
    // AVENUE (street, then place), then ROAD twice: flags 4 and 0x18 share no bit.
    EXPECT_STREQ(records[0]->sText, "AVENUE");
    // Digits in an object code count from 1, the record's fields from 0. S1 stops after its level
    // digit, which gives level 0 and KT_CDF_NONE for the item.
    EXPECT_EQ(records[0]->dwObject, 3u);
    EXPECT_EQ(records[0]->dwLevel, 0u);
    EXPECT_EQ(records[0]->dwItem, KT_CDF_NONE);
    EXPECT_EQ(records[0]->qwFlags, 0x01u);
    EXPECT_STREQ(records[1]->sText, "avenue");
    EXPECT_EQ(records[1]->dwObject, 6u);
    // Flag letters combine as bits: S alone gave 0x01 above, and SX gives 0x41.
    EXPECT_EQ(records[1]->qwFlags, 0x41u);
    EXPECT_STREQ(records[2]->sAbbreviation, "RD");
    EXPECT_EQ(records[2]->qwFlags, 0x04u);
    EXPECT_STREQ(records[3]->sAbbreviation, "RD2");
    // S121 reads as street level 1, item 2, sub-item 1, and is stored as item 1 and sub-item 0.
    EXPECT_EQ(records[3]->dwItem, 1u);
    EXPECT_EQ(records[3]->dwSubItem, 0u);
    EXPECT_EQ(records[3]->qwFlags, 0x18u);
}

// A missing key and a key without a value end alike: the load succeeds and the handle stays null
// instead of pointing at an empty list, so code that uses the handle has to expect null.
TEST_F(CdfWordsRules, AbbreviationListOnlyWithANonEmptyKey) {
    for (const char *keys : {"", "Abbreviations=\n"}) {
        CountryData *cd = Country(keys);
        ASSERT_NE(cd, nullptr);
        ASSERT_EQ(LoadWords(cd), KT_OK) << Errors();
        EXPECT_EQ(cd->tWords.hAbbreviations, nullptr) << keys;
    }
}

// Codes are compared without regard to case, so saint adds STE to the words of SAINT instead of
// making a second entry, and they are cut to seven characters, so LONGCODE1 is stored as LONGCOD.
// Each action name of a rule is looked up in both tables and listed under the table that has it:
// Saint under the first, MOUNT under the second. NONE is in neither and is left out without
// failing the rule.
TEST_F(CdfWordsRules, SpecialAbbreviationTablesAndRules) {
    CountryData *cd = Country("SpecialAbbrevs=SAINT,ST\n+saint,STE\n+LONGCODE1,LC\n"
                              "SpecialAbbrevs2=MOUNT,MT\n"
                              "SpecialAbbreviationRules=2\n"
                              "SpecialAbbreviationRule1=S11.L11,000012,Saint,MOUNT,NONE\n"
                              "SpecialAbbreviationRule2=!P11,  0042,LONGCOD\n");
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(LoadWords(cd), KT_OK) << Errors();
    const SpecialAbbreviations &special = cd->tWords.tSpecial;
    ASSERT_EQ(special.adwTableCount[0], 2u);
    ASSERT_EQ(special.adwTableCount[1], 1u);
    EXPECT_STREQ(special.atTables[0][0].sCode, "SAINT");
    EXPECT_EQ(SpecialWordTexts(special.atTables[0][0].hWords), (std::vector<std::string>{"ST", "STE"}));
    EXPECT_STREQ(special.atTables[0][1].sCode, "LONGCOD");
    EXPECT_EQ(SpecialWordTexts(special.atTables[1][0].hWords), (std::vector<std::string>{"MT"}));
    ASSERT_EQ(special.dwRuleCount, 2u);
    const kt::cdf::SpecialAbbrevRule &first = special.atRules[0];
    EXPECT_STREQ(first.sText, "S11.L11,000012,Saint,MOUNT,NONE");
    // The number field is six characters wide and decimal, so 000012 gives 12. Leading blanks
    // count towards the width, as the second rule shows with two blanks and 0042.
    EXPECT_EQ(first.iNumber, 12);
    EXPECT_EQ(first.tCondition.tRoot.dwKind, kt::cdf::kRuleAnd);
    ASSERT_EQ(first.adwActionCount[0], 1u);
    ASSERT_EQ(first.adwActionCount[1], 1u);
    // Actions are pointers to the table entries of the same block, not copies, so the tables must
    // be filled before the rules are read and must not move afterwards.
    EXPECT_EQ(first.aptActions[0][0], &special.atTables[0][0]);
    EXPECT_EQ(first.aptActions[1][0], &special.atTables[1][0]);
    const kt::cdf::SpecialAbbrevRule &second = special.atRules[1];
    EXPECT_EQ(second.iNumber, 42);
    EXPECT_EQ(second.tCondition.tRoot.dwKind, kt::cdf::kRuleNot);
    ASSERT_EQ(second.adwActionCount[0], 1u);
    EXPECT_EQ(second.aptActions[0][0], &special.atTables[0][1]);
}

// Whatever the fault, the load ends with the one status and leaves the special abbreviation block
// empty, including entries read before the bad line, such as A,x ahead of NOCOMMA. The number in
// the rule message is that of the action, not of the rule: a missing second rule is still reported
// as RuleAction1.
TEST_F(CdfWordsRules, SpecialAbbreviationFaultsFailAndFreeTheBlock) {
    // The eleven codes A0 to A10 all differ, because a repeated code would only add a word to an
    // existing entry and never fill the table.
    std::string tableOfEleven = "SpecialAbbrevs=A0,x\n";
    for (int n = 1; n < 11; ++n) tableOfEleven += "+A" + std::to_string(n) + ",x\n";
    std::string elevenRules = "SpecialAbbrevs=A,x\nSpecialAbbreviationRules=11\n";
    for (int n = 1; n <= 11; ++n) elevenRules += "SpecialAbbreviationRule" + std::to_string(n) + "=S11,000001,A\n";
    // Here one code repeated is enough, since every name listed in a rule takes an action place of
    // its own; the eleventh is the one the message names.
    std::string elevenActions = "SpecialAbbrevs=A,x\nSpecialAbbreviationRules=1\nSpecialAbbreviationRule1=S11,000001";
    for (int n = 0; n < 11; ++n) elevenActions += ",A";
    const struct {
        std::string keys;
        const char *detail;
    } cases[] = {
        {"SpecialAbbrevs=A,x\nSpecialAbbreviationRules=2\nSpecialAbbreviationRule1=S11,000001,A\n",
         "CDF: Invalid setting (SpecialAbbreviationRuleAction1) "},
        {"SpecialAbbrevs=A,x\n+NOCOMMA\n", "CDF: Invalid entry in 'SpecialAbbreviations' setting"},
        {"SpecialAbbrevs2=NOCOMMA\n", "CDF: Invalid entry in 'SpecialAbbreviations' setting"},
        {"SpecialAbbreviationRules=1\nSpecialAbbreviationRule1=S11.(L11,000001,A\n",
         "CDF: Invalid setting (SpecialAbbreviationRuleAction1) "},
        {"SpecialAbbreviationRules=1\nSpecialAbbreviationRule1=S11,00001,A\n",
         "CDF: Invalid setting (SpecialAbbreviationRuleAction1) "},
        {"SpecialAbbreviationRules=1\nSpecialAbbreviationRule1=S11,000001\n",
         "CDF: Invalid setting (SpecialAbbreviationRuleAction1) "},
        {tableOfEleven, "CDF: Invalid entry in 'SpecialAbbreviations' setting"},
        {elevenRules, "CDF: Invalid setting (SpecialAbbreviationRuleAction1) "},
        {elevenActions + "\n", "CDF: Invalid setting (SpecialAbbreviationRuleAction11) "},
    };
    for (const auto &c : cases) {
        CountryData *cd = Country(c.keys);
        ASSERT_NE(cd, nullptr);
        EXPECT_EQ(LoadWords(cd), KT_ERR_CDF_SPECIAL_ABBREV) << c.keys;
        EXPECT_NE(Errors().find(c.detail), std::string::npos) << c.keys << Errors();
        const SpecialAbbreviations &special = cd->tWords.tSpecial;
        // The counts are unsigned, so a sum of 0 stands for three empty parts. The word list of
        // the first entry is checked apart, as a zero count alone would not show that it was
        // released.
        EXPECT_EQ(special.adwTableCount[0] + special.adwTableCount[1] + special.dwRuleCount, 0u) << c.keys;
        EXPECT_EQ(special.atTables[0][0].hWords, nullptr) << c.keys;
    }
}

// A name is kept to 32 characters, which cuts YVETTE to YVE. Only the first comma separates the
// two fields, so the short form keeps any later one, as in SHORT,FORM.
TEST_F(CdfWordsRules, CommuneShortForms) {
    CountryData *cd = Country("Afnor32Communes=SAINT REMY LES CHEVREUSE SUR YVETTE,ST REMY LES CHEVREUSE\n"
                              "+LONG NAME,SHORT,FORM\n");
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(LoadWords(cd), KT_OK) << Errors();
    ASSERT_EQ(cd->tWords.dwCommuneCount, 2u);
    EXPECT_STREQ(cd->tWords.ptCommunes[0].sName, "SAINT REMY LES CHEVREUSE SUR YVE");
    EXPECT_STREQ(cd->tWords.ptCommunes[0].sShortForm, "ST REMY LES CHEVREUSE");
    EXPECT_STREQ(cd->tWords.ptCommunes[1].sName, "LONG NAME");
    EXPECT_STREQ(cd->tWords.ptCommunes[1].sShortForm, "SHORT,FORM");
}

// The good line A,B goes as well: a failed load leaves neither a partial table nor a count without
// a table.
TEST_F(CdfWordsRules, CommuneLineWithoutCommaFailsAndClearsTheTable) {
    CountryData *cd = Country("Afnor32Communes=A,B\n+NOCOMMA\n");
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(LoadWords(cd), KT_ERR_CDF_RULE_LIST);
    EXPECT_NE(Errors().find("CDF: Reading 32-character commune mappings list"), std::string::npos) << Errors();
    EXPECT_EQ(cd->tWords.ptCommunes, nullptr);
    EXPECT_EQ(cd->tWords.dwCommuneCount, 0u);
}

// Templates are numbered from 0, so with two loaded the index 2 is already past the end. A failing
// call also empties the buffer, so the template of the previous call cannot be taken for an
// answer.
TEST_F(CdfWordsRules, PostcodeTemplatesAndTheirAccessors) {
    CountryData *cd = Country("SpotPostcode=AN NAA\n+ANN NAA\n");
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(LoadWords(cd), KT_OK) << Errors();
    ASSERT_EQ(KTCDF_GetPostcodeTemplateCount(cd), 2u);
    char buffer[256] = "x";
    EXPECT_EQ(KTCDF_GetPostcodeTemplate(cd, 1, buffer), KT_OK);
    EXPECT_STREQ(buffer, "ANN NAA");
    EXPECT_EQ(KTCDF_GetPostcodeTemplate(cd, 2, buffer), KT_ERR_INDEX_PAST_END);
    EXPECT_STREQ(buffer, "");

    CountryData *none = Country("");
    ASSERT_NE(none, nullptr);
    ASSERT_EQ(LoadWords(none), KT_OK);
    EXPECT_EQ(KTCDF_GetPostcodeTemplateCount(none), 0u);
    // The previous failing call left the buffer empty; without new text in it the last check would
    // pass even if this call wrote nothing.
    std::strcpy(buffer, "x");
    EXPECT_EQ(KTCDF_GetPostcodeTemplate(none, 0, buffer), KT_ERR_INDEX_PAST_END);
    EXPECT_STREQ(buffer, "");
}

}  // namespace
