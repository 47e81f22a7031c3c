// Abbreviations of element texts: the modes S, X, M, E, T and D, their
// element and sub-item scope, the layout's list before the country data's.
#include <gtest/gtest.h>

#include <string>

#include "tests/countrydata/formatting/fmt_text_fixture.h"

namespace {

using kt::test::FmtTextCountry;
using kt::test::FmtSection;
using kt::test::LLDBuilder;
using kt::test::LLDPtr;
namespace obj = kt::test::cdf_objects;

class FmtTextAbbrev : public kt::test::FmtTextTest {
protected:
    // The street text printed by a layout with this abbreviation list and
    // abbreviate marks.
    std::string Abbreviated(CountryData *cd, const std::string &list, const std::string &tag,
                            const char *marks = "S11") {
        std::string keys = list.empty() ? "" : "Abbreviations=" + list + "\n";
        keys += std::string("AbbreviateItem=") + marks + "\nAddressLineCount=2\nAddressLine1=S11\nAddressLine2=L11\n";
        FormatSpec *spec = Layout(cd, FmtSection(keys));
        if (spec == nullptr) return "<no layout>";
        LLDBuilder b("GBR");
        b.Object(obj::kStreet).Level(0, 10).Tag(0, tag);
        LLDPtr lld = b.Build();
        return Text(spec, lld.get(), IndexOf(spec, obj::kStreet, 0, 0));
    }
};

TEST_F(FmtTextAbbrev, Modes) {
    CountryData *cd = Make(FmtTextCountry());
    ASSERT_NE(cd, nullptr);
    const struct {
        const char *list;
        const char *tag;
        const char *expected;
    } cases[] = {
        // E: only the last word of its part.
        {"S11,E,STREET,ST", "HIGH STREET", "HIGH ST"},
        {"S11,E,STREET,ST", "STREET LANE", "STREET LANE"},
        {"S11,E,STREET,ST", "high street", "high ST"},
        {"S11,E,STREET,ST", "HIGH STREET\x11NORTH", "HIGH ST/NORTH"},
        // D: the ending of a word.
        {"S11,D,STRASSE,STR", "HAUPTSTRASSE", "HAUPTSTR"},
        {"S11,D,STRASSE,STR", "HAUPTSTRASSE 5", "HAUPTSTR 5"},
        {"S11,D,STRASSE,STR", "STRASSENBAHN", "STRASSENBAHN"},
        // X: the whole text cut at the number.
        {"S11,X,ANY,20", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRST"},
        {"S11,X,ANY,40", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        // S: the part's beginning, followed by its end or white space.
        {"S11,S,SAINT,ST", "SAINT JOHN STREET", "ST JOHN STREET"},
        {"S11,S,SAINT,ST", "SAINTLY WAY", "SAINTLY WAY"},
        {"S11,S,SAINT,ST", "JOHN SAINT", "JOHN SAINT"},
        // M: a whole word anywhere.
        {"S11,M,ROAD,RD", "ROAD END", "RD END"},
        {"S11,M,ROAD,RD", "NEW ROAD", "NEW RD"},
        {"S11,M,ROAD,RD", "ROADS END", "ROADS END"},
        // T: the beginning of any word; every word is tried.
        {"S11,T,NORTH,N", "NORTHGATE NORTHWAY", "NGATE NWAY"},
        // Other elements, levels or items are not abbreviated.
        {"L11,E,STREET,ST", "HIGH STREET", "HIGH STREET"},
        {"S12,E,STREET,ST", "HIGH STREET", "HIGH STREET"},
        {"S21,E,STREET,ST", "HIGH STREET", "HIGH STREET"},
        {"S10,E,STREET,ST", "HIGH STREET", "HIGH ST"},   // any item
        // A sub-item entry abbreviates only its part.
        {"S112,E,STREET,ST", "HIGH STREET\x11" "BACK STREET", "HIGH STREET/BACK ST"},
        {"S113,E,STREET,ST", "HIGH STREET\x11" "BACK STREET", "HIGH STREET/BACK STREET"},
        // The text is trimmed.
        {"S11,E,STREET,ST", "  HIGH STREET  ", "HIGH STREET"},
        {"S11,M,STREET,", "HIGH STREET", "HIGH"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Abbreviated(cd, c.list, c.tag), c.expected) << c.list << " on " << c.tag;
    }
}

TEST_F(FmtTextAbbrev, OnlyMarkedElementsAndTheLayoutsListFirst) {
    CountryData *cd = Make(FmtTextCountry("Abbreviations=S11,E,STREET,STR\n"));
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(Abbreviated(cd, "", "HIGH STREET"), "HIGH STR");                  // the country data's list
    EXPECT_EQ(Abbreviated(cd, "S11,E,STREET,ST", "HIGH STREET"), "HIGH ST");   // the layout's own
    EXPECT_EQ(Abbreviated(cd, "", "HIGH STREET", "L11"), "HIGH STREET");       // not marked
}

// Replacements that grow the text keep it within 255 characters.
TEST_F(FmtTextAbbrev, GrowingTextsStayWithinTheBuffer) {
    CountryData *cd = Make(FmtTextCountry());
    ASSERT_NE(cd, nullptr);
    std::string tag;
    for (int n = 0; n < 60; ++n) tag += "AB ";
    tag += "AB";
    const std::string to(40, 'Z');
    const std::string text = Abbreviated(cd, "S11,T,AB," + to, tag);
    EXPECT_LE(text.size(), 255u);
    EXPECT_GT(text.size(), 240u);
    EXPECT_EQ(text.substr(0, 41), to + " ");
}

}  // namespace
