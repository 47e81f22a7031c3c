// Search prompt sets: the generic set, alternative sets and their lines,
// filter lines, descriptions and examples, merging a caller's settings,
// and the accessors.
#include <gtest/gtest.h>

#include <string>

#include "countrydata/prompts/cdf_prompts.h"
#include "countrydata/cdf_record.h"
#include "kt_countrydata.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "support/cdf_fixture.h"
#include "tests/countrydata/words/cdf_words_fixture.h"

namespace {

using kt::test::IniText;

// One prompt line as the accessor gives it; null texts read as "(null)".
struct PromptLineView {
    // Holding the texts as strings makes EXPECT_EQ compare their contents; on the accessor's raw
    // pointers it would compare addresses.
    std::string description;
    uint32_t length = 0;
    std::string codes;
    std::string example;
    uint32_t flags = 0;
    std::string filterCodes;
};

// Keeps a null text apart from an empty one, since the accessors give both: a line without an
// example has "", a line without codes has null.
std::string PromptTextOrNull(const char *text) { return text != nullptr ? text : "(null)"; }

PromptLineView PromptLineAt(CountryData *cd, uint32_t set, uint32_t line) {
    const char *description = nullptr;
    const char *codes = nullptr;
    const char *example = nullptr;
    const char *filters = nullptr;
    PromptLineView view;
    // The pointers start as null, so if the call fails without setting them the view reads
    // "(null)" and the test goes on to report it.
    EXPECT_EQ(KTCDF_SearchPromptGetEx(cd, set, line, &description, &view.length, &codes, &example, &view.flags,
                                      &filters),
              KT_OK);
    view.description = PromptTextOrNull(description);
    view.codes = PromptTextOrNull(codes);
    view.example = PromptTextOrNull(example);
    view.filterCodes = PromptTextOrNull(filters);
    return view;
}

class CdfPromptsSets : public kt::test::CdfWordsTest {};

TEST_F(CdfPromptsSets, WithoutKeysOneGenericSetOfFourLines) {
    CountryData *cd = Country("");
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(LoadPrompts(cd), KT_OK) << Errors();
    ASSERT_EQ(KTCDF_SearchPromptSets(cd), 1u);
    EXPECT_EQ(KTCDF_GetPromptSetCount(cd), 1u);
    ASSERT_EQ(KTCDF_SearchPromptLines(cd, 0), 4u);
    const struct {
        const char *description;
        uint32_t length;
        const char *codes;
    } expected[] = {
        {"No search", 40, "(null)"},
        {"Street", 40, "S11S12S21"},
        {"Place", 40, "L11L12"},
        {"Postcode", 10, "C11"},
    };
    for (uint32_t n = 0; n < 4; ++n) {
        const PromptLineView line = PromptLineAt(cd, 0, n);
        EXPECT_EQ(line.description, expected[n].description) << n;
        EXPECT_EQ(line.length, expected[n].length) << n;
        EXPECT_EQ(line.codes, expected[n].codes) << n;
        EXPECT_EQ(line.example, "") << n;
        EXPECT_EQ(line.flags, 0u) << n;
        EXPECT_EQ(line.filterCodes, "(null)") << n;
    }
}

TEST_F(CdfPromptsSets, GenericLinesFromTheirKeyAndDefaultsForTheRest) {
    // An element without an item number is widened to the items the country has: P1 becomes P11P12
    // and S2 becomes S21. A letter alone gains its level too, so c becomes c11. The commas between
    // elements are dropped.
    CountryData *cd = Country("GenericSearchPromptLines=P1\n+\n+S2,L11,c\nSearchPromptSet0Line2Example=High St\n");
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(LoadPrompts(cd), KT_OK) << Errors();
    EXPECT_EQ(PromptLineAt(cd, 0, 0).codes, "P11P12");
    EXPECT_EQ(PromptLineAt(cd, 0, 1).codes, "S11S12S21");   // empty: the default
    EXPECT_EQ(PromptLineAt(cd, 0, 2).codes, "S21L11c11");   // the letter as written
    EXPECT_EQ(PromptLineAt(cd, 0, 3).codes, "C11");         // missing: the default
    EXPECT_EQ(PromptLineAt(cd, 0, 1).example, "High St");
}

TEST_F(CdfPromptsSets, CountsBeyondTheLimitsAreRefusedBeforeAnyAllocation) {
    // 255 is the highest count accepted, both for alternative sets and for lines. The accepted
    // rows also show that a count needs no definitions behind it: the keys give none and the load
    // succeeds.
    const struct {
        const char *keys;
        StatusCode status;
    } cases[] = {
        {"AlternativeSearchPromptSets=255\n", KT_OK},
        {"AlternativeSearchPromptSets=256\n", KT_ERR_CDF_SETTING_LINES},
        {"SearchPromptSet0Lines=255\n", KT_OK},
        {"SearchPromptSet0Lines=3000000\n", KT_ERR_CDF_SETTING_LINES},
    };
    for (const auto &c : cases) {
        CountryData *cd = Country(c.keys);
        ASSERT_NE(cd, nullptr);
        EXPECT_EQ(LoadPrompts(cd), c.status) << c.keys;
    }
}

TEST_F(CdfPromptsSets, AlternativeSetsWithLinesDescriptionsAndExamples) {
    CountryData *cd = Country("AlternativeSearchPromptSets=2\n"
                              "SearchPromptSet2Lines=2\n+20,S11,L1\n+30,$\n"
                              "SearchPromptSet2Line1=Street and town\n"
                              "044SearchPromptSet2Line2=Filter\n"
                              "SearchPromptSet2Line2Example=Flat 1\n");
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(LoadPrompts(cd), KT_OK) << Errors();
    ASSERT_EQ(KTCDF_SearchPromptSets(cd), 3u);
    EXPECT_EQ(KTCDF_SearchPromptLines(cd, 0), 4u);
    // Set 1 has no keys of its own. It exists because of the count and is empty; the default lines
    // belong to the generic set.
    EXPECT_EQ(KTCDF_SearchPromptLines(cd, 1), 0u);
    ASSERT_EQ(KTCDF_SearchPromptLines(cd, 2), 2u);
    const PromptLineView first = PromptLineAt(cd, 2, 0);
    EXPECT_EQ(first.length, 20u);
    EXPECT_EQ(first.codes, "S11L11L12");
    EXPECT_EQ(first.description, "Street and town");
    EXPECT_EQ(first.flags, 0u);
    const PromptLineView filter = PromptLineAt(cd, 2, 1);
    EXPECT_EQ(filter.length, 30u);
    EXPECT_EQ(filter.flags, KT_CDF_PROMPT_FILTER_LINE);
    // A filter line leaves the ordinary codes null and puts its text into the filter codes, so a
    // caller has to look at the flag to know which of the two to read.
    EXPECT_EQ(filter.codes, "(null)");
    // With no filter key given this is the default text. Here the commas stay, as they separate
    // the groups of codes.
    EXPECT_EQ(filter.filterCodes, "P11,S11S12S21,B11,P12,P21");
    EXPECT_EQ(filter.description, "Filter");
    EXPECT_EQ(filter.example, "Flat 1");
}

TEST_F(CdfPromptsSets, FilterLinesUseThePreProcessorFilterText) {
    CountryData *cd = Country("JXTPreProFilters=B,L2\nSearchPromptSet0Lines=1\n+5,$\n");
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(LoadPrompts(cd), KT_OK) << Errors();
    // A line count given for set 0 replaces the four default lines instead of adding to them. The
    // description of the first line is still the default one.
    ASSERT_EQ(KTCDF_SearchPromptLines(cd, 0), 1u);
    // B widens to B11 and its comma is kept, while L2 widens to nothing, which leaves the comma at
    // the end.
    EXPECT_EQ(PromptLineAt(cd, 0, 0).filterCodes, "B11,");   // place level 2 does not exist
    EXPECT_EQ(PromptLineAt(cd, 0, 0).description, "No search");
}

TEST_F(CdfPromptsSets, InvalidObjectInADefinitionFailsTheLoad) {
    // Three ways to an invalid object: Q is no object letter, R has an object code but is not
    // accepted in specifiers, and a comma at the end leaves an empty element. One such element
    // fails the whole load, not just its line.
    for (const char *keys : {"SearchPromptSet0Lines=1\n+10,S11,Q1\n", "GenericSearchPromptLines=R11\n",
                             "SearchPromptSet0Lines=1\n+10,S11,\n"}) {
        CountryData *cd = Country(keys);
        ASSERT_NE(cd, nullptr);
        EXPECT_EQ(LoadPrompts(cd), KT_ERR_CDF_ELEMENT_RANGE) << keys;
        EXPECT_NE(Errors().find("Invalid object in search prompt"), std::string::npos) << keys << Errors();
    }
}

TEST_F(CdfPromptsSets, MergeGrowsSetsReplacesDefinitionsAndDropsLines) {
    CountryData *cd = Country("AlternativeSearchPromptSets=1\n"
                              "SearchPromptSet1Lines=3\n+10,S11\n+11,L11\n+12,C11\n"
                              "SearchPromptSet1Line3=Postcode line\n");
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(LoadPrompts(cd), KT_OK) << Errors();
    ASSERT_EQ(KTCDF_SearchPromptLines(cd, 1), 3u);

    // The caller's keys carry the prefix XX. They ask for one set more and one line fewer in set
    // 1, and they define the first line alone, so growing, dropping, replacing and keeping all
    // occur in one merge.
    IniText caller("[KTDefault]\nXXAlternativeSearchPromptSets=2\n"
                   "XXSearchPromptSet1Lines=2\n+40,P11\n"
                   "XXSearchPromptSet1Line1=Premise\n");
    ASSERT_EQ(KTCDF_SearchPromptMerge(cd, caller.get(), "KTDefault", "XX"), KT_OK) << Errors();
    ASSERT_EQ(KTCDF_SearchPromptSets(cd), 3u);
    // The merge names no key for set 0, which therefore keeps its lines.
    EXPECT_EQ(KTCDF_SearchPromptLines(cd, 0), 4u);
    ASSERT_EQ(KTCDF_SearchPromptLines(cd, 1), 2u);
    EXPECT_EQ(PromptLineAt(cd, 1, 0).codes, "P11");
    EXPECT_EQ(PromptLineAt(cd, 1, 0).length, 40u);
    EXPECT_EQ(PromptLineAt(cd, 1, 0).description, "Premise");
    // Without a continuation line of its own the line keeps its contents.
    EXPECT_EQ(PromptLineAt(cd, 1, 1).codes, "L11");
    EXPECT_EQ(PromptLineAt(cd, 1, 1).length, 11u);
    // The added set starts out empty, as an alternative without lines does after a load.
    EXPECT_EQ(KTCDF_SearchPromptLines(cd, 2), 0u);

    // A merge without keys changes nothing and never shrinks the sets.
    IniText empty("[KTDefault]\n");
    // With no count key the stored counts stand; they do not fall back to the defaults of a load.
    ASSERT_EQ(KTCDF_SearchPromptMerge(cd, empty.get(), "KTDefault", "XX"), KT_OK);
    EXPECT_EQ(KTCDF_SearchPromptSets(cd), 3u);
    EXPECT_EQ(KTCDF_SearchPromptLines(cd, 1), 2u);
}

TEST_F(CdfPromptsSets, AccessorsOutsideTheSetsClearTheirOutputs) {
    CountryData *cd = Country("");
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(LoadPrompts(cd), KT_OK);
    // The outputs start with values other than null and zero, so the checks below prove that the
    // failed call cleared them.
    const char *description = "x";
    const char *codes = "x";
    const char *example = "x";
    uint32_t length = 7;
    EXPECT_EQ(KTCDF_SearchPromptGet(cd, 0, 4, &description, &length, &codes, &example), KT_ERR_INDEX_PAST_END);
    EXPECT_EQ(description, nullptr);
    EXPECT_EQ(codes, nullptr);
    EXPECT_EQ(example, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(KTCDF_SearchPromptGet(cd, 1, 0, &description, &length, &codes, &example), KT_ERR_INDEX_PAST_END);
    // Asking for the line count of a set that does not exist gives zero and no status, the same
    // answer as for an empty set.
    EXPECT_EQ(KTCDF_SearchPromptLines(cd, 1), 0u);
    // Flags and filter codes are written only when both are asked for.
    uint32_t flags = 9;
    // Leaving out the filter codes switches off the flags too, so 9 survives, while the four
    // ordinary outputs are filled as usual.
    EXPECT_EQ(KTCDF_SearchPromptGetEx(cd, 0, 1, &description, &length, &codes, &example, &flags, nullptr), KT_OK);
    EXPECT_EQ(flags, 9u);
    EXPECT_STREQ(codes, "S11S12S21");
}

}  // namespace
