// The AFNOR check of a layout: the French six-line layout and its
// variations against the compliant and pseudo-compliant results and the
// fault bits, the check when a layout of the country code FRX is built,
// and the recheck flag of the two KTFormat_ questions.
#include <gtest/gtest.h>

#include <string>

#include "countrydata/layouts/fmt_afnor.h"
#include "kt_format.h"
#include "tests/countrydata/layouts/fmt_spec_fixture.h"

namespace {

using kt::test::CdfModelCountry;
using kt::test::FmtSection;

// A French-style model: premise P11 P12 and P31 to P33, street S11, PO box
// B11, place L21 L22 and L31, postcode C11. The PO box is not in the
// default order, so that a layout without it fills nothing in for it.
std::string AfnorCountry(const std::string &keys = "") {
    return CdfModelCountry("PremiseLevels=3,2,1,3\n+Number,Suffix\n+Entrance\n+Recipient,Building,Stair\n"
                           "StreetLevels=1,1\n+Street\n"
                           "POBoxLevels=1,1\n+Box\n"
                           "PlaceLevels=3,1,2,1\n+Commune\n+Locality,Cedex\n+Lieu-dit\n"
                           "PostcodeLevels=1,1\n+Postcode\n"
                           "AddressLineCount=2\n" +
                               keys,
                           "P31 P32 P33 P11 P12 S11 L31 C11 L21 L22");
}

// The six AFNOR lines; `line5` and `line6` can be changed by a case.
std::string AfnorLines(const std::string &line5 = "W38,B1,L31#", const std::string &line6 = "W38,C11,L21,L22",
                       const std::string &width = "W38") {
    return "AddressLineCount=6\nAddressLine1=" + width + ",P31\nAddressLine2=" + width + ",P32\nAddressLine3=" +
           width + ",P33\nAddressLine4=" + width + ",P11,P12,S11\nAddressLine5=" + line5 +
           "\nAddressLine6=" + line6 + "\n";
}

// The six lines and a seventh.
std::string SevenLines(const std::string &line7) {
    std::string lines = AfnorLines();
    lines.replace(lines.find("AddressLineCount=6"), 18, "AddressLineCount=7");
    return lines + "AddressLine7=" + line7 + "\n";
}

constexpr const char *kCapitalised = "CapitaliseItem=B1 L31 L21 L22\n";

class FmtAfnorCheck : public kt::test::FmtSpecTest {};

struct AfnorCase {
    const char *name;
    std::string section;
    uint32_t faults;
    int compliant;
    int pseudo;
};

TEST_F(FmtAfnorCheck, LayoutsAgainstTheirResultsAndFaultBits) {
    const AfnorCase cases[] = {
        {"the AFNOR layout", AfnorLines() + kCapitalised, 0, 1, 1},
        {"a comma as default separator", AfnorLines() + kCapitalised + "SeparateElements=1\nElementSeparator={,}\n",
         kt::cdf::kAfnorSeparators, 0, 1},
        {"the postcode on line 5", AfnorLines("W38,B1,L31#,C11", "W38,L21,L22") + kCapitalised,
         kt::cdf::kAfnorWrongLine, 0, 0},
        {"a seventh address line", SevenLines("W38,\"CEDEX\"") + kCapitalised,
         kt::cdf::kAfnorLineCount | kt::cdf::kAfnorUnknownElement, 0, 0},
        {"a seventh, empty address line", SevenLines("W38") + kCapitalised,
         kt::cdf::kAfnorLineCount, 0, 1},
        {"lines of 40 against the width 38", AfnorLines("W40,B1,L31#") + kCapitalised, kt::cdf::kAfnorLineWidth, 0, 1},
        {"lines of 40 with the width check off",
         AfnorLines("W40,B1,L31#", "W40,C11,L21,L22", "W40") + kCapitalised + "AfnorCompliantLineWidth=-1\n", 0, 1, 1},
        {"L31 without its #", AfnorLines("W38,B1,L31") + kCapitalised, kt::cdf::kAfnorMatchedWords, 0, 0},
        {"L21 not capitalised", AfnorLines() + "CapitaliseItem=B1 L31 L22\n", kt::cdf::kAfnorMissingFlags, 0, 1},
        {"no PO box", AfnorLines("W38,L31#") + kCapitalised, kt::cdf::kAfnorMissingElement, 0, 0},
        {"the postcode twice", AfnorLines("W38,B1,L31#", "W38,C11,L21,L22,C11") + kCapitalised,
         kt::cdf::kAfnorDuplicate, 0, 0},
    };
    CountryData *cd = Make(AfnorCountry());
    ASSERT_NE(cd, nullptr);
    for (const AfnorCase &c : cases) {
        SCOPED_TRACE(c.name);
        FormatSpec *spec = Layout(cd, FmtSection(c.section));
        ASSERT_NE(spec, nullptr);
        EXPECT_EQ(kt::cdf::AfnorLayoutFaults(spec), c.faults) << Elements(spec);
        EXPECT_EQ(KTFormat_IsLayoutAfnorCompliant(spec, 1), c.compliant);
        EXPECT_EQ(KTFormat_IsLayoutPseudoAfnorCompliant(spec, 0), c.pseudo);
    }
}

// Overlay items on a line of their own are outside the table without
// being a fault; the lines are counted from the line of P31.
TEST_F(FmtAfnorCheck, LinesCountFromTheLineOfTheFirstRow) {
    CountryData *cd = Make(AfnorCountry());
    ASSERT_NE(cd, nullptr);
    FormatSpec *spec = Layout(cd, FmtSection(AfnorLines() + kCapitalised));
    ASSERT_NE(spec, nullptr);
    // Every element moved one line down, as below a first line of Overlay
    // items: P31 then stands on line 1 and the rows count from there.
    for (uint32_t e = 0; e < spec->dwElementCount; ++e) {
        ++spec->ptElements[e].dwFirstLine;
        ++spec->ptElements[e].dwLastLine;
    }
    EXPECT_EQ(kt::cdf::AfnorLayoutFaults(spec), 0u);
    // P33 on the line of P32 is on the wrong line.
    for (uint32_t e = 0; e < spec->dwElementCount; ++e) {
        FormatElement &el = spec->ptElements[e];
        if (el.dwObject == KT_OBJ_PREMISE && el.dwLevel == 2 && el.dwItem == 2) el.dwFirstLine = el.dwLastLine = 2;
    }
    EXPECT_EQ(kt::cdf::AfnorLayoutFaults(spec), kt::cdf::kAfnorWrongLine);
}

// A layout of the country code FRX is checked when it is built; other
// countries' layouts keep the results unset until a caller asks with the
// recheck flag.
TEST_F(FmtAfnorCheck, FrenchLayoutsAreCheckedWhenBuilt) {
    CountryData *french = Make(AfnorCountry("CountryCode=FRX\n"));
    CountryData *other = Make(AfnorCountry());
    ASSERT_NE(french, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_STREQ(french->sCountryCode, "FRX");
    const std::string pseudo = AfnorLines() + kCapitalised + "SeparateElements=1\nElementSeparator={,}\n";

    FormatSpec *checked = Layout(french, FmtSection(AfnorLines() + kCapitalised));
    ASSERT_NE(checked, nullptr);
    EXPECT_EQ(KTFormat_IsLayoutAfnorCompliant(checked, 0), 1);
    EXPECT_EQ(KTFormat_IsLayoutPseudoAfnorCompliant(checked, 0), 1);
    FormatSpec *pseudoOnly = Layout(french, FmtSection(pseudo));
    ASSERT_NE(pseudoOnly, nullptr);
    EXPECT_EQ(KTFormat_IsLayoutAfnorCompliant(pseudoOnly, 0), 0);
    EXPECT_EQ(KTFormat_IsLayoutPseudoAfnorCompliant(pseudoOnly, 0), 1);

    FormatSpec *unchecked = Layout(other, FmtSection(AfnorLines() + kCapitalised));
    ASSERT_NE(unchecked, nullptr);
    EXPECT_EQ(KTFormat_IsLayoutAfnorCompliant(unchecked, 0), 0);
    EXPECT_EQ(KTFormat_IsLayoutPseudoAfnorCompliant(unchecked, 1), 1);
    EXPECT_EQ(KTFormat_IsLayoutAfnorCompliant(unchecked, 0), 1);

    // A layout changed after the check keeps its stored result until the
    // recheck.
    checked->ptLines[0].dwNominalWidth = 40;
    EXPECT_EQ(KTFormat_IsLayoutAfnorCompliant(checked, 0), 1);
    EXPECT_EQ(KTFormat_IsLayoutAfnorCompliant(checked, 1), 0);
    EXPECT_EQ(KTFormat_IsLayoutPseudoAfnorCompliant(checked, 0), 1);
}

}  // namespace
