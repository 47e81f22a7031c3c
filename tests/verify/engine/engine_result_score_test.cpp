// Result scoring: small candidates scored against a tokenised input with
// rules compiled from their texts; the best match, the confidence and
// information bits, the StopAt latch and the try-partial flag it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kt_memory.h"
#include "kt_verify_client.h"
#include "support/cdf_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/plain_memory_fixture.h"
#include "support/datasets/vrc_rules_country.h"
#include "verify/client/init/vrc_rules_compile.h"
#include "verify/engine/equiv/engine_base_table.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_result_score.h"
#include "verify/engine/matching/engine_result_seams.h"
#include "verify/engine/scoring/engine_score_data.h"
#include "verify/engine/settings/engine_settings_compare.h"

namespace engine_result_score_test {

using kt::engine::EngineInstance;
using kt::engine::MapEntry;
using kt::engine::MatchRecord;
using kt::engine::RuleSlot;

// Length of the token array, the upper limit for the index given to Input, and the number of lists
// TearDown deletes. The tests fill indexes 0 to 2.
constexpr uint32_t kTokens = 4;
// Serves both as the length of map and as the instance's maxMapEntries, so that the limit the
// engine is told is the room the array really has.
constexpr uint32_t kMapSize = 16;
constexpr uint64_t kTestFailBit = 0x1;
constexpr uint64_t kEssentialBit = 0x100000;
constexpr uint64_t kPreferredBit = 0x20000000;
constexpr uint64_t kCloseBit = 0x40000000;
// Same value as kCloseBit, but read from another word: this one is tested in countryInfo and in
// the country ignore mask, kCloseBit in genericInfo.
constexpr uint64_t kAusPoBoxBit = 0x40000000;

// Rule texts over the test country's street (S11: street name, any instance).
constexpr const char *kHolds = "S11M";
// The two names describe the outcome for the candidate HIGH ROAD, whose street matches the input.
// Both rules ask about the street name, so with a candidate of another street they must not be
// read as fixed true and false.
constexpr const char *kFails = "S11N";

// Holds one engine instance with token 0, HIGH ROAD, as its input. Tests put compiled rules into
// the instance, build a candidate with Street or LLDBuilder, pass it to Score and read the outcome
// from Best() and instance->search. The country must be loaded before a rule is compiled, and
// rules must be set before Score is called.
class ResultScoreTest : public kt::test::CountryDataTest {
protected:
    // Input comes after the settings and equivalences because it builds the token's base table
    // from the instance, which has to be filled by then.
    void SetUp() override {
        CountryDataTest::SetUp();
        cdf_ = std::make_unique<kt::test::IniText>(kt::test::kVrcRuleCountryText);
        ASSERT_TRUE(cdf_->ok());
        country_ = CreateLoaded(*cdf_, kt::test::kVrcRuleCountryId);
        ASSERT_NE(country_, nullptr);
        instance->settings.country = kt::engine::kCountryGbr;
        instance->settings.maxMapEntries = kMapSize;
        std::strcpy(instance->settings.baseRangeChars, "-");
        const std::vector<std::string> lines = {"STREET,ST", "ROAD,RD"};
        std::string text;
        // Each line keeps its own terminating zero, giving "STREET,ST" and "ROAD,RD" as 10 + 8 =
        // 18 bytes. The length is passed separately because a plain C string would end after the
        // first line.
        for (const std::string &line : lines) text.append(line).push_back('\0');
        ASSERT_EQ(kt::engine::AddAllEquivalences(instance.get(), text.data(), text.size()), KT_OK);
        ASSERT_EQ(kt::engine::CreateReuseEquivStore(&instance->equiv.reuse), KT_OK);
        ASSERT_EQ(kt::engine::CreateCompareWorkLists(instance.get()), KT_OK);
        // The instance only borrows this array; the fixture owns it through tokens and takes the
        // pointer back in TearDown before the instance is released.
        instance->input.address.records = tokens.get();
        Input(0, "HIGH ROAD", {OLT{KT_OBJ_STREET, 0, 0}});
        savedTracing_ = gdwTracing;
    }
    // The order matters: the token lists are deleted while the array is still there, then the
    // instance's address is cleared so that its release finds no records of the fixture's array.
    void TearDown() override {
        gdwTracing = savedTracing_;
        kt::engine::SetResultSeamHooks(nullptr);
        for (uint32_t i = 0; i < kTokens; ++i) kt::engine::DeleteTokenList(&tokens[i], 1);
        instance->input.address = {};
        kt::engine::ReleaseEngineInstance(instance.get());
        cdf_.reset();
        CountryDataTest::TearDown();
    }
    // Adds the elements to those the token already has, builds its base table and raises the token
    // count to cover the index. Calls for indexes 0, 1 and 2 take the count to 1, 2 and 3; filling
    // a lower index later does not reduce it.
    void Input(uint32_t index, const char *text, std::vector<OLT> elements) {
        kt::engine::EngineToken &t = tokens[index];
        // At most size - 1 characters are copied; the last byte stays zero from the
        // value-initialised array and ends the text.
        std::strncpy(t.text, text, sizeof t.text - 1);
        for (const OLT &e : elements) t.batchItems[t.batchCount++] = e;
        ASSERT_EQ(kt::engine::CreateBaseTable(instance.get(), &t, index), KT_OK);
        instance->input.address.count = std::max(instance->input.address.count, index + 1);
    }
    // Compiles the text against the loaded country and hands the code to SetCode, which stores a
    // copy, so the local CompiledRule may go out of scope.
    void SetRule(RuleSlot slot, const char *text) {
        kt::vrc::CompiledRule compiled;
        ASSERT_EQ(kt::vrc::CompilePriorityRule(country_, text, compiled), KT_OK) << text;
        SetCode(slot, compiled.code.data(), compiled.length);
    }
    // Takes ready rule code, which lets a test supply bytes not compiled from a text. The slot's
    // former code is freed first, so a slot can be set again for each case of a table.
    void SetCode(RuleSlot slot, const uint8_t *code, size_t length) {
        kt::engine::FreePriorityRule(&instance->settings.rules[slot]);
        ASSERT_EQ(kt::engine::CopyPriorityRule(&instance->settings.rules[slot], code, length, "rule"), KT_OK);
    }
    // The rule goes into the stage that search.stage selects at the time of the call, so a test
    // that changes the stage has to do so before. The code pointer passes to that stage, which is
    // why the local rule is not freed here.
    void SetStopAt(const char *text) {
        kt::vrc::CompiledRule compiled;
        ASSERT_EQ(kt::vrc::CompilePriorityRule(country_, text, compiled), KT_OK) << text;
        // The stage owns its rule code (kernel allocator), as after an initialise request.
        kt::engine::PriorityRule rule{};
        ASSERT_EQ(kt::engine::CopyPriorityRule(&rule, compiled.code.data(), compiled.length, "stop"), KT_OK);
        auto &stage = instance->settings.stages.stages[instance->search.stage];
        stage.stopAt = rule.code;
        stage.stopAtLength = static_cast<uint16_t>(rule.length);
    }
    // A street candidate; HIGH ROAD scores 100 against the input.
    kt::test::LLDPtr Street(const char *name, uint64_t position = 500, const char *locality = nullptr) {
        // The locality is optional and lies 100 below the street: a street at 500 gets its place
        // at 400, one at 600 gets it at 500. Different street positions therefore also give
        // different places.
        kt::test::LLDBuilder builder("TEST");
        builder.Object(KT_OBJ_STREET).Level(0, position).Tag(0, name);
        if (locality != nullptr) builder.Object(KT_OBJ_PLACE).Level(2, position - 100).Tag(0, locality);
        return builder.Build();
    }
    // Starts each call with an empty map. The 3 is the name record that the search keeps when the
    // candidate becomes the best; the ambiguity result is dropped.
    StatusCode Score(LLD *lld, kt::engine::SuppressionResult *suppression = nullptr) {
        mapCount = 0;
        uint32_t ambiguous = 0;
        return kt::engine::GenericScoreResult(instance.get(), suppression, map, &mapCount, kt::engine::kNoStepObject,
                                              &ambiguous, lld, 700, 3, 0);
    }
    MatchRecord &Best() { return instance->matches.best; }

    std::unique_ptr<EngineInstance> instance = std::make_unique<EngineInstance>();
    std::unique_ptr<kt::engine::EngineToken[]> tokens{new kt::engine::EngineToken[kTokens]()};
    MapEntry map[kMapSize] = {};
    uint32_t mapCount = 0;
    std::unique_ptr<kt::test::IniText> cdf_;
    CountryData *country_ = nullptr;
    uint32_t savedTracing_ = 0;
};

// Score 40, confidence 7 and count 2 are marks set beforehand, so that any write to the best would
// show. LOW LANE shares no word with the input. A scored candidate of confidence 0 would turn
// tryPartial on by default, so its staying 0 shows the call ended before that step.
TEST_F(ResultScoreTest, ZeroScoreLeavesTheSearchAsItWasButCountsTheResult) {
    SetRule(kt::engine::kRuleEssential, kFails);
    SetStopAt(kHolds);
    Best().score = 40;
    Best().confidence = 7;
    instance->search.tryPartial = 0;
    instance->search.stopAtLatch = 0;
    instance->search.resultsScored = 2;
    auto lld = Street("LOW LANE");
    ASSERT_EQ(Score(lld.get()), KT_OK);
    EXPECT_EQ(instance->search.resultsScored, 3u);
    EXPECT_EQ(Best().score, 40u);
    EXPECT_EQ(Best().confidence, 7u);
    EXPECT_EQ(Best().lld, nullptr);
    EXPECT_EQ(instance->search.stopAtLatch, 0u);
    EXPECT_EQ(instance->search.tryPartial, 0u);
}

// With no rule configured the defaults give confidence 9. The single map entry ties the one input
// token to the street.
TEST_F(ResultScoreTest, FirstCandidateBecomesTheBestWithItsOwnCopyOfTheData) {
    auto lld = Street("HIGH ROAD");
    ASSERT_EQ(Score(lld.get()), KT_OK);
    ASSERT_NE(Best().lld, nullptr);
    EXPECT_NE(Best().lld, lld.get());
    EXPECT_EQ(Best().score, 100u);
    EXPECT_EQ(Best().confidence, 9u);
    ASSERT_EQ(Best().mapCount, 1u);
    EXPECT_EQ(Best().map[0].objectCode, KT_OBJ_STREET);
    EXPECT_EQ(instance->search.nameRecord, 3u);
    EXPECT_EQ(instance->search.resultsScored, 1u);
    // The caller's LLD is still whole after the call.
    lld.reset();
    // The caller's data has been freed by now, so this read works only if the best holds storage
    // of its own.
    EXPECT_EQ(Best().lld->wObjCount, 1u);
}

// Confidence and bits from Essential, Preferred, FlagClose and TestFail.
TEST_F(ResultScoreTest, ConfidenceFollowsTheRuleSlots) {
    struct Case {
        const char *name;
        const char *essential, *preferred, *close, *acceptance;
        uint32_t confidence;
        uint64_t bits;
    };
    // Confidence starts at 9. A failing Essential takes it to 0; a failing Preferred or a holding
    // FlagClose takes it to 5. The acceptance rule is asked only while it is still 9: in the fifth
    // case it holds and gives 5 with its bit, in the last Preferred has already lowered it to 5,
    // so the TestFail bit stays clear.
    const Case cases[] = {
        {"all well", kHolds, kHolds, kFails, kFails, 9, 0},
        {"essential fails", kFails, kHolds, kFails, kFails, 0, kEssentialBit},
        {"preferred fails", kHolds, kFails, kFails, kFails, 5, kPreferredBit},
        {"close holds", kHolds, kHolds, kHolds, kFails, 5, kCloseBit},
        {"testfail at 9", kHolds, kHolds, kFails, kHolds, 5, kTestFailBit},
        {"testfail below 9 is not asked", kHolds, kFails, kFails, kHolds, 5, kPreferredBit},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case scores 100; without the reset the second candidate would be merged into the
        // equal best instead of being stored with its own confidence.
        kt::engine::ResetMatch(&Best());
        SetRule(kt::engine::kRuleEssential, c.essential);
        SetRule(kt::engine::kRulePreferred, c.preferred);
        SetRule(kt::engine::kRuleClose, c.close);
        SetRule(kt::engine::kRuleAcceptance, c.acceptance);
        auto lld = Street("HIGH ROAD");
        ASSERT_EQ(Score(lld.get()), KT_OK);
        EXPECT_EQ(Best().score, 100u);
        EXPECT_EQ(Best().confidence, c.confidence);
        // Only the bits under test are compared; others in the word may be set without failing the
        // case.
        const uint64_t watched = kTestFailBit | kEssentialBit | kPreferredBit | kCloseBit;
        EXPECT_EQ(Best().genericInfo & watched, c.bits);
    }
}

// Each rule slot left unconfigured, the others configured so that the
// slot's default decides what is observed.
TEST_F(ResultScoreTest, UnconfiguredRuleSlotsTakeTheirDefaults) {
    // The slot names the rule left empty; configure runs after the resets of the loop and check
    // after the scoring.
    struct Case {
        const char *slot;
        std::function<void()> configure;
        std::function<void()> check;
    };
    auto &search = instance->search;
    const Case cases[] = {
        {"Essential holds", [&] { SetRule(kt::engine::kRulePreferred, kHolds); },
         [&] {
             // An empty Essential that counted as failed would give 0 here.
             EXPECT_EQ(Best().confidence, 9u);
             EXPECT_EQ(Best().genericInfo & kEssentialBit, 0u);
         }},
        {"Preferred holds", [&] { SetRule(kt::engine::kRuleEssential, kHolds); },
         [&] {
             EXPECT_EQ(Best().confidence, 9u);
             EXPECT_EQ(Best().genericInfo & kPreferredBit, 0u);
         }},
        {"PreferredCodeUnique holds",
         [&] {
             instance->settings.country = kt::engine::kCountryFrx;
             search.frxUniquePostcode = 1;
             // Were Preferred still asked, its failure would set the bit checked below; the clear
             // bit shows that the empty PreferredCodeUnique slot took its place and held.
             SetRule(kt::engine::kRulePreferred, kFails);  // replaced, so not asked
         },
         [&] { EXPECT_EQ(Best().genericInfo & kPreferredBit, 0u); }},
        {"POBoxCheck does not hold", [&] { SetRule(kt::engine::kRuleEssential, kHolds); },
         [&] { EXPECT_EQ(Best().poBoxFlag, 0u); }},
        {"FlagClose does not hold", [&] { SetRule(kt::engine::kRulePreferred, kHolds); },
         [&] {
             EXPECT_EQ(Best().confidence, 9u);
             EXPECT_EQ(Best().genericInfo & kCloseBit, 0u);
         }},
        {"StopAt does not hold", [&] { SetRule(kt::engine::kRuleClose, kFails); },
         [&] { EXPECT_EQ(search.stopAtLatch, 0u); }},
        {"acceptance does not hold", [&] { SetRule(kt::engine::kRuleClose, kFails); },
         [&] {
             EXPECT_EQ(Best().confidence, 9u);
             EXPECT_EQ(Best().genericInfo & kTestFailBit, 0u);
         }},
        {"AveConfTryPartial does not hold after confidence 5", [&] { SetRule(kt::engine::kRulePreferred, kFails); },
         [&] {
             // Confidence 5 leads to the AveConf slot and confidence 0 to the LowConf slot. Their
             // defaults are opposite, so an empty slot leaves tryPartial at 0 here and sets it to
             // 1 in the next case.
             EXPECT_EQ(Best().confidence, 5u);
             EXPECT_EQ(search.tryPartial, 0u);
         }},
        {"LowConfTryPartial holds after confidence 0", [&] { SetRule(kt::engine::kRuleEssential, kFails); },
         [&] {
             EXPECT_EQ(Best().confidence, 0u);
             EXPECT_EQ(search.tryPartial, 1u);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        kt::engine::ResetMatch(&Best());
        // SetRule replaces one slot and leaves the rest, so rules of the previous case must go
        // before configure runs. The country and the French postcode flag are put back for the
        // same reason.
        for (auto &rule : instance->settings.rules) kt::engine::FreePriorityRule(&rule);
        instance->settings.country = kt::engine::kCountryGbr;
        search.frxUniquePostcode = 0;
        search.tryPartial = 0;
        search.stopAtLatch = 0;
        c.configure();
        auto lld = Street("HIGH ROAD");
        ASSERT_EQ(Score(lld.get()), KT_OK);
        ASSERT_EQ(Best().score, 100u);
        c.check();
    }
}

// The counterpart of the defaults: the failing Preferred gives confidence 5, and the AveConf rule,
// now configured to hold, sets the flag that an empty slot leaves at 0.
TEST_F(ResultScoreTest, ConfiguredRulesSetTheLatchAndThePartialFlag) {
    SetStopAt(kHolds);
    SetRule(kt::engine::kRulePreferred, kFails);
    SetRule(kt::engine::kRuleAveConfTryPartial, kHolds);
    auto lld = Street("HIGH ROAD");
    ASSERT_EQ(Score(lld.get()), KT_OK);
    EXPECT_EQ(instance->search.stopAtLatch, 1u);
    EXPECT_EQ(Best().confidence, 5u);
    EXPECT_EQ(instance->search.tryPartial, 1u);
}

// AdjustScore bit 0x1: a best of confidence 8 is challenged by a candidate
// scoring up to 10 below it.
TEST_F(ResultScoreTest, AdjustScoreLetsALowerScoreChallengeAnUncertainBest) {
    instance->settings.adjustScore = 0x1;
    // The candidate scores 100. Against 110 the gap is exactly 10 and it takes over; against 111
    // the gap is 11 and the best stays.
    for (uint32_t bestScore : {110u, 111u}) {
        SCOPED_TRACE(bestScore);
        kt::engine::ResetMatch(&Best());
        Best().score = bestScore;
        Best().confidence = 8;
        auto lld = Street("HIGH ROAD");
        ASSERT_EQ(Score(lld.get()), KT_OK);
        EXPECT_EQ(Best().score, bestScore == 110 ? 100u : bestScore);
    }
}

// The two streets lie in different localities that the input does not
// name: the best keeps its street but loses the locality it does not share.
TEST_F(ResultScoreTest, EqualSecondCandidateIsMergedIntoTheBestNotStored) {
    auto first = Street("HIGH ROAD", 500, "LONDON");
    ASSERT_EQ(Score(first.get()), KT_OK);
    // Kept to show later that the merge changes the stored data in place and does not swap in
    // another copy.
    const LLD *stored = Best().lld;
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(Best().matchFlags, 0u);
    auto second = Street("HIGH ROAD", 600, "LEEDS");
    ASSERT_EQ(Score(second.get()), KT_OK);
    EXPECT_EQ(Best().lld, stored);
    EXPECT_EQ(Best().lld->pptObj[0]->pptLevel[0]->dwPos, 500u);
    EXPECT_STREQ(Best().lld->pptObj[0]->pptLevel[0]->ptTag[0].sTagData, "HIGH ROAD");
    // The locality object stays in the list with its text emptied, so the object indexes of the
    // best do not shift.
    EXPECT_STREQ(Best().lld->pptObj[1]->pptLevel[0]->ptTag[0].sTagData, "");
    EXPECT_EQ(Best().matchFlags & 0x2, 0x2u);
    EXPECT_EQ(instance->matches.count, 0u);
    // In search mode 5 an equivalent candidate asks for partial matching.
    instance->settings.searchMode = 5;
    // Cleared so that the 1 expected below can come only from the next call.
    instance->search.tryPartial = 0;
    ASSERT_EQ(Score(second.get()), KT_OK);
    EXPECT_EQ(instance->search.tryPartial, 1u);
    EXPECT_STREQ(Best().lld->pptObj[0]->pptLevel[0]->ptTag[0].sTagData, "HIGH ROAD");
}

// The PO box format mask of the request: more than one form, or exactly the
// first form with no postcode matched and a PO box number matched, marks an
// Australian PO box match.
TEST_F(ResultScoreTest, AustralianPoBoxFormsMarkTheCountryWord) {
    // Replaces the fixture's country before the PO box and postcode tokens are added.
    instance->settings.country = kt::engine::kCountryAus;
    Input(1, "123", {OLT{KT_OBJ_POBOX, 0, 1}});
    // Written as code bytes, not as a text. Its first three bytes name the same element as token
    // 1, and the candidate carries the number 123 under tag 1 to match it.
    const uint8_t poBoxMatched[] = {KT_OBJ_POBOX, 0, 1, KT_VRH_RULE_NONE, 0};
    SetCode(kt::engine::kRulePoBoxCheck, poBoxMatched, sizeof poBoxMatched);
    Input(2, "2000", {OLT{KT_OBJ_POSTCODE, 0, 0}});
    struct Case {
        uint32_t forms;
        const char *postcode;  // the candidate's postcode (matching the input's), or none
        bool ignored;          // the caller's country ignore mask holds the bit
        bool marked;
    };
    // A marked case ends at confidence 5, an unmarked one at 9. The element deficit is 1 only when
    // the case is marked and the bit is not ignored, so the last case has confidence 5 with
    // deficit 0.
    const Case cases[] = {
        {0x0003, "2000", false, true},    // more than one form
        {0x0001, nullptr, false, true},  // no postcode matched, PO box matched
        {0x0001, "2000", false, false},  // postcode matched
        {0x0002, nullptr, false, false},
        // An ignored bit adds no deficit, but the check still caps the confidence.
        {0x0003, "2000", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.forms);
        SCOPED_TRACE(c.postcode != nullptr);
        SCOPED_TRACE(c.ignored);
        kt::engine::ResetMatch(&Best());
        instance->input.poBoxFormatMask = c.forms;
        instance->input.ignore[kt::engine::kIgnoreCountry] = c.ignored ? kAusPoBoxBit : 0;
        kt::test::LLDBuilder builder("TEST");
        builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH ROAD");
        builder.Object(KT_OBJ_POBOX).Level(0, 510).Tag(1, "123");
        if (c.postcode != nullptr) builder.Object(KT_OBJ_POSTCODE).Level(0, 520).Tag(0, c.postcode);
        auto lld = builder.Build();
        ASSERT_EQ(Score(lld.get()), KT_OK);
        ASSERT_NE(Best().lld, nullptr);
        // Holds in every case, since each candidate has the matching box number; what varies the
        // mark is the form mask and the postcode.
        EXPECT_EQ(Best().poBoxFlag, 1u);
        EXPECT_EQ((Best().countryInfo & kAusPoBoxBit) != 0, c.marked);
        EXPECT_EQ(Best().confidence, c.marked ? 5u : 9u);
        EXPECT_EQ(Best().elementDeficit, c.marked && !c.ignored ? 1u : 0u);
    }
    instance->input.ignore[kt::engine::kIgnoreCountry] = 0;
}

// Every allocation that can fail is made to fail in turn: the call reports
// -1001 or succeeds, and once the best is released nothing is left over.
using ResultScoreMemory = kt::test::PlainAllocatorTest<ResultScoreTest>;

// The limit starts at the heap's present size, so the first allocation that needs more room fails,
// and grows by 64 bytes a round until the call succeeds. Work arrays are made by a first call,
// otherwise they would be counted as left over.
TEST_F(ResultScoreMemory, FailingAllocationsLeakNothing) {
    instance->input.namesPresent = 1;  // the names map is stored after the new LLD is made
    auto lld = Street("HIGH ROAD");
    ASSERT_EQ(Score(lld.get()), KT_OK);  // the instance's work arrays are made and kept
    MemUsage before{};
    uint32_t failures = 0;
    for (uint64_t extra = 0;; extra += 64) {
        kt::engine::ResetMatch(&Best());
        // Measured after the best is released, the same state in which the second measure is
        // taken.
        KTMemUsage(&before);
        gdwMaxMemBytes = before.qwHeapBytes + extra;
        const StatusCode status = Score(lld.get());
        // The limit is lifted before anything else runs, so that only the scoring call meets it.
        gdwMaxMemBytes = 0xFFFFFFFFu;
        kt::engine::ResetMatch(&Best());
        MemUsage after{};
        KTMemUsage(&after);
        EXPECT_LE(after.qwHeapBytes, before.qwHeapBytes) << extra;
        if (status == KT_OK) break;
        ASSERT_EQ(status, -1001) << extra;
        ++failures;
        // Ends the loop if the call still fails with 1 MiB of extra room, after 16384 rounds of 64
        // bytes.
        ASSERT_LT(extra, 1u << 20);
    }
    // Guards against a limit that has no effect, with which the first round would succeed and
    // nothing would have been tried.
    EXPECT_GT(failures, 1u);
}

}  // namespace engine_result_score_test
