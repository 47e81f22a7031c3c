// The levels and items of the address model: attribute characters, the
// whole-level item, sub-items, the ISO-code items of the country, the
// failures of level lines, and the item-name accessors over them.
#include <gtest/gtest.h>

#include <string>

#include "countrydata/model/cdf_model.h"
#include "kt_countrydata.h"
#include "kt_status_countrydata.h"
#include "tests/countrydata/model/cdf_model_fixture.h"

namespace {

using kt::test::CdfModelCountry;

// Feeds level lines such as StreetLevels to the creation and checks the resulting levels, items
// and attribute bits through the item-name accessors. A level line starts with the number of
// levels, then the number of item texts for each level; the "+" lines below hold those texts, one
// line per level unless a backslash continues it. Levels, items and sub-items are indexed from 0
// in the calls but from 1 in specifiers. KT_CDF_NONE as the item asks for the whole-level item.
class CdfModelLevels : public kt::test::CdfModelTest {};

using namespace kt::test::cdf_objects;

TEST_F(CdfModelLevels, StreetLevelWithWholeLevelItemAndSubItems) {
    // Three item texts are announced, but the one marked "@" goes to a place of its own, so the
    // level counts two items and Name has index 0.
    CountryData *cd = Make(CdfModelCountry("StreetLevels=1,3\n+@Thoroughfare,*Name[a]Main[b]Second,=Type\n"));
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(KTCDF_GetLevels(cd, kStreet), 1u);
    EXPECT_EQ(KTCDF_GetItemCount(cd, kStreet, 0), 2u);
    uint64_t attributes = 0;
    EXPECT_EQ(ItemName(cd, kStreet, 0, 0, &attributes), "Name");
    // The star gives 0x10 and "=" gives 0x40 in the item below. Both items also carry 0x400 in
    // this level, which has a whole-level item; a starred item in a level without one reads 0x10
    // alone.
    EXPECT_EQ(attributes, 0x410u);
    EXPECT_EQ(ItemName(cd, kStreet, 0, 1, &attributes), "Type");
    EXPECT_EQ(attributes, 0x440u);
    EXPECT_EQ(ItemName(cd, kStreet, 0, KT_CDF_NONE, &attributes), "Thoroughfare");
    EXPECT_EQ(attributes, 0u);
    EXPECT_EQ(KTCDF_GetSubItemCount(cd, kStreet, 0, 0), 2u);
    EXPECT_EQ(KTCDF_GetSubItemCount(cd, kStreet, 0, KT_CDF_NONE), 0u);
    // The letters in brackets are the keys of the sub-items, and the text after each bracket is
    // its name: a for Main, b for Second.
    const kt::cdf::Item &name = cd->tModel.aptLevels[kStreet][0].ptItems[0];
    EXPECT_EQ(name.ptSubItems[0].chKey, 'a');
    EXPECT_EQ(name.ptSubItems[1].chKey, 'b');
    char text[64];
    ASSERT_EQ(KTCDF_GetSubItemName(cd, kStreet, 0, 0, 1, text, sizeof text), KT_OK);
    EXPECT_STREQ(text, "Second");
    // Two sub-items have the indexes 0 and 1. The failing call must also empty the buffer, which
    // still holds "Second" from the call before.
    EXPECT_EQ(KTCDF_GetSubItemName(cd, kStreet, 0, 0, 2, text, sizeof text), KT_ERR_CDF_ELEMENT_RANGE);
    EXPECT_STREQ(text, "");

    char specifier[16], levelText[16];
    ASSERT_EQ(KTCDF_GetItemNameEx(cd, kStreet, 0, 0, 1, text, sizeof text, specifier, sizeof specifier, levelText,
                                  sizeof levelText, nullptr),
              KT_OK);
    // Street 3, level 0, item 0, sub-item 1 becomes S112, as each index goes up by one. The
    // sub-item's name follows the item's in parentheses.
    EXPECT_STREQ(specifier, "S112");
    EXPECT_STREQ(text, "Name (Second)");
    EXPECT_STREQ(levelText, "");
    ASSERT_EQ(KTCDF_GetItemNameEx(cd, kStreet, 0, 1, KT_CDF_NONE, text, sizeof text, specifier, sizeof specifier,
                                  nullptr, 0, nullptr),
              KT_OK);
    EXPECT_STREQ(specifier, "S12");
    // Type has no sub-items, so even index 0 is out of range; KT_CDF_NONE, as in the call before,
    // asks for the item itself.
    EXPECT_EQ(KTCDF_GetItemNameEx(cd, kStreet, 0, 1, 0, text, sizeof text, specifier, sizeof specifier, nullptr, 0,
                                  nullptr),
              KT_ERR_CDF_ELEMENT_RANGE);
    EXPECT_STREQ(text, "");
    EXPECT_NE(ErrorTexts().find("SubItem out of range"), std::string::npos) << ErrorTexts();
}

TEST_F(CdfModelLevels, ItemsOutsideTheModelAnswerMinus3703) {
    CountryData *cd = Make(CdfModelCountry("PremiseLevels=\nStreetLevels=1,1\n+Name\n"));
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(KTCDF_GetLevels(cd, kPremise), 0u);
    const struct {
        uint32_t object, level, item;
        const char *detail;
    } cases[] = {{kPremise, 0, 0, "Object/level out of range"},
                 {14, 0, 0, "Object/level out of range"},
                 {kStreet, 1, 0, "Object/level out of range"},
                 {kStreet, 0, 1, "Item out of range"},
                 {kStreet, 0, KT_CDF_NONE, "Item out of range"},
                 {13, 0, KT_CDF_NONE, "Object/level out of range"}};
    for (const auto &c : cases) {
        // Both outputs start with other values, so the checks below prove that a failure clears
        // them.
        char name[16] = "x";
        uint64_t attributes = 7;
        EXPECT_EQ(KTCDF_GetItemName(cd, c.object, c.level, c.item, name, sizeof name, &attributes),
                  KT_ERR_CDF_ELEMENT_RANGE);
        EXPECT_STREQ(name, "");
        EXPECT_EQ(attributes, 0u);
        EXPECT_NE(ErrorTexts().find(c.detail), std::string::npos) << c.object << " " << c.level << " " << c.item;
    }
}

TEST_F(CdfModelLevels, PercentClearsAStarOnlyWithCreationFlag0x200) {
    const std::string text = CdfModelCountry("StreetLevels=1,2\n+*%Name,%*Type\n");
    const struct {
        uint64_t flags;
        uint64_t first, second;
    } cases[] = {{0, 0x10, 0x10}, {0x200, 0, 0x10}};
    for (const auto &c : cases) {
        CountryData *cd = Make(text, c.flags);
        ASSERT_NE(cd, nullptr);
        uint64_t attributes = 0;
        EXPECT_EQ(ItemName(cd, kStreet, 0, 0, &attributes), "Name");
        EXPECT_EQ(attributes, c.first) << c.flags;
        EXPECT_EQ(ItemName(cd, kStreet, 0, 1, &attributes), "Type");
        EXPECT_EQ(attributes, c.second) << c.flags;
    }
}

TEST_F(CdfModelLevels, AttributeCharactersAndNames) {
    CountryData *cd = Make(CdfModelCountry("PlaceLevels=2,3,1\n+-Town,#!Area,'s Hertogen+bosch\n+ ~Region\n"));
    ASSERT_NE(cd, nullptr);
    const struct {
        uint32_t level, item;
        const char *name;
        uint64_t attributes;
    } cases[] = {{0, 0, "Town", 0x20}, {0, 1, "Area", 0x180}, {0, 2, "'s Hertogen+bosch", 0}, {1, 0, "Region", 0}};
    for (const auto &c : cases) {
        uint64_t attributes = 99;
        EXPECT_EQ(ItemName(cd, kPlace, c.level, c.item, &attributes), c.name);
        EXPECT_EQ(attributes, c.attributes) << c.name;
    }
}

TEST_F(CdfModelLevels, CountryLevelGetsTheIsoCodeItems) {
    CountryData *cd = Make(CdfModelCountry("CountryLevels=1,1\n+Country\n"));
    ASSERT_NE(cd, nullptr);
    // One item is configured; the creation adds the two ISO-code items behind it, at indexes 1 and
    // 2.
    EXPECT_EQ(KTCDF_GetItemCount(cd, kCountry, 0), 3u);
    uint64_t attributes = 0;
    EXPECT_EQ(ItemName(cd, kCountry, 0, 1, &attributes), "3 character country ISO code");   // X12
    EXPECT_EQ(attributes, 0x40u);
    EXPECT_EQ(ItemName(cd, kCountry, 0, 2, &attributes), "2 character country ISO code");   // X13
    EXPECT_EQ(attributes, 0x40u);
    uint32_t object = 0, level = 0, item = 0;
    // X13 parses to item index 2, so the specifier reaches the same item as the direct indexes
    // above.
    KTCDF_ParseSpecifier("X13", &object, &level, &item);
    EXPECT_EQ(ItemName(cd, object, level, item), "2 character country ISO code");

    // A whole-level item stays after the counted items.
    cd = Make(CdfModelCountry("CountryLevels=1,2\n+@All,Country\n"));
    ASSERT_NE(cd, nullptr);
    // Of the two texts "@All" is not counted, which leaves Country and the two added items.
    EXPECT_EQ(KTCDF_GetItemCount(cd, kCountry, 0), 3u);
    EXPECT_EQ(ItemName(cd, kCountry, 0, 0), "Country");
    EXPECT_EQ(ItemName(cd, kCountry, 0, 2), "2 character country ISO code");
    EXPECT_EQ(ItemName(cd, kCountry, 0, KT_CDF_NONE), "All");
}

TEST_F(CdfModelLevels, ABackslashContinuesTheLevelLine) {
    // In the ini text the first line ends in a comma and one backslash. The comma still separates
    // the items, so Type, from the next line, has index 1.
    CountryData *cd = Make(CdfModelCountry("StreetLevels=1,3\n+Name,\\\n+Type,Number\n"));
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(ItemName(cd, kStreet, 0, 1), "Type");
    EXPECT_EQ(ItemName(cd, kStreet, 0, 2), "Number");
}

TEST_F(CdfModelLevels, LevelLinesThatCannotBeReadFailWithTheKeyName) {
    const char *texts[] = {
        "StreetLevels=2,1,1\n+Name\n",          // the second level's line is missing
        "PlaceLevels=1,3\n+Town,Area\n",        // fewer item texts than the count
        "PlaceLevels=1,-1\n+Town\n",            // a negative count
        "PlaceLevels=1,2\n+Town,\\\n",          // the backslash's line is missing
    };
    for (const char *keys : texts) {
        CountryData *cd = nullptr;
        // The level line is not accepted in part: one missing or short line fails the whole
        // creation and no handle is returned.
        EXPECT_EQ(Try(CdfModelCountry(keys), &cd), KT_ERR_CDF_SETTING_LINES) << keys;
        EXPECT_EQ(cd, nullptr);
        // The part before "=" is the key, such as StreetLevels, which the error text has to name.
        const std::string key = std::string(keys).substr(0, std::string(keys).find('='));
        EXPECT_NE(ErrorTexts().find(key), std::string::npos) << ErrorTexts();
    }
}

TEST_F(CdfModelLevels, LaterItemTextsAreIgnoredAndASecondAtIsNoWholeLevelItem) {
    // The count of 3 includes the "@" text, so Whole, Name and Type use it up and Extra is the
    // fourth. The second "@" is removed from the name, but Name becomes an ordinary item.
    CountryData *cd = Make(CdfModelCountry("StreetLevels=1,3\n+@Whole,@Name,Type,Extra\n"));
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(KTCDF_GetItemCount(cd, kStreet, 0), 2u);
    uint64_t attributes = 0;
    EXPECT_EQ(ItemName(cd, kStreet, 0, 0, &attributes), "Name");
    EXPECT_EQ(attributes, 0x400u);
    EXPECT_EQ(ItemName(cd, kStreet, 0, 1), "Type");
    EXPECT_EQ(ItemName(cd, kStreet, 0, KT_CDF_NONE), "Whole");
}

}  // namespace
