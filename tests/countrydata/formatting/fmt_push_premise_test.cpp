// Pushing an unknown premise into an address: the push lists, the
// push-invalid rules with their conditions and actions, restoring the
// previous text, and KTCDF_CanPushInvalid.
#include <gtest/gtest.h>

#include <string>

#include "countrydata/formatting/fmt_push.h"
#include "kt_countrydata.h"
#include "kt_lld.h"
#include "support/cdf_fixture.h"
#include "support/writers/lld_builder.h"
#include "tests/countrydata/push/cdf_push_fixture.h"

namespace fmt_push_premise_test {

using kt::test::IniText;
using kt::test::LLDBuilder;
using kt::test::LLDPtr;
using kt::test::PushTestText;

std::string PushCountry(const std::string &keys) {
    return "[TST]\nCountryName=Testland\nComment=Standard\nDefaultItemOrder=P11 P21 S11 L11\nAddressLineCount=1\n"
           "PremiseLevels=2,1,1\n+Number\n+Name\n"
           "StreetLevels=1,1\n+Name\n"
           "PlaceLevels=1,1\n+Town\n" +
           keys;
}

class FmtPushPremise : public kt::test::CountryDataTest {
protected:
    // Pushes text, checks where it went, restores and checks the address
    // got its previous text back. Gives "object level item=text" or "-".
    std::string Push(CountryData *cd, LLD *address, const char *text, std::string *pushedOut = nullptr) {
        kt::cdf::PushedPremise pushed{};
        char buffer[64] = "junk";
        EXPECT_EQ(kt::cdf::PushInvalidItem(cd, address, text, &pushed, buffer, sizeof buffer), KT_OK);
        if (pushedOut != nullptr) *pushedOut = buffer;
        if (pushed.bPushed == 0) return "-";
        const LLDObject *obj = address->pptObj[pushed.dwObjectIndex];
        const LLDLevel *lvl = obj->pptLevel[pushed.dwLevelIndex];
        const LLDTag &tag = lvl->ptTag[pushed.dwTagIndex];
        const std::string where = std::to_string(obj->wObjectCode) + " " + std::to_string(lvl->wLevelNum) + " " +
                                  std::to_string(tag.wTagNum) + "=" + tag.sTagData;
        const char *previous = pushed.psPrevious;
        kt::cdf::RestorePushedPremise(address, &pushed);
        EXPECT_EQ(tag.sTagData, previous);
        EXPECT_EQ(pushed.bPushed, 0);
        return where;
    }
};

TEST_F(FmtPushPremise, ListsChooseTheFirstFreeTargetOfTheTextsKind) {
    IniText cdf(PushCountry("PushInvalidNumeric=P11 P21\nPushInvalidAlpha=P21\n"));
    CountryData *cd = CreateLoaded(cdf, "TST");
    ASSERT_NE(cd, nullptr);
    LLDBuilder b;
    b.Object(KT_OBJ_PREMISE).Level(0, 1).Tag(0, "12");
    b.Object(KT_OBJ_STREET).Level(0, 2).Tag(0, "HIGH STREET");
    LLDPtr numbered = b.Build();
    // The first numeric target holds a number: the second one receives it,
    // on a level appended for it. Letters with a digit count as numeric.
    EXPECT_EQ(Push(cd, numbered.get(), "3A"), "0 1 0=3A");
    EXPECT_EQ(PushTestText(numbered.get(), KT_OBJ_PREMISE, 1, 0), "<null>");
    EXPECT_EQ(Push(cd, numbered.get(), "Rose Cottage"), "0 1 0=Rose Cottage");

    b.Object(KT_OBJ_PREMISE).Level(0, 1).Tag(0, "-");
    LLDPtr dashed = b.Build();
    EXPECT_EQ(Push(cd, dashed.get(), "7"), "0 0 0=7");
    EXPECT_EQ(PushTestText(dashed.get(), KT_OBJ_PREMISE, 0, 0), "-");

    b.Object(KT_OBJ_PREMISE).Level(0, 1).Tag(0, "1");
    b.Object(KT_OBJ_PREMISE).Level(1, 1).Tag(0, "Mill");
    LLDPtr full = b.Build();
    EXPECT_EQ(Push(cd, full.get(), "7"), "-");
}

TEST_F(FmtPushPremise, RulesApplyTheirActionsAndPassOverTakenTargets) {
    IniText cdf(PushCountry("PushInvalidNumeric=P11\n"
                            "PushInvalidRule=S11.n,cP11\n+S11.a,cP21\n+L11,lP21\n+hS11,P21\n"));
    CountryData *cd = CreateLoaded(cdf, "TST");
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(cd->tPush.dwRuleCount, 4u);
    LLDBuilder b;
    b.Object(KT_OBJ_STREET).Level(0, 2).Tag(0, "HIGH STREET");
    LLDPtr street = b.Build();
    std::string pushedText;
    EXPECT_EQ(Push(cd, street.get(), "flat 2", &pushedText), "0 0 0=Flat 2");
    EXPECT_EQ(pushedText, "Flat 2");
    EXPECT_EQ(Push(cd, street.get(), "rose cottage"), "0 1 0=Rose cottage");

    // The first rule's target already holds a number: the next rule that
    // applies takes the text.
    b.Object(KT_OBJ_STREET).Level(0, 2).Tag(0, "HIGH STREET");
    b.Object(KT_OBJ_PREMISE).Level(0, 1).Tag(0, "4");
    LLDPtr numbered = b.Build();
    EXPECT_EQ(Push(cd, numbered.get(), "2b"), "-");
    b.Object(KT_OBJ_PLACE).Level(0, 3).Tag(0, "TOWN");
    b.Object(KT_OBJ_PREMISE).Level(0, 1).Tag(0, "4");
    LLDPtr town = b.Build();
    EXPECT_EQ(Push(cd, town.get(), "THE MILL"), "0 1 0=the mill");

    // "h": the text names where it came from after its byte 5; the text as
    // pushed stops there.
    LLDPtr bare = b.Build();
    EXPECT_EQ(Push(cd, bare.get(), "12\x05s11", &pushedText), "0 1 0=12\x05s11");
    EXPECT_EQ(pushedText, "12");
    EXPECT_EQ(Push(cd, bare.get(), "12\x05S12"), "-");
    EXPECT_EQ(Push(cd, bare.get(), "12"), "-");
}

TEST_F(FmtPushPremise, CanPushInvalidAnswersThroughTheRulesOnly) {
    IniText cdf(PushCountry("PushInvalidNumeric=P11\nPushInvalidRule=S11.!P,P11\n"));
    CountryData *cd = CreateLoaded(cdf, "TST");
    ASSERT_NE(cd, nullptr);
    LLDBuilder b;
    b.Object(KT_OBJ_STREET).Level(0, 2).Tag(0, "HIGH STREET");
    LLDPtr street = b.Build();
    EXPECT_EQ(KTCDF_CanPushInvalid(cd, street.get(), "12"), 1);
    EXPECT_EQ(street->wObjCount, 1u);  // nothing added
    b.Object(KT_OBJ_PLACE).Level(0, 3).Tag(0, "TOWN");
    LLDPtr town = b.Build();
    EXPECT_EQ(KTCDF_CanPushInvalid(cd, town.get(), "12"), 0);

    IniText noRules(PushCountry("PushInvalidNumeric=P11\n"));
    CountryData *listsOnly = CreateLoaded(noRules, "TST");
    ASSERT_NE(listsOnly, nullptr);
    EXPECT_EQ(KTCDF_CanPushInvalid(listsOnly, street.get(), "12"), 0);
}

}  // namespace fmt_push_premise_test
