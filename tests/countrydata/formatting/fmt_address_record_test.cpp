// Formatted addresses: the pick-list line, copies, the string-list form,
// the unknown premise given back, and house-number ranges printed through
// KTFAddr_CreateV2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/countrydata/formatting/fmt_engine_fixture.h"
#include "kt_status_countrydata.h"

namespace kt::test {
namespace {

// Formats small addresses with hand-made layouts and compares the results with literal texts. A
// test makes a country, then a layout, then an address, formats them and reads the result back.
// FmtEngineCollect deletes the address it reads, so a FormattedAddress pointer must not be used
// after that call; the pick-list test deletes its address itself. The string-list calls return a
// list instead, which the test frees with KTListDelete. The range tests build their addresses with
// LLDBuilder, because EngineAddress can only write tags.
class FmtAddressRecordTest : public FmtEngineTest {
protected:
    // Street, district (left empty by the addresses here), town and
    // first-level postcode on four lines.
    FormatSpec *FourLines(CountryData *cd) {
        // Digits in a layout specifier count from one, while EngineAddress takes levels and items
        // from zero: L21 here is {KT_OBJ_PLACE, 1, 0} in an address.
        return Layout(cd, FmtSection("AddressLineCount=4\nAddressLine1=S11\nAddressLine2=L21\n"
                                     "AddressLine3=L11\nAddressLine4=C11\n"));
    }
};

TEST_F(FmtAddressRecordTest, PicklistLineJoinsNonEmptyLines) {
    CountryData *cd = EngineCountry();
    FormatSpec *spec = FourLines(cd);
    LLDPtr lld = EngineAddress({{KT_OBJ_STREET, 0, 0, "HIGH STREET"},
                                {KT_OBJ_PLACE, 0, 0, "TOWN"},
                                {KT_OBJ_POSTCODE, 0, 0, "AB1 2CD"}});
    FormattedAddress *addr = nullptr;
    ASSERT_EQ(KTFAddr_CreateAddressV3(spec, &addr, lld.get(), nullptr, nullptr, 0), KT_OK);
    struct Case {
        int tab;
        size_t size;
        const char *text;
    };
    // The empty district line adds no separator, so a single comma stands between street and town.
    // With size 16 the buffer holds 15 characters, "HIGH STREET, TO", and dropping two leaves
    // "HIGH STREET, "; size 1 has room for the terminator alone.
    const Case cases[] = {
        {1, 160, "HIGH STREET, TOWN\tAB1 2CD"},
        {0, 160, "HIGH STREET, TOWN, AB1 2CD"},
        // Cut to the buffer, then the last two characters go.
        {0, 16, "HIGH STREET, "},
        {1, 1, ""},
    };
    for (const Case &c : cases) {
        char text[160] = "?";
        EXPECT_STREQ(KTFAddr_GetPicklistLine(addr, text, c.size, c.tab), c.text) << c.tab << " " << c.size;
    }
    KTFAddr_Delete(addr);
}

TEST_F(FmtAddressRecordTest, CopyHoldsLinesAndVisibleElements) {
    // Starts as a non-null pointer, so the null check below passes only if KTFAddr_Copy writes the
    // output for a null source. It must not be dereferenced.
    FormattedAddress *copy = reinterpret_cast<FormattedAddress *>(1);
    EXPECT_EQ(KTFAddr_Copy(&copy, nullptr), KT_OK);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(KTFAddr_Delete(nullptr), nullptr);

    CountryData *cd = EngineCountry();
    FormatSpec *spec = FourLines(cd);
    LLDPtr lld = EngineAddress({{KT_OBJ_STREET, 0, 0, "HIGH STREET"}, {KT_OBJ_POSTCODE, 0, 0, "AB1 2CD"}});
    FormattedAddress *addr = nullptr;
    ASSERT_EQ(KTFAddr_Create(spec, &addr, lld.get(), nullptr, nullptr), KT_OK);
    ASSERT_EQ(KTFAddr_Copy(&copy, addr), KT_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->dwHitCount, 0u);
    // Collecting the original also deletes it, so the copy is read when the original is gone and
    // must hold texts of its own. The copy's hit count is read before this because collecting
    // frees the copy too.
    const FmtEngineResult original = FmtEngineCollect(KT_OK, addr);
    const FmtEngineResult copied = FmtEngineCollect(KT_OK, copy);
    EXPECT_EQ(copied.lines, original.lines);
    EXPECT_EQ(copied.flags, original.flags);
    EXPECT_EQ(copied.visible, original.visible);
    EXPECT_EQ(copied.visible, (std::vector<std::string>{"S11=HIGH STREET", "C11=AB1 2CD"}));
}

TEST_F(FmtAddressRecordTest, StringListHasOneEntryPerLine) {
    CountryData *cd = EngineCountry();
    FormatSpec *spec = FourLines(cd);
    LLDPtr lld = EngineAddress({{KT_OBJ_STREET, 0, 0, "HIGH STREET"}, {KT_OBJ_POSTCODE, 0, 0, "AB1 2CD"}});
    HLIST list = nullptr;
    ASSERT_EQ(KTFormat_CreateAddress(spec, lld.get(), &list), KT_OK);
    ASSERT_NE(list, nullptr);
    uint64_t count = 0;
    ASSERT_EQ(KTListEntries(list, &count), KT_OK);
    std::vector<std::string> lines;
    for (uint64_t i = 0; i < count; ++i) {
        char text[128] = "";
        ASSERT_EQ(KTListGet(list, i, text), KT_OK);
        lines.emplace_back(text);
    }
    // Lines without a text keep their place as empty strings, so list index i is layout line i:
    // town and district are missing, yet the postcode stays at index 3.
    EXPECT_EQ(lines, (std::vector<std::string>{"HIGH STREET", "", "", "AB1 2CD"}));
    KTListDelete(list);
}

// The unknown premise is printed, and the tag it went to holds its previous
// text again afterwards.
TEST_F(FmtAddressRecordTest, UnknownPremiseIsPrintedAndGivenBack) {
    // PushInvalidNumeric names P11 as the place for a numeric unknown premise such as "12".
    CountryData *cd = EngineCountry("P11 S11 L11 L21 C11", "PushInvalidNumeric=P11\n");
    FormatSpec *spec = Layout(cd, FmtSection("AddressLineCount=2\nAddressLine1=P11,S11\nAddressLine2=C11\n"));
    // The premise comes first because its tag is read back below as pptObj[0]. Its text is empty,
    // which leaves the tag free for the pushed number.
    LLDPtr lld = EngineAddress({{KT_OBJ_PREMISE, 0, 0, ""}, {KT_OBJ_STREET, 0, 0, "HIGH STREET"}});
    HLIST list = nullptr;
    ASSERT_EQ(KTFormat_CreateAddressExtra(spec, lld.get(), "12", &list), KT_OK);
    ASSERT_NE(list, nullptr);
    char text[128] = "";
    ASSERT_EQ(KTListGet(list, 0, text), KT_OK);
    EXPECT_STREQ(text, "12 HIGH STREET");
    KTListDelete(list);
    // A null pointer and an empty string both count as the earlier empty text.
    const LLDTag &tag = lld->pptObj[0]->pptLevel[0]->ptTag[0];
    EXPECT_STREQ(tag.sTagData != nullptr ? tag.sTagData : "", "");

    // Through KTFAddr_CreateV2; push lists (unlike push rules) leave the
    // pushed-text buffer empty.
    FormattedAddress *addr = nullptr;
    // Filled with "?" so that the empty string expected below has to be written by the call.
    char pushed[16] = "?";
    // The same address is formatted a second time with another number: "14" alone in the result
    // shows that nothing of "12" stayed behind.
    EXPECT_EQ(KTFAddr_CreateV2(spec, &addr, lld.get(), "14", nullptr, KT_FADDR_RANGE_MATCHED, pushed, sizeof pushed, 0),
              KT_OK);
    const FmtEngineResult r = FmtEngineCollect(KT_OK, addr);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"14 HIGH STREET", ""}));
    EXPECT_STREQ(pushed, "");
}

// A range from 2 step 2 of 10 members standing for the premise number,
// printed through KTFAddr_CreateV2.
TEST_F(FmtAddressRecordTest, RangesArePrintedByOffset) {
    CountryData *cd = EngineCountry();
    FormatSpec *spec = Layout(cd, FmtSection("AddressLineCount=1\nAddressLine1=P11,S11\n"));
    struct Case {
        int32_t offset;
        const char *match;
        const char *line;
    };
    // Member n has the number 2 + 2 * n: offset 3 gives 8, and the last of ten members, n = 9,
    // gives 20. Asking for the matched member without a match prints the whole range.
    const Case cases[] = {
        {3, "", "8 HIGH STREET"},
        {KT_FADDR_RANGE_WHOLE, "", "2 ... 20 HIGH STREET"},
        {KT_FADDR_RANGE_MATCHED, "", "2 ... 20 HIGH STREET"},
        {KT_FADDR_RANGE_MATCHED, "8", "8 HIGH STREET"},
        {KT_FADDR_RANGE_MATCHED_NO_NUMBERS, "8", "8 HIGH STREET"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " " + c.match);
        LLDBuilder b("GBR");
        b.Object(KT_OBJ_STREET).Level(0, 100).Tag(0, "HIGH STREET");
        auto item = b.Object(KT_OBJ_RANGE).Level(0, 101).Range(0, 10).Item();
        // Element makes the range stand for P11, so the number is printed there although the
        // address has no premise object.
        item.Numeric(2).Step(2).Element(KT_OBJ_PREMISE, 0, 0);
        // Match is left out for an empty text, so those rows have no matched member at all.
        if (c.match[0] != '\0') item.Match(c.match);
        LLDPtr lld = b.Build();
        FormattedAddress *addr = nullptr;
        const StatusCode status =
            KTFAddr_CreateV2(spec, &addr, lld.get(), nullptr, nullptr, c.offset, nullptr, 0, 0);
        const FmtEngineResult r = FmtEngineCollect(status, addr);
        EXPECT_EQ(r.status, KT_OK);
        EXPECT_EQ(r.lines, std::vector<std::string>{c.line});
    }
}

// Offset -3 without a matched member: the first tag text and "???"; the
// line is cut at the mark and flagged.
TEST_F(FmtAddressRecordTest, UnknownMemberIsCutAtTheMark) {
    CountryData *cd = EngineCountry();
    // Premise and street are on separate lines, so the cut at the mark can be seen to leave the
    // street alone.
    FormatSpec *spec = Layout(cd, FmtSection("AddressLineCount=2\nAddressLine1=P11\nAddressLine2=S11\n"));
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_STREET).Level(0, 100).Tag(0, "HIGH STREET");
    b.Object(KT_OBJ_RANGE).Level(0, 101).Range(0, 10).Item().Numeric(2).Step(2).Element(KT_OBJ_PREMISE, 0, 0).Tag(0,
                                                                                                              "FLAT");
    LLDPtr lld = b.Build();
    FormattedAddress *addr = nullptr;
    const StatusCode status = KTFAddr_CreateV2(spec, &addr, lld.get(), nullptr, nullptr,
                                               KT_FADDR_RANGE_MATCHED_OR_MARK, nullptr, 0, 0);
    const FmtEngineResult r = FmtEngineCollect(status, addr);
    // Without an address the vectors are empty, and the indexing below would read past their end.
    ASSERT_TRUE(r.made);
    EXPECT_EQ(r.lines[0], "FLAT");
    EXPECT_NE(r.flags[0] & KT_FADDR_LINE_UNKNOWN_RANGE, 0u);
    EXPECT_EQ(r.lines[1], "HIGH STREET");
}

}  // namespace
}  // namespace kt::test
