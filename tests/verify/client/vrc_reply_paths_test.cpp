// Three paths of the reply side seen from the host: an engine opened
// through KTUFVireonAPI searches against the engine stand-in, which replays
// a reply written from records.
// - The unknown premise of a complete match whose data lacks the premise
//   element the data set highlights: which unused part is taken, its text,
//   and when the generic premise bits are cleared.
// - The French AFNOR pass: the data formatted through the data set's AFNOR
//   layout, its warnings, the compliance bit and the AFNOR lines carried
//   into the final layout.
// - Spanish unused input copied into the empty line numbered like its
//   input line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kt_format.h"
#include "support/cdf_fixture.h"
#include "support/writers/lld_builder.h"
#include "verify/engine/reply/engine_search_reply.h"
#include "support/engine/vrc_client_fixture.h"
#include "verify/client/vrc_instance.h"

namespace vrc_reply_paths_test {

using kt::test::LLDBuilder;
using kt::engine::ReplyRecord;
using kt::engine::ReplyUnused;

constexpr uint32_t kPathsGenericPremiseBits = 0x800000 | 0x1000000;
constexpr uint32_t kPathsAfnorCompliant = 0x1000000;

class VrcReplyPathsTest : public kt::test::VrcClientTest {
protected:
    void SetUp() override {
        VrcClientTest::SetUp();
        StartStub();
    }
    void TearDown() override {
        for (FormatSpec *layout : layouts_) KTFormat_DeleteSpec(layout);
        layouts_.clear();
        layoutTexts_.clear();
        VrcClientTest::TearDown();
    }

    // An instance of the data id over its own model (level keys and
    // further country keys) with the session keys.
    VRCInstance *OpenModel(const char *dataId, const std::string &countryKeys, const std::string &sessionKeys) {
        VRCInstance *instance = nullptr;
        const std::string country = kt::test::VrcItemCountryText(dataId, countryKeys);
        EXPECT_EQ(OpenCountry(&instance, dataId, country, "[Session]\n" + sessionKeys), KT_OK) << kt::test::NewestErrorTexts();
        return instance;
    }

    FormatSpec *Layout(VRCInstance *instance, const std::string &keys) {
        layoutTexts_.push_back(std::make_unique<kt::test::IniText>("[Layout]\n" + keys));
        FormatSpec *layout = nullptr;
        EXPECT_EQ(KTFormat_CreateSpecEx(&layout, instance->ptCountryData, layoutTexts_.back()->get(), "Layout", ""),
                  KT_OK);
        if (layout != nullptr) layouts_.push_back(layout);
        return layout;
    }

    // The engine answers the next searches with one match.
    void ReplyWith(const char *dataId, const kt::engine::ReplyMatch &match) {
        ReplyRecord reply{dataId};
        reply.matches.push_back(match);
        const std::vector<uint8_t> body = kt::engine::EncodeSearchReply(reply);
        stub_.ReplayReply(std::string(body.begin(), body.end()), 1);
    }

    // The lines of match 0 as GetFormattedResult hands them out.
    std::vector<std::string> FormattedLines(VRCInstance *instance) {
        auto formatted =
            kt::test::VrcBlock<UFEngineFormattedRequest>(KT_UFE_GET_FORMATTED_RESULT, instance, KT_UFE_FORMATTED_VERSION);
        formatted.qwIndex = 0;
        EXPECT_EQ(KTUFVireonAPI(&formatted.tHeader), KT_OK);
        std::vector<std::string> lines;
        const uint32_t count = formatted.ptAddress != nullptr ? KTFAddr_LineCount(formatted.ptAddress) : 0;
        for (uint32_t l = 0; l < count; ++l) {
            char text[512];
            KTFAddr_GetLine(formatted.ptAddress, l, text, sizeof text);
            lines.emplace_back(text);
        }
        return lines;
    }

    // The texts of the unused lines of match 0 as GetResult hands them out.
    std::vector<std::string> UnusedTexts(VRCInstance *instance) {
        const UFEngineResultReply result = Result(instance, 0);
        std::vector<std::string> texts;
        const auto *unused = static_cast<const UnusedLine *>(result.pvUnmatched);
        for (uint32_t i = 0; unused != nullptr && i < result.dwUnmatchedCount; ++i)
            texts.emplace_back(unused[i].psText != nullptr ? unused[i].psText : "");
        return texts;
    }

private:
    std::vector<FormatSpec *> layouts_;
    std::vector<std::unique_ptr<kt::test::IniText>> layoutTexts_;
};

// ---- Unknown premise --------------------------------------------------------

// A street without a premise; with premise, the highlighted element too.
kt::test::LLDPtr PremiseStreet(bool withPremise) {
    LLDBuilder builder("GBR");
    builder.Object(KT_OBJ_STREET).Level(0, 100).Tag(0, "HIGH STREET");
    builder.Object(KT_OBJ_PLACE).Level(1, 200).Tag(0, "TOWN");
    if (withPremise) builder.Object(KT_OBJ_PREMISE).Level(0, 50).Tag(0, "9");
    return builder.Build();
}

std::string PremiseCountryKeys(bool highlight, char association, const char *patterns) {
    std::string keys = kt::test::VrcItemModelKeys("GBR") + "Premise=M,BIS\n";
    if (highlight) keys += "HighlightUnknownPremise=P11\n";
    if (association != 0) keys += std::string("NumberAssociation=") + association + "\n";
    if (patterns[0] != '\0') keys += std::string("PremisePatterns=") + patterns + "\n";
    return keys;
}

TEST_F(VrcReplyPathsTest, UnknownPremiseTakesTheFirstCandidateWithAPremiseWord) {
    const std::string longText = "   12 THE VERY LONG NAME OF A BUILDING WITH MANY WORDS  ";
    struct Case {
        const char *name;
        bool highlight;            // HighlightUnknownPremise configured
        char association;          // NumberAssociation letter (F: 2, P: 1; 0: none)
        char retain;               // RetainPremise
        const char *patterns;      // PremisePatterns ("" none)
        bool premiseInData;
        uint32_t matchFlags;
        std::vector<ReplyUnused> unused;
        int taken;                 // index of the taken part, -1 none
        std::string premise;       // the unknown premise text
        bool bitsCleared;          // generic 0x800000 and 0x1000000
    };
    const Case cases[] = {
        {"association 2 scans from the last", true, 'F', 'A', "", false, 0,
         {{1, 0x1900, 0, "12A"}, {3, 0x1900, 0, "  7  "}}, 1, "7", false},
        {"association 1 scans from the first with position 2", true, 'P', 'A', "", false, 0,
         {{1, 0x1500, 0, "  12A  "}, {3, 0x1001, 0, "REAR"}}, 0, "12A", true},
        {"position 1 does not count under association 1", true, 'P', 'A', "", false, 0,
         {{1, 0x1900, 0, "12A"}}, -1, "", false},
        {"no association: nothing", true, 0, 'A', "", false, 0, {{1, 0x1900, 0, "12"}}, -1, "", false},
        {"RetainPremise S takes the second kind only", true, 'F', 'S', "", false, 0,
         {{1, 0x1200, 0, "14"}, {2, 0x1900, 0, "12"}}, 0, "14", false},
        {"RetainPremise D takes the first kind only", true, 'F', 'D', "", false, 0,
         {{1, 0x1900, 0, "12"}, {2, 0x1200, 0, "14"}}, 0, "12", false},
        {"RetainPremise N takes nothing", true, 'F', 'N', "", false, 0, {{1, 0x1B00, 0, "12"}}, -1, "", false},
        {"text trimmed and cut to 31 characters", true, 'F', 'A', "", false, 0, {{1, 0x1900, 0, longText}}, 0,
         longText.substr(3, 31), true},
        {"a later word of the text counts", true, 'F', 'A', "", false, 0, {{1, 0x1900, 0, "FLAT 12-14"}}, 0,
         "FLAT 12-14", true},
        {"rest of the word a post-match premise form", true, 'F', 'A', "", false, 0, {{1, 0x1900, 0, "12BIS"}}, 0,
         "12BIS", true},
        {"a premise form alone", true, 'F', 'A', "", false, 0, {{1, 0x1900, 0, "BIS"}}, 0, "BIS", true},
        {"accents go for the test only", true, 'F', 'A', "", false, 0, {{1, 0x1900, 0, "12\xC9"}}, 0, "12\xC9", true},
        {"rest of the word unknown", true, 'F', 'A', "", false, 0, {{1, 0x1900, 0, "12XY"}}, -1, "", false},
        {"'+' ends no number outside DEU", true, 'F', 'A', "", false, 0, {{1, 0x1900, 0, "12+3"}}, -1, "", false},
        {"premise patterns replace the number test", true, 'F', 'A', "/N/OD", false, 0,
         {{1, 0x1900, 0, "NO12"}, {2, 0x1900, 0, "12"}}, 0, "NO12", false},
        {"no highlighted element", false, 'F', 'A', "", false, 0, {{1, 0x1900, 0, "12"}}, -1, "", false},
        {"the data holds the premise", true, 'F', 'A', "", true, 0, {{1, 0x1900, 0, "12"}}, -1, "", false},
        {"a partial match", true, 'F', 'A', "", false, 0x1, {{1, 0x1900, 0, "12"}}, -1, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VRCInstance *instance = OpenModel("GBR", PremiseCountryKeys(c.highlight, c.association, c.patterns),
                                          std::string("RetainPremise=") + c.retain + "\n");
        ASSERT_NE(instance, nullptr);
        kt::test::LLDPtr data = PremiseStreet(c.premiseInData);
        kt::engine::ReplyMatch match;
        match.unused = c.unused;
        match.matchFlags = c.matchFlags;
        match.info = {kPathsGenericPremiseBits | 0x4, 0, 0};
        match.data = data.get();
        ReplyWith("GBR", match);
        // No layout: the matches stay as the reply rebuilt them.
        ASSERT_EQ(Search(instance, "1 HIGH STREET"), KT_OK);
        ASSERT_EQ(instance->tSearch.qwMatchCount, 1u);
        const VRCMatch &m = instance->tSearch.ptMatches[0];
        ASSERT_EQ(m.dwUnusedCount, c.unused.size());
        for (size_t i = 0; i < c.unused.size(); ++i) {
            const uint32_t sent = c.unused[i].flags;
            const uint32_t expected = static_cast<int>(i) == c.taken ? (sent & ~0x1000u) | 0x4000u : sent;
            EXPECT_EQ(m.ptUnusedComponents[i].dwFlags, expected) << i;
            EXPECT_EQ(m.ptUnusedComponents[i].sText, c.unused[i].text) << i;
        }
        EXPECT_EQ(m.sUnknownPremise, c.premise);
        EXPECT_EQ(m.aqwInfo[0], c.bitsCleared ? 0x4u : kPathsGenericPremiseBits | 0x4u);
        ASSERT_EQ(EndSearch(instance), KT_OK);
        ASSERT_EQ(Close(instance), KT_OK);
    }
}

// Formatted, the taken part prints as the premise and is no longer unused.
TEST_F(VrcReplyPathsTest, UnknownPremiseIsPrintedAndLeavesTheUnusedInput) {
    // The formatting pushes the unknown premise into the element the
    // country names for it.
    VRCInstance *instance = OpenModel(
        "GBR", PremiseCountryKeys(true, 'P', "") + "PushInvalidAlpha=P11\nPushInvalidNumeric=P11\n", "CleaningAction=A\n");
    ASSERT_NE(instance, nullptr);
    FormatSpec *layout = Layout(instance, "AddressLineCount=2\nAddressLine1=P11,S11\nAddressLine2=L21\n");
    ASSERT_NE(layout, nullptr);
    kt::test::LLDPtr data = PremiseStreet(false);
    kt::engine::ReplyMatch match;
    match.unused = {{1, 0x1500, 0, "12A"}, {3, 0x1001, 0, "REAR"}};
    match.data = data.get();
    ReplyWith("GBR", match);
    ASSERT_EQ(Search(instance, "12A HIGH STREET, REAR", 0, 100, layout), KT_OK);
    const std::vector<std::string> lines = FormattedLines(instance);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "12A HIGH STREET");
    EXPECT_EQ(UnusedTexts(instance), std::vector<std::string>{"REAR"});
    EXPECT_EQ(EndSearch(instance), KT_OK);
}

// ---- AFNOR pass -------------------------------------------------------------

// The French model of the client with the AFNOR premise lines (P31 to
// P33), a street and a PO box; the AFNOR layout of lines 20 wide: street
// and number, lieu-dit, postcode and town.
std::string AfnorPathsCountryKeys() {
    std::string frx = kt::test::kVrcFrxLevels;
    const std::string premise = "PremiseLevels=1,2\n+Number,Number Extension\n";
    frx.replace(frx.find(premise), premise.size(),
                "PremiseLevels=3,2,1,3\n+Number,Number Extension\n+Entrance\n+Recipient,Building,Stair\n"
                "StreetLevels=1,1\n+Street\nPOBoxLevels=1,1\n+Box\n");
    return std::string(kt::test::kVrcCountryLevels) + frx +
           "AFNORLineCount=3\nAFNORLine1=W20,S11,P11\nAFNORLine2=W20,L31\nAFNORLine3=W20,C11,L21\n";
}

// The final layout: AFNOR-compliant, lines 60 wide (width check off).
constexpr const char *kAfnorPathsFinalLayout =
    "AddressLineCount=6\nAddressLine1=W60,P31\nAddressLine2=W60,P32\nAddressLine3=W60,P33\n"
    "AddressLine4=W60,P11,P12,S11\nAddressLine5=W60,B1,L31#\nAddressLine6=W60,C11,L21,L22\n"
    "CapitaliseItem=B1 L31 L21 L22\nAfnorCompliantLineWidth=-1\n";

TEST_F(VrcReplyPathsTest, AfnorPassWarningsComplianceAndLinesCarriedIntoTheLayout) {
    const std::string street19 = "RUE SAINT HONORE XY";  // fills the AFNOR line: the number is dropped
    struct Case {
        const char *name;
        const char *action;
        std::string street;
        const char *town;
        const char *unused;        // nullptr: no unused input
        uint64_t generic;          // bits 0x100 and 0x200
        bool compliant;            // country bit 0x1000000
        bool premiseFilled;        // country 0x40000000 in place of 0x30000000
        std::string afnorLine0;    // printed from premise level 2 tag 0
        std::string afnorLine1;    // ... tag 1: the enhancement's placing
    };
    const Case cases[] = {
        {"fits: compliant", "E", "RUE DE RIVOLI", "PARIS", "BAT C", 0, true, false, "RUE DE RIVOLI 12", "BAT C"},
        {"a premise-like text fills an empty AFNOR line", "E", "RUE DE RIVOLI", "PARIS", "3", 0, true, true,
         "RUE DE RIVOLI 12", "3"},
        {"number dropped (-3805) with unused input", "E", street19, "PARIS", "BAT C", 0x200, false, false, street19,
         "BAT C"},
        {"number dropped (-3805), no unused input", "E", street19, "PARIS", nullptr, 0x200, true, false, street19, ""},
        {"town cut (-3806) with unused input", "E", "RUE DE RIVOLI", "PARIS LA DEFENSE CENTRE", "BAT C", 0x100, false,
         false, "RUE DE RIVOLI 12", "BAT C"},
        {"cleaning action A", "A", "RUE DE RIVOLI", "PARIS", "BAT C", 0, false, false, "RUE DE RIVOLI 12", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VRCInstance *instance = OpenModel("FRX", AfnorPathsCountryKeys(), std::string("CleaningAction=") + c.action + "\n");
        ASSERT_NE(instance, nullptr);
        FormatSpec *layout = Layout(instance, kAfnorPathsFinalLayout);
        ASSERT_NE(layout, nullptr);
        ASSERT_EQ(KTFormat_IsLayoutAfnorCompliant(layout, 0), 1);
        LLDBuilder builder("FRX");
        builder.Object(KT_OBJ_PREMISE).Level(0, 10).Tag(0, "12");
        builder.Object(KT_OBJ_STREET).Level(0, 20).Tag(0, c.street);
        builder.Object(KT_OBJ_PLACE).Level(1, 30).Tag(0, c.town);
        builder.Object(KT_OBJ_POSTCODE).Level(0, 40).Tag(0, "75001");
        kt::test::LLDPtr data = builder.Build();
        kt::engine::ReplyMatch match;
        match.townChecked = 1;
        if (instance->tSettings.bCertification != 0) match.frxCertified = 1;
        if (c.unused != nullptr) match.unused = {{4, 0x1001, 0, c.unused}};
        match.info = {0, 0x10000000, 0};
        match.data = data.get();
        ReplyWith("FRX", match);
        ASSERT_EQ(Search(instance, "12 RUE DE RIVOLI, BAT C, 75001 PARIS", 0, 100, layout), KT_OK)
            << kt::test::NewestErrorTexts();
        const VRCMatch &m = instance->tSearch.ptMatches[0];
        EXPECT_EQ(m.aqwInfo[0] & 0x300, c.generic);
        EXPECT_EQ((m.aqwInfo[1] & kPathsAfnorCompliant) != 0, c.compliant);
        // After a layout warning the French post-processing sets the same
        // bit for a reason of its own (a certified match downgraded).
        if (c.generic == 0) {
            EXPECT_EQ((m.aqwInfo[1] & 0x40000000) != 0, c.premiseFilled);
        }
        if (c.premiseFilled) {
            EXPECT_EQ(m.aqwInfo[1] & 0x30000000, 0u);
        }
        const std::vector<std::string> lines = FormattedLines(instance);
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[0], c.afnorLine0);
        EXPECT_EQ(lines[1], c.afnorLine1);
        EXPECT_EQ(lines[2].substr(0, 6), "75001 ");
        EXPECT_EQ(lines[3], "12 " + c.street);
        ASSERT_EQ(EndSearch(instance), KT_OK);
        ASSERT_EQ(Close(instance), KT_OK);
    }
}

// ---- Spanish unused input ---------------------------------------------------

TEST_F(VrcReplyPathsTest, SpanishUnusedInputGoesIntoTheEmptyLineOfItsInputLine) {
    VRCInstance *instance = OpenModel(
        "ESP",
        std::string(kt::test::kVrcCountryLevels) +
            "StreetLevels=1,1\n+Street\nPremiseLevels=1,1\n+Number\nPlaceLevels=1,1\n+Town\n",
        "CleaningAction=E\n");
    ASSERT_NE(instance, nullptr);
    // One layout line per input line; the middle one prints nothing here.
    FormatSpec *layout = Layout(instance, "AddressLineCount=3\nAddressLine1=S11\nAddressLine2=P11\nAddressLine3=L11\n");
    ASSERT_NE(layout, nullptr);
    LLDBuilder builder("ESP");
    builder.Object(KT_OBJ_STREET).Level(0, 10).Tag(0, "CALLE MAYOR");
    builder.Object(KT_OBJ_PLACE).Level(0, 20).Tag(0, "MADRID");
    kt::test::LLDPtr data = builder.Build();
    kt::engine::ReplyMatch match;
    match.unused = {{1, 0x1001, 0, "  PISO 3  "}};  // input component 1: input line 1
    match.data = data.get();
    ReplyWith("ESP", match);
    ASSERT_EQ(Search(instance, "CALLE MAYOR, PISO 3, MADRID", 0, 100, layout), KT_OK);
    EXPECT_EQ(FormattedLines(instance), (std::vector<std::string>{"CALLE MAYOR", "PISO 3", "MADRID"}));
    EXPECT_TRUE(UnusedTexts(instance).empty()) << "taken into the address";
    EXPECT_EQ(instance->tSearch.ptMatches[0].dwAddressAction, 3u) << "nothing left for the general placement";
    EXPECT_EQ(EndSearch(instance), KT_OK);
}

}  // namespace vrc_reply_paths_test
