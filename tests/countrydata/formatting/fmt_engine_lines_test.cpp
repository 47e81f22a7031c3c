// The line builder: fitting elements into line widths, spreading elements
// over line ranges, terminators, "@" marks, concatenated elements moving
// down together, single-line layouts, text edits and the "???" mark.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/countrydata/formatting/fmt_engine_fixture.h"
#include "kt_memory.h"
#include "kt_status_countrydata.h"

namespace kt::test {
namespace {

// Drives the line builder with layouts whose fields are changed after parsing, then compares line
// texts, line flags, status and visible elements. A layout section with just a line count takes
// its elements from the country's default order and lets them spread over the lines; AddressLineN
// keys fix them to a line. The field changes must come after Layout and before Format. Line texts
// and visible elements are checked separately because they can differ: a cut shortens the line but
// not the visible text.
class FmtEngineLinesTest : public FmtEngineTest {};

// These two bits are masked out of the line flags together, so a test also notices when the wrong
// one of the pair is set.
constexpr uint64_t kOverflowMark = KT_FADDR_LINE_OVERFLOW;
constexpr uint64_t kDroppedMark = KT_FADDR_LINE_DROPPED;

// Two elements fixed to one 10-wide line.
TEST_F(FmtEngineLinesTest, SecondElementIsCutOrDroppedAtTheWidth) {
    struct Case {
        const char *first;
        const char *second;
        const char *line;
        uint64_t flag;
        StatusCode status;
        std::vector<std::string> visible;
    };
    // In the first row 3 + 3 is below 10, so both texts are printed whole. In the second, the
    // separator and three letters fill the line to exactly 10, while the visible element keeps all
    // of "GHIJKL". A dropped element is missing from the visible list as well.
    const Case cases[] = {
        {"ABC", "DEF", "ABC DEF", 0, KT_OK, {"S11=ABC", "L11=DEF"}},
        // 6 + 6 is not below 10, the line (6) is below 9: printed cut.
        {"ABCDEF", "GHIJKL", "ABCDEF GHI", kOverflowMark, KT_WARN_FMT_LINE_OVERFLOW, {"S11=ABCDEF", "L11=GHIJKL"}},
        // The line (9) is not below 9: dropped.
        {"ABCDEFGHI", "GHIJKL", "ABCDEFGHI", kDroppedMark, KT_WARN_FMT_ELEMENT_DROPPED, {"S11=ABCDEFGHI"}},
    };
    CountryData *cd = EngineCountry();
    FormatSpec *spec = Layout(cd, FmtSection("AddressLineCount=1\nAddressLine1=W10,S11,L11\n"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        LLDPtr lld = EngineAddress({{KT_OBJ_STREET, 0, 0, c.first}, {KT_OBJ_PLACE, 0, 0, c.second}});
        const FmtEngineResult r = Format(spec, lld.get());
        ASSERT_TRUE(r.made);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.lines, std::vector<std::string>{c.line});
        EXPECT_EQ(r.flags[0] & (kOverflowMark | kDroppedMark), c.flag);
        EXPECT_EQ(r.visible, c.visible);
    }
}

// A PO box without the country's PO box names has no text (-1040): it is
// not printed, and the street and town after it keep their lines.
TEST_F(FmtEngineLinesTest, AnElementWithoutATextIsPassedOver) {
    CountryData *cd = EngineCountry("B11 S11 L11", "POBoxLevels=1,1\n+Box\n");
    FormatSpec *spec = Layout(cd, FmtSection("AddressLineCount=3\n"));
    LLDPtr lld = EngineAddress(
        {{KT_OBJ_POBOX, 0, 0, "123"}, {KT_OBJ_STREET, 0, 0, "HIGH STREET"}, {KT_OBJ_PLACE, 0, 0, "TOWN"}});
    const FmtEngineResult r = Format(spec, lld.get());
    ASSERT_TRUE(r.made);
    EXPECT_EQ(r.status, KT_OK);
    // Two elements with a text share three lines: they take the first two in order and the last
    // stays empty. The PO box neither uses a line nor changes the status.
    EXPECT_EQ(r.lines, (std::vector<std::string>{"HIGH STREET", "TOWN", ""}));
    EXPECT_EQ(r.visible, (std::vector<std::string>{"S11=HIGH STREET", "L11=TOWN"}));
}

TEST_F(FmtEngineLinesTest, ElementsAreSpreadOverTheirLines) {
    struct Case {
        const char *layout;
        bool bias;
        std::vector<std::string> lines;
    };
    // Three texts on three lines get one line apiece, even though the layout has five elements.
    // Five texts on two lines split 3 + 2; with the bias set the larger share goes to the last
    // line, 2 + 3.
    const Case cases[] = {
        {"AddressLineCount=3\n", false, {"12", "HIGH STREET", "TOWN"}},
        {"AddressLineCount=2\n", false, {"12 HIGH STREET TOWN", "DISTRICT AB1 2CD"}},
        {"AddressLineCount=2\n", true, {"12 HIGH STREET", "TOWN DISTRICT AB1 2CD"}},
    };
    CountryData *cd = EngineCountry();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.layout) + (c.bias ? " bias" : ""));
        FormatSpec *spec = Layout(cd, FmtSection(c.layout));
        spec->bBiasElements = c.bias ? 1 : 0;
        // The number of expected lines picks the address: three lines use the three-tag address,
        // other counts the five-tag one. A new row has to fit this choice.
        LLDPtr lld = c.lines.size() == 3
                         ? EngineAddress({{KT_OBJ_PREMISE, 0, 0, "12"},
                                          {KT_OBJ_STREET, 0, 0, "HIGH STREET"},
                                          {KT_OBJ_PLACE, 0, 0, "TOWN"}})
                         : EngineAddress({{KT_OBJ_PREMISE, 0, 0, "12"},
                                          {KT_OBJ_STREET, 0, 0, "HIGH STREET"},
                                          {KT_OBJ_PLACE, 0, 0, "TOWN"},
                                          {KT_OBJ_PLACE, 1, 0, "DISTRICT"},
                                          {KT_OBJ_POSTCODE, 0, 0, "AB1 2CD"}});
        const FmtEngineResult r = Format(spec, lld.get());
        EXPECT_EQ(r.status, KT_OK);
        EXPECT_EQ(r.lines, c.lines);
    }
}

TEST_F(FmtEngineLinesTest, TerminatorsEndEveryLineButTheLastTerminated) {
    struct Case {
        const char *name;
        const char *defaultTerminator;
        bool streetOwnTerminator;
        bool withDistrict;
        std::vector<std::string> lines;
    };
    // The postcode ends the address and gets no terminator in these rows. In the second row the
    // missing district leaves its line empty, and a comma alone must not appear there.
    const Case cases[] = {
        {"default on three full lines", ",", false, true, {"HIGH STREET,", "DISTRICT,", "AB1 2CD"}},
        {"an empty line gets none", ",", false, false, {"HIGH STREET,", "", "AB1 2CD"}},
        // Only the street has a terminator: lines ended by others get none.
        {"own terminator only", "", true, true, {"HIGH STREET;", "DISTRICT", "AB1 2CD"}},
    };
    CountryData *cd = EngineCountry();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new layout is made for each row, so the street's own terminator cannot leak into
        // another case.
        FormatSpec *spec =
            Layout(cd, FmtSection("AddressLineCount=3\nAddressLine1=S11\nAddressLine2=L21\nAddressLine3=C11\n"));
        std::strcpy(spec->sDefaultTerminator, c.defaultTerminator);
        if (c.streetOwnTerminator) {
            FormatElement *street = Element(spec, KT_OBJ_STREET, 0, 0);
            // The flag and the text are set together: the flag marks the street as having its own
            // terminator, and sTerminator holds it.
            street->qwFlags |= KT_FMT_ELEM_OWN_TERMINATOR;
            std::strcpy(street->sTerminator, ";");
        }
        LLDPtr lld = c.withDistrict ? EngineAddress({{KT_OBJ_STREET, 0, 0, "HIGH STREET"},
                                                     {KT_OBJ_PLACE, 1, 0, "DISTRICT"},
                                                     {KT_OBJ_POSTCODE, 0, 0, "AB1 2CD"}})
                                    : EngineAddress({{KT_OBJ_STREET, 0, 0, "HIGH STREET"},
                                                     {KT_OBJ_POSTCODE, 0, 0, "AB1 2CD"}});
        const FmtEngineResult r = Format(spec, lld.get());
        EXPECT_EQ(r.status, KT_OK);
        EXPECT_EQ(r.lines, c.lines);
    }
}

TEST_F(FmtEngineLinesTest, TwoSkipMarksLeaveTwoEmptyLines) {
    CountryData *cd = EngineCountry();
    FormatSpec *spec = Layout(cd, FmtSection("AddressLineCount=4\n"));
    Element(spec, KT_OBJ_PREMISE, 0, 0)->dwSkipCount = 2;
    LLDPtr lld = EngineAddress({{KT_OBJ_PREMISE, 0, 0, "12"}, {KT_OBJ_STREET, 0, 0, "HIGH STREET"}});
    const FmtEngineResult r = Format(spec, lld.get());
    EXPECT_EQ(r.status, KT_OK);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"", "", "12", "HIGH STREET"}));
}

// The premise joined to its street goes down with it when the street does
// not fit; it is printed and listed once.
TEST_F(FmtEngineLinesTest, JoinedPremiseMovesDownWithItsStreet) {
    CountryData *cd = EngineCountry();
    FormatSpec *spec = Layout(cd, FmtSection("AddressLineCount=2\nElementSeparator=\n"));
    // Joined, the text "12, HIGH STREET" has 2 + 2 + 11 = 15 characters, too many for 12 but not
    // for 30. The premise or the street alone would fit the first line, so the result depends on
    // the two being kept together.
    SetWidth(spec, 0, 12);
    SetWidth(spec, 1, 30);
    // The join is marked on both sides: the premise points forward to the street and the street
    // back to the premise.
    Element(spec, KT_OBJ_PREMISE, 0, 0)->qwFlags |= KT_FMT_ELEM_JOIN_NEXT;
    Element(spec, KT_OBJ_STREET, 0, 0)->qwFlags |= KT_FMT_ELEM_JOIN_PREV;
    std::strcpy(spec->sDefaultSeparator, ", ");
    LLDPtr lld = EngineAddress({{KT_OBJ_PREMISE, 0, 0, "12"}, {KT_OBJ_STREET, 0, 0, "HIGH STREET"}});
    const FmtEngineResult r = Format(spec, lld.get());
    EXPECT_EQ(r.status, KT_OK);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"", "12, HIGH STREET"}));
    EXPECT_EQ(r.visible, (std::vector<std::string>{"P11=12", "S11=HIGH STREET"}));
    // Moving down is neither a cut nor a loss, so the line left empty carries no mark.
    EXPECT_EQ(r.flags[0] & (kOverflowMark | kDroppedMark), 0u);
}

// Elements without the single-line mark are not printed but still count
// among the elements the distribution gives a line.
TEST_F(FmtEngineLinesTest, SingleLineHidesUnmarkedElements) {
    CountryData *cd = EngineCountry();
    FormatSpec *spec = Layout(cd, FmtSection("AddressLineCount=1\n"));
    spec->bSingleLine = 1;
    spec->dwSingleLineMode = 0;
    // Premise and street get the mark while town and postcode do not, so those two must be missing
    // from the line and from the visible elements.
    Element(spec, KT_OBJ_PREMISE, 0, 0)->qwFlags |= KT_FMT_ELEM_SINGLE_LINE;
    Element(spec, KT_OBJ_STREET, 0, 0)->qwFlags |= KT_FMT_ELEM_SINGLE_LINE;
    LLDPtr lld = EngineAddress({{KT_OBJ_PREMISE, 0, 0, "12"},
                                {KT_OBJ_STREET, 0, 0, "HIGH STREET"},
                                {KT_OBJ_PLACE, 0, 0, "TOWN"},
                                {KT_OBJ_POSTCODE, 0, 0, "AB1 2CD"}});
    const FmtEngineResult r = Format(spec, lld.get());
    EXPECT_EQ(r.status, KT_OK);
    EXPECT_EQ(r.lines, std::vector<std::string>{"12 HIGH STREET"});
    EXPECT_EQ(r.visible, (std::vector<std::string>{"P11=12", "S11=HIGH STREET"}));

    // With the tab flag the separator before the first-level postcode is a tab.
    Element(spec, KT_OBJ_POSTCODE, 0, 0)->qwFlags |= KT_FMT_ELEM_SINGLE_LINE;
    HLIST list = nullptr;
    // The town still has no mark and stays hidden, so the postcode follows the street directly and
    // the tab stands between those two.
    EXPECT_EQ(KTFormat_CreateAddress(spec, lld.get(), &list), KT_OK);
    ASSERT_NE(list, nullptr);
    char text[128] = "";
    ASSERT_EQ(KTListGet(list, 0, text), KT_OK);
    EXPECT_STREQ(text, "12 HIGH STREET\tAB1 2CD");
    KTListDelete(list);
}

// Forty elements, each a group of its own, over a two-line range: the
// group counters hold them all and the lines share them evenly.
TEST_F(FmtEngineLinesTest, FortyGroupsOnATwoLineRange) {
    CountryData *cd = EngineCountry();
    FormatSpec *spec = Layout(cd, FmtSection("AddressLineCount=2\n"));
    // Wide enough that width plays no part: the longer expected line has twenty texts of three
    // characters and 19 spaces, 79 in all. The split comes from the group counts alone.
    SetWidth(spec, 0, 200);
    SetWidth(spec, 1, 200);
    constexpr uint32_t kCount = 40;
    // The texts go first, because their pointers are stored in the array and would be lost with
    // it. The loop still needs the old element count, which is replaced further down.
    for (uint32_t e = 0; e < spec->dwElementCount; ++e) KTFreeFixed(spec->ptElements[e].psText);
    KTFreeFixed(spec->ptElements);
    // Zeroed memory matters here: the loop below sets just the object, the line range and the
    // text, so flags, skip count and the other fields must already be zero.
    spec->ptElements = static_cast<FormatElement *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(FormatElement) * kCount));
    ASSERT_NE(spec->ptElements, nullptr);
    spec->dwElementCount = kCount;
    std::string first, second;
    for (uint32_t e = 0; e < kCount; ++e) {
        FormatElement &el = spec->ptElements[e];
        el.dwObject = KT_FMT_LITERAL_OBJECT;
        // Literal elements bring their text in psText, which is why the address below can be
        // empty.
        el.dwFirstLine = 0;
        el.dwLastLine = 1;
        const std::string text = "E" + std::to_string(e + 1);
        el.psText = static_cast<char *>(KTStoreFixed(text.c_str(), text.size() + 1));
        // The expected lines are built alongside the elements: E1 to E20 go to the first line and
        // E21 to E40 to the second, joined by single spaces.
        std::string &line = e < kCount / 2 ? first : second;
        line += (line.empty() ? "" : " ") + text;
    }
    LLDPtr lld = EngineAddress({});
    const FmtEngineResult r = Format(spec, lld.get());
    EXPECT_EQ(r.status, KT_OK);
    EXPECT_EQ(r.lines, (std::vector<std::string>{first, second}));
    EXPECT_EQ(r.visible.size(), kCount);
}

TEST_F(FmtEngineLinesTest, TextEditsAndTheUnknownRangeMark) {
    CountryData *cd = EngineCountry();
    FormatSpec *spec = Layout(cd, FmtSection("AddressLineCount=2\nAddressLine1=S11\nAddressLine2=W200,L11\n"
                                             "CharacterSubstitutions=&-AND\n"));
    Element(spec, KT_OBJ_STREET, 0, 0)->qwFlags |= KT_FMT_ELEM_CAPITALISE;
    // A substitution that lengthens a 250-character text: cut at 255.
    const std::string town = "&&" + std::string(253, 'x');
    LLDPtr lld = EngineAddress({{KT_OBJ_STREET, 0, 0, "mill & ???"}, {KT_OBJ_PLACE, 0, 0, town.c_str()}});
    const FmtEngineResult r = Format(spec, lld.get());
    EXPECT_EQ(r.status, KT_WARN_FMT_LINE_OVERFLOW);  // the town is cut at its line's 200
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0], "MILL AND ");
    EXPECT_NE(r.flags[0] & KT_FADDR_LINE_UNKNOWN_RANGE, 0u);
    // Each "&" grows by two characters, so the town's 255 become 259 and are cut to 255. The line
    // then shows the first 200 of these: 6 for "ANDAND" and 194 of the x's.
    EXPECT_EQ(r.lines[1], "ANDAND" + std::string(194, 'x'));
    EXPECT_NE(r.flags[1] & kOverflowMark, 0u);
    ASSERT_EQ(r.visible.size(), 2u);
    // The visible element keeps the 255 characters left after the substitution, 6 + 249, and not
    // the 200 that fit on the line.
    EXPECT_EQ(r.visible[1], "L11=ANDAND" + std::string(249, 'x'));
}

// Special formatting lets a line grow; the grown line is then brought back
// to its nominal width and marked as overflowed.
TEST_F(FmtEngineLinesTest, SpecialFormattingLineIsCutBackToItsWidth) {
    CountryData *cd = EngineCountry();
    FormatSpec *spec = Layout(cd, FmtSection("AddressLineCount=1\nAddressLine1=W10,S11,L11\n"));
    // Without this field the same texts and width drop the town, as the first test shows. With it
    // the town is added, giving "ABCDEFGHI GHIJKL" with 16 characters, and the cut back to 10
    // leaves the street and the separator.
    spec->bSpecialAbbrevs = 1;
    LLDPtr lld = EngineAddress({{KT_OBJ_STREET, 0, 0, "ABCDEFGHI"}, {KT_OBJ_PLACE, 0, 0, "GHIJKL"}});
    const FmtEngineResult r = Format(spec, lld.get());
    EXPECT_EQ(r.status, KT_WARN_FMT_LINE_OVERFLOW);
    EXPECT_EQ(r.lines, std::vector<std::string>{"ABCDEFGHI "});
    EXPECT_NE(r.flags[0] & kOverflowMark, 0u);
    // The town counts as visible although none of its letters are left on the line.
    EXPECT_EQ(r.visible.size(), 2u);
    // The layout must come out with its width unchanged, or the next address formatted with it
    // would get a wider line.
    EXPECT_EQ(spec->ptLines[0].dwWidth, 10u);
}

}  // namespace
}  // namespace kt::test
