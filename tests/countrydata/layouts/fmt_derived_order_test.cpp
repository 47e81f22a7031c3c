// Whether a layout places an element of the address model: the element
// itself (an "any" item on either side matches), or an element that an
// enabled conditional replaces by it; per layout, and over the "Partial"
// templates of the current or of every variation.
#include <gtest/gtest.h>

#include <string>

#include "countrydata/cdf_record.h"
#include "countrydata/layouts/fmt_condition.h"
#include "tests/countrydata/layouts/fmt_derived_fixture.h"
#include "kt_format.h"

namespace {

using kt::test::DerivedCountry;
using kt::test::SpecHolder;
using namespace kt::test::cdf_objects;

constexpr uint32_t kAny = KT_CDF_NONE;

// Elements P11 S12 L1(any item) C11. Conditionals: S11 stands in for S12;
// C21 for C11 only in layouts that enable ALT; a disabled record (unknown
// test kind) would put O11 for P11; S21 stands in for L21, which no layout
// holds.
const std::string kOrderLines = "AddressLineCount=2\nAddressLine1=P11,S12\nAddressLine2=L10,C11\n";
const std::string kOrderKeys = "Conditionals=S12,S12-,S11\n+C11?alt,C11-,C21\n+P11,P11~P12,O11\n+L21,L21-,S21\n";

class FmtDerivedOrder : public kt::test::CdfModelTest {};

struct OrderCase {
    const char *name;
    uint32_t object, level, item;
    int found;
    uint32_t position;
};

void ExpectOrder(FormatSpec *spec, const OrderCase &c) {
    uint32_t position = 12345;
    EXPECT_EQ(KTFormat_IsInDefaultItemOrder(spec, c.object, c.level, c.item, &position), c.found) << c.name;
    EXPECT_EQ(position, c.position) << c.name;
}

TEST_F(FmtDerivedOrder, ElementsAndTheirConditionalStandIns) {
    CountryData *cd = Make(DerivedCountry(kOrderKeys, kOrderLines));
    ASSERT_NE(cd, nullptr) << ErrorTexts();
    FormatSpec *partial = cd->atVariations[0].ptPartialTemplate;
    ASSERT_NE(partial, nullptr);
    const OrderCase cases[] = {
        {"P11 itself", kPremise, 0, 0, 1, 0},
        {"S12 itself", kStreet, 0, 1, 1, 1},
        {"S11 stands in for S12", kStreet, 0, 0, 1, 1},
        {"any-item element", kPlace, 0, 0, 1, 2},
        {"any item asked", kPostcode, 0, kAny, 1, 3},
        {"any level asked matches no level", kPlace, kAny, 0, 0, kAny},
        {"other level", kPostcode, 1, 0, 0, kAny},   // ALT is not enabled in a template
        {"disabled conditional", kOrganisation, 0, 0, 0, kAny},
        {"stand-in for an element not held", kStreet, 1, 0, 0, kAny},
        {"unknown object", kPoBox, 0, 0, 0, kAny},
    };
    for (const OrderCase &c : cases) ExpectOrder(partial, c);
}

TEST_F(FmtDerivedOrder, ALayoutEnablesNamedConditionals) {
    CountryData *cd = Make(DerivedCountry(kOrderKeys, kOrderLines));
    ASSERT_NE(cd, nullptr) << ErrorTexts();
    kt::test::IniText layouts("[Plain]\n" + kOrderLines + "[Alt]\nConditionalFormat=Use Alt\n" + kOrderLines);
    ASSERT_TRUE(layouts.ok());
    SpecHolder plain, alt;
    ASSERT_EQ(KTFormat_CreateSpecEx(plain.out(), cd, layouts.get(), "Plain", ""), KT_OK) << ErrorTexts();
    ASSERT_EQ(KTFormat_CreateSpecEx(alt.out(), cd, layouts.get(), "Alt", ""), KT_OK) << ErrorTexts();
    ASSERT_NE(alt.spec, nullptr);
    ExpectOrder(plain.spec, {"C21 without ALT", kPostcode, 1, 0, 0, kAny});
    ExpectOrder(alt.spec, {"C21 with ALT", kPostcode, 1, 0, 1, 3});
    ExpectOrder(alt.spec, {"S11 with ALT", kStreet, 0, 0, 1, 1});

    uint32_t object = 0, level = 0, item = 0;
    EXPECT_EQ(kt::cdf::ConditionApplies(alt.spec, kPostcode, 1, 0, &object, &level, &item), 1);
    EXPECT_EQ(object, kPostcode);
    EXPECT_EQ(level, 0u);
    EXPECT_EQ(item, 0u);
    // The replacement is matched, not the element replaced, and no test is run.
    EXPECT_EQ(kt::cdf::ConditionApplies(alt.spec, kPostcode, 0, 0, &object, &level, &item), 0);
    EXPECT_EQ(object, kAny);
    EXPECT_EQ(level, kAny);
    EXPECT_EQ(item, kAny);
    EXPECT_EQ(kt::cdf::ConditionApplies(plain.spec, kOrganisation, 0, 0, &object, &level, &item), 0);
}

TEST_F(FmtDerivedOrder, CurrentOrEveryVariation) {
    CountryData *cd = Make(DerivedCountry(kOrderKeys, kOrderLines) +
                           "[GBR1]\nComment=Second\nAddressLineCount=1\nAddressLine1=O11\n");
    ASSERT_NE(cd, nullptr) << ErrorTexts();
    const struct {
        const char *name;
        uint32_t current;
        uint32_t object, level, item;
        int all;
        int found;
        uint32_t position;
    } cases[] = {
        {"O11 not in variation 0", 0, kOrganisation, 0, 0, 0, 0, kAny},
        {"O11 in variation 1", 0, kOrganisation, 0, 0, 1, 1, 0},
        {"O11 current 1", 1, kOrganisation, 0, 0, 0, 1, 0},
        {"S11 not in variation 1", 1, kStreet, 0, 0, 0, 0, kAny},
        {"S11 through variation 0", 1, kStreet, 0, 0, 1, 1, 1},
        {"C21 nowhere", 0, kPostcode, 1, 0, 1, 0, kAny},
    };
    for (const auto &c : cases) {
        KTCDF_SetVariation(cd, c.current);
        uint32_t position = 12345;
        EXPECT_EQ(KTCDF_IsInDefaultItemOrder(cd, c.object, c.level, c.item, &position, c.all), c.found) << c.name;
        EXPECT_EQ(position, c.position) << c.name;
    }
}

TEST_F(FmtDerivedOrder, NoTemplatesAnswerNo) {
    CountryData *generic = nullptr;
    ASSERT_EQ(Try("", &generic, 0, ""), KT_OK);
    ASSERT_NE(generic, nullptr);
    for (int all : {0, 1}) {
        uint32_t position = 12345;
        EXPECT_EQ(KTCDF_IsInDefaultItemOrder(generic, kStreet, 0, 0, &position, all), 0);
        EXPECT_EQ(position, kAny);
    }
}

}  // namespace
