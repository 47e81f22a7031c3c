// The push lists, the push rules loaded from the country data or built in
// for USA, and the accessors that read them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "countrydata/push/cdf_push.h"
#include "tests/countrydata/push/cdf_push_fixture.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_status_countrydata.h"
#include "support/writers/lld_builder.h"

namespace cdf_push_settings_test {

using kt::cdf::PushElement;
using kt::test::CdfPushTest;
using kt::test::IniText;

// Writes country data as short texts, makes a handle from each, runs the push loaders on it and
// compares the stored block with an expected string or vector. Elements and Actions turn the
// stored lists and rules into such readable forms, and NewestErrors gathers the report texts for
// the loads that must fail. Handle has to come before a loader, because the loaders fill the tPush
// block of the handle it returns. The accessor tests load the highlight list in the same way,
// since the answers they check depend on it.
std::string Elements(const PushElement *list, int64_t count) {
    std::string out;
    for (int64_t i = 0; i < count; ++i) {
        if (!out.empty()) out += " ";
        // Level and item are cast to signed, so a part with all bits set reads as -1 instead of
        // 4294967295. Stored parts count from 0 while the text counts from 1: P12 comes out as
        // 0/0/1.
        out += std::to_string(list[i].dwObject) + "/" + std::to_string(static_cast<int32_t>(list[i].dwLevel)) + "/" +
               std::to_string(static_cast<int32_t>(list[i].dwItem));
    }
    return out;
}

std::string NewestErrors() {
    std::string all;
    // Index 0 is the newest report. Joining the latest four lets a test find its text even when
    // later reports lie on top of it.
    for (uint32_t n = 0; n < 4; ++n) {
        const char *text = LowErrorLogGet(KT_ERRQUERY_ALL, n);
        if (text != nullptr) all += std::string(text) + "\n";
    }
    return all;
}

class CdfPushSettings : public CdfPushTest {};

// alpha, numeric and highlight hold the expected lists in the form Elements gives; an empty string
// stands for a list without elements.
struct ListCase {
    const char *text;
    const char *alpha;
    const char *numeric;
    const char *highlight;
};

TEST_F(CdfPushSettings, PushListsReadTheirElements) {
    // Letters are read in either case: p31 is stored as 0/2/0. P51 is the fifth numeric element
    // and P52 the ninth highlight element; both are dropped, and the load still returns KT_OK.
    const ListCase cases[] = {
        // Each line replaces the list: only the last line counts.
        {"PushInvalidAlpha=P11 P21\n+S11\n+O11  B12 p31\n", "2/0/0 5/0/1 0/2/0", "", ""},
        {"PushInvalidNumeric=P11 P21 P31 P41 P51\n", "", "0/0/0 0/1/0 0/2/0 0/3/0", ""},
        // Characters after the third of an element are passed over.
        {"PushInvalidNumeric=P11# S21x\n", "", "0/0/0 3/1/0", ""},
        // The highlight list gathers all lines, up to 8 elements.
        {"HighlightUnknownPremise=P11 P12\n+P21\n+P31 P32 P41 P42 P51 P52\n", "", "",
         "0/0/0 0/0/1 0/1/0 0/2/0 0/2/1 0/3/0 0/3/1 0/4/0"},
        {"PushInvalidAlpha=\nHighlightUnknownPremise=\n", "", "", ""},
    };
    for (const ListCase &c : cases) {
        IniText cdf(std::string("[GBR]\n") + c.text);
        CountryData *cd = Handle(cdf, "GBR");
        ASSERT_NE(cd, nullptr);
        ASSERT_EQ(kt::cdf::LoadPushInvalid(cd, cdf.get(), ""), KT_OK) << c.text;
        const kt::cdf::PushBlock &block = cd->tPush;
        EXPECT_EQ(Elements(block.aatPush[kt::cdf::kPushListAlpha], block.aiPushCount[kt::cdf::kPushListAlpha]), c.alpha)
            << c.text;
        EXPECT_EQ(Elements(block.aatPush[kt::cdf::kPushListNumeric], block.aiPushCount[kt::cdf::kPushListNumeric]),
                  c.numeric)
            << c.text;
        EXPECT_EQ(Elements(block.atHighlight, block.dwHighlightCount), c.highlight) << c.text;
    }
}

TEST_F(CdfPushSettings, InvalidPushStringsFail) {
    // Q names no object. In the second and third cases the bad element stands on a continuation
    // line, after a first line that is valid.
    const char *const cases[] = {
        "PushInvalidAlpha=P11 Q11\n",
        "PushInvalidNumeric=P11\n+11\n",
        "HighlightUnknownPremise=P11\n+S1\n",  // an element of fewer than three characters
    };
    for (const char *text : cases) {
        IniText cdf(std::string("[GBR]\n") + text);
        CountryData *cd = Handle(cdf, "GBR");
        ASSERT_NE(cd, nullptr);
        EXPECT_EQ(kt::cdf::LoadPushInvalid(cd, cdf.get(), ""), KT_ERR_CDF_ORDER) << text;
        EXPECT_NE(NewestErrors().find("Invalid push string"), std::string::npos) << NewestErrors();
    }
}

std::vector<std::string> Actions(const CountryData *cd) {
    std::vector<std::string> out;
    // The count alone bounds the loop, so a handle without rules gives an empty vector and ptRules
    // is not read.
    for (uint32_t i = 0; i < cd->tPush.dwRuleCount; ++i) out.emplace_back(cd->tPush.ptRules[i].sAction);
    return out;
}

struct RuleCase {
    // Both the country asked for and the name of the section that opens the text.
    const char *dataId;
    const char *text;
    // The further section handed to the loader; empty for none.
    const char *section;
    std::vector<std::string> actions;
};

TEST_F(CdfPushSettings, RulesComeFromTheDataOrAreBuiltInForUsa) {
    // The order matters, and cP21 stands in the set twice, so dropping repeated actions would fail
    // the comparison.
    const std::vector<std::string> usa = {"cP21", "cB11", "cP11", "cP21", "cP12", "O11"};
    // The action is the part after the comma: S11.hP21,cP21 yields cP21. For USA an empty
    // PushInvalidRule brings in the six built-in rules, while rules in the data replace the whole
    // set. For GBR an empty value leaves no rules.
    const RuleCase cases[] = {
        {"USA", "[USA]\nPushInvalidRule=\n", "", usa},
        {"USA", "[USA]\n", "", usa},
        {"XUS", "[XUS]\nCountryCode=usa\n", "", usa},  // the base country in any case
        {"USA", "[USA]\n[Other]\n", "Other", {}},          // not with a section of its own
        {"GBR", "[GBR]\nPushInvalidRule=\n", "", {}},
        {"USA", "[USA]\nPushInvalidRule=S11.hP21,cP21\n+(S11.P21),lP31\n", "", {"cP21", "lP31"}},
        // An empty value with continuation lines: the lines are the rules.
        {"GBR", "[GBR]\nPushInvalidRule=\n+S11,P11\n", "", {"P11"}},
    };
    for (const RuleCase &c : cases) {
        IniText cdf(c.text);
        CountryData *cd = Handle(cdf, c.dataId);
        ASSERT_NE(cd, nullptr);
        EXPECT_EQ(kt::cdf::LoadPushInvalidRules(cd, cdf.get(), c.section), KT_OK) << c.text;
        EXPECT_EQ(Actions(cd), c.actions) << c.text;
    }
}

TEST_F(CdfPushSettings, ARuleThatDoesNotCompileFailsAndKeepsNoRule) {
    // The first line has a form that loads in the GBR case above, so the failure at a later line
    // must also discard what was already compiled. Count and pointer are cleared together, as a
    // count left over would send readers such as Actions through a null array.
    IniText cdf("[USA]\nPushInvalidRule=S11,P11\n+!nS11,P11\n+S12,P12\n");
    CountryData *cd = Handle(cdf, "USA");
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(kt::cdf::LoadPushInvalidRules(cd, cdf.get(), ""), KT_ERR_CDF_RULE_LIST);
    EXPECT_EQ(cd->tPush.dwRuleCount, 0u);
    EXPECT_EQ(cd->tPush.ptRules, nullptr);
}

// ---- Accessors over the highlight list --------------------------------------

struct MissingCase {
    const char *highlight;
    bool street;
    bool premise;
    int missing;
};

TEST_F(CdfPushSettings, DataMissingAsksForTheHighlightedPremise) {
    // In the fourth case the address has P11 but no P21, and the answer is still 0: the absent P21
    // alone does not make the premise count as missing.
    const MissingCase cases[] = {
        {"P11", true, false, 1},   // a street without the premise
        {"P11", false, false, 0},  // no street
        {"P11", true, true, 0},    // the premise is there
        {"P21 P11", true, true, 0},
        {"", true, false, 0},      // nothing highlighted
    };
    for (const MissingCase &c : cases) {
        IniText cdf(std::string("[GBR]\nHighlightUnknownPremise=") + c.highlight + "\n");
        CountryData *cd = Handle(cdf, "GBR");
        ASSERT_NE(cd, nullptr);
        ASSERT_EQ(kt::cdf::LoadPushInvalid(cd, cdf.get(), ""), KT_OK);
        kt::test::LLDBuilder b("GBR");
        b.Object(KT_OBJ_PLACE).Level(0, 1).Tag(0, "Town");
        if (c.street) b.Object(KT_OBJ_STREET).Level(0, 2).Tag(1, "High Street");
        if (c.premise) b.Object(KT_OBJ_PREMISE).Level(0, 3).Tag(0, "12");
        kt::test::LLDPtr lld = b.Build();
        EXPECT_EQ(KTCDF_DataMissing(cd, lld.get()), c.missing) << c.highlight << c.street << c.premise;
    }
}

TEST_F(CdfPushSettings, DataDetailsGivesTheLanguageAndTheSwitches) {
    IniText cdf("[GBR]\nDataLanguage=33\nHighlightUnknownPremise=P11\n");
    CountryData *cd = Handle(cdf, "GBR");
    ASSERT_NE(cd, nullptr);
    // The highlight list is in the text but not loaded yet, so the accessor has to overwrite 99
    // with 0.
    uint64_t details = 99;
    EXPECT_EQ(KTCDF_DataDetails(cd, &details), 33u);
    EXPECT_EQ(details, 0u);
    ASSERT_EQ(kt::cdf::LoadPushInvalid(cd, cdf.get(), ""), KT_OK);
    cd->bDataAbbreviated = 1;
    cd->bExpandableRanges = 1;
    cd->bPartialCoverage = 1;
    EXPECT_EQ(KTCDF_DataDetails(cd, &details), 33u);
    EXPECT_EQ(details, 0xFu);
    cd->bDataAbbreviated = 0;
    cd->bPartialCoverage = 0;
    KTCDF_DataDetails(cd, &details);
    // Expandable ranges and the highlight list remain, which together make 0x6; the two switches
    // just cleared make up 0x9. The old 0xF is replaced, not combined with the new bits.
    EXPECT_EQ(details, 0x6u);
}

}  // namespace cdf_push_settings_test
