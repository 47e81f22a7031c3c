// Country post-processing of returned matches on hand-built matches of an
// opened instance: Australian premise suffix letters and secondary
// information put into the data, unused numbers, the bordering locality;
// Singapore premise retention; the French confidence.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kt_engine_countries.h"
#include "kt_memory.h"
#include "kt_vrh_lld.h"
#include "support/writers/lld_builder.h"
#include "support/engine/vrc_client_fixture.h"
#include "verify/client/country/vrc_country_post.h"
#include "verify/client/results/vrc_format_steps.h"
#include "verify/client/vrc_instance.h"

namespace vrc_country_post_test {

using kt::test::LLDBuilder;

// This mask is tested against the country word of a match, while kPostUnusedNumber is tested
// against the generic word, so the two cannot be swapped even though both report something left
// unused.
constexpr uint64_t kPostSecInfoUnused = 0x1000000;
constexpr uint64_t kPostUnusedNumber = 0x800000;

// One row of a hand-written unused list. OneMatch copies it into an UnusedComponent, cutting the
// text to kUnusedTextSize, so the row itself need not outlive that call.
struct PostUnused {
    const char *text;
    uint32_t component;
    uint32_t flags;
};

// Each test opens an instance with OpenPost, hangs one hand-built match on it with OneMatch and
// calls the country's post-processing function directly. No search runs, so whatever a function
// reads from the search state must be planted by the test first.
class VrcCountryPostTest : public kt::test::VrcClientTest {
protected:
    void SetUp() override {
        VrcClientTest::SetUp();
        StartStub();
    }
    void TearDown() override {
        // The token array and retention buffers below are the test's own.
        for (auto &[instance, state] : opened_) {
            // Only the pointer and the count are cleared, because the tokens belong to tokens_,
            // which frees them itself when the fixture goes.
            instance->tSearch.ptTokens = nullptr;
            instance->tSearch.dwTokenCount = 0;
            instance->tSettings.tRetentionState = state;
        }
        // The base class comes last, so that it finds no instance still pointing to tokens_ or to
        // a test's local buffers.
        VrcClientTest::TearDown();
    }
    // An instance of the data id whose data set allows the certified mode
    // to be switched off ("Certification=N" in the session keys).
    VRCInstance *OpenPost(const char *dataId, const std::string &countryKeys, const std::string &sessionKeys) {
        VRCInstance *instance = nullptr;
        const std::string country = kt::test::VrcItemCountryText(
            dataId, kt::test::VrcItemModelKeys(dataId) + "NonCertifiedMode=Y\n" + countryKeys);
        // EXPECT is used because an ASSERT cannot return from a function that yields a value.
        // Callers therefore check the returned instance with ASSERT_NE before they use it.
        EXPECT_EQ(OpenCountry(&instance, dataId, country,
                              std::string("[") + kt::test::kVrcSessionSection + "]\n" + sessionKeys),
                  KT_OK);
        // The retention state is copied by value before a test can change it, so the instance's
        // own buffer pointers are kept here and TearDown can put them back.
        if (instance != nullptr) opened_.emplace_back(instance, instance->tSettings.tRetentionState);
        return instance;
    }
    // The instance's one match.
    static VRCMatch &OneMatch(VRCInstance *instance, LLD *data, uint32_t letter,
                              const std::vector<PostUnused> &unused = {}) {
        // The match just added is number 0 only while the instance holds none before it. That is
        // why the tables that reuse one instance call DestroyMatches at the end of each row.
        EXPECT_EQ(VRCAddMatch(instance, 1), KT_OK);
        VRCMatch &match = instance->tSearch.ptMatches[0];
        // The match takes over the data. Callers pass a released pointer and do not free it
        // themselves.
        match.ptData = data;
        match.dwTypeLetter = letter;
        // Every match starts with 9, so a row that expects 9 shows that nothing lowered the
        // confidence and a row that expects 5 shows that something did.
        match.dwConfidence = 9;
        if (!unused.empty()) {
            // The list comes zeroed from the library's allocator, so fields not set below are 0.
            // With an empty list the pointer and the count stay as VRCAddMatch left them.
            match.ptUnusedComponents =
                static_cast<UnusedComponent *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(UnusedComponent) * unused.size()));
            for (size_t i = 0; i < unused.size(); ++i) {
                std::snprintf(match.ptUnusedComponents[i].sText, kUnusedTextSize, "%s", unused[i].text);
                match.ptUnusedComponents[i].dwComponent = unused[i].component;
                match.ptUnusedComponents[i].dwFlags = unused[i].flags;
            }
            match.dwUnusedCount = static_cast<uint32_t>(unused.size());
        }
        // The reference points into the instance's match array and must not be used after
        // DestroyMatches.
        return match;
    }
    // One token per entry of the instance's search, with a premise element
    // in its batch list (the post-processing reads no other field).
    void PremiseTokens(VRCInstance *instance, size_t count) {
        // The vector gets its final size before data() is taken below, since growing it later
        // could move the tokens. For the same reason a second call, for another instance, can
        // leave the first instance with a stale pointer.
        tokens_.assign(count, Token{});
        for (Token &token : tokens_) {
            token.atEngineElements[0] = OLT{KT_OBJ_PREMISE, 0, 0};
            token.dwEngineCount = 1;
        }
        instance->tSearch.ptTokens = tokens_.data();
        instance->tSearch.dwTokenCount = static_cast<uint32_t>(count);
    }
    static std::string Text(const LLD *data, uint32_t object, uint32_t level, uint32_t tag) {
        char text[96];
        if (FindInData(data, object, level, tag, KT_VRH_SUBITEM_WHOLE, text, sizeof text, 0) == 0) return "<none>";
        return text;
    }
    // Each opened instance with its own retention buffers, put back at the end.
    std::vector<std::pair<VRCInstance *, PremiseRetentionState>> opened_;
    // This is a member rather than a local because the instance keeps a raw pointer to it until
    // TearDown clears that pointer.
    std::vector<Token> tokens_;
};

// Builds an address whose premise text is the only thing that varies; Text(data, KT_OBJ_PREMISE,
// 0, 0) reads it back. The caller owns the result and normally hands it straight to OneMatch.
LLD *PostPremiseAddress(const char *premise) {
    LLDBuilder builder("AUS");
    builder.Object(KT_OBJ_PREMISE).Level(0, 90).Tag(0, premise);
    builder.Object(KT_OBJ_STREET).Level(0, 100).Tag(0, "SMITH STREET");
    builder.Object(KT_OBJ_PLACE).Level(1, 200).Tag(0, "SYDNEY");
    builder.Object(KT_OBJ_POSTCODE).Level(0, 300).Tag(0, "2000");
    return builder.Build().release();
}

// The number of a suffix entry has to equal a whole number in the premise text that has no letter
// behind it yet. For 12 and 'b', "12 SMITH" becomes "12B SMITH", with the letter in upper case,
// while "12A" stays as it is. In "123 12" the first number only begins with 12, so the letter goes
// behind the second. The row with 70001 covers a number too large for 16 bits.
TEST_F(VrcCountryPostTest, PremiseSuffixLetterGoesBehindItsOwnNumber) {
    struct Case {
        const char *premise;
        uint32_t number;
        char letter;
        const char *expected;
        bool placed;     // the entry left the list
        bool certified;
        uint32_t confidence;
    };
    const Case cases[] = {
        {"12 SMITH", 12, 'b', "12B SMITH", true, false, 9},
        {"12A", 12, 'B', "12A", false, false, 9},
        {"12A", 12, 'B', "12A", false, true, 5},     // unused and certified
        {"12-2", 2, 'B', "12-2B", true, true, 9},    // not the 2 that ends 12
        {"112 X", 12, 'B', "112 X", false, false, 9},  // 12 only as the end of 112
        {"123 12", 12, 'B', "123 12B", true, false, 9},  // not the 12 that starts 123
        {"70001 HIGH ST", 70001, 'B', "70001B HIGH ST", true, false, 9},
    };
    // Certification is fixed when an instance is opened, so the table needs one instance of each
    // kind. Only the certified one lowers the confidence, from 9 to 5, when a letter stays
    // unplaced.
    VRCInstance *plain = OpenPost("AUS", "", "Certification=N\n");
    VRCInstance *certified = OpenPost("AUS", "", "Certification=Y\n");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(certified, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.premise) + (c.certified ? " certified" : ""));
        VRCInstance *instance = c.certified ? certified : plain;
        VRCMatch &match = OneMatch(instance, PostPremiseAddress(c.premise), 'R');
        match.atPremiseSuffixes[0] = PremSuffix{c.number, static_cast<uint8_t>(c.letter), 0, 0, 1};
        match.dwPremiseSuffixCount = 1;
        ASSERT_EQ(kt::vrc::PerformAusPostprocessing(instance, &match), KT_OK);
        EXPECT_EQ(Text(match.ptData, KT_OBJ_PREMISE, 0, 0), c.expected);
        // A placed entry is taken off the list and an unplaced one stays, so the count tells both
        // outcomes apart even where the premise text looks the same before and after.
        EXPECT_EQ(match.dwPremiseSuffixCount, c.placed ? 0u : 1u);
        // Nothing used: the secondary information counts as unused.
        EXPECT_EQ((match.aqwInfo[kt::vrc::kInfoCountry] & kPostSecInfoUnused) != 0, !c.placed);
        EXPECT_EQ(match.dwConfidence, c.confidence);
        // Removes the match so that the next row's match is number 0 again.
        DestroyMatches(instance);
    }
}

// With type letter 'Q' the text counts as an unused number when one of its words is a number, also
// with a single letter before or behind it or with an ending: "12A", "B7" and "3RD" count, "12AB"
// and "REAR" do not. A component already taken is not looked at. The last row sets 0x20 in the
// country word beforehand: the number bit is still set, but the confidence stays 9 instead of
// falling to 5.
TEST_F(VrcCountryPostTest, OtherTypeLettersOnlyGetTheUnusedNumberCheck) {
    struct Case {
        uint32_t letter;
        const char *unused;
        uint32_t flags;
        uint64_t country;     // country word before
        bool numberBit;
        uint32_t confidence;
    };
    const Case cases[] = {
        {'Q', "12", kUnusedStill, 0, true, 5},
        {'Q', "REAR 3RD", kUnusedStill, 0, true, 5},
        {'Q', "12A", kUnusedStill, 0, true, 5},
        {'Q', "B7", kUnusedStill, 0, true, 5},
        {'Q', "12/", kUnusedStill, 0, true, 5},   // ends at a range item character
        {'Q', "12AB", kUnusedStill, 0, false, 9},
        {'Q', "REAR", kUnusedStill, 0, false, 9},
        {'Q', "12", kUnusedTaken, 0, false, 9},
        {'Q', "12", kUnusedStill, 0x20, true, 9},
    };
    // The slash counts as a range item character only through AUSReplaceRangeItems, which the row
    // with "12/" depends on.
    VRCInstance *instance = OpenPost("AUS", "", "Certification=N\nAUSReplaceRangeItems=/-\n");
    ASSERT_NE(instance, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.unused);
        VRCMatch &match = OneMatch(instance, PostPremiseAddress("12 SMITH"), c.letter, {{c.unused, 0, c.flags}});
        match.aqwInfo[kt::vrc::kInfoCountry] = c.country;
        // This suffix would fit the premise "12 SMITH" and give "12B SMITH" if the secondary
        // information pass ran, so the unchanged text below proves that it did not.
        match.atPremiseSuffixes[0] = PremSuffix{12, 'B', 0, 0, 1};
        match.dwPremiseSuffixCount = 1;
        ASSERT_EQ(kt::vrc::PerformAusPostprocessing(instance, &match), KT_OK);
        EXPECT_EQ((match.aqwInfo[kt::vrc::kInfoGeneric] & kPostUnusedNumber) != 0, c.numberBit);
        EXPECT_EQ(match.dwConfidence, c.confidence);
        // No secondary information pass: the suffix stays out of the data.
        EXPECT_EQ(Text(match.ptData, KT_OBJ_PREMISE, 0, 0), "12 SMITH");
        EXPECT_EQ(match.dwPremiseSuffixCount, 1u);
        EXPECT_EQ(match.aqwInfo[kt::vrc::kInfoCountry], c.country);
        DestroyMatches(instance);
    }
}

// The group is written with the designator LEVEL even where the input says LVL, so "LVL 3 ATTN"
// ends as "LEVEL 3". The flags afterwards tell whether the whole component was used up or
// something such as REAR is still left of it.
TEST_F(VrcCountryPostTest, SecondaryInformationGroupGoesIntoTheDataAndMarksItsComponent) {
    struct Case {
        const char *unused;
        uint32_t flags;         // of the component afterwards
        const char *level;      // text of P31 afterwards
    };
    const Case cases[] = {
        {"LEVEL 3", kUnusedWhole | kUnusedTaken, "LEVEL 3"},
        {"LVL 3 ATTN", 0x1022, "LEVEL 3"},                              // only a care-of prefix left
        {"LEVEL 3 REAR", kUnusedWhole | kUnusedPartSpent | kUnusedPart, "LEVEL 3"},
        {"ATTN LEVEL 3", kUnusedWhole | kUnusedTaken, "ATTN LEVEL 3"},  // the prefix goes with the group
    };
    VRCInstance *instance =
        OpenPost("AUS", "SecondaryInfo=L,N,LEVEL,LVL\nCareOf=ATTN\n", "Certification=N\nFormatSecondaryInfo=Y\n");
    ASSERT_NE(instance, nullptr);
    // Makes sure that the SecondaryInfo and CareOf keys were really loaded. Without them every row
    // would fail later, with a message that points to the wrong place.
    ASSERT_NE(instance->tSettings.ptSecInfoResources, nullptr);
    // Set once for the whole table, as the token list belongs to the search and not to the match
    // that each row replaces.
    PremiseTokens(instance, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.unused);
        VRCMatch &match = OneMatch(instance, PostPremiseAddress("12"), 'R', {{c.unused, 0, kUnusedWhole | kUnusedStill}});
        ASSERT_EQ(kt::vrc::PerformAusPostprocessing(instance, &match), KT_OK);
        // The address is built without this premise level, so any text found here was put in by
        // the post-processing.
        EXPECT_EQ(Text(match.ptData, KT_OBJ_PREMISE, 2, 0), c.level);
        EXPECT_EQ(match.ptUnusedComponents[0].dwFlags, c.flags);
        // The bit stays clear in every row, also where REAR is left over, because the group itself
        // was used.
        EXPECT_EQ(match.aqwInfo[kt::vrc::kInfoCountry] & kPostSecInfoUnused, 0u);
        DestroyMatches(instance);
    }
}

// Locality and postcode change together or not at all: with an empty bordering postcode the
// bordering locality is ignored too, and SYDNEY 2000 stays.
TEST_F(VrcCountryPostTest, BorderingLocalityReplacesLocalityAndPostcodeWhenBothAreThere) {
    struct Case {
        const char *session;
        const char *bordering;   // L23
        const char *postcode;    // C12
        const char *locality;    // L21 afterwards
        const char *code;        // C11 afterwards
    };
    const Case cases[] = {
        {"RetainBorderingLocality=Y\n", "BONDI", "2026", "BONDI", "2026"},
        {"RetainBorderingLocality=Y\n", "BONDI", "", "SYDNEY", "2000"},
        {"RetainBorderingLocality=N\n", "BONDI", "2026", "SYDNEY", "2000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.session) + c.postcode);
        // The setting under test is a session key, so each row opens its own instance and needs no
        // DestroyMatches.
        VRCInstance *instance = OpenPost("AUS", "", std::string("Certification=N\n") + c.session);
        ASSERT_NE(instance, nullptr);
        LLDBuilder builder("AUS");
        // In the short names the digits are level and tag, each counted from 1: level 1 with tag 2
        // is L23, level 1 with tag 0 is L21, and the postcode's level 0 with tag 1 is C12.
        builder.Object(KT_OBJ_PLACE).Level(1, 200).Tag(0, "SYDNEY").Tag(2, c.bordering);
        builder.Object(KT_OBJ_POSTCODE).Level(0, 300).Tag(0, "2000").Tag(1, c.postcode);
        VRCMatch &match = OneMatch(instance, builder.Build().release(), 'R');
        ASSERT_EQ(kt::vrc::PerformAusPostprocessing(instance, &match), KT_OK);
        EXPECT_EQ(Text(match.ptData, KT_OBJ_PLACE, 1, 0), c.locality);
        EXPECT_EQ(Text(match.ptData, KT_OBJ_POSTCODE, 0, 0), c.code);
    }
}

// The country word decides the confidence: 0x10000000 and 0x20000000 give 9, 0x40000000 gives 5
// and 0 gives 0. A certified row that misses a condition is first moved to 0x40000000 and so ends
// at 5. The second and fifth rows differ only in the generic bit 0x100, which alone takes the
// result from 9 to 5. With Certification=N the word is kept and the result is 9, even without
// street, postcode and locality.
TEST_F(VrcCountryPostTest, FrenchConfidenceFollowsTheCountryWord) {
    struct Case {
        const char *session;
        uint64_t country;
        bool postcodeAndLocality;
        bool street;
        uint32_t townChecked;
        uint64_t generic;
        uint32_t confidence;
        uint64_t countryAfter;
    };
    const Case cases[] = {
        {"", 0x10000000, false, true, 1, 0, 5, 0x40000000},
        {"", 0x10000000, true, true, 1, 0, 9, 0x10000000},
        {"", 0x20000000, true, false, 0, 0, 5, 0x40000000},  // town unchecked, no street or box
        {"", 0x20000000, true, false, 1, 0, 9, 0x20000000},
        {"", 0x10000000, true, true, 1, 0x100, 5, 0x40000000},
        {"Certification=N\n", 0x10000000, false, false, 0, 0, 9, 0x10000000},
        {"", 0x40000000, true, true, 1, 0, 5, 0x40000000},
        {"", 0, true, true, 1, 0, 0, 0},
    };
    int row = 0;
    for (const Case &c : cases) {
        // The row number is traced because most rows share the same session text and could not be
        // told apart by it.
        SCOPED_TRACE(row++);
        VRCInstance *instance = OpenPost("FRX", "", c.session);
        ASSERT_NE(instance, nullptr);
        LLDBuilder builder("FRX");
        // Parts are left out rather than built empty, so a row with both flags false hands over
        // data without any object.
        if (c.street) builder.Object(KT_OBJ_STREET).Level(0, 100).Tag(0, "RUE DE LA PAIX");
        if (c.postcodeAndLocality) {
            builder.Object(KT_OBJ_PLACE).Level(1, 200).Tag(0, "PARIS");
            builder.Object(KT_OBJ_POSTCODE).Level(0, 300).Tag(0, "75002");
        }
        VRCMatch &match = OneMatch(instance, builder.Build().release(), 'R');
        match.aqwInfo[kt::vrc::kInfoCountry] = c.country;
        match.aqwInfo[kt::vrc::kInfoGeneric] = c.generic;
        match.dwFrxTownChecked = c.townChecked;
        // No row expects 7, so every expected value, also 9 and 0, must have been written by the
        // call.
        match.dwConfidence = 7;
        ASSERT_EQ(kt::vrc::PerformFraPostprocessing(instance, &match), KT_OK);
        EXPECT_EQ(match.dwConfidence, c.confidence);
        EXPECT_EQ(match.aqwInfo[kt::vrc::kInfoCountry], c.countryAfter);
    }
}

TEST_F(VrcCountryPostTest, RetainedSubPremiseGoesIntoDataOnlyWithRetainPremises) {
    struct Case {
        const char *session;
        uint32_t letter;
        bool takes;
    };
    const Case cases[] = {
        {"RetainPremises=Y\n", 'R', true},
        {"RetainPremises=N\n", 'R', false},
        {"RetainPremises=Y\n", 'X', false},   // type letter neither R nor Q
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.session) + static_cast<char>(c.letter));
        VRCInstance *instance = OpenPost("GBR", "", c.session);
        ASSERT_NE(instance, nullptr);
        ASSERT_EQ(instance->tSettings.bRetainPremises != 0, std::string(c.session) == "RetainPremises=Y\n");
        OLT element{KT_OBJ_PREMISE, 1, 0};
        uint32_t kind = 0;
        char subText[96] = "5";
        char *texts[1] = {subText};
        // This is a reference to the instance's live state, so the lines below replace its own
        // buffers with locals of this row.
        PremiseRetentionState &state = instance->tSettings.tRetentionState;
        state.ptSubTokenElements = &element;
        state.pdwSubTokenKinds = &kind;
        state.ppsSubTokenTexts = texts;
        state.dwSubTokenCapacity = 1;
        state.dwSubTokenCount = 1;
        // The unused component below carries the same number 2, so the first sub-token and that
        // component stand for the same part of the input.
        state.dwFirstToken = 2;
        // Emptied so that only the sub-token can add to the data; the retained premise text has
        // its own test below.
        state.sRetainedPremise[0] = '\0';
        VRCMatch &match = OneMatch(instance, PostPremiseAddress("12"), c.letter, {{"5", 2, kUnusedWhole | kUnusedStill}});
        ASSERT_EQ(kt::vrc::PerformSgpPostprocessing(instance, &match), KT_OK);
        EXPECT_EQ(Text(match.ptData, KT_OBJ_PREMISE, 1, 0), c.takes ? "5" : "<none>");
        EXPECT_EQ(match.ptUnusedComponents[0].dwFlags, c.takes ? kUnusedWhole | kUnusedTaken : kUnusedWhole | kUnusedStill);
        EXPECT_EQ(match.aqwInfo[kt::vrc::kInfoCountry], c.takes ? 1u : 0u);
        // The locals end with this row, so the saved state goes back before they do. The last
        // entry of opened_ belongs to the instance opened in this row.
        instance->tSettings.tRetentionState = opened_.back().second;
    }
}

// The retained text "7A" is joined to what the rule's element already holds. bAddLeft puts it in
// front, and bSplit drops the blank between the two: "12" gives "12 7A", "127A", "7A 12" or
// "7A12". An element that is missing is created with "7A" alone. The bit set in the country word
// depends on the engine country, 0x1 for SGP and 0x2 for SGF.
TEST_F(VrcCountryPostTest, RetainedPremiseJoinsTheRuleElement) {
    struct Case {
        const char *existing;    // P31 before; nullptr: none
        uint32_t addLeft;
        uint32_t split;
        uint32_t engineCountry;
        const char *expected;
        uint64_t country;
    };
    const Case cases[] = {
        {nullptr, 0, 0, KT_ENGINE_COUNTRY_SGP, "7A", 0x1},
        {"12", 0, 0, KT_ENGINE_COUNTRY_SGP, "12 7A", 0x1},
        {"12", 0, 1, KT_ENGINE_COUNTRY_SGP, "127A", 0x1},
        {"12", 1, 0, KT_ENGINE_COUNTRY_SGF, "7A 12", 0x2},
        {"12", 1, 1, KT_ENGINE_COUNTRY_SGF, "7A12", 0x2},
    };
    VRCInstance *instance = OpenPost("GBR", "", "RetainPremises=Y\n");
    ASSERT_NE(instance, nullptr);
    VerifySettings &settings = instance->tSettings;
    // The rule pointer, the rule count and the engine country are saved here because TearDown
    // restores only the tokens and the retention state.
    const PremiseRetentionRule *savedRules = settings.ptPremiseRetention;
    const uint64_t savedCount = settings.qwPremiseRetentionCount;
    const uint32_t savedCountry = instance->dwEngineCountry;
    // The settings point to this local, so changing its flags in the loop is enough to change the
    // rule for the next row.
    PremiseRetentionRule rule{};
    rule.tElement = OLT{KT_OBJ_PREMISE, 2, 0};
    settings.ptPremiseRetention = &rule;
    settings.qwPremiseRetentionCount = 1;
    PremiseRetentionState &state = settings.tRetentionState;
    // Without sub-tokens only the retained premise text is left to be added, and matched rule 0 is
    // the single rule installed above.
    state.dwSubTokenCount = 0;
    state.dwMatchedRule = 0;
    std::snprintf(state.sRetainedPremise, sizeof state.sRetainedPremise, "%s", "7A");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.existing != nullptr ? c.existing : "none") + " " + std::to_string(c.addLeft) +
                     std::to_string(c.split));
        rule.bAddLeft = c.addLeft;
        rule.bSplit = c.split;
        // The instance was opened with GBR data, so the engine country is switched by hand for
        // each row, before the call that reads it.
        instance->dwEngineCountry = c.engineCountry;
        LLDBuilder builder("SGP");
        builder.Object(KT_OBJ_STREET).Level(0, 100).Tag(0, "ORCHARD ROAD");
        if (c.existing != nullptr) builder.Object(KT_OBJ_PREMISE).Level(2, 90).Tag(0, c.existing);
        VRCMatch &match = OneMatch(instance, builder.Build().release(), 'Q');
        ASSERT_EQ(kt::vrc::PerformSgpPostprocessing(instance, &match), KT_OK);
        EXPECT_EQ(Text(match.ptData, KT_OBJ_PREMISE, 2, 0), c.expected);
        EXPECT_EQ(match.aqwInfo[kt::vrc::kInfoCountry], c.country);
        DestroyMatches(instance);
    }
    // Puts the instance's own rules back before the local rule goes out of scope.
    settings.ptPremiseRetention = const_cast<PremiseRetentionRule *>(savedRules);
    settings.qwPremiseRetentionCount = savedCount;
    instance->dwEngineCountry = savedCountry;
    state.sRetainedPremise[0] = '\0';
}

}  // namespace vrc_country_post_test
