// Tree scoring on a written data set opened through the engine's store
// wrappers: positions become step matches once per search (or again on
// request), USA premises are scored as their street, the scan-tree walk,
// the parent climb, the street-rule routing, the Australian paths and the
// allocation failures of the step match array.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kt_engine_log.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_verify_client.h"
#include "kt_vrh_rules.h"
#include "support/cdf_fixture.h"
#include "support/writers/dictionary_writer.h"
#include "support/engine/engine_store_fixture.h"
#include "support/memory_fixture.h"
#include "support/temp_dir.h"
#include "support/writers/tree_writer.h"
#include "verify/engine/equiv/engine_base_table.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_result_seams.h"
#include "verify/engine/settings/engine_rules.h"
#include "verify/engine/scoring/engine_score_data.h"
#include "verify/engine/settings/engine_settings_compare.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/scoring/engine_tree_score.h"

namespace {

using kt::engine::EngineInstance;
using kt::engine::EngineToken;
using kt::engine::StepMatch;
using kt::test::TreeWriter;

constexpr uint64_t kTreeTestMark = 0x80000000u;
constexpr uint32_t kTreeTestMapEntries = 32;

// root
//   place LONDON (london_)
//     postcode AB1 (postcode_)
//       street HIGH STREET (high_): premise 1 (one_),
//                                   organisation ACME (acme_): premise 3 (three_)
//       street MILL LANE (mill_)
//       PO box 7 (box_)
// The input is one street token "HIGH STREET".
class EngineTreeScore : public kt::test::MemoryTest {
protected:
    void SetUp() override {
        BeginWith("Plain");
        ASSERT_NO_FATAL_FAILURE(kt::test::OpenWrittenEngineStore(engine_.get(), dir_, tree_, dict_));
        ASSERT_NO_FATAL_FAILURE(kt::test::SetUpEngineStreetInput(engine_.get(), tokens_.get(), &log_,
                                                                 {.maxMapEntries = kTreeTestMapEntries}));
    }
    void TearDown() override {
        gdwTracing = 0;
        kt::engine::DeleteTokenList(tokens_.get(), 1);
        engine_->input.address = {};
        engine_->log = nullptr;
        kt::engine::ReleaseEngineInstance(engine_.get());
        engine_.reset();
        MemoryTest::TearDown();
    }

    StatusCode Score(uint64_t position, uint64_t mask = kt::engine::kObjectMaskStreetLike,
                                 uint32_t copy = 0) {
        return kt::engine::ScorePointsInTree(engine_.get(), position, kt::engine::kNoStepObject, mask, copy, 5);
    }
    std::vector<uint64_t> Positions() const {
        std::vector<uint64_t> positions;
        for (uint64_t i = 0; i < engine_->steps.count; ++i) positions.push_back(engine_->steps.entries[i].position);
        return positions;
    }
    const StepMatch &Step(uint64_t i) const { return engine_->steps.entries[i]; }
    std::string Log() const { return log_.sText; }

    kt::test::TempDir dir_;
    kt::test::DictionaryWriter dict_;
    TreeWriter tree_{dict_};
    TreeWriter::Node london_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
    TreeWriter::Node postcode_ = london_.Child(KT_OBJ_POSTCODE).Tag(0, {"AB1"});
    TreeWriter::Node high_ = postcode_.Child(KT_OBJ_STREET).Tag(0, {"HIGH", "STREET"});
    TreeWriter::Node one_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
    TreeWriter::Node acme_ = high_.Child(KT_OBJ_ORGANISATION).Tag(0, {"ACME"});
    TreeWriter::Node three_ = acme_.Child(KT_OBJ_PREMISE).Tag(0, {"3"});
    TreeWriter::Node mill_ = postcode_.Child(KT_OBJ_STREET).Tag(0, {"MILL", "LANE"});
    TreeWriter::Node box_ = postcode_.Child(KT_OBJ_POBOX).PoBox(7, "BOX");

    std::unique_ptr<EngineInstance> engine_ = std::make_unique<EngineInstance>();
    std::unique_ptr<EngineToken[]> tokens_{new EngineToken[1]()};
    RemoteLogBuffer log_{};
};

TEST_F(EngineTreeScore, APositionIsScoredOncePerSearchWhateverItsMarkingBit) {
    gdwTracing = 0x2;
    ASSERT_EQ(Score(high_.Position()), KT_OK);
    ASSERT_EQ(engine_->steps.count, 1u);
    EXPECT_EQ(Step(0).position, high_.Position());
    EXPECT_EQ(Step(0).objectCode, KT_OBJ_STREET);
    EXPECT_GT(Step(0).score, 0);
    EXPECT_EQ(Step(0).leaf, 0);
    EXPECT_EQ(Step(0).callerMark, 5);
    EXPECT_EQ(engine_->search.stepsScored, 1u);
    EXPECT_EQ(Log().find("Already scored"), std::string::npos);

    // The same position with the marking bit set is the same position.
    ASSERT_EQ(Score(high_.Position() | kTreeTestMark), KT_OK);
    EXPECT_EQ(engine_->steps.count, 1u);
    EXPECT_EQ(engine_->search.stepsScored, 1u);
    const std::string expected = "Already scored " + std::to_string(high_.Position()) + "\n\n";
    EXPECT_NE(Log().find(expected), std::string::npos) << Log();
    uint32_t found = 0;
    ASSERT_EQ(kt::engine::FindScoredPosition(engine_.get(), &found, high_.Position() | kTreeTestMark, 0), KT_OK);
    EXPECT_EQ(found, 1u);
    ASSERT_EQ(kt::engine::FindScoredPosition(engine_.get(), &found, mill_.Position(), 0), KT_OK);
    EXPECT_EQ(found, 0u);
}

TEST_F(EngineTreeScore, TheCopyFlagAddsTheEarlierEntryAgain) {
    ASSERT_EQ(Score(high_.Position()), KT_OK);
    ASSERT_EQ(engine_->steps.count, 1u);
    ASSERT_GT(Step(0).mapCount, 0u);
    ASSERT_EQ(Score(high_.Position() | kTreeTestMark, kt::engine::kObjectMaskStreetLike, 1), KT_OK);
    ASSERT_EQ(engine_->steps.count, 2u);
    EXPECT_EQ(engine_->search.stepsScored, 1u);  // copied, not scored again
    EXPECT_EQ(Step(1).position, Step(0).position);
    EXPECT_EQ(Step(1).score, Step(0).score);
    EXPECT_EQ(Step(1).objectCode, Step(0).objectCode);
    EXPECT_EQ(Step(1).rejected, Step(0).rejected);
    ASSERT_EQ(Step(1).mapCount, Step(0).mapCount);
    EXPECT_NE(Step(1).map, Step(0).map);  // each entry owns its map
    EXPECT_EQ(std::memcmp(Step(1).map, Step(0).map, Step(0).mapCount * sizeof(kt::engine::MapEntry)), 0);
}

// The "already scored" check over many step matches, as a search that
// scores hundreds of positions leaves them, and after the search's array is
// cut back and filled again: every listed position is found (the first of
// equal entries, whose values a copy takes), no other. The truth is the list
// of positions the test wrote.
TEST_F(EngineTreeScore, TheScoredCheckFindsExactlyTheListedPositionsAtAnyCount) {
    struct Case {
        const char *name;
        uint64_t first;   // the first position written (all 16 apart)
        uint64_t count;   // entries written
        uint64_t keep;    // entries kept of a first fill of `count`, then filled again from `refill`
        uint64_t refill;  // 0: no second fill
    };
    const Case cases[] = {
        {"one entry", 1000, 1, 0, 0},
        {"a full first table", 1000, 31, 0, 0},
        {"the table grown several times", 1000, 700, 0, 0},
        {"cut to none and filled with others", 1000, 300, 0, 50000},
        {"cut to some and filled with others", 1000, 300, 120, 50000},
        {"cut and filled with the same", 1000, 300, 10, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kt::engine::StepMatchArray &steps = engine_->steps;
        steps.count = 0;
        // Writes entries as the scoring appends them, each with its own score.
        auto append = [&](uint64_t position, int32_t score) {
            ASSERT_EQ(kt::engine::ReserveStepMatches(engine_.get()), KT_OK);
            if (steps.count < steps.indexed) kt::engine::ForgetStepIndex(steps);
            StepMatch &entry = steps.entries[steps.count];
            entry.position = position;
            entry.score = score;
            entry.mapCount = 0;
            ++steps.count;
        };
        std::vector<uint64_t> listed;
        for (uint64_t i = 0; i < c.count; ++i) {
            ASSERT_NO_FATAL_FAILURE(append(c.first + 16 * i, static_cast<int32_t>(i)));
            listed.push_back(c.first + 16 * i);
        }
        uint32_t found = 0;
        if (c.refill != 0) {
            // A lookup indexes the first fill before it is cut back.
            ASSERT_EQ(kt::engine::FindScoredPosition(engine_.get(), &found, c.first, 0), KT_OK);
            steps.count = c.keep;
            listed.resize(c.keep);
            for (uint64_t i = 0; i < c.count; ++i) {
                ASSERT_NO_FATAL_FAILURE(append(c.refill + 16 * i, static_cast<int32_t>(1000 + i)));
                listed.push_back(c.refill + 16 * i);
            }
        }
        const uint64_t highest = std::max(c.first, c.refill) + 16 * c.count;
        uint64_t wrong = 0;
        for (uint64_t position = c.first > 64 ? c.first - 64 : 0; position < highest + 64; position += 4) {
            const bool expected = std::find(listed.begin(), listed.end(), position) != listed.end();
            ASSERT_EQ(kt::engine::FindScoredPosition(engine_.get(), &found, position | kTreeTestMark, 0), KT_OK);
            if ((found != 0) != expected) ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
        // A copy takes the first entry of the position.
        const uint64_t copied = listed.back();
        const auto first = static_cast<uint64_t>(std::find(listed.begin(), listed.end(), copied) - listed.begin());
        const uint64_t before = steps.count;
        ASSERT_EQ(kt::engine::FindScoredPosition(engine_.get(), &found, copied, 1), KT_OK);
        EXPECT_EQ(found, 1u);
        ASSERT_EQ(steps.count, before + 1);
        EXPECT_EQ(Step(before).position, copied);
        EXPECT_EQ(Step(before).score, Step(first).score);
    }
}

TEST_F(EngineTreeScore, APremiseIsScoredAsItsStreetOnlyForTheUsa) {
    struct Case {
        const char *name;
        uint32_t country;
        uint64_t given;
        uint64_t scored;
    };
    const Case cases[] = {
        {"GBR premise", kt::engine::kCountryGbr, one_.Position(), one_.Position()},
        {"USA premise below a street", kt::engine::kCountryUsa, one_.Position(), high_.Position()},
        {"USA premise below an organisation", kt::engine::kCountryUsa, three_.Position(), acme_.Position()},
        {"USA street", kt::engine::kCountryUsa, high_.Position(), high_.Position()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine_->settings.country = c.country;
        engine_->steps.count = 0;
        ASSERT_EQ(Score(c.given), KT_OK);
        EXPECT_EQ(Positions(), std::vector<uint64_t>{c.scored});
    }
}

// A position counts as covered when a street-like object above it (or at
// it) was scored as a step match and scanned to the end.
TEST_F(EngineTreeScore, APositionIsCoveredOnlyBelowAStepMatchScannedToTheEnd) {
    struct Case {
        const char *name;
        uint64_t scored;  // the step match scored
        bool scanned;
        uint64_t asked;
        uint32_t covered;
    };
    const Case cases[] = {
        {"premise below the scanned street", high_.Position(), true, one_.Position(), 1},
        {"premise below an organisation below it", high_.Position(), true, three_.Position(), 1},
        {"the street itself", high_.Position(), true, high_.Position(), 1},
        {"premise below a street not scanned", high_.Position(), false, one_.Position(), 0},
        {"another street", high_.Position(), true, mill_.Position(), 0},
        {"a PO box beside it", high_.Position(), true, box_.Position(), 0},
        {"the postcode above it", high_.Position(), true, postcode_.Position(), 0},
        {"premise below the scanned organisation", acme_.Position(), true, three_.Position(), 1},
        {"premise beside the organisation", acme_.Position(), true, one_.Position(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine_->steps.count = 0;
        ASSERT_EQ(Score(c.scored), KT_OK);
        ASSERT_EQ(engine_->steps.count, 1u);
        engine_->steps.entries[0].scanned = c.scanned ? 1 : 0;
        uint32_t code = 0;
        ASSERT_EQ(kt::engine::PositionLLData(engine_->sources.store, &code, c.asked), KT_OK);
        LLD *lld = nullptr;
        ASSERT_EQ(kt::engine::GlueReadLLData(engine_->sources.store, &lld, 0), KT_OK);
        uint32_t covered = 2;
        ASSERT_EQ(kt::engine::InsideScannedStep(engine_.get(), lld, &covered), KT_OK);
        EXPECT_EQ(covered, c.covered);
    }
    // No step match: nothing is covered.
    engine_->steps.count = 0;
    uint32_t code = 0;
    ASSERT_EQ(kt::engine::PositionLLData(engine_->sources.store, &code, one_.Position()), KT_OK);
    LLD *lld = nullptr;
    ASSERT_EQ(kt::engine::GlueReadLLData(engine_->sources.store, &lld, 0), KT_OK);
    uint32_t covered = 2;
    ASSERT_EQ(kt::engine::InsideScannedStep(engine_.get(), lld, &covered), KT_OK);
    EXPECT_EQ(covered, 0u);
}

TEST_F(EngineTreeScore, TheScanTreeFlagWalksBelowPositionsWithoutStreets) {
    struct Case {
        const char *name;
        uint32_t scanTree;
        uint64_t given;
        std::vector<uint64_t> scored;
    };
    const Case cases[] = {
        // A street-like child is scored and not walked further (ACME lies below HIGH STREET).
        {"postcode walked", 1, postcode_.Position(), {high_.Position(), mill_.Position(), box_.Position()}},
        {"street scored itself", 1, high_.Position(), {high_.Position()}},
        {"place neither scored nor walked", 1, london_.Position(), {}},
        {"no scan: postcode scored itself", 0, postcode_.Position(), {postcode_.Position()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine_->search.stage = 3;
        engine_->settings.stages.stages[3].stage.scanTree = c.scanTree;
        engine_->steps.count = 0;
        ASSERT_EQ(Score(c.given), KT_OK);
        EXPECT_EQ(Positions(), c.scored);
    }
}

// No street-like object above: the climb ends at the root without a failure.
TEST_F(EngineTreeScore, AClimbPastTheRootScoresNothing) {
    EXPECT_EQ(kt::engine::ScoreParentInTree(engine_.get(), postcode_.Position(), kt::engine::kNoStepObject, 0x2c, 1),
              KT_OK);
    EXPECT_EQ(engine_->steps.count, 0u);
}

TEST_F(EngineTreeScore, TheParentClimbStopsAtTheEnclosingStreetLikeObject) {
    struct Case {
        const char *name;
        uint64_t given;
        uint32_t streetOnly;
        uint64_t scored;
    };
    const Case cases[] = {
        {"premise to organisation", three_.Position(), 0, acme_.Position()},
        {"street only: past the organisation", three_.Position(), 1, high_.Position()},
        {"premise to street", one_.Position(), 1, high_.Position()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine_->steps.count = 0;
        ASSERT_EQ(kt::engine::ScoreParentInTree(engine_.get(), c.given, kt::engine::kNoStepObject, 0x2c, c.streetOnly),
                  KT_OK);
        EXPECT_EQ(Positions(), std::vector<uint64_t>{c.scored});
        EXPECT_EQ(Step(0).callerMark, 0);
        // Once scored, the parent is not scored again.
        ASSERT_EQ(kt::engine::ScoreParentInTree(engine_.get(), c.given, kt::engine::kNoStepObject, 0x2c, c.streetOnly),
                  KT_OK);
        EXPECT_EQ(engine_->steps.count, 1u);
    }
}

// Only the full street check evaluates StreetExact (traced even when the
// rule gives 0); the best step score follows candidates that pass the mask.
TEST_F(EngineTreeScore, StreetRulesRouteByScoreAndObjectMask) {
    const uint8_t rule[] = {KT_VRH_RULE_CLOSE};
    ASSERT_EQ(kt::engine::CopyPriorityRule(&engine_->settings.rules[kt::engine::kRuleStreetExact], rule, sizeof rule,
                                           "test"),
              KT_OK);
    gdwTracing = 0x2;
    struct Case {
        const char *name;
        uint32_t country;
        uint64_t position;
        uint64_t mask;
        bool positive;
        bool checked;
        bool best;
    };
    constexpr uint32_t gbr = kt::engine::kCountryGbr;
    constexpr uint64_t premiseOnly = uint64_t{1} << KT_OBJ_PREMISE;
    const Case cases[] = {
        {"matching street, mask met", gbr, high_.Position(), 0x2c, true, true, true},
        {"matching street, mask missed", gbr, high_.Position(), premiseOnly, true, false, false},
        {"street scoring 0", gbr, mill_.Position(), 0x2c, false, false, false},
        // Certified FRX still weighs a candidate that misses the mask as the best so far.
        {"certified FRX, mask missed", kt::engine::kCountryFrx, high_.Position(), premiseOnly, true, false, true},
    };
    engine_->settings.certified = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine_->settings.country = c.country;
        engine_->steps.count = 0;
        engine_->search.bestStepScore = 0;
        engine_->search.streetExactHeld = 0;
        log_.sText[0] = '\0';
        ASSERT_EQ(Score(c.position, c.mask), KT_OK);
        ASSERT_EQ(engine_->steps.count, 1u);  // kept either way
        EXPECT_EQ(Step(0).score > 0, c.positive);
        EXPECT_EQ(Log().find("StreetExact=") != std::string::npos, c.checked) << Log();
        EXPECT_EQ(engine_->search.bestStepScore, c.best ? Step(0).score : 0);
        EXPECT_EQ(engine_->search.frxInterimBest, c.country == kt::engine::kCountryFrx ? 1u : 0u);
    }
}

TEST_F(EngineTreeScore, AustraliaStopsScoringOnceATieIsUnresolved) {
    engine_->settings.country = kt::engine::kCountryAus;
    ASSERT_EQ(Score(high_.Position()), KT_OK);
    EXPECT_EQ(engine_->steps.count, 1u);
    engine_->search.ausTieBreak.RivalFound = 1;
    ASSERT_EQ(Score(mill_.Position()), KT_OK);
    EXPECT_EQ(engine_->steps.count, 1u);
    EXPECT_EQ(engine_->search.stepsScored, 1u);
}

TEST_F(EngineTreeScore, RescoringSkipsPositionsAlreadyScored) {
    ASSERT_EQ(Score(high_.Position()), KT_OK);
    const uint64_t positions[] = {high_.Position() | kTreeTestMark, mill_.Position() | kTreeTestMark};
    ASSERT_EQ(kt::engine::RescoreStepPositions(engine_.get(), 2, positions, kt::engine::kNoStepObject, 0x2c, 0), KT_OK);
    EXPECT_EQ(Positions(), (std::vector<uint64_t>{high_.Position(), mill_.Position()}));
    EXPECT_EQ(Step(1).callerMark, 0);
}

uint32_t gTreeTestSuppressionAsked = 0;
kt::engine::SuppressionResult *TreeTestChooseSuppression(EngineInstance *, const LLD *) {
    ++gTreeTestSuppressionAsked;
    return nullptr;
}

// Australia's results go to its own scorer except at stage 4. Both scorers
// count the result; only the generic one asks for a suppression set, and
// only when the instance has suppression sets.
TEST_F(EngineTreeScore, ResultsGoToTheScorerOfTheCountryAndStage) {
    const kt::engine::ResultSeamHooks hooks{TreeTestChooseSuppression};
    kt::engine::SetResultSeamHooks(&hooks);
    struct Case {
        const char *name;
        uint32_t country;
        uint32_t stage;
        uint32_t suppressionSets;
        uint64_t scored;
        uint32_t asked;
    };
    const Case cases[] = {
        {"AUS stage 2", kt::engine::kCountryAus, 2, 1, 1, 0},
        {"AUS stage 4", kt::engine::kCountryAus, 4, 0, 1, 0},
        {"GBR stage 2", kt::engine::kCountryGbr, 2, 0, 1, 0},
        {"GBR with suppression sets", kt::engine::kCountryGbr, 2, 1, 1, 1},
    };
    std::vector<kt::engine::MapEntry> map(kTreeTestMapEntries);
    const uint64_t positions[] = {one_.Position(), three_.Position()};
    const int32_t names[] = {0, 1};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine_->settings.country = c.country;
        engine_->search.stage = c.stage;
        engine_->settings.suppressionCount = c.suppressionSets;
        engine_->search.resultsScored = 0;
        gTreeTestSuppressionAsked = 0;
        uint32_t mapCount = 0, ambiguous = 0;
        EXPECT_EQ(kt::engine::RescoreResults(engine_.get(), 2, positions, names, map.data(), &mapCount,
                                             kt::engine::kNoStepObject, &ambiguous),
                  KT_OK);
        engine_->settings.suppressionCount = 0;
        EXPECT_EQ(engine_->search.resultsScored, 2 * c.scored);
        EXPECT_EQ(gTreeTestSuppressionAsked, 2 * c.asked);
    }
    kt::engine::SetResultSeamHooks(nullptr);
}

// Step match storage that cannot be had: -1001 with its text, no entry
// kept, and what was allocated is released with the instance.
TEST_F(EngineTreeScore, AllocationFailuresKeepNoEntryAndLeakNothing) {
    engine_->settings.maxMapEntries = 1000;  // maps far larger than the array
    const uint64_t mapBytes = 1000 * sizeof(kt::engine::MapEntry);
    const uint64_t arrayBytes = kt::engine::kStepMatchGrowth * sizeof(StepMatch);
    struct Case {
        const char *name;
        uint64_t room;          // heap bytes allowed beyond the current use
        const char *text;
        uint64_t capacity;      // entries holding a map afterwards
    };
    const Case cases[] = {
        {"array", arrayBytes / 2, "VOV: Step data allocation", 0},
        {"first map", arrayBytes + mapBytes / 2, "VOV: Scoring map allocation", 0},
        {"third map", arrayBytes + 2 * mapBytes + mapBytes / 2, "VOV: Scoring map allocation", 2},
    };
    LLD *lld = nullptr;
    uint32_t code = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(kt::engine::PositionLLData(engine_->sources.store, &code, high_.Position()), KT_OK);
        ASSERT_EQ(kt::engine::GlueReadLLData(engine_->sources.store, &lld, 0), KT_OK);
        const uint64_t before = kt::test::Usage().qwHeapBytes;  // after the store's own reading
        kt::test::SetHeapLimit(before + c.room);
        EXPECT_EQ(kt::engine::ScoreStepPosition(engine_.get(), high_.Position(), lld, kt::engine::kNoStepObject, 0x2c,
                                                0, 1),
                  KT_ERR_NO_MEMORY);
        kt::test::SetHeapLimit(0xFFFFFFFFu);
        EXPECT_NE(kt::test::NewestErrorTexts(1).find(c.text), std::string::npos) << kt::test::NewestErrorTexts(1);
        EXPECT_EQ(engine_->steps.count, 0u);
        EXPECT_EQ(engine_->steps.capacity, c.capacity);
        EXPECT_EQ(engine_->search.stepsScored, 0u);
        // The array and maps go with the match state of the instance.
        kt::engine::ReleaseMatchState(engine_.get());
        EXPECT_EQ(kt::test::Usage().qwHeapBytes, before);
        // With memory again the candidate is scored.
        ASSERT_EQ(kt::engine::ScoreStepPosition(engine_.get(), high_.Position(), lld, kt::engine::kNoStepObject, 0x2c,
                                                0, 1),
                  KT_OK);
        EXPECT_EQ(engine_->steps.count, 1u);
        kt::engine::ReleaseMatchState(engine_.get());
        engine_->search.stepsScored = 0;
    }
}

// A search that scores many candidates: the array keeps every entry and its
// map as it grows, and grows by doubling (8, 16, ... entries), so the whole
// search copies it a few times, not once per eight candidates.
TEST_F(EngineTreeScore, StepMatchArrayKeepsEntriesAndDoublesAsItGrows) {
    engine_->settings.maxMapEntries = 4;
    constexpr uint64_t kCandidates = 1000;
    std::vector<uint64_t> capacities;
    for (uint64_t n = 0; n < kCandidates; ++n) {
        ASSERT_EQ(kt::engine::ReserveStepMatches(engine_.get()), KT_OK);
        kt::engine::StepMatchArray &steps = engine_->steps;
        ASSERT_LT(steps.count, steps.capacity);
        if (capacities.empty() || capacities.back() != steps.capacity) capacities.push_back(steps.capacity);
        steps.entries[steps.count].position = 7 * n + 1;
        steps.entries[steps.count].map->token = static_cast<uint32_t>(n);
        ++steps.count;
    }
    const std::vector<uint64_t> doubling = {8, 16, 32, 64, 128, 256, 512, 1024};
    EXPECT_EQ(capacities, doubling);
    for (uint64_t n = 0; n < kCandidates; ++n) {
        ASSERT_EQ(engine_->steps.entries[n].position, 7 * n + 1) << n;
        ASSERT_EQ(engine_->steps.entries[n].map->token, n) << n;
    }
    kt::engine::ReleaseMatchState(engine_.get());
    EXPECT_EQ(engine_->steps.capacity, 0u);
}

}  // namespace
