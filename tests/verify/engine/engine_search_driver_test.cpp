// The search driver: which street candidates are scanned, when the stage
// loop stops, the street-ambiguity check (an index past the step matches
// names none), the postcode update search over a written drill-down index,
// and a whole search whose stage ends it (terminated or timed out: the
// reply is written with an empty best match; a failure is answered with
// its status and no reply).
// kt-test: own-unit
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kt_list.h"
#include "kt_status_engine.h"
#include "kt_verify_client.h"
#include "support/writers/dictionary_writer.h"
#include "support/engine/engine_tokens.h"
#include "support/writers/hex_bytes.h"
#include "support/memory_fixture.h"
#include "support/datasets/sieve_dataset.h"
#include "support/writers/sieve_index_writer.h"
#include "support/temp_dir.h"
#include "support/writers/tree_writer.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/stages/engine_drilldown.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/settings/engine_rules.h"
#include "verify/engine/matching/engine_result_scan.h"
#include "verify/engine/stages/engine_search_driver.h"
#include "verify/engine/stages/engine_stage_seams.h"
#include "verify/engine/engine_store.h"

namespace {

using kt::engine::EngineInstance;
using kt::engine::StepMatch;
using kt::test::TreeWriter;

constexpr uint32_t kDriverTestNoLookup = 0xffff;

class EngineSearchDriver : public kt::test::MemoryTest {
protected:
    void SetUp() override { BeginWith("Plain"); }
    void TearDown() override {
        kt::engine::SetStageSeamHooks(nullptr);
        engine_->steps = {};
        kt::engine::ReleaseEngineInstance(engine_.get());
        engine_.reset();
        MemoryTest::TearDown();
    }
    // Points the step matches at the test's own array.
    void SetSteps(std::vector<StepMatch> &steps) {
        engine_->steps.entries = steps.data();
        engine_->steps.count = steps.size();
        engine_->steps.capacity = steps.size();
    }
    // Stages 0 to count-1 with no engine and no place lookup.
    void SetEmptyStages(uint32_t count, uint32_t stoppingConfidence) {
        auto &stages = engine_->settings.stages;
        stages.count = count;
        for (uint32_t &first : stages.firstPlaceLookup) first = kDriverTestNoLookup;
        for (uint32_t s = 0; s < count; ++s) stages.stages[s].stoppingConfidence = stoppingConfidence;
    }

    std::unique_ptr<EngineInstance> engine_ = std::make_unique<EngineInstance>();
};

TEST_F(EngineSearchDriver, AStreetCandidateIsScannedWithinReachOfTheBestStepScore) {
    struct Case {
        const char *name;
        uint32_t country;
        uint32_t poBoxMask;
        int32_t below;      // points below the best step score
        int32_t rejected;
        uint32_t scanned;
    } cases[] = {
        {"mask, 299 below", kt::engine::kCountryFra, 0x1, 299, 0, 1},
        {"mask, 300 below", kt::engine::kCountryFra, 0x4, 300, 0, 1},
        {"mask, 301 below", kt::engine::kCountryGbr, 0x1, 301, 0, 0},
        {"FRA, 150 below", kt::engine::kCountryFra, 0, 150, 0, 1},
        {"FRA, 151 below", kt::engine::kCountryFra, 0, 151, 0, 0},
        {"GBR, far below", kt::engine::kCountryGbr, 0, 5000, 0, 1},
        {"USA, far below", kt::engine::kCountryUsa, 0, 5000, 0, 1},
        {"GBR, rejected", kt::engine::kCountryGbr, 0, 0, 1, 0},
        {"mask, above the best", kt::engine::kCountryDeu, 0x1, -20, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine_->settings.country = c.country;
        engine_->input.poBoxFormatMask = c.poBoxMask;
        engine_->search.bestStepScore = -100;   // signed: the reach goes below 0
        std::vector<StepMatch> steps(1);
        steps[0].score = -100 - c.below;
        steps[0].rejected = c.rejected;
        SetSteps(steps);
        EXPECT_EQ(kt::engine::AcceptableStreet(engine_.get(), 0), c.scanned);
        EXPECT_EQ(kt::engine::AcceptableStreet(engine_.get(), 1), 0u);   // past the array
        engine_->steps = {};
    }
}

TEST_F(EngineSearchDriver, TheStageLoopStopsOnlyWhenTheStageItselfScoredAResult) {
    struct Case {
        const char *name;
        uint32_t latch;
        uint32_t confidence;
        uint64_t scored;       // results scored in the first stage
        uint32_t stagesRun;
    } cases[] = {
        {"StopAt held, confidence reached, scored", 1, 9, 1, 1},
        {"confidence equal to the stopping one", 1, 8, 2, 1},
        {"StopAt held, confidence reached, nothing scored", 1, 9, 0, 3},
        {"StopAt not held", 0, 9, 1, 3},
        {"confidence below", 1, 7, 1, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetEmptyStages(3, 8);
        engine_->search = {};
        engine_->search.stopAtLatch = c.latch;
        engine_->search.resultsScored = c.scored;
        engine_->search.stepsScored = 4;
        engine_->matches.best.confidence = c.confidence;
        kt::engine::SearchMap map{};
        EXPECT_EQ(kt::engine::RunStageLoop(engine_.get(), &map), KT_OK);
        EXPECT_EQ(engine_->search.stage, c.stagesRun);
        EXPECT_EQ(engine_->search.resultsScored, 0u);   // each stage's counters start at 0
        EXPECT_EQ(engine_->search.stepsScored, 0u);
    }
}

TEST_F(EngineSearchDriver, TheAmbiguityCheckMarksGroupsAndIgnoresIndexesPastTheStepMatches) {
    std::vector<StepMatch> steps(6);
    SetSteps(steps);
    kt::engine::EngineSettings &settings = engine_->settings;
    settings.streetPermutations = _ListCreate(0, KTListStrICmp, 0xffff, nullptr);
    ASSERT_NE(settings.streetPermutations, nullptr);
    const uint8_t rule = 'x';
    ASSERT_EQ(kt::engine::CopyPriorityRule(&settings.rules[kt::engine::kRuleStreetExact], &rule, 1, "t"), KT_OK);
    ASSERT_EQ(kt::engine::CopyPriorityRule(&settings.rules[kt::engine::kRuleStreetCheck], &rule, 1, "t"), KT_OK);
    const char *entries[] = {
        "HIGH<1<>0", "high<1<>1",        // same texts and flag: both ambiguous
        "LOW<0<>2",  "LOW<1<>3",         // the flagged one goes alone; the other stays alone
        "MEND<1<>4", "MEND<1<>99",       // 99 names no step match
        "TWO<0<>",   "TWO<0<>5",         // second pass: same texts; one names none
    };
    struct Case {
        const char *name;
        uint32_t certified;
        uint32_t streetExactHeld;
        std::vector<int32_t> marks;
    } cases[] = {
        {"certified", 1, 0, {1, 1, 0, 0, 1, 1}},
        {"not certified", 0, 0, {0, 0, 0, 0, 0, 0}},
        {"StreetExact held", 1, 1, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (StepMatch &step : steps) step.ambiguity = 0;
        for (const char *entry : entries) ASSERT_EQ(_ListAdd(settings.streetPermutations, entry, nullptr), KT_OK);
        settings.streetPermCount = std::size(entries);
        settings.certified = c.certified;
        engine_->search.streetExactHeld = c.streetExactHeld;
        ASSERT_EQ(kt::engine::CheckStreetAmbiguity(engine_.get()), KT_OK);
        std::vector<int32_t> marks;
        for (const StepMatch &step : steps) marks.push_back(step.ambiguity);
        EXPECT_EQ(marks, c.marks);
        uint64_t left = 1;
        ASSERT_EQ(KTListEntries(settings.streetPermutations, &left), KT_OK);
        EXPECT_EQ(left, 0u);   // emptied whether the check ran or not
        EXPECT_EQ(settings.streetPermCount, 0u);
    }
}

// ---- A whole search ended by its stage ---------------------------------------

namespace driver_stage_end {
StatusCode gAnswer = KT_OK;
uint32_t gTerminate = 0;
// Stands in for the scan of a dictionary stage's step matches: leaves a
// best match behind, then ends the stage with the answer.
StatusCode EndStage(EngineInstance *instance, int32_t, kt::engine::MapEntry *, uint32_t *, int32_t *) {
    instance->matches.best.confidence = 9;
    instance->matches.best.countryInfo = 0x4;
    instance->search.terminated = gTerminate;
    return gAnswer;
}
}  // namespace driver_stage_end

TEST_F(EngineSearchDriver, ASearchEndedInAStageRepliesWithAnEmptyBestOrAnswersWithItsFailure) {
    namespace end = driver_stage_end;
    // Data id GBR; one match, all zero but the postcode-line flag, the input
    // unused (each component whole: HIGH STREET, AB1 2CD), the generic
    // word's time-out bit when the time ran out, and an empty record.
    const std::string unused = "0200 0000 0118 0000 4849474820535452454554 00 0100 0118 0000 41423120324344 00";
    const std::string timedOut = "47425200 01000000 0000 0000 0000 0100 " + unused +
                                 " 0000 00000000 0000 00002000 00000000 00000000 0000 000000";
    const std::string stopped = "47425200 01000000 0000 0000 0000 0100 " + unused +
                                " 0000 00000000 0000 00000000 00000000 00000000 0000 000000";
    struct Case {
        const char *name;
        StatusCode answer;
        uint32_t terminate;
        StatusCode status;
        uint32_t timedOut;
        const char *reply;   // hex; none: no reply written
    } cases[] = {
        {"out of time", KT_ERR_VOV_TERMINATED, 0, KT_OK, 1, timedOut.c_str()},
        {"client stopped it", KT_ERR_VOV_TERMINATED, 1, KT_OK, 0, stopped.c_str()},
        {"failure", KT_ERR_VOV_INVALID_VALUE, 0, KT_ERR_VOV_INVALID_VALUE, 0, nullptr},
    };
    const kt::engine::StageSeamHooks hooks{nullptr, &end::EndStage, nullptr};
    kt::engine::SetStageSeamHooks(&hooks);
    std::snprintf(engine_->dataId, sizeof engine_->dataId, "GBR");
    engine_->settings.country = kt::engine::kCountryGbr;
    engine_->settings.maxMapEntries = 8;
    SetEmptyStages(2, 9);
    engine_->settings.stages.stages[0].stage.engine = kt::engine::kStageEngineDictionary;
    ASSERT_EQ(kt::test::SetEngineTokens(engine_.get(), {{.search = "HIGH STREET", .batchBits = 0x8},
                                                        {.search = "AB1 2CD", .batchBits = 0x10, .lineMark = 1}}),
              KT_OK);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        end::gAnswer = c.answer;
        end::gTerminate = c.terminate;
        engine_->search = {};
        engine_->reply.used = 0;
        EXPECT_EQ(kt::engine::VireonSearch(engine_.get()), c.status);
        EXPECT_EQ(engine_->search.timedOut, c.timedOut);
        EXPECT_EQ(engine_->search.stage, 1u);   // the loop ended with the stage that failed
        const std::string reply(reinterpret_cast<const char *>(engine_->reply.data), engine_->reply.used);
        EXPECT_EQ(reply, c.reply != nullptr ? kt::test::HexBytes(c.reply) : std::string());
        EXPECT_EQ(engine_->matches.best.confidence, 0u);   // cleaned up in every case
        EXPECT_EQ(engine_->matches.best.countryInfo, 0u);
    }
}

TEST_F(EngineSearchDriver, ACertifiedUsaSearchWithoutARecordFromTheComponentIsNoMatch) {
    std::snprintf(engine_->dataId, sizeof engine_->dataId, "USA");
    engine_->settings.country = kt::engine::kCountryUsa;
    engine_->settings.certified = 1;
    // Whatever an earlier search left is not handed to the component.
    std::memset(&engine_->usps, 'X', sizeof engine_->usps);
    engine_->matches.best.confidence = 7;
    ASSERT_EQ(kt::engine::USPSCertifiedSearch(engine_.get()), KT_OK);
    const kt::engine::UspsSearchResult &usps = engine_->usps;
    EXPECT_EQ(usps.present, 1u);
    EXPECT_EQ(usps.valueA, 0u);   // sent as 0 and returned
    for (const char *text : {usps.text1, usps.text2, usps.text3, usps.text4, usps.text5}) EXPECT_STREQ(text, "");
    EXPECT_EQ(usps.positionCount, 0u);
    EXPECT_EQ(engine_->matches.best.lld, nullptr);
    EXPECT_EQ(engine_->matches.best.confidence, 0u);
    // The whole search replies with that empty match.
    engine_->reply.used = 0;
    ASSERT_EQ(kt::engine::VireonSearch(engine_.get()), KT_OK);
    EXPECT_GT(engine_->reply.used, 4u);
    EXPECT_EQ(std::memcmp(engine_->reply.data, "USA\0\1\0\0\0", 8), 0);   // data id, one match
}

// A position scored in one search is scored again in the next one on the
// same instance: the visited lists start empty.
TEST_F(EngineSearchDriver, ANewSearchStartsWithEmptyVisitedLists) {
    std::snprintf(engine_->dataId, sizeof engine_->dataId, "GBR");
    engine_->settings.country = kt::engine::kCountryGbr;
    uint32_t visited = 0;
    for (kt::engine::VisitedList &list : engine_->scan.visited) {
        ASSERT_EQ(kt::engine::VisitDataPoint(engine_.get(), &list, 1234, 0, &visited), KT_OK);
    }
    engine_->reply.used = 0;
    ASSERT_EQ(kt::engine::VireonSearch(engine_.get()), KT_OK);
    for (kt::engine::VisitedList &list : engine_->scan.visited) {
        EXPECT_EQ(list.count, 0u);
        ASSERT_EQ(kt::engine::VisitDataPoint(engine_.get(), &list, 1234, 0, &visited), KT_OK);
        EXPECT_EQ(visited, 0u) << "a position of the earlier search counted as already scored";
    }
}

// ---- The postcode update search ----------------------------------------------

// root - place TOWN - postcodes: AB1; ZZ9 recoded from AB1; EF3 recoded
// from CD2; GH4; JK5 twice. Index keys: AB1 (the first two), CD2, GH4 and
// JK5 (both).
class EngineUpdateSearch : public EngineSearchDriver {
protected:
    void SetUp() override {
        EngineSearchDriver::SetUp();
        kt::test::SieveDataSet set(dir_.path() + "/", "gbr");
        kt::test::DictionaryWriter dict;
        TreeWriter tree(dict);
        TreeWriter::Node town = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"TOWN"});
        TreeWriter::Node plain = town.Child(KT_OBJ_POSTCODE).Tag(0, {"AB1"});
        TreeWriter::Node recoded = town.Child(KT_OBJ_POSTCODE).Tag(0, {"ZZ9", "AB1"}, kt::test::Join::Byte11);
        TreeWriter::Node single = town.Child(KT_OBJ_POSTCODE).Tag(0, {"EF3", "CD2"}, kt::test::Join::Byte11);
        TreeWriter::Node kept = town.Child(KT_OBJ_POSTCODE).Tag(0, {"GH4"});
        TreeWriter::Node twinA = town.Child(KT_OBJ_POSTCODE).Tag(0, {"JK5"});
        TreeWriter::Node twinB = town.Child(KT_OBJ_POSTCODE).Tag(0, {"JK5"});
        set.WriteTree(tree);
        const auto at = [](const TreeWriter::Node &node) { return static_cast<uint32_t>(node.Position()); };
        kt::test::SieveIndexWriter index;
        const uint32_t none = kt::test::kSieveNone;
        std::vector<kt::test::SieveKeySpec> keys;
        keys.push_back({"AB1", {{none, none, none, {{at(plain)}, {at(recoded)}}}}});
        keys.push_back({"CD2", {{none, none, none, {{at(single)}}}}});
        keys.push_back({"GH4", {{none, none, none, {{at(kept)}}}}});
        keys.push_back({"JK5", {{none, none, none, {{at(twinA)}, {at(twinB)}}}}});
        index.AddKeys(std::move(keys), 8);
        set.WriteDictionary(dict, &index);
        std::snprintf(engine_->dataDirectory, sizeof engine_->dataDirectory, "%s/", dir_.path().c_str());
        std::snprintf(engine_->indexBaseName, sizeof engine_->indexBaseName, "gbr");
        ASSERT_EQ(kt::engine::OpenDataAPI(engine_.get(), nullptr), KT_OK);
        ASSERT_EQ(kt::engine::OpenSieveAPI(engine_.get(), nullptr), KT_OK);
        engine_->settings.country = kt::engine::kCountryGbr;
    }
    void TearDown() override {
        kt::engine::CloseSieveAPI(engine_.get());
        EngineSearchDriver::TearDown();
    }

    kt::test::TempDir dir_;
};

TEST_F(EngineUpdateSearch, APostcodeFoundAtSeveralPositionsOneRecodedGivesNoAddress) {
    struct Case {
        const char *postcode;
        uint64_t matchFlags;
        uint64_t countryInfo;
        bool address;
    } cases[] = {
        {"AB1", 0x2, 0x20000000, false},   // one result, two positions, one recoded
        {"CD2", 0, 0x10000000, true},      // one position, recoded
        {"GH4", 0, 0, true},
        {"JK5", 0, 0, true},               // two positions, none recoded: the last is taken
        {"QQ7", 0, 0, false},              // no result
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.postcode);
        ASSERT_EQ(kt::test::SetEngineTokens(engine_.get(), {{.search = "12 HIGH STREET", .batchBits = 0x9},
                                                            {.search = c.postcode, .lineMark = 1},
                                                            {.search = "XX1", .batchBits = 0x10}}),
                  KT_OK);
        kt::engine::ResetMatch(&engine_->matches.best);
        ASSERT_EQ(kt::engine::PostcodeUpdateSearch(engine_.get()), KT_OK);
        const kt::engine::MatchRecord &best = engine_->matches.best;
        EXPECT_EQ(best.matchFlags, c.matchFlags);
        EXPECT_EQ(best.countryInfo, c.countryInfo);
        EXPECT_EQ(best.lld != nullptr, c.address);
        EXPECT_EQ(best.confidence, c.address ? 9u : 0u);
    }
    kt::engine::ResetMatch(&engine_->matches.best);
}

}  // namespace
