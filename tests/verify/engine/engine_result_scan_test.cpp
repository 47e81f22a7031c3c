// Scanning below a street candidate on a written data set: the walk below a
// candidate without premise input, the term scan for a premise, the visited
// lists, the abort callback, the poor-leaf rule, allocation failures, and
// the progress text of the visited lists as a client receives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kt_engine_log.h"
#include "kt_memory.h"
#include "kt_status_engine.h"
#include "kt_status_kernel.h"
#include "kt_verify_client.h"
#include "kt_vireon_glue.h"
#include "support/cdf_fixture.h"
#include "support/writers/dictionary_writer.h"
#include "support/engine/engine_fixture.h"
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
#include "verify/engine/matching/engine_match.h"
#include "verify/engine/matching/engine_result_scan.h"
#include "verify/engine/scoring/engine_score_data.h"
#include "verify/engine/settings/engine_settings_compare.h"
#include "verify/engine/engine_store.h"

namespace {

using kt::engine::EngineInstance;
using kt::engine::EngineToken;
using kt::test::TreeWriter;

constexpr uint32_t kScanTestPremises = 12;
constexpr uint32_t kScanTestLongPremises = 110;
constexpr uint32_t kScanTestMapEntries = 32;

// root
//   place LONDON
//     street HIGH STREET (high_): premises "1" to "12", then a null child
//     street LONG ROAD (long_): premises "1" to "110"
//     street MILL LANE (mill_): organisation ACME, its only child premise "3"
// The input is one street token "HIGH STREET".
class EngineResultScan : public kt::test::MemoryTest {
protected:
    void SetUp() override {
        BeginWith("Plain");
        for (uint32_t i = 1; i <= kScanTestPremises; ++i) {
            premises_.push_back(high_.Child(KT_OBJ_PREMISE).Tag(0, {std::to_string(i)}));
        }
        null_ = high_.Child(KT_OBJ_NULL);
        for (uint32_t i = 1; i <= kScanTestLongPremises; ++i) long_.Child(KT_OBJ_PREMISE).Tag(0, {std::to_string(i)});
        ASSERT_NO_FATAL_FAILURE(kt::test::OpenWrittenEngineStore(engine_.get(), dir_, tree_, dict_));
        ASSERT_NO_FATAL_FAILURE(kt::test::SetUpEngineStreetInput(
            engine_.get(), tokens_.get(), &log_, {.maxMapEntries = kScanTestMapEntries, .numericPremise = 1}));
    }
    void TearDown() override {
        gdwTracing = 0;
        engine_->scan.premises.entries = nullptr;
        engine_->scan.premises.count = engine_->scan.premises.capacity = 0;
        engine_->compare.dontScorePoorLeaf = {};
        kt::engine::DeleteTokenList(tokens_.get(), 1);
        engine_->input.address = {};
        engine_->log = nullptr;
        kt::engine::ReleaseEngineInstance(engine_.get());
        engine_.reset();
        MemoryTest::TearDown();
    }

    // The premise stack holds the texts (premise pattern, after the street).
    void Stack(const std::vector<std::string> &texts) {
        stack_.assign(texts.size(), kt::engine::PremiseStackEntry{});
        for (size_t i = 0; i < texts.size(); ++i) {
            std::snprintf(stack_[i].text, sizeof stack_[i].text, "%s", texts[i].c_str());
            stack_[i].pattern = 0x1;
            stack_[i].afterStreet = 1;
        }
        engine_->scan.premises.entries = stack_.data();
        engine_->scan.premises.count = engine_->scan.premises.capacity = static_cast<uint32_t>(stack_.size());
    }
    StatusCode Scan(uint64_t position, uint32_t isResult = 0) {
        uint32_t mapCount = 0;
        int32_t stepValue = 0;
        return kt::engine::ScanForResults(engine_.get(), kt::engine::kNoStepObject, position, 0, isResult,
                                          map_.data(), &mapCount, &stepValue);
    }
    std::vector<uint64_t> Visited() const {
        const kt::engine::VisitedList &list = engine_->scan.visited[1];
        return std::vector<uint64_t>(list.positions, list.positions + list.count);
    }
    std::string Log() const { return log_.sText; }
    // Empties what a scan leaves in the instance: the visited lists, the
    // best match and the item comparisons kept between candidates.
    void ForgetScoring() {
        for (kt::engine::VisitedList &list : engine_->scan.visited) kt::engine::ReleaseVisitedList(&list);
        kt::engine::ResetMatch(&engine_->matches.best);
        KTListReset(engine_->compare.scoreRetention);
    }
    // Frees the room the instance keeps for the term scan's input, so that
    // the next scan makes it again.
    void ForgetScanRoom() {
        kt::engine::ScanState &scan = engine_->scan;
        KTFreeFixed(scan.scanInput);
        KTFreeFixed(scan.elementPool);
        scan.scanInput = nullptr;
        scan.elementPool = nullptr;
        scan.scanInputBytes = scan.elementPoolCount = 0;
    }
    bool WasVisited(uint64_t position) const {
        const std::vector<uint64_t> visited = Visited();
        return std::find(visited.begin(), visited.end(), position) != visited.end();
    }
    void ForgetVisits() {
        for (kt::engine::VisitedList &list : engine_->scan.visited) list.count = 0;
    }

    kt::test::TempDir dir_;
    kt::test::DictionaryWriter dict_;
    TreeWriter tree_{dict_};
    TreeWriter::Node london_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
    TreeWriter::Node high_ = london_.Child(KT_OBJ_STREET).Tag(0, {"HIGH", "STREET"});
    TreeWriter::Node long_ = london_.Child(KT_OBJ_STREET).Tag(0, {"LONG", "ROAD"});
    TreeWriter::Node mill_ = london_.Child(KT_OBJ_STREET).Tag(0, {"MILL", "LANE"});
    TreeWriter::Node acme_ = mill_.Child(KT_OBJ_ORGANISATION).Tag(0, {"ACME"});
    TreeWriter::Node three_ = acme_.Child(KT_OBJ_PREMISE).Tag(0, {"3"});
    std::vector<TreeWriter::Node> premises_;
    TreeWriter::Node null_ = high_;

    std::unique_ptr<EngineInstance> engine_ = std::make_unique<EngineInstance>();
    std::unique_ptr<EngineToken[]> tokens_{new EngineToken[1]()};
    std::vector<kt::engine::PremiseStackEntry> stack_;
    std::vector<kt::engine::MapEntry> map_ = std::vector<kt::engine::MapEntry>(kScanTestMapEntries);
    RemoteLogBuffer log_{};
};

// Nothing to look for: no term scan runs, and the walk, which looks for a
// null child, scores the null child and nothing else.
TEST_F(EngineResultScan, EmptyStackAndNoNameOnlyWalkToTheNullChild) {
    gdwTracing = 0x1;
    ASSERT_EQ(Scan(high_.Position()), KT_OK);
    EXPECT_EQ(Log().find("Scanning below"), std::string::npos) << Log();
    EXPECT_EQ(Visited(), std::vector<uint64_t>{null_.Position()});
    EXPECT_EQ(engine_->search.resultsScored, 1u);
}

// Without premise input the walk follows only children down to the leaf.
TEST_F(EngineResultScan, TheWalkFollowsOnlyChildrenToTheLeaf) {
    ASSERT_EQ(Scan(mill_.Position()), KT_OK);
    EXPECT_EQ(Visited(), std::vector<uint64_t>{three_.Position()});
    EXPECT_EQ(engine_->search.resultsScored, 1u);
}

// The scoring's stop flag ends the term scan at its first scored record.
TEST_F(EngineResultScan, TheStopFlagEndsTheScanWithMinusOne) {
    Stack({"5"});
    engine_->scan.stop = 1;
    EXPECT_EQ(Scan(high_.Position()), kt::engine::kScanStopped);
    EXPECT_EQ(engine_->search.resultsScored, 1u);
    engine_->scan.stop = 0;
}

// A premise on the stack: the term scan finds that premise, which is
// recorded and scored; scanning again scores nothing more.
TEST_F(EngineResultScan, APremiseFoundTwiceIsScoredOnce) {
    gdwTracing = 0x1;
    Stack({"5"});
    ASSERT_EQ(Scan(high_.Position()), KT_OK);
    const std::string expected = "\nScanning below " + std::to_string(high_.Position()) + " for 5\n";
    EXPECT_NE(Log().find(expected), std::string::npos) << Log();
    const std::vector<uint64_t> visited = Visited();
    EXPECT_NE(std::find(visited.begin(), visited.end(), premises_[4].Position()), visited.end());
    const uint64_t scored = engine_->search.resultsScored;
    EXPECT_GE(scored, 1u);
    ASSERT_EQ(Scan(high_.Position()), KT_OK);
    EXPECT_EQ(engine_->search.resultsScored, scored);
    EXPECT_EQ(Visited(), visited);
}

// A position that is itself a result is scored once, however often it is
// handed in, while its visited list is kept.
TEST_F(EngineResultScan, AResultPositionIsScoredOncePerVisitedList) {
    for (int pass = 0; pass < 2; ++pass) ASSERT_EQ(Scan(premises_[2].Position(), 1), KT_OK);
    EXPECT_EQ(engine_->search.resultsScored, 1u);
    EXPECT_EQ(Visited(), std::vector<uint64_t>{premises_[2].Position()});
    ForgetVisits();
    ASSERT_EQ(Scan(premises_[2].Position(), 1), KT_OK);
    EXPECT_EQ(engine_->search.resultsScored, 2u);
}

// The abort callback asks for the time-out only on every 101st call.
TEST_F(EngineResultScan, AbortCallbackStopsOnlyAtTheHundredthCountOfATerminatedSearch) {
    struct Case {
        uint64_t count;
        uint32_t terminated;
        StatusCode expected;
    };
    const Case cases[] = {
        {100, 1, kt::engine::kScanStopped}, {99, 1, KT_OK},  {201, 1, kt::engine::kScanStopped},
        {100, 0, KT_OK},                    {101, 1, KT_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        engine_->search.terminated = c.terminated;
        kt::engine::ScanCallbackData data{engine_.get(), 0, c.count};
        EXPECT_EQ(kt::engine::ScanAbortCallback(&data, 0, 0), c.expected);
        EXPECT_EQ(data.abortCount, c.count + 1);
    }
}

// A terminated search: the term scan below a street of 110 premises is
// stopped by its abort callback and the scan answers -1.
TEST_F(EngineResultScan, ATerminatedSearchEndsTheTermScanWithMinusOne) {
    Stack({"999"});
    engine_->search.terminated = 1;
    EXPECT_EQ(Scan(long_.Position()), kt::engine::kScanStopped);
    engine_->search.terminated = 0;
    EXPECT_EQ(Scan(long_.Position()), KT_OK);
}

// The match callback with a hand-made path: a leaf whose own item matched
// nothing is not scored when its element is a poor-leaf element.
TEST_F(EngineResultScan, APoorLeafIsNotScored) {
    LLD *read = nullptr;
    LLD *candidate = nullptr;
    ASSERT_EQ(kt::engine::PositionLLData(engine_->sources.store, nullptr, high_.Position()), KT_OK);
    ASSERT_EQ(kt::engine::GlueReadLLData(engine_->sources.store, &read, 0), KT_OK);
    ASSERT_EQ(kt::engine::CopyLLData(read, &candidate), KT_OK);
    OLT premiseElement{KT_OBJ_PREMISE, 0, 0};
    struct Case {
        const char *name;
        bool poorLeafElement;
        uint64_t flags;   // of the record's own item
        uint64_t scored;
    };
    const Case cases[] = {
        {"poor leaf", true, 0, 0},
        {"matched leaf", true, KT_MATCH_FULL, 1},
        {"element not listed", false, 0, 1},
    };
    gdwTracing = 0x2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ForgetVisits();
        engine_->search.resultsScored = 0;
        log_.sText[0] = '\0';
        engine_->compare.dontScorePoorLeaf = {};
        if (c.poorLeafElement) engine_->compare.dontScorePoorLeaf = {1, &premiseElement, 1ull << KT_OBJ_PREMISE};
        LLD *record = nullptr;
        ASSERT_EQ(kt::engine::PositionLLData(engine_->sources.store, nullptr, premises_[0].Position()), KT_OK);
        ASSERT_EQ(kt::engine::GlueReadLLData(engine_->sources.store, &record, 0), KT_OK);
        MatchItem items[2] = {};
        items[0] = MatchItem{premises_[0].Position(), premiseElement, c.flags | KT_MATCH_LEVEL_PERSON, 0xffff, 0, 0};
        items[1] = MatchItem{high_.Position(), OLT{KT_OBJ_STREET, 0, 0}, 0, 0xffff, 0, 0};
        engine_->scan.context = kt::engine::ScanContext{map_.data(), 0, 0, kt::engine::kNoStepObject, candidate,
                                                        high_.Position()};
        kt::engine::ScanCallbackData data{engine_.get(), 0, 0};
        EXPECT_EQ(kt::engine::ScanMatchCallback(&data, items, 2, nullptr, 1, record), KT_OK);
        EXPECT_EQ(engine_->search.resultsScored, c.scored);
        EXPECT_EQ(Log().find("Poor leaf match not scored") != std::string::npos, c.scored == 0) << Log();
        EXPECT_EQ(Visited(), std::vector<uint64_t>{premises_[0].Position()});
    }
    engine_->scan.context = {};
    KTLL2_DestroyData(&candidate);
}

// The match callback with hand-made paths (premise 1 below HIGH STREET):
// matched items above a record that is no leaf, or above a leaf whose own
// item did not match fully, become partial candidates; leaves are scored.
TEST_F(EngineResultScan, MatchedItemsAboveAnUnmatchedRecordArePartialCandidates) {
    LLD *read = nullptr;
    LLD *candidate = nullptr;
    ASSERT_EQ(kt::engine::PositionLLData(engine_->sources.store, nullptr, high_.Position()), KT_OK);
    ASSERT_EQ(kt::engine::GlueReadLLData(engine_->sources.store, &read, 0), KT_OK);
    ASSERT_EQ(kt::engine::CopyLLData(read, &candidate), KT_OK);
    const OLT premise{KT_OBJ_PREMISE, 0, 0};
    const OLT street{KT_OBJ_STREET, 0, 0};
    struct Case {
        const char *name;
        std::vector<MatchItem> items;
        std::vector<uint64_t> partialStreets;
        uint64_t scored;
    };
    const uint64_t one = premises_[0].Position(), high = high_.Position();
    const Case cases[] = {
        {"no leaf", {MatchItem{high, street, KT_MATCH_FULL, 0, 0, 0}}, {high}, 0},
        {"leaf not matched",
         {MatchItem{one, premise, KT_MATCH_LEVEL_PERSON, 0xffff, 0, 0}, MatchItem{high, street, KT_MATCH_FULL, 0, 0, 0}},
         {high},
         1},
        {"leaf matched",
         {MatchItem{one, premise, KT_MATCH_FULL | KT_MATCH_LEVEL_PERSON, 0, 0, 0},
          MatchItem{high, street, KT_MATCH_FULL, 0, 0, 0}},
         {},
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ForgetVisits();
        engine_->search.resultsScored = 0;
        engine_->scan.partial[kt::engine::kPartialStreet].count = 0;
        LLD *record = nullptr;
        ASSERT_EQ(kt::engine::PositionLLData(engine_->sources.store, nullptr, c.items[0].dwPos), KT_OK);
        ASSERT_EQ(kt::engine::GlueReadLLData(engine_->sources.store, &record, 0), KT_OK);
        engine_->scan.context = kt::engine::ScanContext{map_.data(), 0, 0, kt::engine::kNoStepObject, candidate, high};
        std::vector<MatchItem> items = c.items;
        kt::engine::ScanCallbackData data{engine_.get(), 0, 0};
        EXPECT_EQ(kt::engine::ScanMatchCallback(&data, items.data(), static_cast<uint32_t>(items.size()), nullptr, 0,
                                                record),
                  KT_OK);
        const kt::engine::PartialMatchArray &streets = engine_->scan.partial[kt::engine::kPartialStreet];
        EXPECT_EQ(std::vector<uint64_t>(streets.positions, streets.positions + streets.count), c.partialStreets);
        EXPECT_EQ(engine_->search.resultsScored, c.scored);
    }
    engine_->scan.context = {};
    KTLL2_DestroyData(&candidate);
}

// Every allocation of the scan made to fail in turn: -1001 or success, and
// nothing is left over. The store keeps work room that grows with what it
// read, so each failed scan is followed by a full one before the heap is
// compared with what a full scan leaves. The room of the scan input is
// freed before each measure, so that every scan makes it again and its
// failures are among those tried.
TEST_F(EngineResultScan, FailingAllocationsLeakNothing) {
    Stack({"5", "7"});
    // The work room of the store and the scoring is made and kept.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(Scan(high_.Position()), KT_OK);
    ForgetScanRoom();
    // The kernel's error records are made with the first failure.
    gdwMaxMemBytes = 0;
    EXPECT_EQ(Scan(high_.Position()), KT_ERR_NO_MEMORY);
    gdwMaxMemBytes = 0xFFFFFFFFu;
    EXPECT_NE(kt::test::NewestErrorTexts(1).find("VOV: Allocating scan input array"), std::string::npos);
    uint32_t failures = 0;
    bool poolFailed = false;
    for (uint64_t extra = 0;; extra += 32) {
        ASSERT_EQ(Scan(high_.Position()), KT_OK);
        ForgetScoring();
        ForgetScanRoom();
        MemUsage before{};
        KTMemUsage(&before);
        gdwMaxMemBytes = before.qwHeapBytes + extra;
        const StatusCode status = Scan(high_.Position());
        gdwMaxMemBytes = 0xFFFFFFFFu;
        ASSERT_EQ(Scan(high_.Position()), KT_OK);
        ForgetScoring();
        ForgetScanRoom();
        MemUsage after{};
        KTMemUsage(&after);
        EXPECT_LE(after.qwHeapBytes, before.qwHeapBytes) << extra;
        if (status == KT_OK) break;
        ASSERT_EQ(status, KT_ERR_NO_MEMORY) << extra;
        poolFailed = poolFailed || kt::test::NewestErrorTexts(1).find(
                                       "VOV: Unable to allocate element pool for scanmatch") != std::string::npos;
        ++failures;
        ASSERT_LT(extra, 1u << 20);
    }
    EXPECT_GT(failures, 1u);
    EXPECT_TRUE(poolFailed);
}

// The scan input keeps its room between scans: a later scan with fewer or
// as many terms uses the same room and finds only its own premise (nothing
// of an earlier scan's input is left over); a scan with more terms makes
// the room larger.
TEST_F(EngineResultScan, TheScanInputKeepsItsRoomBetweenScans) {
    const kt::engine::ScanState &scan = engine_->scan;
    Stack({"5"});
    ASSERT_EQ(Scan(high_.Position()), KT_OK);
    ASSERT_TRUE(WasVisited(premises_[4].Position()));
    const uint8_t *input = scan.scanInput;
    const OLT *pool = scan.elementPool;
    const uint64_t inputBytes = scan.scanInputBytes;
    const uint64_t poolCount = scan.elementPoolCount;
    ASSERT_NE(input, nullptr);
    ASSERT_NE(pool, nullptr);

    ForgetVisits();
    Stack({"7", "99"});
    ASSERT_EQ(Scan(high_.Position()), KT_OK);
    EXPECT_TRUE(WasVisited(premises_[6].Position()));
    EXPECT_FALSE(WasVisited(premises_[4].Position()));
    EXPECT_EQ(scan.scanInput, input);
    EXPECT_EQ(scan.elementPool, pool);

    ForgetVisits();
    Stack({"1", "2", "3", "4", "6", "8"});
    ASSERT_EQ(Scan(high_.Position()), KT_OK);
    EXPECT_GT(scan.scanInputBytes, inputBytes);
    EXPECT_GT(scan.elementPoolCount, poolCount);

    ForgetVisits();
    Stack({"5"});
    ASSERT_EQ(Scan(high_.Position()), KT_OK);
    EXPECT_TRUE(WasVisited(premises_[4].Position()));
    EXPECT_FALSE(WasVisited(premises_[6].Position()));
}

// A scan whose input does not fit the kept room and whose larger room
// cannot be had answers -1001 with the text of the part that failed, keeps
// the old room, and the next scan with memory runs on it.
TEST_F(EngineResultScan, AFailedGrowthKeepsTheOldRoom) {
    // Stopwords that make the first scan's input room large enough for six
    // terms without them, so that only the element pool must grow.
    constexpr uint32_t kStopwords = 64;
    std::vector<kt::engine::ScanStopword> stopwords(kStopwords);
    char stopword[] = "ZZQX";
    for (kt::engine::ScanStopword &entry : stopwords) entry = {stopword, 1, OLT{}};
    struct Case {
        const char *name;
        bool stopwordsFirst;
        const char *text;
    };
    const Case cases[] = {
        {"scan input", false, "VOV: Allocating scan input array"},
        {"element pool", true, "VOV: Unable to allocate element pool for scanmatch"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ForgetScanRoom();
        kt::engine::EngineScoringSettings &scoring = engine_->scoring;
        if (c.stopwordsFirst) {
            scoring.scanStopwords = stopwords.data();
            scoring.scanStopwordCount = kStopwords;
        }
        Stack({"5"});
        ASSERT_EQ(Scan(high_.Position()), KT_OK);
        scoring.scanStopwords = nullptr;
        scoring.scanStopwordCount = 0;
        const kt::engine::ScanState &scan = engine_->scan;
        const uint8_t *input = scan.scanInput;
        const OLT *pool = scan.elementPool;
        const uint64_t inputBytes = scan.scanInputBytes;
        const uint64_t poolCount = scan.elementPoolCount;

        Stack({"1", "2", "3", "4", "6", "8"});
        MemUsage now{};
        KTMemUsage(&now);
        gdwMaxMemBytes = now.qwHeapBytes;
        const StatusCode status = Scan(high_.Position());
        gdwMaxMemBytes = 0xFFFFFFFFu;
        EXPECT_EQ(status, KT_ERR_NO_MEMORY);
        EXPECT_NE(kt::test::NewestErrorTexts(1).find(c.text), std::string::npos) << kt::test::NewestErrorTexts(1);
        EXPECT_EQ(scan.scanInput, input);
        EXPECT_EQ(scan.scanInputBytes, inputBytes);
        EXPECT_EQ(scan.elementPool, pool);
        EXPECT_EQ(scan.elementPoolCount, poolCount);

        ForgetVisits();
        Stack({"5"});
        ASSERT_EQ(Scan(high_.Position()), KT_OK);
        EXPECT_TRUE(WasVisited(premises_[4].Position()));
    }
}

// The hundredth distinct position of a visited list sends its progress
// text to the client; a position seen again does not count.
class EngineResultScanProgress : public kt::test::EngineGlueTest {
protected:
    void SetUp() override {
        EngineGlueTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(StartHost(kt::test::EngineTransport::kInline));
        ASSERT_EQ(SelectDataSet(connection_), KT_OK);
        SetHooks(nullptr, &VisitHundred);
        ASSERT_EQ(Initialise().status, KT_OK);
    }
    static StatusCode VisitHundred(EngineInstance *instance) {
        kt::engine::VisitedList &list = instance->scan.visited[1];
        uint32_t visited = 0;
        for (uint64_t i = 0; i < 100; ++i) {
            const StatusCode status = kt::engine::VisitDataPoint(instance, &list, 1000 + i, 0, &visited);
            if (status != KT_OK) return status;
            if (i == 50) kt::engine::VisitDataPoint(instance, &list, 1000, 0, &visited);  // seen before
        }
        return visited == 0 ? KT_OK : KT_ERR_VOV_INVALID_VALUE;
    }
};

TEST_F(EngineResultScanProgress, TheHundredthVisitSendsDrillingProgress) {
    const kt::test::EngineExchange search = Search();
    EXPECT_EQ(search.status, KT_OK);
    EXPECT_EQ(search.Bodies(KT_VRG_MSG_PROGRESS), std::vector<std::string>{std::string("Drilling (level 100)", 21)});
}

}  // namespace
