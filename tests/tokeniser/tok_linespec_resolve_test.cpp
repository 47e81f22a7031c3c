// Resolving an input line specification against the country data: the
// elements each item stands for, the checks that refuse a specification
// (bad items, lines of their own, refused combinations, the one barcode
// line), the FRX premise lines, and what a failure leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_status_kernel.h"
#include "tests/tokeniser/tok_linespec_fixture.h"

namespace tok_linespec_resolve_test {

class TokLinespecResolve : public kt::test::LinespecTest {};

// A specification that resolves: each line's elements (as specifiers),
// restricted flag and barcode specifier, and the has-restrictions flag.
struct GoodCase {
    const char *name;
    std::vector<std::string> lines;
    std::vector<std::string> elements;
    std::vector<int> restricted;
    std::vector<std::string> barcode;
    uint32_t hasRestrictions;
};

TEST_F(TokLinespecResolve, ItemsBecomeTheElementsOfTheCountry) {
    const GoodCase cases[] = {
        {"one street element and a description", {"S11, #The street"}, {"S11"}, {1}, {""}, 1},
        // Level "any": every street level; item "any" on top: every item.
        {"any street level", {"S01"}, {"S11 S21"}, {1}, {""}, 1},
        {"any level and item", {"S00"}, {"S11 S12 S21"}, {1}, {""}, 1},
        {"any item of a level", {"L10"}, {"L11 L12"}, {1}, {""}, 1},
        // Sorted, no duplicates, over several items; empty items passed over.
        {"several items", {"L11,,S12,S12,P11"}, {"P11 S12 L11"}, {1}, {""}, 1},
        // An object without levels in the country: restricted, no element.
        {"object without levels", {"N00"}, {""}, {1}, {""}, 0},
        {"empty lines", {"", "#Only a description"}, {"", ""}, {0, 0}, {"", ""}, 0},
        {"barcode line", {"AUSBAR.Ext52", "S11"}, {"", "S11"}, {0, 1}, {"AUSBAR.Ext52", ""}, 1},
        {"barcode as stored", {"ausbar.", "C11"}, {"", "C11"}, {0, 1}, {"AUSBAR.", ""}, 1},
        // A single-line element alone on its line.
        {"single-line element alone", {"X11", "L11"}, {"X11", "L11"}, {1, 1}, {"", ""}, 1},
    };
    for (const GoodCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Resolve(c.lines), KT_OK) << kt::test::NewestErrorTexts(1);
        const InputLineSpec &spec = Resolved();
        EXPECT_EQ(spec.dwResolved, 1u);
        EXPECT_EQ(spec.dwHasRestrictions, c.hasRestrictions);
        ASSERT_EQ(spec.dwLineCount, c.lines.size());
        for (size_t n = 0; n < c.lines.size(); ++n) {
            const InputSpecLine &line = spec.ptLines[n];
            EXPECT_EQ(kt::test::LinespecElements(line), c.elements[n]) << n;
            EXPECT_EQ(line.iRestricted, c.restricted[n]) << n;
            EXPECT_STREQ(line.sBarcodeSpecifier, c.barcode[n].c_str()) << n;
            EXPECT_STREQ(line.sText, c.lines[n].c_str()) << n;
            uint64_t mask = 0;
            for (uint32_t e = 0; e < line.dwElementCount; ++e) mask |= uint64_t{1} << line.ptElements[e].wObjectCode;
            EXPECT_EQ(line.qwObjectMask, mask) << n;
        }
        // The generic specification stays as read.
        EXPECT_EQ(instance_->tGenericSpec.dwResolved, 0u);
        EXPECT_EQ(instance_->tGenericSpec.ptLines[0].dwElementCount, 0u);
    }
}

// A specification that is refused: the status -12006 and the text.
struct BadCase {
    std::vector<std::string> lines;
    const char *text;
};

TEST_F(TokLinespecResolve, BadItemsAreRefusedWithTheirLine) {
    const BadCase cases[] = {
        {{"S1"}, "TOK: Address item 'S1', input line 1, invalid format"},
        {{"S11", "S111"}, "TOK: Address item 'S111', input line 2, invalid format"},
        {{"S31"}, "TOK: Address item, input line 1, invalid for country [level doesn't exist]"},
        {{"P23"}, "TOK: Address item, input line 1, invalid for country [item doesn't exist]"},
        {{"S22"}, "TOK: Address item, input line 1, invalid for country [item doesn't exist]"},
        {{"S11,AUSBAR.Ext52"}, "TOK: Extended barcode item must appear on a line by itself"},
        {{"AUSBAR.Ext52", "ausbar.ext52"}, "TOK: Extended barcode item already specified on previous line"},
        {{"AUSBAR.Ext52", "AUSBAR.Ext67"}, "TOK: Extended barcode item already specified on previous line"},
        // X11 must be alone on its line: neither after nor before another item.
        {{"S12,X11"}, "TOK: Item 'X11' on input line 1, may only appear on a line by itself"},
        {{"L11", "X11,L11"}, "TOK: Item 'X11' on input line 2, may only appear on a line by itself"},
        {{"X11, #Country"}, "TOK: Item 'X11' on input line 1, may only appear on a line by itself"},
        // S11 refuses S11 and L11 on every later position, in any case.
        {{"S11", "L11"}, "TOK: Item 'L11' cannot be configured on input line 2"},
        {{"S11,l11"}, "TOK: Item 'l11' cannot be configured on input line 1"},
        {{"S11", "P11", "S11"}, "TOK: Item 'S11' cannot be configured on input line 3"},
    };
    for (const BadCase &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Resolve(c.lines), KT_ERR_TOK_INPUT_LINES);
        EXPECT_NE(kt::test::NewestErrorTexts(1).find(c.text), std::string::npos) << kt::test::NewestErrorTexts(1);
        // The failed slot is freed and unresolved: the next use tries again.
        const InputLineSpec &spec = Resolved();
        EXPECT_EQ(spec.dwResolved, 0u);
        EXPECT_EQ(spec.ptLines, nullptr);
        EXPECT_EQ(spec.dwLineCount, 0u);
    }
}

// Items before the refusing one do not refuse: L11 then S11 resolves.
TEST_F(TokLinespecResolve, RefusalsApplyOnlyAfterTheRefusingItem) {
    ASSERT_EQ(Resolve({"L11", "S11"}), KT_OK);
    EXPECT_EQ(kt::test::LinespecElements(Resolved().ptLines[1]), "S11");
}

TEST_F(TokLinespecResolve, NoCountryDataRefusesItemsOnly) {
    ASSERT_EQ(Read({"", "S11"}), KT_OK);
    instance_->ptCountryData = nullptr;
    EXPECT_EQ(TOKResolveInputSpec(instance_.get(), 9), KT_ERR_TOK_INPUT_LINES);
    ASSERT_EQ(Read({""}), KT_OK);
    instance_->ptCountryData = nullptr;
    EXPECT_EQ(TOKResolveInputSpec(instance_.get(), 9), KT_OK);
    EXPECT_EQ(TOKResolveInputSpec(instance_.get(), KT_TOK_COUNTRY_COUNT), KT_ERR_TOK_INPUT_LINES);
}

// FRX (EngineCountry 8): the third premise level leaves the lines, and its
// items 1 to 3 name the premise lines.
TEST_F(TokLinespecResolve, FrxPremiseLines) {
    const struct {
        const char *name;
        std::vector<std::string> lines;
        std::vector<uint32_t> premiseLines;
        std::vector<std::string> elements;
        std::vector<int> restricted;
        std::vector<uint64_t> masks;
    } cases[] = {
        {"first item alone", {"P31"}, {1, 0, 0}, {""}, {0}, {0}},
        {"all three and others",
         {"S11", "P11,P32", "P33,C11"},
         {0, 2, 3},
         {"S11", "P11", "C11"},
         {1, 1, 1},
         {1u << 3, 1u << 0, 1u << 4}},
        // Any item of the level: the walk from the last element ends on
        // item 1, so every premise line is this one.
        {"any item of the level", {"S11", "P30"}, {2, 2, 2}, {"S11", ""}, {1, 0}, {1u << 3, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Resolve(c.lines, 8), KT_OK) << kt::test::NewestErrorTexts(1);
        EXPECT_EQ(std::vector<uint32_t>(instance_->adwPremiseLines, instance_->adwPremiseLines + 3), c.premiseLines);
        const InputLineSpec &spec = Resolved(8);
        for (size_t n = 0; n < c.lines.size(); ++n) {
            EXPECT_EQ(kt::test::LinespecElements(spec.ptLines[n]), c.elements[n]) << n;
            EXPECT_EQ(spec.ptLines[n].iRestricted, c.restricted[n]) << n;
            EXPECT_EQ(spec.ptLines[n].qwObjectMask, c.masks[n]) << n;
        }
    }
    // Another country keeps the third premise level.
    ASSERT_EQ(Resolve({"P31"}, 6), KT_OK);
    EXPECT_EQ(kt::test::LinespecElements(Resolved(6).ptLines[0]), "P31");
}

}  // namespace tok_linespec_resolve_test
