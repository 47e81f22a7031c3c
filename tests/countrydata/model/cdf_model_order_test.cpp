// The per-variation blocks of the address model: default order with its
// joins, break pairs, local constructs, conditionals, the variations
// themselves, and their accessors.
#include <gtest/gtest.h>

#include <string>

#include "tests/countrydata/model/cdf_model_fixture.h"
#include "countrydata/model/cdf_order.h"
#include "kt_countrydata.h"
#include "kt_status_countrydata.h"

namespace {

using kt::test::CdfModelCountry;

// Checks the settings that belong to a variation: element order, breaks, constructs and
// conditionals, each written as ini lines of specifiers and read back through accessors or from
// atVariations. The order accessors take no variation number and answer for the current one, which
// is 0 after creation and changes through KTCDF_SetVariation. Malformed lines must fail the
// creation with a status and an error text, whereas some blank or repeated lines are simply passed
// over. OrderOf collects the whole order so that it can be compared in one step.
class CdfModelOrder : public kt::test::CdfModelTest {};

using namespace kt::test::cdf_objects;

struct OrderRow {
    uint32_t object, level, item, sub;
    uint64_t flags;
};

// Reads the order of the handle's current variation; to see another one, call KTCDF_SetVariation
// first.
std::vector<OrderRow> OrderOf(CountryData *cd) {
    std::vector<OrderRow> rows;
    for (uint32_t n = 0; n < KTCDF_GetOrderCount(cd); ++n) {
        OrderRow row{};
        KTCDF_GetOrderItem(cd, n, &row.object, &row.level, &row.item, &row.sub, &row.flags);
        rows.push_back(row);
    }
    return rows;
}

// Comparing two vectors of rows with EXPECT_EQ needs this operator. It covers all five fields, so
// a new field of OrderRow has to be added here too.
bool operator==(const OrderRow &a, const OrderRow &b) {
    return a.object == b.object && a.level == b.level && a.item == b.item && a.sub == b.sub && a.flags == b.flags;
}

TEST_F(CdfModelOrder, BlankSeparatedSpecifiersWithJoinsAndHash) {
    // Two blanks between specifiers count as one separator. The join S11+S12 sets flag 1 on its
    // first element and flag 2 on its second, while L11 is not joined and keeps 0.
    CountryData *cd = Make(CdfModelCountry("Concatenated=S11+S12\n", "S11 S12  L11"));
    ASSERT_NE(cd, nullptr);
    const std::vector<OrderRow> expected = {
        {kStreet, 0, 0, KT_CDF_NONE, 1}, {kStreet, 0, 1, KT_CDF_NONE, 2}, {kPlace, 0, 0, KT_CDF_NONE, 0}};
    EXPECT_EQ(OrderOf(cd), expected);
    const kt::cdf::Variation &variation = cd->atVariations[0];
    // The variation's ptOrderCopy must hold the same sequence: entry 1 is S12, so its item index
    // is 1.
    EXPECT_EQ(variation.ptOrderCopy[1].dwItem, 1u);
    EXPECT_EQ(variation.ptOrderCopy[2].dwObject, kPlace);

    cd = Make(CdfModelCountry("V4DefaultItemOrder=C11# S111\n", "L11"));
    ASSERT_NE(cd, nullptr);   // the version-tagged key wins
    // A trailing "#" sets flag 4. S111 has a third digit, which becomes sub-item 0, where
    // two-digit specifiers have KT_CDF_NONE.
    const std::vector<OrderRow> tagged = {{kPostcode, 0, 0, KT_CDF_NONE, 4}, {kStreet, 0, 0, 0, 0}};
    EXPECT_EQ(OrderOf(cd), tagged);
}

TEST_F(CdfModelOrder, MissingOrInvalidOrderFails) {
    const struct {
        std::string text;
        const char *detail;
    } cases[] = {{"[GBR]\nCountryName=Britain\nComment=Standard\n", "Order data omitted"},
                 {CdfModelCountry("", "S11 R11"), "Invalid order string"},
                 {CdfModelCountry("", "S11 Q11"), "Invalid order string"}};
    for (const auto &c : cases) {
        CountryData *cd = nullptr;
        EXPECT_EQ(Try(c.text, &cd), KT_ERR_CDF_ORDER) << c.text;
        EXPECT_NE(ErrorTexts().find(c.detail), std::string::npos) << ErrorTexts();
    }
}

TEST_F(CdfModelOrder, ItemPositionAndFindOrderItem) {
    CountryData *cd = Make(CdfModelCountry("StreetLevels=1,2\n+Name,Type\nPlaceLevels=1,1\n+Town\n", "S11 L11#"));
    ASSERT_NE(cd, nullptr);
    const struct {
        const char *specifier;
        uint32_t position;
        uint64_t flags;
    } cases[] = {{"L11", 1, 4}, {"S11", 0, 0}, {"S12", 2, 0}, {"S13", KT_CDF_NONE, 0}, {"S21", KT_CDF_NONE, 0}};
    for (const auto &c : cases) {
        uint32_t position = 0, object, level, item, sub;
        uint64_t flags = 0;
        EXPECT_EQ(KTCDF_GetItemPosition(cd, c.specifier, &position, &object, &level, &item, &sub, &flags), KT_OK);
        EXPECT_EQ(position, c.position) << c.specifier;
        EXPECT_EQ(flags, c.flags) << c.specifier;
    }
    uint32_t position = 0, object, level, item, sub;
    uint64_t flags;
    // Here the specifier itself cannot be read, so the call fails and the error text quotes it.
    EXPECT_EQ(KTCDF_GetItemPosition(cd, "R11", &position, &object, &level, &item, &sub, &flags),
              KT_ERR_CDF_ELEMENT_RANGE);
    EXPECT_NE(ErrorTexts().find("R11"), std::string::npos);
    EXPECT_EQ(KTCDF_FindOrderItem(cd, kPlace, 0, 0, KT_CDF_NONE), 1u);
    // The sub-item has to match as well: L11 stands in the order without one, so asking for
    // sub-item 0 finds nothing.
    EXPECT_EQ(KTCDF_FindOrderItem(cd, kPlace, 0, 0, 0), KT_CDF_NONE);
    EXPECT_EQ(KTCDF_FindOrderItem(cd, 13, 0, 0, KT_CDF_NONE), KT_CDF_NONE);
}

TEST_F(CdfModelOrder, BreakPairs) {
    // The empty "+" line is skipped and does not end the list, so the pair C11,L21 after it still
    // counts.
    CountryData *cd = Make(CdfModelCountry("BreakElements=S11,L11\n+\n+C11,L21\n"));
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(KTCDF_ElementBreak(cd, kStreet, 0, 0, kPlace, 0, 0), 1);
    EXPECT_EQ(KTCDF_ElementBreak(cd, kPostcode, 0, 0, kPlace, 1, 0), 1);
    // A pair has a direction: S11 before L11 is a break, L11 before S11 is not.
    EXPECT_EQ(KTCDF_ElementBreak(cd, kPlace, 0, 0, kStreet, 0, 0), 0);
    // The bad lines have an unknown object second, a specifier without its item digit, and an
    // unknown object first.
    for (const char *line : {"BreakElements=S11,Q11\n", "BreakElements=S11,L1\n", "BreakElements=R11,L11\n"}) {
        CountryData *bad = nullptr;
        EXPECT_EQ(Try(CdfModelCountry(line), &bad), KT_ERR_CDF_INVALID_OBJECT) << line;
        EXPECT_NE(ErrorTexts().find("Invalid object"), std::string::npos);
    }
}

TEST_F(CdfModelOrder, LocalConstructs) {
    CountryData *cd = Make(CdfModelCountry(
        "LocalConstructs=S11{ of the long text }L11,notsec\n+P11{-}S11\n+P11{-}S11\n+S12{}C11, x ,NotSec\n"));
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(KTCDF_GetOutOfOrderCount(cd), 3u);   // the repeated line is one entry
    const struct {
        uint32_t first[3];
        const char *text;
        uint32_t second[3];
        // The text " of the long text " comes back as its first 12 characters, leading blank
        // included.
        uint32_t notSec;
    } expected[] = {{{kStreet, 0, 0}, " of the long", {kPlace, 0, 0}, 1},
                    {{0, 0, 0}, "-", {kStreet, 0, 0}, 0},
                    {{kStreet, 0, 1}, "", {kPostcode, 0, 0}, 1}};
    for (uint32_t n = 0; n < 3; ++n) {
        uint32_t o1, l1, i1, o2, l2, i2, notSec;
        // Room for 12 characters and the terminator; the call takes no buffer size, so the array
        // must not be made smaller.
        char text[13];
        ASSERT_EQ(KTCDF_GetOutOfOrderItem(cd, n, &o1, &l1, &i1, &o2, &l2, &i2, text, &notSec), KT_OK);
        EXPECT_EQ(o1, expected[n].first[0]);
        EXPECT_EQ(i1, expected[n].first[2]);
        EXPECT_STREQ(text, expected[n].text);
        EXPECT_EQ(o2, expected[n].second[0]);
        EXPECT_EQ(notSec, expected[n].notSec) << n;
    }
    uint32_t o1, l1, i1, o2, l2, i2, notSec;
    char text[13];
    EXPECT_EQ(KTCDF_GetOutOfOrderItem(cd, 3, &o1, &l1, &i1, &o2, &l2, &i2, text, &notSec), -1040);
    // A blank before the brace, an invalid second specifier and a missing closing brace each fail
    // the creation.
    for (const char *line : {"LocalConstructs=S11 {x}L11\n", "LocalConstructs=S11{x}R11\n", "LocalConstructs=S11{x\n"}) {
        CountryData *bad = nullptr;
        EXPECT_EQ(Try(CdfModelCountry(line), &bad), KT_ERR_CDF_ORDER) << line;
        EXPECT_NE(ErrorTexts().find("Invalid LocalConstructs string"), std::string::npos);
    }
}

TEST_F(CdfModelOrder, ConditionalsWithTermsAndDisabledRecords) {
    CountryData *cd = Make(CdfModelCountry(
        "Conditionals=S11?abc,S12=L11&C11$|P11#-,L21\n+ ignored\n+L11,S11~S12\n+C11,S11!\n"));
    ASSERT_NE(cd, nullptr);
    const kt::cdf::Variation &variation = cd->atVariations[0];
    ASSERT_EQ(variation.dwConditionalCount, 3u);
    const kt::cdf::Conditional &first = variation.ptConditionals[0];
    EXPECT_EQ(first.tA.dwObject, kStreet);
    ASSERT_NE(first.psCondition, nullptr);
    // The condition text is stored in upper case.
    EXPECT_STREQ(first.psCondition, "ABC");
    EXPECT_EQ(first.tB.dwObject, kPlace);
    EXPECT_EQ(first.tB.dwLevel, 1u);
    const struct {
        uint32_t kind, object1, object2, combine;
        uint64_t flags1;
    } terms[] = {{1, kStreet, kPlace, 0, 0}, {2, kPostcode, KT_CDF_NONE, 1, 0}, {3, 0, KT_CDF_NONE, 2, 4}};
    const kt::cdf::ConditionTerm *term = first.ptTerms;
    for (const auto &t : terms) {
        ASSERT_NE(term, nullptr);
        EXPECT_EQ(term->dwKind, t.kind);
        EXPECT_EQ(term->tElement1.dwObject, t.object1);
        EXPECT_EQ(term->tElement1.qwFlags, t.flags1);
        EXPECT_EQ(term->tElement2.dwObject, t.object2);
        EXPECT_EQ(term->dwCombine, t.combine);
        term = term->ptNext;
    }
    EXPECT_EQ(term, nullptr);

    // The tilde kind keeps the record, disabled, without terms.
    const kt::cdf::Conditional &disabled = variation.ptConditionals[1];
    EXPECT_EQ(disabled.tA.dwObject, KT_CDF_NONE);
    EXPECT_EQ(disabled.ptTerms, nullptr);
    EXPECT_EQ(disabled.psCondition, nullptr);
    // "!" gives kind 2, the same as "$". This line has no third part, so its tB has no object.
    EXPECT_EQ(variation.ptConditionals[2].ptTerms->dwKind, 2u);
    EXPECT_EQ(variation.ptConditionals[2].tB.dwObject, KT_CDF_NONE);
}

TEST_F(CdfModelOrder, ConditionalsKeyEmptyOrBlankLedIsSwitchedOff) {
    // What counts is the key's own line: if it is empty or starts with a blank, the valid "+"
    // lines below are dropped too. In the test above a blank-led "+" line loses just itself.
    for (const char *value : {"", " S11,S12$"}) {
        CountryData *cd = Make(CdfModelCountry(std::string("Conditionals=") + value + "\n+S11,S12$\n+L11,C11$\n"));
        ASSERT_NE(cd, nullptr) << value;
        EXPECT_EQ(cd->atVariations[0].dwConditionalCount, 0u) << "'" << value << "'";
    }
}

TEST_F(CdfModelOrder, VariationsLoadUntilOneHasNoComment) {
    // [GBR2] has no Comment and ends the loading, so [GBR3] is not reached although it has one.
    // That leaves two variations, 0 from [GBR] and 1 from [GBR1].
    const std::string text = CdfModelCountry("CountryAddressElement=UK\nElementSeparator=, \nBiasElements=Y\n", "S11") +
                             "[GBR1]\nComment=Second\nDefaultItemOrder=L11 S11\nLineTerminator=;\n"
                             "[GBR2]\nDefaultItemOrder=C11\n[GBR3]\nComment=Unreached\n";
    CountryData *cd = Make(text);
    ASSERT_NE(cd, nullptr);
    int count = 0;
    KTCDF_GetVariations(cd, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(cd->dwCurrentVariation, 0u);
    // The two orders differ in length, one element in [GBR] and two in [GBR1], so the count shows
    // which variation is current.
    EXPECT_EQ(KTCDF_GetOrderCount(cd), 1u);
    EXPECT_EQ(KTCDF_SetVariation(cd, 2), 0);   // the count itself changes nothing
    EXPECT_EQ(cd->dwCurrentVariation, 0u);
    KTCDF_SetVariation(cd, 1);
    EXPECT_EQ(KTCDF_GetOrderCount(cd), 2u);
    char name[80], separator[16], terminator[16], abbreviate[16];
    ASSERT_EQ(KTCDF_GetVariationName(cd, 1, name, sizeof name), KT_OK);
    EXPECT_STREQ(name, "Second");
    EXPECT_EQ(KTCDF_GetVariationName(cd, 2, name, sizeof name), KT_ERR_CDF_VARIATION);
    KTCDF_GetCachedValues(cd, 1, separator, sizeof separator, terminator, sizeof terminator, abbreviate,
                          sizeof abbreviate);
    EXPECT_STREQ(separator, ",");   // found in GBR, trailing blank removed
    EXPECT_STREQ(terminator, ";");
    char element[64];
    KTCDF_GetCountryAddressElements(cd, element, sizeof element, nullptr, nullptr);
    EXPECT_STREQ(element, "UK");
    // [GBR1] does not set BiasElements; the value is taken from [GBR], as with the separator.
    EXPECT_EQ(cd->atVariations[1].bBiasElements, 1u);

    // Without a Comment for variation 0 the creation fails with the data id.
    CountryData *bad = nullptr;
    // The Comment in [GBR1] does not help, since variation 0 is read from [GBR].
    EXPECT_EQ(Try("[GBR]\nCountryName=Britain\nDefaultItemOrder=S11\n[GBR1]\nComment=Other\n", &bad),
              KT_ERR_CDF_CONFIG_ENTRY);
}

}  // namespace
