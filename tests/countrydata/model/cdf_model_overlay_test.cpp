// The Overlay set list as the model keeps it: ordinary sets as the levels
// of object 13, sets with suppression rules as suppression sets, fed to
// the set-list callback the way the Overlay client hands them over.
#include <gtest/gtest.h>

#include <string>

#include "tests/countrydata/model/cdf_model_fixture.h"
#include "countrydata/model/cdf_model.h"
#include "kt_countrydata.h"
#include "kt_overlay.h"
#include "kt_status_countrydata.h"

namespace {

using kt::test::CdfModelCountry;
using namespace kt::test::cdf_objects;

class CdfModelOverlay : public kt::test::CdfModelTest {};

// The Overlay records hold plain char pointers, so the literals lose their const here. That is
// sound only as long as nobody writes through these pointers, because writing to a string literal
// is undefined.
char *Text(const char *text) { return const_cast<char *>(text); }

TEST_F(CdfModelOverlay, PlainSetsBecomeLevelsAndRuleSetsSuppressionSets) {
    CountryData *cd = Make(CdfModelCountry(""));
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(KTCDF_GetLevels(cd, kOverlay), 0u);   // no connection, no sets

    // The two fields take opposite paths. E has a name, attribute 0x1 and an empty last text, and
    // is read back as "Easting", 0x200 and a null extra text. N has no name, so its code GRID.N
    // stands in for it, while its 0x3000000 and its format text come through unchanged.
    OverlayFieldInfo gridFields[] = {{Text("E"), Text("Easting"), 8, 0x1, Text(""), 0},
                                     {Text("N"), Text(""), 8, 0x3000000u, Text("%08d"), 0}};
    OverlayFieldInfo suppressFields[] = {{Text("S"), Text(""), 1, 0x1, nullptr, 0}};
    OverlaySubset subsets[] = {{Text("Movers"), Text("MV")}};
    char *rules[] = {Text("S=Y"), Text("S=M")};
    OverlaySetInfo sets[3] = {};
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
    // so \x01B would be a single character. The level text is expected to end before the \x01
    // byte, as "Grid reference".
    sets[0] = {Text("GRID"), Text("Grid reference\x01" "B"), 2, gridFields, 0, 0, nullptr, nullptr, 0, nullptr, 0,
               nullptr};
    // The two rules at the end of the record turn this set into a suppression set instead of a
    // level.
    sets[1] = {Text("SUP"), Text("Suppression"), 1, suppressFields, 0, 0, Text("STORE"), Text("subsets"), 1, subsets,
               2, rules};
    // A set without fields and without rules still becomes a level, with zero items.
    sets[2] = {Text("MQC"), Text("Quality"), 0, nullptr, 0, 0, nullptr, nullptr, 0, nullptr, 0, nullptr};
    ASSERT_EQ(kt::cdf::StoreOverlaySets(cd, sets, 3), KT_OK);

    // Three sets went in and SUP is kept apart, so MQC moves up to level 1 although it was third
    // in the list.
    ASSERT_EQ(KTCDF_GetLevels(cd, kOverlay), 2u);
    EXPECT_EQ(KTCDF_GetItemCount(cd, kOverlay, 0), 2u);
    EXPECT_EQ(KTCDF_GetItemCount(cd, kOverlay, 1), 0u);
    const struct {
        uint32_t item;
        const char *name, *code;
        uint64_t attributes;
    } items[] = {{0, "Easting", "GRID.E", 0x200}, {1, "GRID.N", "GRID.N", 0x3000000}};
    for (const auto &i : items) {
        char name[32], specifier[32], level[32];
        uint64_t attributes = 0;
        ASSERT_EQ(KTCDF_GetItemNameEx(cd, kOverlay, 0, i.item, KT_CDF_NONE, name, sizeof name, specifier,
                                      sizeof specifier, level, sizeof level, &attributes),
                  KT_OK);
        EXPECT_STREQ(name, i.name);
        EXPECT_STREQ(specifier, i.code);
        EXPECT_STREQ(level, "Grid reference");
        EXPECT_EQ(attributes, i.attributes);
    }
    // The accessor does not return the extra text, so it is read from the model itself. An empty
    // text is stored as null, which callers can test without looking at its first character.
    const kt::cdf::Level &grid = cd->tModel.aptLevels[kOverlay][0];
    EXPECT_EQ(grid.ptItems[0].psOverlayExtra, nullptr);
    ASSERT_NE(grid.ptItems[1].psOverlayExtra, nullptr);
    EXPECT_STREQ(grid.ptItems[1].psOverlayExtra, "%08d");

    ASSERT_EQ(cd->tModel.qwSuppressionCount, 1u);
    const kt::cdf::SuppressionSet &set = cd->tModel.ptSuppressionSets[0];
    EXPECT_EQ(set.bActive, 0u);
    // The position counts within the whole list handed over, plain sets included: SUP is
    // suppression set 0 but stood at index 1.
    EXPECT_EQ(set.qwPosition, 1u);
    EXPECT_STREQ(set.psCode, "SUP");
    EXPECT_STREQ(set.psStoreName, "STORE");
    EXPECT_STREQ(set.psSubsetFile, "subsets");
    ASSERT_EQ(set.dwSubsetCount, 1u);
    EXPECT_STREQ(set.ptSubsets[0].psName, "Movers");
    EXPECT_STREQ(set.ptSubsets[0].psCode, "MV");
    ASSERT_EQ(set.dwRuleCount, 2u);
    EXPECT_STREQ(set.ppsRules[1], "S=M");
    EXPECT_STREQ(set.tLevel.psDescription, "Suppression");
    ASSERT_EQ(set.tLevel.iItemCount, 1);
    EXPECT_STREQ(set.tLevel.ptItems[0].psName, "");   // a suppression item keeps the field's name
    EXPECT_EQ(set.tLevel.ptItems[0].qwAttributes, 0x200u);

    // A second list replaces the first.
    ASSERT_EQ(kt::cdf::StoreOverlaySets(cd, &sets[2], 1), KT_OK);
    // One level is left, MQC, and the suppression set went with the old list, so a new list is not
    // merged into the stored one.
    EXPECT_EQ(KTCDF_GetLevels(cd, kOverlay), 1u);
    EXPECT_EQ(cd->tModel.qwSuppressionCount, 0u);
}

}  // namespace
