// Layout line definitions: ranges of filled-in elements, fixed elements,
// widths, labels, literal texts and the bias switch.
#include <gtest/gtest.h>

#include <string>

#include "kt_format.h"
#include "kt_status_countrydata.h"
#include "tests/countrydata/layouts/fmt_spec_fixture.h"

namespace {

using kt::test::FmtCountry;
using kt::test::FmtSection;

class FmtLineSyntax : public kt::test::FmtSpecTest {};

struct LineCase {
    const char *name;
    const char *lines;      // AddressLineCount and AddressLine keys
    const char *elements;   // as Elements() writes them
};

// Lines are counted from 0; the default order is P11 S11 L21 C11.
TEST_F(FmtLineSyntax, ElementRangesOfTheWorkedExamples) {
    const LineCase cases[] = {
        {"dots on line 0 fill L21 into line 0",
         "AddressLineCount=2\nAddressLine1=S11,...\nAddressLine2=C11\n", "S11@0-0 L21@0-0 C11@1-1"},
        {"an empty line fills L21 into itself",
         "AddressLineCount=3\nAddressLine1=S11\nAddressLine2=\nAddressLine3=C11\n", "S11@0-0 L21@1-1 C11@2-2"},
        {"C11 is filled in at the end over lines 1 to 2",
         "AddressLineCount=3\nAddressLine1=S11\nAddressLine2=L21,...\nAddressLine3=\n", "S11@0-0 L21@1-1 C11@1-2"},
        {"no line named: the whole order over every line",
         "AddressLineCount=2\n", "P11@0-1 S11@0-1 L21@0-1 C11@0-1"},
        {"'>' fills the rest of the order now",
         "AddressLineCount=2\nAddressLine1=S11,>\nAddressLine2=\"End\"\n", "S11@0-0 L21@1-0 C11@1-0 \"End\"@1-1"},
    };
    CountryData *cd = Make(FmtCountry());
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        FormatSpec *spec = Layout(cd, FmtSection(c.lines));
        ASSERT_NE(spec, nullptr);
        EXPECT_EQ(Elements(spec), c.elements);
    }
}

TEST_F(FmtLineSyntax, ExplicitElementsAreMarkedAndFilledOnesAreNot) {
    CountryData *cd = Make(FmtCountry());
    FormatSpec *spec = Layout(cd, FmtSection("AddressLineCount=2\nAddressLine1=S11,...\nAddressLine2=C11#\n"));
    ASSERT_NE(spec, nullptr);
    ASSERT_EQ(spec->dwElementCount, 3u);
    EXPECT_EQ(spec->ptElements[0].qwFlags, KT_FMT_ELEM_EXPLICIT);
    EXPECT_EQ(spec->ptElements[1].qwFlags, 0u);
    EXPECT_EQ(spec->ptElements[2].qwFlags, KT_FMT_ELEM_EXPLICIT | KT_FMT_ELEM_MATCHED_WORDS);
    EXPECT_EQ(KTFormat_IsFixedElement(spec, 3, 0, 0, 0), 1);
    EXPECT_EQ(KTFormat_IsFixedElement(spec, 6, 1, 0, 0), 0);   // L21: filled in, not named
    EXPECT_EQ(spec->ptLines[0].qwFlags, KT_FMT_LINE_HAS_ADDRESS);
}

// The create flags belong to the country data, not to the layout, so each case makes its own
// country data.
struct LabelCase {
    const char *name;
    const char *line;
    uint64_t createFlags;
    const char *label;
};

// A label set by a T or W token is not replaced by the elements that follow: "TTown,L21" stays
// Town, and "W40,S11" stays empty. Without such a token a single element gives its own label, and
// a second one empties it unless the create option allows joining with a comma.
TEST_F(FmtLineSyntax, LabelsWidthsAndLiteralTexts) {
    const LabelCase cases[] = {
        {"T token keeps its label", "TTown,L21", 0, "Town"},
        {"one element names its line", "L21", 0, "District"},
        {"two elements empty the label", "L21,L22", 0, ""},
        {"joined labels when allowed", "L21,L22", KT_CDF_CREATE_LAYOUT_OPTION, "District,Locality"},
        {"a width token empties and fixes the label", "W40,S11", 0, ""},
        {"a literal text gives no label", "\"Attn\"", 0, ""},
        {"a level of any item blanks the label", "L2", 0, ""},
    };
    for (const LabelCase &c : cases) {
        SCOPED_TRACE(c.name);
        CountryData *cd = Make(FmtCountry(), c.createFlags);
        FormatSpec *spec = Layout(cd, FmtSection(std::string("AddressLineCount=2\nAddressLine1=") + c.line + "\n"));
        ASSERT_NE(spec, nullptr);
        // The preset text and type tell an empty label that was written from a call that wrote
        // nothing.
        char label[128] = "untouched";
        uint32_t type = 99;
        ASSERT_EQ(KTFormat_GetLineLabel(spec, 0, label, sizeof label, &type), KT_OK);
        EXPECT_STREQ(label, c.label);
        EXPECT_EQ(type, KT_FMT_LINE_ADDRESS);
    }
}

TEST_F(FmtLineSyntax, WidthTokenAndDefaultWidth) {
    CountryData *cd = Make(FmtCountry());
    FormatSpec *spec = Layout(cd, FmtSection("AddressLineCount=3\nAddressLine1=W40,S11\nAddressLine2=C11\n"
                                             "AddressLine3=W0,L21\n"));
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(KTFormat_GetLineWidth(spec, 0), 40u);
    EXPECT_EQ(spec->ptLines[0].dwNominalWidth, 40u);
    EXPECT_EQ(KTFormat_GetLineWidth(spec, 1), 60u);
    EXPECT_EQ(KTFormat_GetLineWidth(spec, 2), 60u);   // not a positive width: the default stays
    EXPECT_EQ(KTFormat_GetLineWidth(spec, 3), 0u);
}

// The text is stored without its quotes in an element that has no level or item. Its flags stay 0,
// so it is not marked explicit although the line names it.
TEST_F(FmtLineSyntax, LiteralTextPrintsItsText) {
    CountryData *cd = Make(FmtCountry());
    FormatSpec *spec = Layout(cd, FmtSection("AddressLineCount=2\nAddressLine1=\"Private and confidential\"\n"
                                             "AddressLine2=S11\n"));
    ASSERT_NE(spec, nullptr);
    const FormatElement *text = Find(spec, KT_FMT_LITERAL_OBJECT, KT_CDF_NONE, KT_CDF_NONE);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->psText, "Private and confidential");
    EXPECT_EQ(text->dwFirstLine, 0u);
    EXPECT_EQ(text->qwFlags, 0u);
}

TEST_F(FmtLineSyntax, NameAndAncillaryLinesGetTheirTypes) {
    CountryData *cd = Make(FmtCountry());
    FormatSpec *spec = Layout(cd, FmtSection("AddressLineCount=2\nAddressLine1=N11\nAddressLine2=S11\n"));
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(KTFormat_GetLineType(spec, 0), KT_FMT_LINE_NAME);
    EXPECT_EQ(spec->ptLines[0].qwFlags, KT_FMT_LINE_HAS_NAME);
    EXPECT_EQ(KTFormat_GetLineType(spec, 1), KT_FMT_LINE_ADDRESS);
    EXPECT_EQ(KTFormat_GetLineType(spec, 9), 0u);
}

TEST_F(FmtLineSyntax, BiasElementsOffWhenEveryElementHasOneLine) {
    CountryData *cd = Make(FmtCountry());
    FormatSpec *fixed = Layout(cd, FmtSection("BiasElements=Y\nAddressLineCount=4\nAddressLine1=P11\n"
                                              "AddressLine2=S11\nAddressLine3=L21\nAddressLine4=C11\n"));
    FormatSpec *spread = Layout(cd, FmtSection("BiasElements=Y\nAddressLineCount=2\n"));
    ASSERT_NE(fixed, nullptr);
    ASSERT_NE(spread, nullptr);
    EXPECT_EQ(fixed->bBiasElements, 0u);
    EXPECT_EQ(spread->bBiasElements, 1u);
}

// One unknown specifier rejects the whole layout, even after a valid S11 on the same line. In the
// message the second "Layout" is the section's name.
TEST_F(FmtLineSyntax, InvalidSpecifierFailsTheLayoutWithTheSectionName) {
    CountryData *cd = Make(FmtCountry());
    FormatSpec *spec = nullptr;
    EXPECT_EQ(TryLayout(cd, FmtSection("AddressLineCount=1\nAddressLine1=S11,Q99\n"), &spec),
              KT_ERR_FMT_LINE_DEFINITION);
    EXPECT_EQ(spec, nullptr);
    const std::string errors = ErrorTexts();
    EXPECT_NE(errors.find("Layout Layout is invalid, removing"), std::string::npos) << errors;
}

}  // namespace
