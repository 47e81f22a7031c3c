// Element texts: the matched word ("#"), sub-items, PO box names, literal
// and country texts, Overlay texts and the conditional replacement or
// suppression of an element.
#include <gtest/gtest.h>

#include <string>

#include "tests/countrydata/formatting/fmt_text_fixture.h"

namespace {

using kt::test::FmtTextCountry;
using kt::test::FmtSection;
using kt::test::LLDBuilder;
using kt::test::LLDPtr;
namespace obj = kt::test::cdf_objects;

class FmtTextItem : public kt::test::FmtTextTest {};

// "#": the start moves past the first m separators, only a byte 5 moving
// it; without "#" or without a match number the first word is printed.
TEST_F(FmtTextItem, MatchedWordOfATag) {
    CountryData *cd = Make(FmtTextCountry());
    ASSERT_NE(cd, nullptr);
    FormatSpec *spec = Layout(cd, FmtSection("AddressLineCount=2\nAddressLine1=S11#\nAddressLine2=L11\n"));
    ASSERT_NE(spec, nullptr);
    const uint32_t hashed = IndexOf(spec, obj::kStreet, 0, 0);
    const uint32_t plain = IndexOf(spec, obj::kPlace, 0, 0);
    const struct {
        const char *tag;
        uint32_t match;
        const char *withHash;
        const char *without;
    } cases[] = {
        {"HIGH\x05MAIN\x05KING", 2, "KING", "HIGH"},         // the third word
        {"HIGH\x05MAIN\x05KING", 1, "MAIN", "HIGH"},
        {"HIGH\x05MAIN\x05KING", 0, "HIGH", "HIGH"},         // 0: no match number
        {"HIGH\x05MAIN\x05KING", 0xffff, "HIGH", "HIGH"},    // unmatched
        {"HIGH\x0bMAIN\x05KING", 1, "HIGH", "HIGH"},         // a byte 11 does not move the start
        {"HIGH\x0bMAIN\x05KING", 2, "KING", "HIGH"},
        {"HIGH\x05MAIN", 5, "MAIN", "HIGH"},                  // more separators asked for than there are
        {"", 1, "", ""},
    };
    for (const auto &c : cases) {
        LLDBuilder b("GBR");
        b.Object(obj::kStreet).Level(0, 10).Tag(0, c.tag, c.match);
        b.Object(obj::kPlace).Level(0, 11).Tag(0, c.tag, c.match);
        LLDPtr lld = b.Build();
        EXPECT_EQ(Text(spec, lld.get(), hashed), c.withHash) << c.tag << " " << c.match;
        EXPECT_EQ(Text(spec, lld.get(), plain), c.without) << c.tag << " " << c.match;
    }
}

TEST_F(FmtTextItem, AnElementTheAddressLacksIsEmpty) {
    CountryData *cd = Make(FmtTextCountry());
    ASSERT_NE(cd, nullptr);
    FormatSpec *spec = Layout(cd, FmtSection("AddressLineCount=2\nAddressLine1=S11,S12\nAddressLine2=L21\n"));
    ASSERT_NE(spec, nullptr);
    LLDBuilder b("GBR");
    b.Object(obj::kStreet).Level(0, 10).Tag(0, "HIGH");   // no S12
    b.Object(obj::kPlace).Level(1, 11);                    // a level without tags
    LLDPtr lld = b.Build();
    EXPECT_EQ(Text(spec, lld.get(), IndexOf(spec, obj::kStreet, 0, 0)), "HIGH");
    EXPECT_EQ(Text(spec, lld.get(), IndexOf(spec, obj::kStreet, 0, 1)), "");
    EXPECT_EQ(Text(spec, lld.get(), IndexOf(spec, obj::kPlace, 1, 0)), "");
    EXPECT_EQ(Text(spec, lld.get(), spec->dwElementCount), "");   // no such element
}

// Sub-items: every control character is removed at the start or after
// another one, else becomes the key character of the sub-item with its
// count, or a blank; a named sub-item selects its part.
TEST_F(FmtTextItem, SubItemsAreJoinedOrSelected) {
    CountryData *cd = Make(FmtTextCountry());
    ASSERT_NE(cd, nullptr);
    FormatSpec *spec =
        Layout(cd, FmtSection("AddressLineCount=2\nAddressLine1=S11,S111,S112\nAddressLine2=S12,L11\n"));
    ASSERT_NE(spec, nullptr);
    const uint32_t all = IndexOf(spec, obj::kStreet, 0, 0);
    uint32_t first = spec->dwElementCount, second = spec->dwElementCount;
    for (uint32_t n = 0; n < spec->dwElementCount; ++n) {
        if (spec->ptElements[n].dwObject == obj::kStreet && spec->ptElements[n].dwSubItem == 0) first = n;
        if (spec->ptElements[n].dwObject == obj::kStreet && spec->ptElements[n].dwSubItem == 1) second = n;
    }
    const struct {
        const char *tag;
        const char *joined;     // S11: key characters '/' and '-'
        const char *noKeys;     // S12: an item without sub-items
        const char *partOne;    // S111
        const char *partTwo;    // S112
    } cases[] = {
        {"A\x11" "B\x11" "C", "A/B-C", "A B C", "A", "B"},
        {"\x11" "A\x11" "B", "A-B", "A B", "", "A"},             // the first one is counted, then removed
        {"A\x11\x11" "B", "A/B", "A B", "A", ""},                 // the one after another is removed
        {"A\x11" "B\x11" "C\x11" "D", "A/B-C D", "A B C D", "A", "B"},  // past the sub-items: a blank
        {"A\x01" "B", "A/B", "A B", "A\x01" "B", ""},              // any control character joins
        {"A", "A", "A", "A", ""},
    };
    for (const auto &c : cases) {
        LLDBuilder b("GBR");
        b.Object(obj::kStreet).Level(0, 10).Tag(0, c.tag).Tag(1, c.tag);
        LLDPtr lld = b.Build();
        EXPECT_EQ(Text(spec, lld.get(), all), c.joined);
        EXPECT_EQ(Text(spec, lld.get(), IndexOf(spec, obj::kStreet, 0, 1)), c.noKeys);
        EXPECT_EQ(Text(spec, lld.get(), first), c.partOne);
        EXPECT_EQ(Text(spec, lld.get(), second), c.partTwo);
    }
}

// A PO box name placed before the number is joined to it by the PO box
// item's first sub-item key, or by a blank when the item has none; a name
// placed after follows a blank; a tag number without a name fails.
TEST_F(FmtTextItem, PoBoxNames) {
    CountryData *cd = Make(FmtTextCountry());
    ASSERT_NE(cd, nullptr);
    FormatSpec *spec = Layout(cd, FmtSection("AddressLineCount=2\nAddressLine1=B11\nAddressLine2=B21\n"));
    ASSERT_NE(spec, nullptr);
    const uint32_t keyed = IndexOf(spec, obj::kPoBox, 0, 0);
    const uint32_t bare = IndexOf(spec, obj::kPoBox, 1, 0);
    const struct {
        uint32_t tagNumber;   // the PO box name's index
        const char *tag;
        const char *keyedText;
        const char *bareText;
        StatusCode status;
    } cases[] = {
        {0, "123", "PO Box/123", "PO Box 123", KT_OK},
        {0, "", "PO Box", "PO Box", KT_OK},
        {1, "123", "123 PF", "123 PF", KT_OK},
        {1, "", "PF", "PF", KT_OK},
        {7, "123", "", "", -1040},   // no such name: the list's status
    };
    for (const auto &c : cases) {
        LLDBuilder b("GBR");
        b.Object(obj::kPoBox).Level(0, 10).Tag(c.tagNumber, c.tag);
        b.Object(obj::kPoBox).Level(1, 11).Tag(c.tagNumber, c.tag);
        LLDPtr lld = b.Build();
        // Element B11 asks for item 0, B21 too: the tags have the item
        // number of the name, so the layout asks for that item.
        spec->ptElements[keyed].dwItem = c.tagNumber;
        spec->ptElements[bare].dwItem = c.tagNumber;
        StatusCode status = KT_OK;
        EXPECT_EQ(Text(spec, lld.get(), keyed, &status), c.keyedText) << c.tagNumber << " " << c.tag;
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(Text(spec, lld.get(), bare, &status), c.bareText) << c.tagNumber << " " << c.tag;
        EXPECT_EQ(status, c.status);
    }
}

TEST_F(FmtTextItem, LiteralAndCountryTexts) {
    CountryData *cd = Make(FmtTextCountry());
    ASSERT_NE(cd, nullptr);
    FormatSpec *spec = Layout(cd, FmtSection("LocalCountryName=United Kingdom\nAddressLineCount=2\n"
                                             "AddressLine1=\"Private\",X11\nAddressLine2=X12,X13\n"));
    ASSERT_NE(spec, nullptr);
    LLDBuilder b("GBR");
    b.Object(obj::kStreet).Level(0, 10).Tag(0, "HIGH");
    LLDPtr lld = b.Build();
    uint32_t literal = spec->dwElementCount;
    for (uint32_t n = 0; n < spec->dwElementCount; ++n) {
        if (spec->ptElements[n].dwObject == KT_FMT_LITERAL_OBJECT) literal = n;
    }
    EXPECT_EQ(Text(spec, lld.get(), literal), "Private");
    EXPECT_EQ(Text(spec, lld.get(), IndexOf(spec, obj::kCountry, 0, 0)), "United Kingdom");
    EXPECT_EQ(Text(spec, lld.get(), IndexOf(spec, obj::kCountry, 0, 1)), "GBX");
    EXPECT_EQ(Text(spec, lld.get(), IndexOf(spec, obj::kCountry, 0, 2)), "GY");
    // Other items of the country print nothing.
    spec->ptElements[IndexOf(spec, obj::kCountry, 0, 2)].dwItem = 3;
    EXPECT_EQ(Text(spec, lld.get(), IndexOf(spec, obj::kCountry, 0, 3)), "");
}

// Overlay elements print nothing until Overlay values are printed; the
// lookup's failing status is returned.
TEST_F(FmtTextItem, OverlayTextsGiveTheLookupStatus) {
    CountryData *cd = Make(FmtTextCountry());
    ASSERT_NE(cd, nullptr);
    FormatSpec *spec = Layout(cd, FmtSection("AddressLineCount=2\nAddressLine1=S11\nAddressLine2=L11\n"));
    ASSERT_NE(spec, nullptr);
    spec->ptElements[0].dwObject = obj::kOverlay;
    LLDBuilder b("GBR");
    b.Object(obj::kOverlay).Level(0, 10).Tag(0, "VALUE");
    LLDPtr lld = b.Build();
    kt::cdf::OverlayLookupResult failed;
    failed.status = -2458;
    StatusCode status = KT_OK;
    EXPECT_EQ(Text(spec, lld.get(), 0, &status), "");
    EXPECT_EQ(status, KT_OK);
    EXPECT_EQ(Text(spec, lld.get(), 0, &status, &failed), "");
    EXPECT_EQ(status, -2458);
}

// Ancillary elements print the address's ancillary bytes through the
// country's formatter, with AncillaryDataConversion applied.
TEST_F(FmtTextItem, AncillaryTexts) {
    for (const char *conversion : {"", "AncillaryDataConversion=2A,Two A\n"}) {
        CountryData *cd = Make(FmtTextCountry(conversion));
        ASSERT_NE(cd, nullptr);
        FormatSpec *spec = Layout(cd, FmtSection("AddressLineCount=2\nAddressLine1=S11\nAddressLine2=L11\n"));
        ASSERT_NE(spec, nullptr);
        constexpr uint32_t kAncillary = 12;
        spec->ptElements[0].dwObject = kAncillary;
        LLDBuilder b("GBR");
        b.Object(KT_OBJ_NULL).Level(0, 10).Ancillary(std::string(1, '\x1b'));
        LLDPtr lld = b.Build();
        EXPECT_EQ(Text(spec, lld.get(), 0), conversion[0] == '\0' ? "2A" : "Two A");
    }
}

// A text is cut to the caller's buffer and never beyond 255 characters.
TEST_F(FmtTextItem, TextsAreCutToTheBuffer) {
    CountryData *cd = Make(FmtTextCountry());
    ASSERT_NE(cd, nullptr);
    FormatSpec *spec = Layout(cd, FmtSection("AddressLineCount=2\nAddressLine1=S11\nAddressLine2=L11\n"));
    ASSERT_NE(spec, nullptr);
    const std::string longText(400, 'W');
    LLDBuilder b("GBR");
    b.Object(obj::kStreet).Level(0, 10).Tag(0, longText);
    LLDPtr lld = b.Build();
    EXPECT_EQ(Text(spec, lld.get(), 0), std::string(255, 'W'));
    char small[6];
    EXPECT_EQ(kt::cdf::GetAddressItem(spec, lld.get(), nullptr, 0, small, sizeof small, nullptr, nullptr, 0), KT_OK);
    EXPECT_STREQ(small, "WWWWW");
}

// Conditionals: replacement by another element with its flags, suppression
// (no replacement), and a name that only layouts naming it enable.
TEST_F(FmtTextItem, ConditionalsReplaceOrSuppress) {
    CountryData *cd = Make(FmtTextCountry("Conditionals=S11,L11$,L21#\n+P11,P11$\n+S12?ALT,S12$,L11\n"));
    ASSERT_NE(cd, nullptr);
    FormatSpec *plain = Layout(cd, FmtSection("AddressLineCount=2\nAddressLine1=P11,S11\nAddressLine2=S12\n"));
    FormatSpec *alt = Layout(cd, FmtSection("ConditionalFormat=Alt,Other\nAddressLineCount=2\n"
                                            "AddressLine1=P11,S11\nAddressLine2=S12\n"));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(alt, nullptr);
    LLDBuilder b("GBR");
    b.Object(obj::kPremise).Level(0, 9).Tag(0, "12");
    b.Object(obj::kStreet).Level(0, 10).Tag(0, "HIGH").Tag(1, "STREET");
    b.Object(obj::kPlace).Level(0, 11).Tag(0, "LEEDS");
    b.Object(obj::kPlace).Level(1, 12).Tag(0, "HEADINGLEY\x05" "FAR HEADINGLEY", 1);
    LLDPtr lld = b.Build();
    for (FormatSpec *spec : {plain, alt}) {
        // S11 becomes L21 with "#" added: its matched word.
        EXPECT_EQ(Text(spec, lld.get(), IndexOf(spec, obj::kStreet, 0, 0)), "FAR HEADINGLEY");
        // P11 is suppressed whenever it has text.
        EXPECT_EQ(Text(spec, lld.get(), IndexOf(spec, obj::kPremise, 0, 0)), "");
    }
    EXPECT_EQ(Text(plain, lld.get(), IndexOf(plain, obj::kStreet, 0, 1)), "STREET");
    EXPECT_EQ(Text(alt, lld.get(), IndexOf(alt, obj::kStreet, 0, 1)), "LEEDS");

    // Without place text the conditional on S11 does not apply.
    LLDBuilder c("GBR");
    c.Object(obj::kStreet).Level(0, 10).Tag(0, "HIGH");
    LLDPtr noPlace = c.Build();
    EXPECT_EQ(Text(plain, noPlace.get(), IndexOf(plain, obj::kStreet, 0, 0)), "HIGH");
    EXPECT_EQ(Text(plain, noPlace.get(), IndexOf(plain, obj::kPremise, 0, 0)), "");
}

}  // namespace
