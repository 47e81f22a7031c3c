// Pick-list settings, the sort order, the element sort order, the levels
// not shown at the first drill-down stage and the US pre-processor lists,
// with their accessors and reload functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "countrydata/prompts/cdf_prompts.h"
#include "countrydata/cdf_record.h"
#include "kt_countrydata.h"
#include "kt_list.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "support/cdf_fixture.h"
#include "tests/countrydata/words/cdf_words_fixture.h"

namespace {

using kt::test::IniText;

std::vector<uint32_t> SortOrderCodes(CountryData *cd) {
    const uint32_t *codes = nullptr;
    const uint32_t count = KTCDF_GetSortOrder(cd, &codes);
    // The array is read only when the count is not zero, since the pointer may still be null
    // otherwise. Copying it keeps the result usable after a reload changes the stored order.
    return count != 0 ? std::vector<uint32_t>(codes, codes + count) : std::vector<uint32_t>{};
}

// Asks for each of the 16 object codes in turn, so the result is in ascending order whatever order
// the key used: "h,x,Q" gives 7, 11.
std::vector<uint32_t> ForcedObjects(CountryData *cd) {
    std::vector<uint32_t> objects;
    for (uint32_t object = 0; object < 16; ++object) {
        if (KTCDF_ShowInPicklists(cd, object) != 0) objects.push_back(object);
    }
    return objects;
}

class CdfPromptsSort : public kt::test::CdfWordsTest {};

TEST_F(CdfPromptsSort, PicklistDefaults) {
    CountryData *cd = Country("");
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(LoadPrompts(cd), KT_OK) << Errors();
    EXPECT_EQ(ForcedObjects(cd), (std::vector<uint32_t>{0, 2, 5}));   // P, O, B
    // A value outside the object codes is answered with 0.
    EXPECT_EQ(KTCDF_ShowInPicklists(cd, KT_CDF_NONE), 0u);
    EXPECT_EQ(KTCDF_GetPicklistConfiguration(cd), 0u);
    EXPECT_EQ(KTCDF_GetPicklistNameDisplay(cd), 1u);
    // Read from the record itself; "none" stands for no level and is not the same as level 0.
    EXPECT_EQ(cd->tPrompts.dwMergeablePlaceLevels, KT_CDF_NONE);
    EXPECT_EQ(KTCDF_SortPremisesByLevelCount(cd), 0u);
    EXPECT_EQ(KTCDF_SortSubPremisesToTop(cd), 0u);
    // In object letters this is N, P, B, O, S, L, C.
    EXPECT_EQ(SortOrderCodes(cd), (std::vector<uint32_t>{11, 0, 5, 2, 3, 6, 4}));
    EXPECT_EQ(KTCDF_SV1NoShowCount(cd), 0u);
    // With a count of zero the list pointer is null, so callers must go by the count before
    // reading.
    EXPECT_EQ(KTCDF_SV1NoShowLevels(cd), nullptr);
}

TEST_F(CdfPromptsSort, PicklistSettingsFromTheirKeys) {
    // The rows hold three rules. The forced objects replace the default ones, but an empty value
    // brings the defaults back, and an unknown letter such as Q is skipped. Configuration 1 moves
    // the default name display from 1 to 2, unless a key sets it. A mergeable level of 0 is stored
    // as "none".
    const struct {
        const char *keys;
        std::vector<uint32_t> forced;
        uint32_t configuration, nameDisplay, mergeable, byLevelCount, subPremisesFirst;
    } cases[] = {
        {"ForceInPicklist=S\n", {3}, 0, 1, KT_CDF_NONE, 0, 0},
        {"ForceInPicklist=\n", {0, 2, 5}, 0, 1, KT_CDF_NONE, 0, 0},
        {"ForceInPicklist=h,x,Q\n", {7, 11}, 0, 1, KT_CDF_NONE, 0, 0},
        {"PicklistConfiguration=1\n", {0, 2, 5}, 1, 2, KT_CDF_NONE, 0, 0},
        {"PicklistConfiguration=1\nPicklistNameDisplay=3\n", {0, 2, 5}, 1, 3, KT_CDF_NONE, 0, 0},
        {"MergeablePlaceLevels=0\n", {0, 2, 5}, 0, 1, KT_CDF_NONE, 0, 0},
        {"MergeablePlaceLevels=2\nSortPremisesByLevelCount=Yes\nSubPremisesFirst=1\n", {0, 2, 5}, 0, 1, 2, 1, 1},
    };
    for (const auto &c : cases) {
        CountryData *cd = Country(c.keys);
        ASSERT_NE(cd, nullptr);
        ASSERT_EQ(LoadPrompts(cd), KT_OK) << c.keys << Errors();
        EXPECT_EQ(ForcedObjects(cd), c.forced) << c.keys;
        EXPECT_EQ(KTCDF_GetPicklistConfiguration(cd), c.configuration) << c.keys;
        EXPECT_EQ(KTCDF_GetPicklistNameDisplay(cd), c.nameDisplay) << c.keys;
        EXPECT_EQ(cd->tPrompts.dwMergeablePlaceLevels, c.mergeable) << c.keys;
        EXPECT_EQ(KTCDF_SortPremisesByLevelCount(cd), c.byLevelCount) << c.keys;
        EXPECT_EQ(KTCDF_SortSubPremisesToTop(cd), c.subPremisesFirst) << c.keys;
    }
}

TEST_F(CdfPromptsSort, SetPicklistConfigurationFromACallersSection) {
    // The returned value and the stored one can differ. A prefixed 5 is passed over in favour of
    // the plain key's 1. With no key the call returns 2, and a plain 3 is returned as 3, both with
    // 0 stored. Where both keys are usable, the prefixed 1 wins over the plain 0.
    const struct {
        const char *section;
        long returned;
        uint32_t stored;
    } cases[] = {
        {"[KTDefault]\nXXPicklistConfiguration=5\nPicklistConfiguration=1\n", 1, 1},
        {"[KTDefault]\n", 2, 0},
        {"[KTDefault]\nXXPicklistConfiguration=1\nPicklistConfiguration=0\n", 1, 1},
        {"[KTDefault]\nPicklistConfiguration=3\n", 3, 0},
    };
    for (const auto &c : cases) {
        CountryData *cd = Country("");
        ASSERT_NE(cd, nullptr);
        ASSERT_EQ(LoadPrompts(cd), KT_OK);
        IniText caller(c.section);
        EXPECT_EQ(KTCDF_SetPicklistConfiguration(cd, caller.get(), "KTDefault", "XX"), c.returned) << c.section;
        EXPECT_EQ(KTCDF_GetPicklistConfiguration(cd), c.stored) << c.section;
    }
}

TEST_F(CdfPromptsSort, SubPremisesFirstPrefixedKeyFirst) {
    CountryData *cd = Country("SubPremisesFirst=1\n");
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(LoadPrompts(cd), KT_OK);
    ASSERT_EQ(KTCDF_SortSubPremisesToTop(cd), 1u);
    // The prefixed No must win over the plain 1; if the plain key were read first, the setting
    // would stay on.
    IniText prefixed("[KTDefault]\nXXSubPremisesFirst=No\nSubPremisesFirst=1\n");
    EXPECT_EQ(KTCDF_LoadSortSubPremisesToTop(cd, prefixed.get(), "KTDefault", "XX"), KT_OK);
    EXPECT_EQ(KTCDF_SortSubPremisesToTop(cd), 0u);
    IniText plain("[KTDefault]\nSubPremisesFirst=1\n");
    EXPECT_EQ(KTCDF_LoadSortSubPremisesToTop(cd, plain.get(), "KTDefault", "XX"), KT_OK);
    EXPECT_EQ(KTCDF_SortSubPremisesToTop(cd), 1u);
    // With neither key the setting stays as it was. It is 1 at this point while the default is 0,
    // so a reset would show.
    IniText none("[KTDefault]\n");
    EXPECT_EQ(KTCDF_LoadSortSubPremisesToTop(cd, none.get(), "KTDefault", "XX"), KT_OK);
    EXPECT_EQ(KTCDF_SortSubPremisesToTop(cd), 1u);
}

TEST_F(CdfPromptsSort, SortOrderLettersAndItsReload) {
    CountryData *cd = Country("SortOrder=L S Q\n");
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(LoadPrompts(cd), KT_OK);
    // Letters may be separated by blanks or by commas. Q is dropped without failing the load.
    EXPECT_EQ(SortOrderCodes(cd), (std::vector<uint32_t>{6, 3}));

    // A missing key and an empty one differ: without the key the stored order stays, while an
    // empty value further down brings back the default order.
    IniText missing("[KTDefault]\nOther=1\n");
    EXPECT_EQ(KTCDF_SetSortOrder(cd, missing.get(), "KTDefault", "XX"), KT_OK);
    EXPECT_EQ(SortOrderCodes(cd), (std::vector<uint32_t>{6, 3}));
    IniText given("[KTDefault]\nXXSortOrder=h,c\n");
    EXPECT_EQ(KTCDF_SetSortOrder(cd, given.get(), "KTDefault", "XX"), KT_OK);
    EXPECT_EQ(SortOrderCodes(cd), (std::vector<uint32_t>{11, 4}));
    IniText empty("[KTDefault]\nXXSortOrder=\n");
    EXPECT_EQ(KTCDF_SetSortOrder(cd, empty.get(), "KTDefault", "XX"), KT_OK);
    EXPECT_EQ(SortOrderCodes(cd), (std::vector<uint32_t>{11, 0, 5, 2, 3, 6, 4}));
}

TEST_F(CdfPromptsSort, ElementSortOrderLines) {
    // Each line is a version, an element and a list of operations. The lines differ in how much of
    // the element they give, from the object alone to level and item, and in how their operations
    // take parameters.
    CountryData *cd = Country("ElementSortOrder=1,S1,Lower,Title\n"
                              "+3,S1,Lower\n"
                              "+1,S,Words{2}\n"
                              "+0,L21,\n"
                              "+2,h,Seps{12},StringsInc{a;b},Upper,StringsExc{x}y\n");
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(LoadPrompts(cd), KT_OK) << Errors();
    ElementSortOrder *const *table = nullptr;
    uint32_t count = 0;
    KTCDF_GetElementSortOrder(cd, &table, &count);
    // The ignored line leaves no gap, so table[1] is the third line of the key and table[3] the
    // fifth.
    ASSERT_EQ(count, 4u);   // version 3 is ignored

    EXPECT_EQ(table[0]->dwVersion, 1u);
    EXPECT_EQ(table[0]->dwObject, 3u);
    EXPECT_EQ(table[0]->dwLevel, 0u);
    // S1 names a level but no item. These marks tell a part that was written from one that was
    // left out.
    EXPECT_EQ(table[0]->bLevelGiven, 1u);
    EXPECT_EQ(table[0]->bItemGiven, 0u);
    ASSERT_EQ(table[0]->dwOperationCount, 2u);
    // The operations keep the order in which they were written; the separate marks such as bLower
    // say that one is present, not where.
    EXPECT_EQ(table[0]->adwOperations[0], KT_CDF_SORT_OP_LOWER);
    EXPECT_EQ(table[0]->adwOperations[1], KT_CDF_SORT_OP_TITLE);
    // Adding the two marks checks both at once.
    EXPECT_EQ(table[0]->bLower + table[0]->bTitle, 2u);

    EXPECT_EQ(table[1]->dwWords, 2u);
    EXPECT_EQ(table[1]->bLevelGiven + table[1]->bItemGiven, 0u);
    // For the object alone the level is "none", so it cannot be mistaken for the first level,
    // which is 0.
    EXPECT_EQ(table[1]->dwLevel, KT_CDF_NONE);
    ASSERT_EQ(table[1]->dwOperationCount, 1u);
    EXPECT_EQ(table[1]->adwOperations[0], KT_CDF_SORT_OP_WORDS);

    // An empty operation name is Lower.
    EXPECT_EQ(table[2]->dwObject, 6u);
    EXPECT_EQ(table[2]->dwLevel, 1u);
    EXPECT_EQ(table[2]->dwItem, 0u);
    EXPECT_EQ(table[2]->bItemGiven, 1u);
    ASSERT_EQ(table[2]->dwOperationCount, 1u);
    EXPECT_EQ(table[2]->adwOperations[0], KT_CDF_SORT_OP_LOWER);

    EXPECT_EQ(table[3]->dwObject, 11u);
    EXPECT_EQ(table[3]->dwSeparators, 12u);
    // The text is stored with its braces, and a semicolon inside does not end it. For the other
    // list, what follows the closing brace is kept too, up to the next comma or the end of the
    // line.
    EXPECT_STREQ(table[3]->sStringsInc, "{a;b}");
    EXPECT_STREQ(table[3]->sStringsExc, "{x}y");
    EXPECT_EQ(table[3]->bUpper, 1u);
    ASSERT_EQ(table[3]->dwOperationCount, 4u);
    // Counted with Seps at 0 and Upper at 2, the two string lists stand at 1 and 3.
    EXPECT_EQ(table[3]->adwOperations[1], KT_CDF_SORT_OP_STRINGS_INC);
    EXPECT_EQ(table[3]->adwOperations[3], KT_CDF_SORT_OP_STRINGS_EXC);
}

TEST_F(CdfPromptsSort, ElementSortOrderCommaAfterTheElementGivesLower) {
    // The second comma is what counts: with nothing after it the line means Lower, while "1,S1"
    // without it is refused as a fault.
    CountryData *cd = Country("ElementSortOrder=1,S1,\n");
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(LoadPrompts(cd), KT_OK) << Errors();
    ElementSortOrder *const *table = nullptr;
    uint32_t count = 0;
    KTCDF_GetElementSortOrder(cd, &table, &count);
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(table[0]->dwOperationCount, 1u);
    EXPECT_EQ(table[0]->adwOperations[0], KT_CDF_SORT_OP_LOWER);
    EXPECT_EQ(table[0]->bLower, 1u);
}

TEST_F(CdfPromptsSort, ElementSortOrderFaults) {
    // In "1S1,Lower" the version is read as 1 and the comma is then missed; in "1,S12Lower" the
    // same happens after the element. The last row has eight operations, each valid by itself, and
    // is refused for their number.
    const struct {
        const char *line;
        const char *detail;
    } cases[] = {
        {"", "ElementSortOrder: version missing"},
        {"x,S1,Lower", "ElementSortOrder: version missing"},
        {"1S1,Lower", "ElementSortOrder: 1st comma missing"},
        {"1,S1", "ElementSortOrder: 2nd comma missing"},
        {"1,S12Lower", "ElementSortOrder: 2nd comma missing"},
        {"1,Q1,Lower", "ElementSortOrder: object type invalid"},
        {"1,S1,Bogus", "ElementSortOrder: Unknown operation found"},
        {"1,S1,Words2", "ElementSortOrder: Words 1st '{' missing"},
        {"1,S1,Seps{x}", "ElementSortOrder: Seps parameter missing"},
        {"1,S1,Words{}", "ElementSortOrder: Words parameter missing"},
        {"1,S1,StringsInc", "ElementSortOrder: StringsInc initial bracket missing"},
        {"1,S1,StringsExc(a)", "ElementSortOrder: StringsExc initial bracket missing"},
        {"1,S1,Lower,Upper,Title,Lower,Upper,Title,Lower,Upper", "ElementSortOrder: operation parse failed"},
    };
    for (const auto &c : cases) {
        CountryData *cd = Country(std::string("ElementSortOrder=") + c.line + "\n");
        ASSERT_NE(cd, nullptr);
        EXPECT_EQ(LoadPrompts(cd), KT_ERR_CDF_SETTING_LINES) << c.line;
        // A fault leaves two messages, the detail of the row and a general one naming the key. The
        // status is the same for every row, so the detail is what tells the faults apart.
        const std::string errors = Errors();
        EXPECT_NE(errors.find(c.detail), std::string::npos) << c.line << "\n" << errors;
        EXPECT_NE(errors.find("ElementSortOrder: failed to load key"), std::string::npos) << c.line;
    }
}

TEST_F(CdfPromptsSort, ElementSortOrderReadsAtMostThirtyLines) {
    std::string keys = "ElementSortOrder=1,S,Lower\n";
    // One line from the key and thirty from this loop make 31 valid lines, one more than is read.
    for (int n = 1; n < 31; ++n) keys += "+1,L,Upper\n";
    // As a sort-order line this would fail the load, so the KT_OK below proves that reading
    // stopped before it.
    keys += "+not a line\n";
    CountryData *cd = Country(keys);
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(LoadPrompts(cd), KT_OK) << Errors();
    ElementSortOrder *const *table = nullptr;
    uint32_t count = 0;
    KTCDF_GetElementSortOrder(cd, &table, &count);
    EXPECT_EQ(count, 30u);
}

TEST_F(CdfPromptsSort, LevelsNotShownAtTheFirstStage) {
    // Reading stops at the first thing that is not a number, so "4 x 5" gives 4 alone and "x"
    // gives nothing, and neither fails the load. A 0 is kept as a level.
    const struct {
        const char *value;
        std::vector<int32_t> levels;
    } cases[] = {
        {"1 3", {1, 3}},
        {"0", {0}},
        {"1  2 ", {1, 2}},   // sized by the numbers read, not by the blanks
        {"4 x 5", {4}},
        {"x", {}},
    };
    for (const auto &c : cases) {
        CountryData *cd = Country(std::string("NoShowSV1Levels=") + c.value + "\n");
        ASSERT_NE(cd, nullptr);
        ASSERT_EQ(LoadPrompts(cd), KT_OK) << c.value;
        const uint32_t count = KTCDF_SV1NoShowCount(cd);
        const int32_t *levels = KTCDF_SV1NoShowLevels(cd);
        EXPECT_EQ(count, c.levels.size()) << c.value;
        // For an empty result the vector is not built, as there may be no array to read from.
        if (count != 0 && levels != nullptr) {
            EXPECT_EQ(std::vector<int32_t>(levels, levels + count), c.levels) << c.value;
        }
    }
}

TEST_F(CdfPromptsSort, UsaPreProcessorListsKeepLineOrder) {
    // The second key carries V4 in front of its name and still fills its list.
    CountryData *cd = Country("JXTPreProStreetDesc=ST\n+AVE\n+RD\nV4JXTPreProSubPremDesc=APT\n");
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(LoadPrompts(cd), KT_OK) << Errors();
    HLIST *street = nullptr;
    HLIST *subPremises = nullptr;
    KTCDF_GetUsaPreProcessorLists(cd, &street, &subPremises);
    // The call hands out the addresses of the record's own list handles, so they are valid for as
    // long as the country data is, and nothing has been copied for the caller.
    ASSERT_EQ(street, &cd->tPrompts.hUSAStreetDesc);
    ASSERT_EQ(subPremises, &cd->tPrompts.hUSASubPremDesc);
    uint64_t count = 0;
    ASSERT_EQ(KTListEntries(*street, &count), KT_OK);
    ASSERT_EQ(count, 3u);
    // Index 0 is the text on the key's own line and index 2 the second continuation line, which
    // shows that the entries are neither sorted nor reversed.
    EXPECT_STREQ(static_cast<const char *>(KTListLock(*street, 0)), "ST");
    EXPECT_STREQ(static_cast<const char *>(KTListLock(*street, 2)), "RD");
    ASSERT_EQ(KTListEntries(*subPremises, &count), KT_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(static_cast<const char *>(KTListLock(*subPremises, 0)), "APT");
}

}  // namespace
