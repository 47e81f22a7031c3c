// FormatPicklist: the pick-list texts of the current list's entries, the
// text taken from the data when formatting gives none, and ItemText over
// the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "capture/format/uf_format.h"
#include "capture/uf_session_hooks.h"
#include "kt_capture.h"
#include "support/capture/capture_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/writers/picklist_builder.h"

namespace kt::test {
namespace {

LLDPtr PicklistAddress(const char *street, const char *town, uint64_t streetPos = 500) {
    LLDBuilder b("GBR");
    auto level = b.Object(KT_OBJ_STREET).Level(0, streetPos);
    if (street != nullptr) level.Tag(0, street);
    b.Object(KT_OBJ_PLACE).Level(0, 400).Tag(0, town);
    return b.Build();
}

class FormatPicklistTest : public CaptureOpenTest {
protected:
    void SetUp() override {
        CaptureOpenTest::SetUp();
        OpenSession();
        kt::capture::RegisterCaptureFramework();
    }
    Picklist *List() { return Session()->ptCurrent; }
};

TEST_F(FormatPicklistTest, EntriesWithoutTextAreFormatted) {
    PicklistBuilder list(List());
    list.Entry("").Data(PicklistAddress("High\x11Street", "Town"));
    list.Entry("kept as it is").Data(PicklistAddress("Low\x11Road", "Town"));
    ASSERT_EQ(kt::capture::FormatPicklist(Session(), 0), KT_OK);
    EXPECT_STREQ(List()->ptItems[0].sPicklist, "High Street, Town");
    EXPECT_NE(List()->ptItems[0].pvFormattedAddress, nullptr);
    EXPECT_STREQ(List()->ptItems[1].sPicklist, "kept as it is");
    EXPECT_EQ(List()->ptItems[1].pvFormattedAddress, nullptr);
}

TEST_F(FormatPicklistTest, DummyEntryGetsTheDummyTextOnly) {
    PicklistBuilder list(List());
    list.Entry("").Flags(KT_UF_ITEM_DUMMY);
    ASSERT_EQ(kt::capture::FormatPicklist(Session(), 0), KT_OK);
    EXPECT_STREQ(List()->ptItems[0].sPicklist, "More addresses");
    EXPECT_EQ(List()->ptItems[0].pvFormattedAddress, nullptr);
}

TEST_F(FormatPicklistTest, TextFromTheDataWhenFormattingGivesNone) {
    // Only elements the layout does not print: a street without a name and
    // an organisation.
    struct Case {
        const char *name;
        bool nullObject;
        bool laterLevel;  // a later level at a lower position clears the mark
        const char *expected;
        uint64_t flags;
    } cases[] = {
        {"unnamed street", false, false, "Unnamed street", KT_UF_ITEM_NO_STREET},
        {"with a null object", true, false, "", 0},
        {"mark cleared", false, true, "", 0},
    };
    for (const Case &c : cases) {
        OwnedPicklist owned;
        PicklistBuilder list(owned.get());
        LLDBuilder b("GBR");
        b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "");
        if (c.laterLevel) b.Object(KT_OBJ_ORGANISATION).Level(0, 100).Tag(0, "Acme\x05Ltd");
        if (c.nullObject) b.Object(KT_OBJ_NULL).Level(0, 50);
        list.Entry("").Data(b.Build());
        Session()->ptCurrent = owned.get();
        const StatusCode status = kt::capture::FormatPicklist(Session(), 0);
        Session()->ptCurrent = &Session()->tBase;
        ASSERT_EQ(status, KT_OK) << c.name;
        EXPECT_STREQ(owned->ptItems[0].sPicklist, c.expected) << c.name;
        EXPECT_EQ(owned->ptItems[0].dwFlags, c.flags) << c.name;
    }
}

TEST_F(FormatPicklistTest, TextFromTheDataTakesTheFirstWordOfTheHighestLevel) {
    PicklistBuilder list(List());
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_ORGANISATION).Level(0, 100).Tag(0, "Acme\x05Ltd");
    b.Object(KT_OBJ_ORGANISATION).Level(1, 700).Tag(0, "").Tag(1, "Widget\x11Works\x05WW");
    list.Entry("").Data(b.Build());
    ASSERT_EQ(kt::capture::FormatPicklist(Session(), 0), KT_OK);
    EXPECT_STREQ(List()->ptItems[0].sPicklist, "Widget Works");
}


// A stage-two list shows no postcode while no entry reaches the premise
// level or matched a postcode; a list further down shows it.
class FormatPicklistStageTest : public CaptureOpenTest {
protected:
    void SetUp() override {
        CaptureOpenTest::SetUp();
        InstallDataSet("CountryName=Britain\nComment=Standard\nDefaultItemOrder=S11 L11 C11\nStreetLevels=1,1\n"
                       "+Street\nPlaceLevels=1,1\n+Town\nPostcodeLevels=1,1\n+Postcode\nAddressLineCount=3\n"
                       "AddressLine1=S11\nAddressLine2=L11\nAddressLine3=C11\n");
        ASSERT_EQ(Open(), KT_OK);
        ASSERT_EQ(SetCountry("GBR"), KT_OK);
    }
    static LLDPtr Address(uint32_t postcodeMatch, bool premise) {
        LLDBuilder b("GBR");
        if (premise) b.Object(KT_OBJ_PREMISE).Level(0, 700).Tag(0, "12");
        b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "High\x11Street");
        b.Object(KT_OBJ_PLACE).Level(0, 400).Tag(0, "Town");
        b.Object(KT_OBJ_POSTCODE).Level(0, 300).Tag(0, "AB1\x11" "2CD", postcodeMatch);
        return b.Build();
    }
};

TEST_F(FormatPicklistStageTest, PostcodeShownAsTheListNeedsIt) {
    Picklist *base = &Session()->tBase;
    PicklistBuilder top(base);
    top.Entry("").Data(Address(KT_LLD_UNMATCHED, false));
    PicklistEntryBuilder parent = top.Entry("").Data(Address(0, false));
    Picklist *child = parent.Children();
    child->ptStepFrom = parent.get();
    child->ptParent = base;
    PicklistBuilder below(child);
    below.Entry("").Data(Address(KT_LLD_UNMATCHED, false));

    // The base list: entry 1 matched its postcode, so the postcode stays.
    ASSERT_EQ(kt::capture::FormatPicklist(Session(), 0), KT_OK);
    EXPECT_STREQ(base->ptItems[0].sPicklist, "High Street, Town\tAB1 2CD");
    // Without the matched postcode the base list leaves it out.
    base->ptItems[0].sPicklist[0] = '\0';
    base->ptItems[1].sPicklist[0] = '\0';
    KTLL2_DestroyData(&base->ptItems[1].ptData);
    base->ptItems[1].ptData = Address(KT_LLD_UNMATCHED, false).release();
    ASSERT_EQ(kt::capture::FormatPicklist(Session(), 0), KT_OK);
    EXPECT_STREQ(base->ptItems[0].sPicklist, "High Street, Town");
    // Search flag 0x10: no tab before the postcode.
    Session()->dwSearchFlags = KT_UF_SEARCH_NO_TAB;
    Session()->ptCurrent = child;
    ASSERT_EQ(kt::capture::FormatPicklist(Session(), 0), KT_OK);
    Session()->ptCurrent = base;
    EXPECT_STREQ(child->ptItems[0].sPicklist, "High Street, Town, AB1 2CD");
}

TEST_F(FormatPicklistStageTest, PremiseEntriesKeepThePostcodeInTheSecondLayout) {
    // F0 set, F1 set (a street matched), F3 clear: postcode out of layout A,
    // layout B (with it) for the entries at the premise level.
    Picklist *base = &Session()->tBase;
    PicklistBuilder top(base);
    LLDPtr street = Address(KT_LLD_UNMATCHED, false);
    street->pptObj[0]->pptLevel[0]->ptTag[0].wMatchNum = 0;
    top.Entry("").Data(std::move(street));
    top.Entry("").Data(Address(KT_LLD_UNMATCHED, true));
    ASSERT_EQ(kt::capture::FormatPicklist(Session(), 0), KT_OK);
    EXPECT_STREQ(base->ptItems[0].sPicklist, "High Street, Town");
    EXPECT_NE(std::string(base->ptItems[1].sPicklist).find("AB1 2CD"), std::string::npos)
        << base->ptItems[1].sPicklist;
}

class FormatItemTextTest : public FormatPicklistTest {
protected:
    StatusCode ItemText(int64_t index) {
        request_ = UFItemTextRequest{};
        request_.tHeader.qwSize = KT_UF_ITEM_TEXT_SIZE;
        request_.tHeader.dwFunction = KT_UF_FN_ITEM_TEXT;
        request_.tHeader.pvInstance = Session();
        request_.iIndex = index;
        std::strcpy(text_, "old");
        request_.psText = text_;
        request_.dwTextSize = sizeof text_;
        return kt::capture::UFItemText(Session(), &request_.tHeader);
    }
    UFItemTextRequest request_{};
    char text_[12] = "";
};

// The framework is asked for the entry's address first; an entry without
// one gives its pick-list text, an entry with one its address on one line.
// The session's own address (its index 7 here) stays as it was: ItemText's
// Address is its own.
TEST_F(FormatItemTextTest, PicklistTextWhenTheAddressGivesNoLine) {
    Session()->bHandling = 1;
    PicklistBuilder list(List());
    list.Entry("High Street, Town");
    list.Entry("Status text").Flags(KT_UF_ITEM_INFORMATIONAL);
    list.Entry("Not this").Data(PicklistAddress("Low\x11Road", "Ayr"));
    Session()->dwAddressIndex = 7;
    ASSERT_EQ(ItemText(0), KT_OK);
    EXPECT_STREQ(text_, "High Street");  // cut to the buffer
    EXPECT_EQ(Session()->dwAddressIndex, 7);

    // Stack empty: an informational entry gives an empty text.
    ASSERT_EQ(ItemText(1), KT_OK);
    EXPECT_STREQ(text_, "");
    EXPECT_EQ(Session()->dwAddressIndex, 7);

    ASSERT_EQ(ItemText(2), KT_OK);
    EXPECT_STREQ(text_, "Low Road, A");  // cut to the buffer
    EXPECT_EQ(Session()->dwAddressIndex, 7);
    EXPECT_EQ(Session()->tAddress.ptData, nullptr);
}

TEST_F(FormatItemTextTest, EntryWithoutAddressFallsBackToTheEntrySteppedInto) {
    Session()->bHandling = 1;
    Picklist *base = List();
    PicklistBuilder top(base);
    PicklistEntryBuilder parent = top.Entry("Not this").Data(PicklistAddress("Low\x11Road", "Ayr"));
    ASSERT_EQ(AddStepLevel(&Session()->tStepLevelHead, 255, 0), KT_OK);

    // Nothing stepped into: the text stays empty.
    PicklistBuilder(base).Entry("Status text").Flags(KT_UF_ITEM_INFORMATIONAL);
    ASSERT_EQ(ItemText(1), KT_OK);
    EXPECT_STREQ(text_, "");

    // In the list stepped into, the status entry takes the address of the
    // entry stepped into.
    Picklist *child = parent.Children();
    child->ptStepFrom = parent.get();
    child->ptParent = base;
    PicklistBuilder(child).Entry("Status text").Flags(KT_UF_ITEM_INFORMATIONAL);
    Session()->ptCurrent = child;
    const StatusCode status = ItemText(0);
    Session()->ptCurrent = base;
    ASSERT_EQ(status, KT_OK);
    EXPECT_STREQ(text_, "Low Road, A");
}

}  // namespace
}  // namespace kt::test
