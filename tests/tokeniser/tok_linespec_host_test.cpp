// The input line specification on the path a host takes through
// KTTOKAccess: an open that reads and resolves it, the fixed elements it
// gives the tokens of code 4, the user texts of code 15 (freed with
// TOKDestroyInputSpec), the USA line information of code 11 and the layout
// exclusions of code 14.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_format.h"
#include "kt_status_kernel.h"
#include "support/writers/lld_builder.h"
#include "tests/tokeniser/tok_linespec_fixture.h"

namespace tok_linespec_host_test {

class TokLinespecHost : public kt::test::LinespecHostTest {};

TEST_F(TokLinespecHost, OpenResolvesAndTokensGetTheLinesElements) {
    ASSERT_EQ(Open({"S12", "L10", ""}), KT_OK) << kt::test::NewestErrorTexts(2);
    ASSERT_NE(handle_, nullptr);
    EXPECT_EQ(Instance()->atLineSpecs[9].dwResolved, 1u);
    auto request = Make<TokTokeniseRequest>(KT_TOK_TOKENISE);
    request.psAddress = "HIGH ST,LONDON,EXTRA,MORE";
    KTTOKAccess(&request.tHeader);
    ASSERT_EQ(request.tHeader.iStatus, KT_OK);
    EXPECT_EQ(request.dwHasRestrictions, 1u);
    const TokenisedAddress &address = Instance()->tAddress;
    ASSERT_EQ(address.dwTokenCount, 4u);
    EXPECT_EQ(kt::test::LinespecElements(address.atTokens[0].atFixedElements, address.atTokens[0].dwFixedCount),
              "S12");
    EXPECT_EQ(kt::test::LinespecElements(address.atTokens[1].atFixedElements, address.atTokens[1].dwFixedCount),
              "L11 L12");
    // An unrestricted line and a line beyond the specification: any element.
    EXPECT_EQ(address.atTokens[2].qwEngineMask, KT_TOK_ANY_ELEMENT);
    EXPECT_EQ(address.atTokens[3].qwEngineMask, KT_TOK_ANY_ELEMENT);
}

// A specification that cannot be read or resolved fails the open, which
// frees what it made.
TEST_F(TokLinespecHost, FailedSpecificationsFailTheOpen) {
    EXPECT_EQ(Open({"S1"}), KT_ERR_TOK_INPUT_LINES);
    EXPECT_EQ(handle_, nullptr);
    EXPECT_EQ(Open({"S11", "L11"}), KT_ERR_TOK_INPUT_LINES);
    EXPECT_EQ(handle_, nullptr);
    std::vector<std::string> tooMany(101, "S12");
    EXPECT_EQ(Open(tooMany), KT_ERR_TOK_INPUT_SPEC);
    EXPECT_EQ(handle_, nullptr);
}

// Code 15: per line the description, else the object names in their fixed
// order joined with " or ", else no text.
TEST_F(TokLinespecHost, InputLineTextsDescribeEachLine) {
    ASSERT_EQ(Open({"L11,O11", "S12, #My street, or road", "", "N00,X12,L12,B11,C11,S12,O11,P11", "AUSBAR.Ext52"}),
              KT_OK)
        << kt::test::NewestErrorTexts(2);
    auto request = Make<TokInputTextsRequest>(KT_TOK_INPUT_LINE_TEXTS);
    KTTOKAccess(&request.tHeader);
    ASSERT_EQ(request.tHeader.iStatus, KT_OK);
    ASSERT_EQ(request.dwLineCount, 5u);
    ASSERT_NE(request.ppsTexts, nullptr);
    const char *expected[] = {"Organisation or Place", "My street, or road", nullptr,
                              "Premise or Organisation or Street or Postcode or PO Box or Place or Country or Name",
                              nullptr};
    for (uint32_t n = 0; n < 5; ++n) {
        if (expected[n] == nullptr) {
            EXPECT_EQ(request.ppsTexts[n], nullptr) << n;
        } else {
            ASSERT_NE(request.ppsTexts[n], nullptr) << n;
            EXPECT_STREQ(request.ppsTexts[n], expected[n]) << n;
        }
    }
    char **array = request.ppsTexts;
    TOKDestroyInputSpec(&request);
    EXPECT_EQ(request.ppsTexts, array);  // not cleared
    // NULL, and a NULL array, do nothing.
    TOKDestroyInputSpec(nullptr);
    request.ppsTexts = nullptr;
    TOKDestroyInputSpec(&request);
}

TEST_F(TokLinespecHost, InputLineTextsOfNoLines) {
    ASSERT_EQ(Open({}), KT_OK);
    auto request = Make<TokInputTextsRequest>(KT_TOK_INPUT_LINE_TEXTS);
    request.dwLineCount = 7;
    KTTOKAccess(&request.tHeader);
    EXPECT_EQ(request.tHeader.iStatus, KT_OK);
    EXPECT_EQ(request.dwLineCount, 0u);
    EXPECT_EQ(request.ppsTexts, nullptr);
}

// Code 11 on an instance of the USA (EngineCountry 14).
TEST_F(TokLinespecHost, UsaLineInformation) {
    constexpr uint32_t kNone = 0xff;
    const struct {
        const char *name;
        std::vector<std::string> lines;
        const char *address;
        std::vector<uint32_t> info;
    } cases[] = {
        // Organisation, street, fourth-level place, place and postcode.
        {"every kind", {"O11", "P11,S12", "L41", "L11,C11"}, "ACME,12 HIGH ST,FOURTH,LONDON,SW1",
         {1, 1, 1, 1, 0, 2, 2}},
        // The street line holds token 0: the token before it is 0xffffffff.
        {"street first", {"P11,S12", "L11"}, "12 HIGH ST,LONDON", {0, 0, 1, 1, 0xffffffffu, 1, 0}},
        // A main place element makes a line a place line.
        {"street with town", {"S12,L11"}, "HIGH ST LONDON", {0, 0, 0, 1, kNone, kNone, 0xffffffffu}},
        // Lines without tokens find no tokens around them.
        {"no tokens", {"S12"}, nullptr, {0, 0, 1, 0, kNone, kNone, kNone}},
        // A line without elements is no street line; a locality line is a
        // place line.
        {"unrestricted and locality", {"", "L21"}, "XX,YY", {0, 0, 0, 1, kNone, kNone, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Open(c.lines, 14), KT_OK) << kt::test::NewestErrorTexts(2);
        if (c.address != nullptr) {
            ASSERT_EQ(Tokenise(c.address), KT_OK);
        }
        auto request = Make<TokUsaLineInfoRequest>(KT_TOK_USA_LINE_INFO);
        KTTOKAccess(&request.tHeader);
        EXPECT_EQ(request.tHeader.iStatus, KT_OK);
        EXPECT_EQ(std::vector<uint32_t>(request.adwInfo, request.adwInfo + 7), c.info);
    }
}

// Code 14: the objects of the generic specification select the country's
// exclusion rules (here: street rule S11).
TEST_F(TokLinespecHost, ExclusionsFollowTheObjectsOfTheInputLines) {
    const struct {
        std::vector<std::string> lines;
        uint32_t streetTagsLeft;
    } cases[] = {{{"L11", "S12"}, 1}, {{"L11", "C11"}, 2}, {{}, 2}};
    for (const auto &c : cases) {
        ASSERT_EQ(Open(c.lines), KT_OK);
        FormatElement element{};
        element.dwObject = 3;
        element.dwLevel = 0;
        element.dwItem = 0;
        element.dwSubItem = KT_CDF_NONE;
        FormatSpec layout{};
        layout.dwElementCount = 1;
        layout.ptElements = &element;
        kt::test::LLDBuilder builder("TST");
        builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH");
        builder.NewObject(KT_OBJ_STREET).Level(0, 600).Tag(0, "LOW");
        kt::test::LLDPtr lld = builder.Build();
        auto request = Make<TokApplyExclusionsRequest>(KT_TOK_APPLY_EXCLUSIONS);
        request.ptLayout = &layout;
        request.ptElements = lld.get();
        KTTOKAccess(&request.tHeader);
        EXPECT_EQ(request.tHeader.iStatus, KT_OK);
        uint32_t tags = 0;
        for (uint32_t o = 0; o < lld->wObjCount; ++o) {
            for (uint32_t l = 0; l < lld->pptObj[o]->wLevelCount; ++l) tags += lld->pptObj[o]->pptLevel[l]->wTagCount;
        }
        EXPECT_EQ(tags, c.streetTagsLeft) << c.lines.size();
    }
}

}  // namespace tok_linespec_host_test
