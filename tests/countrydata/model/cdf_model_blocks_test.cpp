// The identity read by the loading sequence, the PO box names, the global
// element list, the element constraints and the generic model of a handle
// without data id.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/countrydata/model/cdf_model_fixture.h"
#include "countrydata/cdf_create.h"
#include "kt_countrydata.h"
#include "kt_status_countrydata.h"

namespace {

using kt::test::CdfModelCountry;
using namespace kt::test::cdf_objects;

// Creates handles from short ini texts and reads back what the creation stored, through the KTCDF
// accessors and in places from the handle's own fields. Tests that go through Make or Try leave
// the deletion to the fixture's TearDown; the last one calls the creation core directly and has to
// delete its handle itself. CdfModelCountry supplies the required keys, so a test spells out just
// the keys it is about. Expected values follow from the ini text in the same test, so the two
// change together.
class CdfModelBlocks : public kt::test::CdfModelTest {};

// [GBR] has no ShortISOCode here, so the short code has to come from [UK], the section that
// CountryCode names.
TEST_F(CdfModelBlocks, IdentityAndSwitches) {
    CountryData *cd = Make(
        "[GBR]\nCountryCode=UK\nCountryName=Britain\nComment=Standard\nDefaultItemOrder=S11\nAddressLineCount=1\n"
        "AncillaryDataConversion=ZZ,none,left\nCDFVersion=0x12\nExpandableRanges=\nDataAbbreviated=Yes\n"
        "044Stage1Prompt=Enter a postcode\nSingleLineDistances=3,4\nMorvaneOutOfOrderScoring=1\n"
        "[UK]\nShortISOCode=GB\n");
    ASSERT_NE(cd, nullptr);
    char text[80], iso3[4], iso2[3];
    KTCDF_GetDataTitle(cd, text, sizeof text);
    EXPECT_STREQ(text, "Britain");
    KTCDF_GetCountryAddressElements(cd, text, sizeof text, iso3, iso2);
    EXPECT_STREQ(text, "Britain");   // CountryAddressElement defaults to CountryName
    EXPECT_STREQ(iso3, "UK");        // LongISOCode defaults to CountryCode
    EXPECT_STREQ(iso2, "GB");        // found in the base country's section
    // The value "ZZ,none,left" is split at its first comma, so the second comma stays part of the
    // replacement.
    EXPECT_STREQ(cd->sAncillaryReplaced, "ZZ");
    EXPECT_STREQ(cd->sAncillaryReplacement, "none,left");
    EXPECT_EQ(KTCDF_Version(cd), 0x12u);
    int abbreviated = 0, expandable = 1;
    EXPECT_EQ(KTCDF_DataInfo(cd, &abbreviated, &expandable), 44u);
    EXPECT_EQ(abbreviated, 1);
    EXPECT_EQ(expandable, 0);   // present but empty reads 0
    KTCDF_GetStage1Prompt(cd, text, sizeof text);
    EXPECT_STREQ(text, "Enter a postcode");
    KTCDF_GetStreetPrompt(cd, text, sizeof text);
    EXPECT_STREQ(text, "");
    // The nines show which outputs are written: the text gives two distances, 3 and 4, and the
    // fourth output must still change from 9 to 0.
    int d[4] = {9, 9, 9, 9};
    EXPECT_EQ(KTCDF_GetSLDistances(cd, &d[0], &d[1], &d[2], &d[3]), 1);
    EXPECT_EQ(d[0], 3);
    EXPECT_EQ(d[1], 4);
    EXPECT_EQ(d[3], 0);
    EXPECT_STREQ(KTCDF_GetSLTermSeps(cd), ",");
    EXPECT_EQ(KTCDF_OutOfOrderScoring(cd), 1u);

    cd = Make(CdfModelCountry(""));
    ASSERT_NE(cd, nullptr);
    // Without a SingleLineDistances key the call answers 0, where it answered 1 above.
    EXPECT_EQ(KTCDF_GetSLDistances(cd, &d[0], &d[1], &d[2], &d[3]), 0);
    // The name buffer is null with size 0 because just the codes are wanted. This text has no
    // CountryCode, and the long code equals the data id.
    KTCDF_GetCountryAddressElements(cd, nullptr, 0, iso3, iso2);
    EXPECT_STREQ(iso3, "GBR");
    EXPECT_STREQ(iso2, "GB");
    // A missing ExpandableRanges key reads 1, unlike the empty one above, which reads 0.
    EXPECT_EQ(KTCDF_ExpandableRanges(cd), 1u);
}

TEST_F(CdfModelBlocks, WithoutCountryNameTheCreationFails) {
    // The CountryName under [KTDefault] must not stand in for the one missing from [GBR]; the
    // creation fails and leaves the handle null.
    CountryData *cd = nullptr;
    EXPECT_EQ(Try("[GBR]\nComment=Standard\nDefaultItemOrder=S11\n[KTDefault]\nCountryName=Any\n", &cd),
              KT_ERR_CDF_CONFIG_ENTRY);
    EXPECT_EQ(cd, nullptr);
    EXPECT_NE(ErrorTexts().find("Check configuration entry for data ID : GBR"), std::string::npos) << ErrorTexts();
}

TEST_F(CdfModelBlocks, PoBoxNamesWithAliasesPrefixesAndMatchValues) {
    // POBoxMatch lines pair with POBoxName lines by position: 3 goes to the first name, 7 to the
    // second, and the last two names have no line and read 0. Blanks around a name are dropped.
    CountryData *cd = Make(CdfModelCountry("POBoxName= PO Box \n+Postfach#PF\n+Box@\n+Case#\nPOBoxMatch=3\n+7\n"));
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(KTCDF_GetPOBoxCount(cd), 4u);
    const struct {
        const char *name;
        int alias;
        uint32_t plain, prefix, match;
    } expected[] = {{"PO Box", 0, 1, 0, 3}, {"PF", 1, 0, 0, 7}, {"Box@", 0, 0, 1, 0}, {"Case", 0, 0, 0, 0}};
    for (uint32_t n = 0; n < 4; ++n) {
        char name[32];
        int alias = -1;
        ASSERT_EQ(KTCDF_GetPOBoxInfo(cd, n, name, sizeof name, &alias), KT_OK);
        EXPECT_STREQ(name, expected[n].name);
        EXPECT_EQ(alias, expected[n].alias) << n;
        // KTCDF_GetPOBoxInfo gives just the name and the alias flag, so the other fields are read
        // from the list record, which stays locked until the KTListUnLock below.
        const auto *record = static_cast<const kt::cdf::PoBoxName *>(KTListLock(cd->tModel.hPoBoxNames, n));
        EXPECT_EQ(record->bPlain, expected[n].plain) << n;
        EXPECT_EQ(record->bPrefix, expected[n].prefix) << n;
        EXPECT_EQ(record->dwMatch, expected[n].match) << n;
        KTListUnLock(cd->tModel.hPoBoxNames, n);
    }
    char name[32];
    int alias;
    // Four names have the indexes 0 to 3, so 4 is the first index past the end.
    EXPECT_EQ(KTCDF_GetPOBoxInfo(cd, 4, name, sizeof name, &alias), -1040);
}

TEST_F(CdfModelBlocks, GlobalElements) {
    // The part before the comma is the label, and "|" separates alternatives: alternative 0 of
    // GS11 is "S11 S12" and alternative 1 is "S12". GX11 and GX12 are answered although the text
    // has no key for them.
    CountryData *cd = Make(CdfModelCountry("STS=Street,S11 S12|S12\nV4PL1=District,L31\n"));
    ASSERT_NE(cd, nullptr);
    const struct {
        const char *name;
        int alternative;
        bool labelBuffer;
        const char *label, *elements;
        int found;
    } cases[] = {{"GX11", 0, true, "Country", "X11", 1},
                 {"gx12", 0, true, "3 character country ISO code", "X12", 1},
                 {"GS11", 0, true, "Street", "S11 S12", 1},
                 {"GS11", 1, false, "", "S12", 1},
                 {"GL31", 1, true, "District", "L31", 1},
                 {"GN11", 0, true, "", "", 0}};
    for (const auto &c : cases) {
        char label[40] = "", elements[40] = "x";
        int found = -1;
        // An unknown element such as GN11 is no error: the status is KT_OK and found is 0, which
        // is why the loop then skips the texts. A null label pointer is accepted, and label then
        // keeps its initial empty text.
        EXPECT_EQ(KTCDF_GlobalFormat(cd, c.name, c.alternative, c.labelBuffer ? label : nullptr, sizeof label,
                                     elements, sizeof elements, &found),
                  KT_OK);
        EXPECT_EQ(found, c.found) << c.name;
        if (c.found == 0) continue;
        EXPECT_STREQ(label, c.label) << c.name;
        EXPECT_STREQ(elements, c.elements) << c.name;
    }
}

TEST_F(CdfModelBlocks, ElementConstraints) {
    std::string many = "ElementConstraints=b S1";
    for (int n = 0; n < 24; ++n) many += ",L1";
    // The first 19 characters of many are "ElementConstraints=". Cutting them off leaves "b
    // S1,L1,...", which becomes the key's second line.
    CountryData *cd = Make(CdfModelCountry("ElementConstraints=a S1,L2,Q3,C1\n+" + many.substr(19) + "\n"));
    ASSERT_NE(cd, nullptr);
    const uint8_t *a = KTCDF_ConvertConstraint(cd, 'A');
    ASSERT_NE(a, nullptr);
    // The first byte is the number of elements, followed by three bytes each for object, level and
    // item. S1 gives 3, 0, 0xFF and L2 gives 6, 1, 0xFF, with 0xFF where no item is named. C1
    // comes after Q3 and is lost with it.
    const uint8_t expectedA[] = {2, 3, 0, 0xFF, 6, 1, 0xFF, 0};   // Q ends the list
    EXPECT_EQ(std::memcmp(a, expectedA, sizeof expectedA), 0);
    const uint8_t *b = KTCDF_ConvertConstraint(cd, 'b');
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[0], 20);   // the 21st element ends the list
    // Element n starts at byte 1 + 3 * n. The line for b has 25 elements, S1 and 24 times L1;
    // number 19 at byte 58 is the last one kept, and byte 61 reads 0.
    EXPECT_EQ(b[1 + 3 * 19], 6);
    EXPECT_EQ(b[1 + 3 * 20], 0);
    EXPECT_EQ(KTCDF_ConvertConstraint(cd, 'c'), nullptr);
}

TEST_F(CdfModelBlocks, GenericModelWithoutDataId) {
    CountryData *cd = nullptr;
    // Try always passes a text, so the core is called directly here, with a null text and an empty
    // data id.
    ASSERT_EQ(kt::cdf::CreateCountryData(&cd, nullptr, "", nullptr, 0, nullptr), KT_OK);
    ASSERT_NE(cd, nullptr);
    int variations = 0;
    KTCDF_GetVariations(cd, &variations);
    EXPECT_EQ(variations, 1);
    // Like every handle it has the blank example address.
    ASSERT_EQ(KTCDF_GetExampleCount(cd), 1u);
    char description[32] = "";
    EXPECT_EQ(KTCDF_GetExampleDescription(cd, 0, description, sizeof description), KT_OK);
    EXPECT_STREQ(description, "A blank address");
    const char *order[] = {"N11", "O11", "B11", "S11", "S12", "L31", "L21", "L11", "C11"};
    ASSERT_EQ(KTCDF_GetOrderCount(cd), std::size(order));
    for (uint32_t n = 0; n < std::size(order); ++n) {
        uint32_t object, level, item, expectedObject, expectedLevel, expectedItem;
        uint64_t flags = 9;
        KTCDF_GetOrderItem(cd, n, &object, &level, &item, nullptr, &flags);
        // The expected indexes come from parsing the specifier, whose digits count from 1: L31 is
        // place, level 2, item 0.
        KTCDF_ParseSpecifier(order[n], &expectedObject, &expectedLevel, &expectedItem);
        EXPECT_EQ(object, expectedObject) << order[n];
        EXPECT_EQ(level, expectedLevel) << order[n];
        EXPECT_EQ(item, expectedItem) << order[n];
        EXPECT_EQ(flags, 0u);
    }
    const struct {
        uint32_t object, level, item;
        const char *name;
        uint64_t attributes;
    } names[] = {{kPerson, 0, 0, "Name", 0},          {kOrganisation, 0, 0, "Organisation", 0},
                 {kStreet, 0, 1, "Dependent street", 0}, {kPostcode, 0, 0, "Postcode", 0},
                 {kPoBox, 0, 0, "PO Box", 0},          {kPlace, 0, 0, "Town", 0},
                 {kPlace, 2, 0, "Dependent locality", 0}, {kCountry, 0, 0, "Country", 0},
                 {kCountry, 0, 1, "3 character country ISO code", 0x40}};
    for (const auto &n : names) {
        uint64_t attributes = 9;
        EXPECT_EQ(ItemName(cd, n.object, n.level, n.item, &attributes), n.name);
        EXPECT_EQ(attributes, n.attributes) << n.name;
    }
    EXPECT_EQ(KTCDF_GetLevels(cd, kPremise), 0u);
    EXPECT_EQ(KTCDF_GetLevels(cd, kPlace), 3u);
    // The model has an item named "PO Box", but the list of PO box names is separate and empty.
    EXPECT_EQ(KTCDF_GetPOBoxCount(cd), 0u);
    // This handle was not made through Try, so TearDown does not know it.
    KTCDF_Delete(cd);
}

}  // namespace
