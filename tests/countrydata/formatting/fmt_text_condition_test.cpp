// Conditional formatting for an address (test kinds, joining, matched
// words), where an address holds an element's tag, and the item a
// "Picklist" template prefers for a level.
#include <gtest/gtest.h>

#include <string>

#include "countrydata/model/cdf_order.h"
#include "tests/countrydata/formatting/fmt_text_fixture.h"

namespace {

using kt::test::FmtTextCountry;
using kt::test::FmtSection;
using kt::test::LLDBuilder;
using kt::test::LLDPtr;
namespace obj = kt::test::cdf_objects;

class FmtTextCondition : public kt::test::FmtTextTest {
protected:
    // The index of the conditional that applies to the layout's S11 for
    // the address, or -1.
    int Applying(CountryData *cd, const LLD *lld, const char *element = "S11") {
        FormatSpec *spec = Layout(cd, FmtSection(std::string("AddressLineCount=2\nAddressLine1=") + element +
                                                 "\nAddressLine2=L11\n"));
        if (spec == nullptr) return -2;
        const kt::cdf::Conditional *out = nullptr;
        const int applies = kt::cdf::EvaluateCondition(spec, lld, spec->ptElements[0], &out);
        if (applies == 0) {
            EXPECT_EQ(out, nullptr);
            return -1;
        }
        const kt::cdf::Variation &variation = cd->atVariations[cd->dwCurrentVariation];
        return static_cast<int>(out - variation.ptConditionals);
    }
};

// The address of the condition cases: L11 and L21 texts (none when null),
// the L11 tag's match number, a premise.
struct ConditionAddress {
    const char *town;
    const char *district;
    uint32_t townMatch = KT_LLD_UNMATCHED;
    bool premise = false;
};

LLDPtr BuildConditionAddress(const ConditionAddress &a) {
    LLDBuilder b("GBR");
    b.Object(obj::kStreet).Level(0, 10).Tag(0, "HIGH");
    if (a.premise) b.Object(obj::kPremise).Level(0, 9).Tag(0, "12");
    if (a.town != nullptr) b.Object(obj::kPlace).Level(0, 11).Tag(0, a.town, a.townMatch);
    if (a.district != nullptr) b.Object(obj::kPlace).Level(1, 12).Tag(0, a.district);
    return b.Build();
}

TEST_F(FmtTextCondition, TestKindsAndJoining) {
    const struct {
        const char *conditionals;
        ConditionAddress address;
        int expected;   // index of the applying conditional, -1 none
    } cases[] = {
        {"S11,L11$", {"LEEDS", nullptr}, 0},
        {"S11,L11$", {nullptr, "HEADINGLEY"}, -1},
        {"S11,L11!", {"LEEDS", nullptr}, 0},
        {"S11,L11-", {nullptr, nullptr}, 0},
        {"S11,L11-", {"LEEDS", nullptr}, -1},
        {"S11,L11=L21", {"LEEDS", "LEEDS"}, 0},
        {"S11,L11=L21", {"LEEDS", "LEED"}, -1},
        {"S11,L11=L21", {nullptr, nullptr}, 0},                       // two empty texts are equal
        {"S11,L11=L21", {"LEEDS\x05LEODIS", "LEEDS"}, 0},            // the first word only
        {"S11,L11#=L21", {"LEEDS\x05LEODIS", "LEODIS", 1}, 0},       // "#": the matched word
        {"S11,L11#=L21", {"LEEDS\x0bLEODIS", "LEODIS", 1}, 0},       // words split at byte 11 too
        {"S11,L11#=L21", {"LEEDS\x05LEODIS", "LEEDS", 0xffff}, 0},   // unmatched: the first word
        {"S11,L11$&L21$", {"LEEDS", nullptr}, -1},
        {"S11,L11$&L21$", {"LEEDS", "HEADINGLEY"}, 0},
        {"S11,L11$|L21$", {nullptr, "HEADINGLEY"}, 0},
        {"S11,L11$|L21$", {nullptr, nullptr}, -1},
        {"S11,L11$|L21$&P11$", {"LEEDS", nullptr, 0xffff, false}, -1},
        {"S11,L11$|L21$&P11$", {"LEEDS", nullptr, 0xffff, true}, 0},
        {"S11,L11$&P11$|L21$", {nullptr, "HEADINGLEY"}, 0},
        {"S11,P11$,L21", {"LEEDS", nullptr}, -1},
        {"S11,L11~", {"LEEDS", nullptr}, -1},                        // an unknown kind disables it
        {"S112,L11$", {"LEEDS", nullptr}, -1},                       // another sub-item
        {"S12,L11$", {"LEEDS", nullptr}, -1},                        // another item
        {"S11,,L21", {nullptr, nullptr}, 0},                         // no tests: always
        {"S11,L11-,P11\n+S11,L11$,L21", {"LEEDS", nullptr}, 1},      // the first that holds
        {"S11,L11$,P11\n+S11,L11$,L21", {"LEEDS", nullptr}, 0},
    };
    for (const auto &c : cases) {
        CountryData *cd = Make(FmtTextCountry(std::string("Conditionals=") + c.conditionals + "\n"));
        ASSERT_NE(cd, nullptr) << c.conditionals;
        LLDPtr lld = BuildConditionAddress(c.address);
        EXPECT_EQ(Applying(cd, lld.get()), c.expected) << c.conditionals << " " << kt::test::Describe(lld.get());
    }
}

// Every tag with the test's element is read; a later one overwrites an
// earlier one.
TEST_F(FmtTextCondition, TheLastTagOfTheElementCounts) {
    CountryData *cd = Make(FmtTextCountry("Conditionals=S11,L11=L21\n"));
    ASSERT_NE(cd, nullptr);
    LLDBuilder b("GBR");
    b.Object(obj::kStreet).Level(0, 10).Tag(0, "HIGH");
    b.NewObject(obj::kPlace).Level(0, 11).Tag(0, "LEEDS");
    b.NewObject(obj::kPlace).Level(0, 12).Tag(0, "YORK");
    b.Object(obj::kPlace).Level(1, 13).Tag(0, "YORK");
    LLDPtr lld = b.Build();
    EXPECT_EQ(Applying(cd, lld.get()), 0);
}

TEST_F(FmtTextCondition, WhereTheAddressHoldsAnElement) {
    LLDBuilder b("GBR");
    b.Object(obj::kPlace).Level(1, 5).Tag(0, "HEADINGLEY");
    b.Object(obj::kPlace).Level(0, 6).Tag(2, "LEEDS").Tag(0, "LEODIS");
    auto range = b.Object(KT_OBJ_RANGE).Level(0, 7).Range(0, 10);
    range.Item().Numeric(2).Step(2).Element(obj::kPremise, 0, 0);
    range.Item().Numeric(1).Step(1).Element(obj::kPremise, 1, 3).Tag(1, "FLAT \x07");
    b.Object(obj::kPremise).Level(0, 8).Tag(0, "12");
    LLDPtr lld = b.Build();
    const struct {
        uint32_t object, level, item;
        int found;
        uint32_t objectIndex, levelIndex, tagIndex;
    } cases[] = {
        {obj::kPlace, 0, 0, 1, 0, 1, 1},
        {obj::kPlace, 0, 2, 1, 0, 1, 0},
        {obj::kPlace, 0, KT_CDF_NONE, 1, 0, 1, 0},   // any item: the level's first tag
        {obj::kPlace, 1, 0, 1, 0, 0, 0},
        {obj::kPlace, 0, 1, 0, 0, 0, 0},
        {obj::kPlace, 2, 0, 0, 0, 0, 0},
        {obj::kPremise, 0, 0, 1, 1, 0, 0},           // the range stands for P11 before the premise object
        {obj::kPremise, 1, 4, 1, 1, 0, 0},           // tag number 3 + the tag's own 1
        {obj::kPremise, 1, 3, 0, 0, 0, 0},
        {obj::kStreet, 0, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        uint32_t o = 99, l = 99, t = 99;
        const int found = kt::cdf::FindItem(lld.get(), c.object, c.level, c.item, &o, &l, &t);
        EXPECT_EQ(found, c.found) << c.object << c.level << c.item;
        if (found != 0 && c.found != 0) {
            EXPECT_EQ(o, c.objectIndex) << c.object << c.level << c.item;
            EXPECT_EQ(l, c.levelIndex) << c.object << c.level << c.item;
            EXPECT_EQ(t, c.tagIndex) << c.object << c.level << c.item;
        }
    }
}

TEST_F(FmtTextCondition, PreferredItemOfThePicklistTemplate) {
    const std::string lines = "PicklistAddressLineCount=1\nPicklistAddressLine1=S11,L21\n";
    const struct {
        const char *conditionals;
        uint32_t object, level;
        uint32_t expected;
    } cases[] = {
        {"S11,S11-,S12", obj::kStreet, 0, 1},               // nothing in the address: absent holds
        {"S11,S11$,S12", obj::kStreet, 0, KT_CDF_NONE},     // present does not
        {"S11,,S12", obj::kStreet, 0, 1},
        {"S11,,L11", obj::kStreet, 0, KT_CDF_NONE},         // another object
        {"L21,,L11", obj::kPlace, 1, KT_CDF_NONE},          // another level
        {"S11?PICK,,S12", obj::kStreet, 0, KT_CDF_NONE},    // templates enable no named conditional
        {"S11,,S12", obj::kPlace, 0, KT_CDF_NONE},          // no element of that level in the template
        {"S12,,S11", obj::kStreet, 0, KT_CDF_NONE},         // not for the template's element
    };
    for (const auto &c : cases) {
        CountryData *cd = Make(FmtTextCountry(lines + "Conditionals=" + c.conditionals + "\n"));
        ASSERT_NE(cd, nullptr) << c.conditionals;
        uint32_t level = c.level;
        EXPECT_EQ(KTCDF_GetPreferredTag(cd, &level, c.object), c.expected) << c.conditionals;
        EXPECT_EQ(level, c.level);
    }
}

}  // namespace
