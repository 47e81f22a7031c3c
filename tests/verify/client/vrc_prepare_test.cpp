// Preparation of returned matches: the postcode action by country, the
// Australian customer text, unused lines, scores, the verify level of an
// interactive search, the match information values, the suppression sets
// that win, the ZIP-to-DTS request of a certified USA match, and a batch
// search prepared on the host's path.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kt_engine_countries.h"
#include "kt_engine_protocol.h"
#include "kt_format.h"
#include "kt_memory.h"
#include "kt_vrh_lld.h"
#include "support/writers/lld_builder.h"
#include "support/map_settings.h"
#include "support/memory_fixture.h"
#include "verify/engine/reply/engine_search_reply.h"
#include "support/engine/vrc_client_fixture.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/results/vrc_prepare.h"

namespace vrc_prepare_test {

using kt::test::VrcStubReply;
using kt::test::VrcStubScript;

constexpr uint32_t kAus = KT_ENGINE_COUNTRY_AUS;
constexpr uint32_t kNld = KT_ENGINE_COUNTRY_NLD;
constexpr uint32_t kUsa = KT_ENGINE_COUNTRY_USA;
constexpr uint32_t kGbr = KT_ENGINE_COUNTRY_GBR;

// A text entry carries its string's address inside the integer qwValue. Use this only on entries
// whose qwKind is KT_UF_MATCH_INFO_TEXT; on a number entry the cast would treat the number itself
// as an address.
const char *PrepInfoText(const MatchInfoValue &value) { return reinterpret_cast<const char *>(value.qwValue); }

// The entry of the id, or null: readers go by id.
const MatchInfoValue *PrepInfoById(const VRCMatch &match, uint64_t id) {
    // The array isn't in id order, so an id can't serve as an index and the whole count is
    // scanned. Tests that dereference the result straight away rely on having checked the entry
    // count first.
    for (uint32_t i = 0; i < match.dwMatchInfoCount; ++i)
        if (match.ptMatchInfo[i].qwId == id) return &match.ptMatchInfo[i];
    return nullptr;
}

// Keeps what the tests lend to an instance: the layout specs, their source texts and the list of
// instances pointing at a spec. The fixture owns specs and texts; instances are only borrowed, so
// one passed to UseLayout must stay open until TearDown.
class VrcPrepareTest : public kt::test::VrcClientTest {
protected:
    void SetUp() override {
        VrcClientTest::SetUp();
        StartStub();
    }
    void TearDown() override {
        // The order matters: the instances drop their layout pointers first, then the specs go,
        // then the base class tears down. Otherwise an instance would still point at a deleted
        // spec while the base class cleans up.
        for (VRCInstance *instance : layoutUsers_) instance->ptLayout = nullptr;
        for (FormatSpec *spec : layouts_) KTFormat_DeleteSpec(spec);
        layouts_.clear();
        layoutTexts_.clear();
        VrcClientTest::TearDown();
    }

    // A two-line layout of the instance's country data, made the
    // instance's current one; sets are Overlay set codes added to it.
    FormatSpec *UseLayout(VRCInstance *instance, const std::vector<std::string> &sets = {}) {
        // Each text sits behind its own pointer, so a growing vector doesn't move a text that was
        // already handed out. The texts are released only after the specs made from them.
        layoutTexts_.push_back(
            std::make_unique<kt::test::IniText>("[Layout]\nAddressLineCount=2\nAddressLine1=S11\nAddressLine2=L21\n"));
        FormatSpec *spec = nullptr;
        // A function that returns a value can't use the ASSERT macros, so a failure is recorded
        // here and null is returned. Callers stop the test with ASSERT_NE on the result.
        EXPECT_EQ(KTFormat_CreateSpecEx(&spec, instance->ptCountryData, layoutTexts_.back()->get(), "Layout", ""), KT_OK);
        if (spec == nullptr) return nullptr;
        layouts_.push_back(spec);
        for (const std::string &code : sets) {
            // The zeroed block is one byte longer than the code, which supplies the terminator
            // that memcpy leaves out. The copies and the array come from the library's allocator,
            // and the fixture never frees them separately from the spec.
            auto *copy = static_cast<char *>(_AllocFixed(KT_ALLOC_ZERO, code.size() + 1));
            std::memcpy(copy, code.c_str(), code.size());
            // The array grows by one pointer per code. For USABAR and USADPV, the first goes to
            // index 0 and the second to index 1, leaving a count of 2.
            auto *grown = static_cast<char **>(
                _ReAllocFixed(spec->ppsOverlaySets, 0, sizeof(char *) * (spec->dwOverlaySetCount + 1)));
            spec->ppsOverlaySets = grown;
            grown[spec->dwOverlaySetCount++] = copy;
        }
        instance->ptLayout = spec;
        // Recorded even though some tests clear ptLayout afterwards and pass the spec to Search
        // instead; clearing the pointer a second time in TearDown does no harm.
        layoutUsers_.push_back(instance);
        return spec;
    }

    // Matches without data (the engine's placeholders and matches whose
    // data holds nothing): letter, confidence, flags, weighted score.
    struct BareMatch {
        uint32_t letter;
        uint32_t confidence;
        uint64_t flags;
        uint32_t weighted;
    };
    static void AddBareMatches(VRCInstance *instance, const std::vector<BareMatch> &matches) {
        // Entries are filled from index 0, so the instance must have no matches yet. A failed
        // ASSERT leaves only this helper, not the test that called it. The match array is read
        // after the call, once the entries exist.
        ASSERT_EQ(VRCAddMatch(instance, matches.size()), KT_OK);
        for (size_t i = 0; i < matches.size(); ++i) {
            VRCMatch &m = instance->tSearch.ptMatches[i];
            m.dwTypeLetter = matches[i].letter;
            m.dwConfidence = matches[i].confidence;
            m.qwMatchFlags = matches[i].flags;
            m.dwWeightedScore = matches[i].weighted;
        }
    }

    std::vector<FormatSpec *> layouts_;
    std::vector<VRCInstance *> layoutUsers_;
    std::vector<std::unique_ptr<kt::test::IniText>> layoutTexts_;
};

TEST(VrcPrepareRules, PostcodeActionFollowsTheCountrysRule) {
    struct PostcodeCase {
        uint32_t country;
        uint32_t letter;
        uint64_t flags;
        const char *match;
        const char *input;
        uint32_t expected;
    };
    // The expected values read as 0 for nothing to report, 1 for agreement, 2 for an empty input
    // and 3 for a difference. The comparison runs over the match's postcode: for USA "12345"
    // against "12345-6789" gives 1, but the reverse gives 3 because the match holds more. For the
    // Netherlands the space is skipped, so "1234 AB" equals "1234AB". Flag 0x8 forces 0, while 0x4
    // leaves the comparison in force.
    const PostcodeCase cases[] = {
        {kUsa, 'R', 0, "12345-6789", "12345", 3},       // plus-four added
        {kUsa, 'R', 0, "12345-6789", "12345-6789", 1},
        {kUsa, 'R', 0, "12345-6789", "12345 6789", 1},
        {kUsa, 'R', 0, "12345-6789", "12345-6780", 3},
        {kUsa, 'R', 0, "12345-6789", "123456789", 3},   // no separator
        {kUsa, 'R', 0, "12345", "12346", 3},
        {kUsa, 'R', 0, "12345", "12345-6789", 1},       // input may say more
        {kUsa, 'M', 0, "12345", "99999", 0},
        {kUsa, 'K', 0, "12345", "99999", 0},
        {kNld, 'R', 0, "1234 AB", "1234AB", 1},
        {kNld, 'R', 0, "1234 AB", "1234 AB", 1},
        {kNld, 'R', 0, "1234 AB", "1234AC", 3},
        {kNld, 'R', 0, "1234 AB", "1235AB", 3},
        {kNld, 'R', 0, "1234 AB", "1234ABX", 1},        // input may be longer
        {kGbr, 'R', 0, "AB1 2CD", "AB1 2CD", 1},
        {kGbr, 'R', 0, "AB1 2CD", "ab1 2cd", 3},        // case counts
        {kGbr, 'R', 0, "AB1 2CD", "AB12CD", 3},         // spacing counts
        {kGbr, 'M', 0, "AB1 2CD", "XX", 3},             // the letter rule is USA's only
        {kGbr, 'R', 0, "AB1 2CD", "", 2},
        {kGbr, 'R', 0, "", "AB1 2CD", 0},
        {kGbr, 'R', 0x8, "AB1 2CD", "XX", 0},
        {kNld, 'R', 0x4, "1234 AB", "9999ZZ", 3},
    };
    for (const PostcodeCase &c : cases) {
        VRCMatch match{};
        match.dwTypeLetter = c.letter;
        match.qwMatchFlags = c.flags;
        std::snprintf(match.sPostcodeText, sizeof match.sPostcodeText, "%s", c.match);
        EXPECT_EQ(kt::vrc::PostcodeInfo(c.country, &match, c.input), c.expected)
            << c.country << " " << c.match << " / " << c.input;
    }
}

TEST(VrcPrepareRules, CustomerTextIsCheckedForAustraliaOnlyAndQuotesGoEverywhere) {
    struct CustomerCase {
        uint32_t country;
        const char *specifier;
        const char *text;
        const char *after;
        uint64_t bits;
    };
    // Surrounding quotes are removed before the checks, so "\"\"" counts as empty and sets
    // 0x100000. A lone quote has no partner and stays. Text that fails is emptied: "AB-12" for its
    // hyphen, and eleven digits for their length, while ten digits are kept. 0x400000 alone leaves
    // the text as it was.
    const CustomerCase cases[] = {
        {kAus, "C", "\"12#3\"", "12#3", 0},
        {kAus, "C", "AB-12", "", 0x200000},
        {kAus, "C", "1234567", "1234567", 0x400000},
        {kAus, "C", "12345678901", "", 0x400000 | 0x800000},
        {kAus, "C", "1234567890", "1234567890", 0x400000},
        {kAus, "C", "12 34", "12 34", 0},
        {kAus, "C", "   ", "   ", 0x100000},
        {kAus, "C", "\"\"", "", 0x100000},
        {kAus, "", "AB-12", "AB-12", 0},               // no specifier: nothing checked
        {kGbr, "C", "\"AB-12\"", "AB-12", 0},           // quotes go whatever the country
        {kGbr, "C", "\"", "\"", 0},
    };
    for (const CustomerCase &c : cases) {
        char text[KT_TOK_TEXT_SIZE];
        std::snprintf(text, sizeof text, "%s", c.text);
        // Starting with a bit already set shows that the function adds its bits to the word and
        // doesn't overwrite what the caller had there.
        uint64_t info = 0x1;
        kt::vrc::ValidateExtBarcodeInfo(c.country, c.specifier, text, &info);
        EXPECT_STREQ(text, c.after) << c.text;
        EXPECT_EQ(info, 0x1 | c.bits) << c.text;
        // The first call edited the buffer in place, so the text has to be written again before
        // the second call can be compared with the same expected result.
        std::snprintf(text, sizeof text, "%s", c.text);
        kt::vrc::ValidateExtBarcodeInfo(c.country, c.specifier, text, nullptr);  // no word: text alone
        EXPECT_STREQ(text, c.after) << c.text;
    }
}

TEST(VrcPrepareRules, UnusedFlagsBecomeTheFrameworksValues) {
    struct UnusedCase {
        uint32_t flags;
        uint64_t part, completeness, type, position;
        uint32_t careOf, suffix;
    };
    // The columns after the flags follow the argument order of ConvertUnusedInfo. As an example,
    // 0x1042 contains 0x2, giving part 1 and completeness 2, and 0x40, giving type 2 in place of
    // the usual 1. Position comes from 0x400 as 2 or 0x800 as 1, care-of from 0x20 and the premise
    // suffix from 0x10.
    const UnusedCase cases[] = {
        {0x0, 0, 0, 1, 0, 0, 0},
        {0x1001, 0, 1, 1, 0, 0, 0},
        {0x2, 1, 2, 1, 0, 0, 0},
        {0x3, 1, 1, 1, 0, 0, 0},      // whole wins over part for completeness
        {0x1042, 1, 2, 2, 0, 0, 0},
        {0x1012, 1, 2, 1, 0, 0, 1},
        {0x1020, 0, 0, 1, 0, 1, 0},
        {0x400, 0, 0, 1, 2, 0, 0},
        {0x800, 0, 0, 1, 1, 0, 0},
        {0xC00, 0, 0, 1, 1, 0, 0},    // position 1 wins
    };
    for (const UnusedCase &c : cases) {
        // The line starts zeroed, so the type of 1 expected even for flags 0x0 has to be written
        // by the conversion.
        UnusedLine line{};
        kt::vrc::ConvertUnusedInfo(c.flags, &line.qwPartFlag, &line.qwCompleteness, &line.qwType, &line.qwPosition,
                                   &line.dwCareOf, &line.dwPremiseSuffix);
        EXPECT_EQ(line.qwPartFlag, c.part) << std::hex << c.flags;
        EXPECT_EQ(line.qwCompleteness, c.completeness) << std::hex << c.flags;
        EXPECT_EQ(line.qwType, c.type) << std::hex << c.flags;
        EXPECT_EQ(line.qwPosition, c.position) << std::hex << c.flags;
        EXPECT_EQ(line.dwCareOf, c.careOf) << std::hex << c.flags;
        EXPECT_EQ(line.dwPremiseSuffix, c.suffix) << std::hex << c.flags;
    }
}

TEST_F(VrcPrepareTest, AustralianCustomerTextIsStoredOnlyWhenItCanBePrinted) {
    struct StoreCase {
        uint32_t country;
        const char *specifier;
        const char *text;
        bool stored;
    };
    const StoreCase cases[] = {
        {kAus, "C", "1234567890", true}, {kAus, "C", "12345678901", false}, {kAus, "C", "", false},
        {kAus, "", "12", false},         {kGbr, "C", "12", false},
    };
    for (const StoreCase &c : cases) {
        // Data is built anew for each case because storing adds an object to it. The builder's
        // country stays the same throughout; the country passed to StoreExtBarcodeInfo decides, as
        // the last case shows.
        kt::test::LLDBuilder builder("AUS");
        builder.Object(3).Level(0, 10).Tag(0, "HIGH STREET");
        kt::test::LLDPtr data = builder.Build();
        // A text that isn't stored is no error: the call returns KT_OK in every case, so only the
        // object count tells them apart. One object was built, hence 2 when the text was added and
        // 1 when it was not.
        ASSERT_EQ(kt::vrc::StoreExtBarcodeInfo(data.get(), c.country, c.specifier, c.text), KT_OK);
        const std::string dump = kt::test::Describe(data.get());
        EXPECT_EQ(data->wObjCount, c.stored ? 2u : 1u) << dump;
        if (c.stored) {
            EXPECT_NE(dump.find(c.text), std::string::npos) << dump;
        }
    }
}

TEST_F(VrcPrepareTest, ScoresComeFromTheConfidence) {
    VRCInstance *batch = nullptr;
    ASSERT_EQ(Open(&batch, "GBR"), KT_OK);
    ASSERT_NE(UseLayout(batch), nullptr);
    batch->tSettings.dwCleaningAction = KT_VRC_CLEAN_ALL;
    // In batch the score is set from the confidence alone: 9 gives 100, 7 gives 70 and 0 gives 0.
    // The incoming 55 equals none of these, so a score left untouched would show.
    AddBareMatches(batch, {{'K', 9, 0, 55}, {'K', 7, 0, 55}, {'K', 0, 0, 55}});
    ASSERT_EQ(kt::vrc::PrepareMatches(batch), KT_OK);
    const uint32_t batchScores[] = {100, 70, 0};
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(batch->tSearch.ptMatches[i].dwWeightedScore, batchScores[i]) << i;

    VRCInstance *interactive = nullptr;
    ASSERT_EQ(Open(&interactive, "GBR", "", KT_UF_ENGINE_VERIFY), KT_OK);
    ASSERT_NE(UseLayout(interactive), nullptr);
    // In an interactive search the incoming score counts and a low confidence scales it down: 90
    // at confidence 5 becomes 63, which is 70 percent, and 90 at confidence 0 becomes 18, which is
    // 20 percent. At 7 and 9 the score stays as it came.
    AddBareMatches(interactive, {{'K', 5, 0, 90}, {'K', 0, 0, 90}, {'K', 9, 0, 90}, {'K', 7, 0, 91}});
    ASSERT_EQ(kt::vrc::PrepareMatches(interactive), KT_OK);
    const uint32_t interactiveScores[] = {63, 18, 90, 91};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(interactive->tSearch.ptMatches[i].dwWeightedScore, interactiveScores[i]) << i;
}

TEST_F(VrcPrepareTest, PlaceholderGetsEmptyDataAnEmptyAddressItsUnusedLinesAndBatchInformation) {
    VRCInstance *instance = nullptr;
    ASSERT_EQ(Open(&instance, "GBR"), KT_OK);
    ASSERT_NE(UseLayout(instance), nullptr);
    instance->tSettings.dwCleaningAction = KT_VRC_CLEAN_ALL;
    AddBareMatches(instance, {{'K', 0, 0, 0}});
    VRCMatch &match = instance->tSearch.ptMatches[0];
    // The array comes from the library's allocator because the match takes it over; the test never
    // frees it. dwUnusedCount must agree with the number of components allocated.
    match.ptUnusedComponents = static_cast<UnusedComponent *>(_AllocFixed(KT_ALLOC_ZERO, 2 * sizeof(UnusedComponent)));
    match.dwUnusedCount = 2;
    match.ptUnusedComponents[0] = UnusedComponent{"FLAT 3", 2, 0x1001, 0};
    match.ptUnusedComponents[1] = UnusedComponent{"C/O", 0, 0x1022, 0};
    std::snprintf(match.sPostcodeText, sizeof match.sPostcodeText, "AB1 2CD");
    // The 20 behind the drop to 4 is there on purpose: taking the largest position, or the last
    // one before the zero, would give 20, whereas the ascending run stops at 12.
    const uint64_t positions[] = {5, 9, 12, 4, 20, 0};
    std::memcpy(match.aqwDataPositions, positions, sizeof positions);

    ASSERT_EQ(kt::vrc::PrepareMatches(instance), KT_OK);
    ASSERT_NE(match.ptData, nullptr);
    EXPECT_EQ(match.ptData->wObjCount, 0u);
    EXPECT_EQ(match.dwTypeLetter, static_cast<uint32_t>('K'));
    ASSERT_NE(match.ptFormatted, nullptr);
    EXPECT_EQ(match.ptFormatted->dwLineCount, 2u);
    EXPECT_STREQ(match.sPicklistText, "Match type 'K', confidence '0'");

    ASSERT_NE(match.ptUnusedLines, nullptr);
    // This compares addresses, not characters: the prepared line points into the component's own
    // text. The components must therefore live as long as the lines made from them.
    EXPECT_EQ(match.ptUnusedLines[0].psText, match.ptUnusedComponents[0].sText);
    EXPECT_EQ(match.ptUnusedLines[0].qwCompleteness, 1u);
    EXPECT_EQ(match.ptUnusedLines[0].psKindText, nullptr);
    EXPECT_STREQ(match.ptUnusedLines[1].psText, "C/O");
    // The component's flags 0x1022 contain 0x20 for care-of and 0x2 for the part flag, so both
    // values are 1.
    EXPECT_EQ(match.ptUnusedLines[1].dwCareOf, 1u);
    EXPECT_EQ(match.ptUnusedLines[1].qwPartFlag, 1u);

    ASSERT_EQ(match.dwMatchInfoCount, 21u);
    // A batch match carries ids 0 to 20 once each, but ids 1 and 6 come after 7. This fixes the
    // written order, on which the host path test depends when it reads id 1 at index 6.
    const uint64_t order[] = {0, 2, 3, 4, 5, 7, 1, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    for (uint32_t i = 0; i < 21; ++i) EXPECT_EQ(match.ptMatchInfo[i].qwId, order[i]) << i;
    const MatchInfoValue *postcode = PrepInfoById(match, 0);
    ASSERT_NE(postcode, nullptr);
    EXPECT_EQ(postcode->qwKind, KT_UF_MATCH_INFO_TEXT);
    EXPECT_STREQ(PrepInfoText(*postcode), "AB1 2CD");
    EXPECT_EQ(PrepInfoById(match, 1)->qwValue, static_cast<uint64_t>('K'));
    EXPECT_EQ(PrepInfoById(match, 1)->qwKind, KT_UF_MATCH_INFO_NUMBER);
    EXPECT_EQ(PrepInfoById(match, 11)->qwValue, 12u);  // end of the ascending run 5, 9, 12
    // EXPECT_STREQ doesn't accept null as equal to "", so the entry must point at a real empty
    // string even when there is no text to give.
    EXPECT_STREQ(PrepInfoText(*PrepInfoById(match, 12)), "");
}

TEST_F(VrcPrepareTest, InteractiveVerifyLevelFromTheMatches) {
    struct LevelCase {
        std::vector<BareMatch> matches;
        uint32_t replyLevel;
        uint32_t expected;
        uint32_t picklist;
    };
    // With no level from the reply, a single 'R' or 'Q' at confidence 9 gives 1, the same 'R' at 7
    // gives 2, and 'P' gives 0. Two matches give 5 and turn on the pick list, however good each
    // one is. A level already in the reply stands: 3 is kept where the match alone would give 1.
    const LevelCase cases[] = {
        {{{'R', 9, 0, 0}}, 0, 1, 0},
        {{{'Q', 9, 0, 0}}, 0, 1, 0},
        {{{'R', 7, 0, 0}}, 0, 2, 0},
        {{{'P', 9, 0, 0}}, 0, 0, 0},
        {{{'R', 9, 0, 0}, {'R', 9, 0, 0}}, 0, 5, 1},
        {{{'R', 9, 0, 0}}, 3, 3, 0},
        {{{'R', 9, 0x1, 0}}, 0, 0, 1},   // partial: pick list, no level
    };
    for (const LevelCase &c : cases) {
        VRCInstance *instance = nullptr;
        ASSERT_EQ(Open(&instance, "GBR", "", KT_UF_ENGINE_VERIFY), KT_OK);
        ASSERT_NE(UseLayout(instance), nullptr);
        AddBareMatches(instance, c.matches);
        // The field is both input and output: it holds the reply's level before PrepareMatches and
        // the final one after, so it must be set before the call.
        instance->tSearch.dwVerifyLevel = c.replyLevel;
        ASSERT_EQ(kt::vrc::PrepareMatches(instance), KT_OK);
        EXPECT_EQ(instance->tSearch.dwVerifyLevel, c.expected) << c.matches.size() << " " << c.replyLevel;
        EXPECT_EQ(instance->tSearch.bPicklistMode, c.picklist);
        const VRCMatch &last = instance->tSearch.ptMatches[c.matches.size() - 1];
        // Interactive matches get a single information entry, id 21 with the level, in place of
        // the 21 entries of a batch match. The last match is the one looked at, so with two
        // matches the later one is shown to be filled as well. The match type text stays empty.
        ASSERT_EQ(last.dwMatchInfoCount, 1u);
        EXPECT_EQ(last.ptMatchInfo[0].qwId, 21u);
        EXPECT_EQ(last.ptMatchInfo[0].qwValue, c.expected);
        EXPECT_STREQ(last.sPicklistText, "");
    }
}

TEST_F(VrcPrepareTest, OnlyTheWinningSuppressionPriorityIsCombined) {
    VRCInstance *instance = nullptr;
    ASSERT_EQ(Open(&instance, "GBR"), KT_OK);
    // Three searched sets: priorities 10 (a rule held), 20 (none held) and
    // 10 (a rule held); each result adds an organisation of its own.
    SuppressionSetEntry sets[3]{};
    const uint32_t priorities[] = {10, 20, 10};
    // These are indexes into the settings' set array, and the answers stand in the same order as
    // the searched sets.
    uint64_t searched[] = {0, 1, 2};
    for (uint32_t i = 0; i < 3; ++i) {
        sets[i].dwPriority = priorities[i];
        sets[i].qwRuleCount = 2;
    }
    // The answers hold only raw pointers to the result data, so this vector has to keep the data
    // alive until the last StoreSuppressionMatch call.
    std::vector<kt::test::LLDPtr> results;
    SuppressionMatch answers[3]{};
    const char *names[] = {"FIRST SET", "SECOND SET", "THIRD SET"};
    for (uint32_t i = 0; i < 3; ++i) {
        kt::test::LLDBuilder builder("GBR");
        builder.Object(2).Level(0, 40 + i).Tag(0, names[i]);
        results.push_back(builder.Build());
        answers[i].ptResultData = results.back().get();
    }
    // Each set has two rules, so only indexes 0 and 1 count. Sets 0 and 2 hold one each and share
    // priority 10, so both are combined. Priority 20 has no rule that counts, so this test doesn't
    // show which of two priorities would win if both had one.
    answers[0].ruleResults[1] = 1;
    answers[2].ruleResults[0] = 1;
    answers[1].ruleResults[2] = 1;  // beyond the set's rule count: not a result

    VerifySettings &settings = instance->tSettings;
    VrcSearchState &search = instance->tSearch;
    // The sets, the searched list and the answers are local arrays. The settings are put back and
    // the search pointers cleared at the end, so that closing the instance never reaches memory
    // belonging to this function.
    const VerifySettings savedSettings = settings;
    settings.ptSuppressionSets = sets;
    settings.qwSuppressionSetCount = 3;
    settings.pqwSearchedSets = searched;
    settings.qwSearchedSetCount = 3;
    search.ptSuppressionMatches = answers;
    search.qwSuppressionMatchCount = 3;

    kt::test::LLDBuilder builder("GBR");
    builder.Object(3).Level(0, 10).Tag(0, "HIGH STREET");
    VRCMatch match{};
    // Ownership passes from the builder's smart pointer to the match, because
    // StoreSuppressionMatch works on match.ptData directly. The test must then destroy whatever
    // the match holds at the end.
    match.ptData = builder.Build().release();
    EXPECT_EQ(kt::vrc::StoreSuppressionMatch(instance, &match), KT_OK);
    const std::string combined = kt::test::Describe(match.ptData);
    EXPECT_NE(combined.find("HIGH STREET"), std::string::npos) << combined;
    EXPECT_NE(combined.find("FIRST SET"), std::string::npos) << combined;
    EXPECT_NE(combined.find("THIRD SET"), std::string::npos) << combined;
    EXPECT_EQ(combined.find("SECOND SET"), std::string::npos) << combined;

    // No rule held anywhere: the winning priority is 0 and nothing changes.
    answers[0].ruleResults[1] = 0;
    answers[2].ruleResults[0] = 0;
    // An unchanged address shows that the data was left alone, not rebuilt with equal content. The
    // second answer still has its result at index 2, so this also proves that a value past the
    // rule count can't make a set win.
    const LLD *before = match.ptData;
    EXPECT_EQ(kt::vrc::StoreSuppressionMatch(instance, &match), KT_OK);
    EXPECT_EQ(match.ptData, before);

    KTLL2_DestroyData(&match.ptData);
    search.ptSuppressionMatches = nullptr;
    search.qwSuppressionMatchCount = 0;
    settings = savedSettings;
}

TEST_F(VrcPrepareTest, CertifiedUsaMatchAsksForDataPositionsOnlyForSetsBesideTheBarcode) {
    struct DtsCase {
        std::vector<std::string> sets;
        size_t requests;
        uint32_t overlayInLayout;
    };
    // USABAR on its own, in either letter case, needs no request; another set beside it brings
    // exactly one. The overlay flag only tells whether the layout has any sets, so the layout
    // without sets must turn the old 1 into 0.
    const DtsCase cases[] = {
        {{"USABAR"}, 0, 1},
        {{"usabar"}, 0, 1},
        {{"USABAR", "USADPV"}, 1, 1},
        {{}, 0, 0},
    };
    VrcStubScript answer;
    answer.replies.push_back(VrcStubReply{kt::test::kVrcReplyZipToDts, [] {
                                              const std::vector<uint8_t> body =
                                                  kt::test::ZipToDtsBody({7, 9});
                                              return std::string(body.begin(), body.end());
                                          }()});
    stub_.SetDefault(kt::test::kVrcMsgMatchToDts, answer);
    for (const DtsCase &c : cases) {
        // The stub is shared by all cases, so its record is emptied to make each count belong to
        // one case.
        stub_.ClearRequests();
        VRCInstance *instance = nullptr;
        ASSERT_EQ(Open(&instance, "USA"), KT_OK);
        ASSERT_NE(UseLayout(instance, c.sets), nullptr);
        instance->tSettings.bCertification = 1;
        instance->tSettings.dwCleaningAction = KT_VRC_CLEAN_ALL;
        instance->tSettings.bOverlayInLayout = 1;  // a previous layout's
        AddBareMatches(instance, {{'R', 9, 0, 0}});
        ASSERT_EQ(kt::vrc::PrepareMatches(instance), KT_OK);
        EXPECT_EQ(stub_.Requests(kt::test::kVrcMsgMatchToDts).size(), c.requests) << c.sets.size();
        EXPECT_EQ(instance->tSettings.bOverlayInLayout, c.overlayInLayout);
        const VRCMatch &match = instance->tSearch.ptMatches[0];
        if (c.requests == 0) {
            EXPECT_EQ(match.aqwDataPositions[0], 0u);
            continue;
        }
        EXPECT_EQ(match.aqwDataPositions[0], 7u);
        EXPECT_EQ(match.aqwDataPositions[1], 9u);
        EXPECT_EQ(match.aqwDataPositions[2], 0u);
        // Prepared again within the search: the positions are reused.
        instance->tSearch.ptMatches[0].aqwDataPositions[0] = 0;
        // The requests haven't been cleared since the first preparation, so a count that is still
        // 1 means the second one sent nothing.
        ASSERT_EQ(kt::vrc::PrepareMatches(instance), KT_OK);
        EXPECT_EQ(stub_.Requests(kt::test::kVrcMsgMatchToDts).size(), 1u);
        EXPECT_EQ(instance->tSearch.ptMatches[0].aqwDataPositions[1], 9u);
    }
}

TEST_F(VrcPrepareTest, BatchSearchOnTheHostPathGivesTheMatchTypeText) {
    VRCInstance *instance = nullptr;
    ASSERT_EQ(Open(&instance, "GBR"), KT_OK);
    FormatSpec *layout = UseLayout(instance);
    ASSERT_NE(layout, nullptr);
    // TearDown still covers this instance, because UseLayout has already listed it.
    instance->ptLayout = nullptr;  // the search hands it over
    kt::test::LLDBuilder builder("GBR");
    builder.Object(6).Level(0, 10).Tag(0, "TOWN");
    builder.Object(3).Level(0, 20).Tag(0, "HIGH STREET");
    kt::test::LLDPtr data = builder.Build();
    kt::engine::ReplyRecord reply;
    reply.dataId = "GBR";
    reply.matches.push_back({});
    reply.matches[0].confidence = 9;
    // The record only borrows the data, so the builder's result must live until the reply has been
    // encoded. No type letter is set here, so the 'Q' expected below isn't a value supplied by the
    // test.
    reply.matches[0].data = data.get();
    const std::vector<uint8_t> body = kt::engine::EncodeSearchReply(reply);
    stub_.ReplayReply(std::string(body.begin(), body.end()), 1);
    ASSERT_EQ(Search(instance, "1 High Street", 0, 100, layout), KT_OK);
    UFEngineResultReply result = Result(instance, 0);
    EXPECT_STREQ(result.psPicklistText, "Match type 'Q', confidence '9'");
    // Confidence 9 gives 100 here too, as in the direct batch preparation.
    EXPECT_EQ(result.dwScore, 100u);
    ASSERT_EQ(result.dwMatchInfoCount, 21u);
    EXPECT_EQ(result.ptMatchInfo[6].qwId, 1u);
    EXPECT_EQ(result.ptMatchInfo[6].qwValue, static_cast<uint64_t>('Q'));
    EXPECT_EQ(EndSearch(instance), KT_OK);
}

TEST_F(VrcPrepareTest, NoCleaningShowsTheInputAsTheTokeniserRebuildsIt) {
    VRCInstance *instance = nullptr;
    ASSERT_EQ(Open(&instance, "GBR", "CleaningAction=N\n"), KT_OK);
    FormatSpec *layout = UseLayout(instance);
    ASSERT_NE(layout, nullptr);
    instance->ptLayout = nullptr;
    // Nothing is sent: one placeholder, prepared through the layout.
    ASSERT_EQ(Search(instance, "1 High Street", 0, 100, layout), KT_OK);
    // An empty list shows that the instance answered on its own, without asking the engine.
    EXPECT_TRUE(stub_.Requests(kt::test::kVrcMsgSearch).empty());
    ASSERT_EQ(instance->tSearch.qwMatchCount, 1u);
    const VRCMatch &match = instance->tSearch.ptMatches[0];
    EXPECT_EQ(match.dwTypeLetter, static_cast<uint32_t>('A'));
    ASSERT_NE(match.ptData, nullptr);
    // The match data has no objects, so the street text found in the lines below can come only
    // from the input.
    EXPECT_EQ(match.ptData->wObjCount, 0u);
    ASSERT_NE(match.ptFormatted, nullptr);
    std::string lines;
    // A layout line may have no text at all, so null is skipped. The lines are joined because the
    // test doesn't care which of them carries the street.
    for (uint32_t i = 0; i < match.ptFormatted->dwLineCount; ++i)
        if (match.ptFormatted->ptLines[i].psText != nullptr) lines += match.ptFormatted->ptLines[i].psText;
    EXPECT_NE(lines.find("High Street"), std::string::npos) << lines;
    EXPECT_STREQ(match.sPicklistText, "Match type 'A', confidence '0'");
    EXPECT_EQ(EndSearch(instance), KT_OK);
}

// The library begun with the counting allocator, so that a heap limit set
// at run time holds.
class VrcPrepareLimited : public VrcPrepareTest {
protected:
    void SetUp() override {
        // The setting must be in place before the base set-up starts the library; made any later,
        // it would not affect the allocator already chosen.
        allocator_.Set("MemAllocator", "Plain");
        VrcPrepareTest::SetUp();
    }

private:
    kt::test::MapSettings allocator_;
};

// Every allocation that fails gives the memory status; preparing again
// with room completes the match, and nothing is lost on the way.
TEST_F(VrcPrepareLimited, AllocationFailuresReturnTheMemoryStatus) {
    VRCInstance *instance = nullptr;
    ASSERT_EQ(Open(&instance, "GBR"), KT_OK);
    ASSERT_NE(UseLayout(instance), nullptr);
    instance->tSettings.dwCleaningAction = KT_VRC_CLEAN_ALL;
    AddBareMatches(instance, {{'K', 9, 0, 0}});
    VRCMatch &match = instance->tSearch.ptMatches[0];
    match.ptUnusedComponents = static_cast<UnusedComponent *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(UnusedComponent)));
    match.dwUnusedCount = 1;
    match.ptUnusedComponents[0] = UnusedComponent{"FLAT 3", 2, 0x1001, 0};
    const uint64_t saved = gdwMaxMemBytes;
    uint32_t failures = 0;
    StatusCode status = KT_ERR_NO_MEMORY;
    // Each round allows 8 bytes more, so the point of failure moves step by step through the
    // preparation. The same match is used throughout, so each round also has to cope with what the
    // failed one left behind. The upper bound ends the loop if success never comes, and the ASSERT
    // after it reports that.
    for (uint64_t room = 0; room < 8192 && status != KT_OK; room += 8) {
        // The limit is set from the memory in use now, not from a fixed start, because a failed
        // round may leave some of its results in place.
        kt::test::SetHeapLimit(gdwUsedMemBytes + room);
        status = kt::vrc::PrepareMatches(instance);
        // Restored before anything is checked, so that the limit applies to PrepareMatches alone.
        kt::test::SetHeapLimit(saved);
        if (status != KT_OK) {
            EXPECT_EQ(status, KT_ERR_NO_MEMORY) << room;
            ++failures;
        }
    }
    ASSERT_EQ(status, KT_OK);
    // Without at least one failure the first round would have succeeded with no room at all, and
    // the test would have proved nothing about the error path.
    EXPECT_GT(failures, 0u);
    EXPECT_EQ(match.dwMatchInfoCount, 21u);
    ASSERT_NE(match.ptUnusedLines, nullptr);
    EXPECT_STREQ(match.ptUnusedLines[0].psText, "FLAT 3");
    ASSERT_NE(match.ptFormatted, nullptr);
    EXPECT_EQ(match.ptFormatted->dwLineCount, 2u);
    EXPECT_EQ(match.dwWeightedScore, 100u);
}

}  // namespace vrc_prepare_test
