// Allocation failures inside the stages, forced with the kernel
// allocator's heap limit: the place lookup's selection of a data group,
// the dictionary stage's growth of its term array and filter buffer, and
// the drill-down stage's ZIP cache. Each failure gives -1001 with its text,
// leaves the state as it was (or consistently grown), leaks nothing, and a
// later search with memory again works as if the failure had not happened.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kt_dataset.h"
#include "kt_memory.h"
#include "kt_mvs.h"
#include "kt_status_kernel.h"
#include "kt_verify_client.h"
#include "support/cdf_fixture.h"
#include "support/writers/dictionary_writer.h"
#include "support/memory_fixture.h"
#include "support/writers/mvs_word_index.h"
#include "support/datasets/sieve_dataset.h"
#include "support/writers/sieve_index_writer.h"
#include "support/temp_dir.h"
#include "support/writers/tree_writer.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_stage_hooks.h"
#include "verify/engine/stages/engine_dictionary.h"
#include "verify/engine/stages/engine_drilldown.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/stages/engine_place_lookup.h"
#include "verify/engine/settings/engine_stages.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/scoring/engine_tree_score.h"

namespace engine_stage_failures_test {
namespace {

using kt::engine::EngineInstance;
using kt::engine::EngineToken;
using kt::engine::PlaceLookupInfo;
using kt::test::TreeWriter;

constexpr uint64_t kStageFailNoLimit = 0xFFFFFFFFu;
constexpr uint32_t kStageFailTokens = 4;

uint64_t StageFailHeap() { return kt::test::Usage().qwHeapBytes; }

// Heap bytes the plain allocator takes for a block of size bytes.
uint64_t StageFailBlock(uint64_t size) { return ((size + 7) & ~uint64_t{7}) + 8; }

bool StageFailLastErrorHas(const char *text) {
    return kt::test::NewestErrorTexts(4).find(text) != std::string::npos;
}

// ---- Place lookup: selecting a data group ----------------------------------------

// root - place LONDON - street HIGH STREET
class StageFailPlace : public kt::test::MemoryTest {
protected:
    void SetUp() override {
        BeginWith("Plain");
        const std::vector<uint8_t> treeBytes = tree_.Build();
        const std::vector<uint8_t> dictBytes = dict_.Build();
        dir_.WriteFile("gbr.dts", std::string(treeBytes.begin(), treeBytes.end()));
        dir_.WriteFile("gbr.tpx", std::string(dictBytes.begin(), dictBytes.end()));
        std::snprintf(instance_->dataDirectory, sizeof instance_->dataDirectory, "%s/", dir_.path().c_str());
        std::snprintf(instance_->indexBaseName, sizeof instance_->indexBaseName, "gbr");
        ASSERT_EQ(kt::engine::OpenDataAPI(instance_.get(), nullptr), KT_OK);
        instance_->settings.country = kt::engine::kCountryGbr;
        instance_->input.address.records = tokens_.get();
        instance_->input.address.count = 2;
    }
    void TearDown() override {
        kt::test::SetHeapLimit(kStageFailNoLimit);
        for (uint32_t t = 0; t < kStageFailTokens; ++t) kt::engine::ClearPlaceInfo(&tokens_[t].placeLookup);
        instance_->input.address = {};
        kt::engine::ReleaseEngineInstance(instance_.get());
        instance_.reset();
        MemoryTest::TearDown();
    }
    // A match of token t's search: ObjectCode, level and the range.
    StatusCode Found(uint32_t t, uint32_t objectCode, uint32_t level, uint64_t start, uint64_t end) {
        MVSMatchInfo term{};
        term.dwObject = objectCode;
        term.dwLevel = level;
        term.qwDataPosition = start;
        term.qwEndPosition = end;
        MVSMatchReport report{};
        report.pvContext = instance_.get();
        report.qwDataPosition = start;
        report.dwTermCount = 1;
        report.ptInfo = &term;
        instance_->placeLookupState.filling = &tokens_[t].placeLookup;
        const StatusCode status = kt::engine::PlaceResultHandler(instance_.get(), &report);
        instance_->placeLookupState.filling = nullptr;
        return status;
    }
    PlaceLookupInfo &Info(uint32_t t) { return tokens_[t].placeLookup; }

    kt::test::TempDir dir_;
    kt::test::DictionaryWriter dict_;
    TreeWriter tree_{dict_};
    TreeWriter::Node london_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
    TreeWriter::Node high_ = london_.Child(KT_OBJ_STREET).Tag(0, {"HIGH", "STREET"});
    std::unique_ptr<EngineInstance> instance_ = std::make_unique<EngineInstance>();
    std::unique_ptr<EngineToken[]> tokens_{new EngineToken[kStageFailTokens]()};
};

// Selecting a group without memory: -1001 with its text, the selection as
// it was (replace mode and add mode).
TEST_F(StageFailPlace, StoreDataGroupWithoutMemoryKeepsTheSelection) {
    ASSERT_EQ(Found(0, 6, 0, 100, 200), KT_OK);
    ASSERT_EQ(Found(0, 6, 1, 120, 130), KT_OK);
    PlaceLookupInfo &info = Info(0);
    MVSPlaceList *zero = kt::engine::MatchesDataInfo(&info, 6, 0);
    MVSPlaceList *one = kt::engine::MatchesDataInfo(&info, 6, 1);
    ASSERT_NE(zero, nullptr);
    ASSERT_NE(one, nullptr);
    const uint64_t groupsOnly = StageFailHeap();

    struct Case {
        const char *name;
        bool selectFirst;   // zero is selected before the failing call
        uint32_t several;
    } cases[] = {
        {"replace, nothing selected", false, 0},
        {"add, nothing selected", false, 1},
        {"add a second group", true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.selectFirst) {
            ASSERT_EQ(kt::engine::StoreDataGroup(&info, zero, 1), KT_OK);
        }
        const uint32_t count = info.selectedCount;
        MVSPlaceList **selected = info.selected;
        kt::test::SetHeapLimit(StageFailHeap());
        const StatusCode status = kt::engine::StoreDataGroup(&info, one, c.several);
        kt::test::SetHeapLimit(kStageFailNoLimit);
        EXPECT_EQ(status, KT_ERR_NO_MEMORY);
        EXPECT_TRUE(StageFailLastErrorHas("VOV: Store Data Group Failed")) << kt::test::NewestErrorTexts(4);
        EXPECT_EQ(info.selectedCount, count);
        EXPECT_EQ(info.selected, selected);
        if (count != 0) {
            EXPECT_EQ(info.selected[0], zero);
        }
        // With memory the same call selects the group.
        ASSERT_EQ(kt::engine::StoreDataGroup(&info, one, c.several), KT_OK);
        EXPECT_EQ(info.selected[info.selectedCount - 1], one);
        // The selection is freed with the info's other parts; drop it alone.
        KTFreeFixed(info.selected);
        info.selected = nullptr;
        info.selectedCount = 0;
        EXPECT_EQ(StageFailHeap(), groupsOnly);
    }
}

// The unique-place resolution meets the failure: -1001 with the text, no
// position reaches the place array, and clearing the tokens frees all.
TEST_F(StageFailPlace, UniquePlaceResolutionFailsCleanly) {
    const uint64_t london = london_.Position();
    const uint64_t empty = StageFailHeap();
    ASSERT_EQ(Found(0, 6, 0, london, high_.Position()), KT_OK);
    kt::test::SetHeapLimit(StageFailHeap());
    const StatusCode status = kt::engine::ResolvePlaceLookup(instance_.get(), 0);
    kt::test::SetHeapLimit(kStageFailNoLimit);
    EXPECT_EQ(status, KT_ERR_NO_MEMORY);
    EXPECT_TRUE(StageFailLastErrorHas("VOV: Store Data Group Failed")) << kt::test::NewestErrorTexts(4);
    EXPECT_EQ(Info(0).selectedCount, 0u);
    EXPECT_EQ(instance_->scan.partial[kt::engine::kPartialPlace].count, 0u);
    kt::engine::ClearPlaceInfo(&Info(0));
    EXPECT_EQ(StageFailHeap(), empty);

    // The same lookup with memory resolves the place.
    ASSERT_EQ(Found(0, 6, 0, london, high_.Position()), KT_OK);
    ASSERT_EQ(kt::engine::ResolvePlaceLookup(instance_.get(), 0), KT_OK);
    ASSERT_EQ(Info(0).selectedCount, 1u);
    EXPECT_EQ(Info(0).selected[0], Info(0).dataGroups[0]);
    const kt::engine::PartialMatchArray &places = instance_->scan.partial[kt::engine::kPartialPlace];
    ASSERT_EQ(places.count, 1u);
    EXPECT_EQ(places.positions[0], london);
}

// ---- Dictionary stage: the term array and the filter buffer -------------------------

// root - place LONDON - street HIGH STREET; the dictionary index "gbr.mvx"
// holds HIGH pointing at the street.
class StageFailDictionary : public kt::test::MemoryTest {
protected:
    void SetUp() override {
        BeginWith("Plain");
        const std::vector<uint8_t> treeBytes = tree_.Build();
        const std::vector<uint8_t> dictBytes = dict_.Build();
        dir_.WriteFile("gbr.dts", std::string(treeBytes.begin(), treeBytes.end()));
        dir_.WriteFile("gbr.tpx", std::string(dictBytes.begin(), dictBytes.end()));
        std::snprintf(engine_->dataDirectory, sizeof engine_->dataDirectory, "%s/", dir_.path().c_str());
        std::snprintf(engine_->indexBaseName, sizeof engine_->indexBaseName, "gbr");
        ASSERT_EQ(kt::engine::OpenDataAPI(engine_.get(), nullptr), KT_OK);
        engine_->settings.country = kt::engine::kCountryNld;  // no place index needed
        engine_->settings.maxMapEntries = 32;
        kt::test::MvsWordIndexSpec spec;
        spec.words = {"HIGH"};
        spec.positions = {high_.Position()};
        const kt::test::MvsWordIndex index = kt::test::BuildMvsWordIndex(spec);
        ASSERT_EQ(index.writer.Write(dir_.Join("gbr.mvx"), "01/02/2024"), KT_OK);
        context_ = _DataSetCreate(0);
        ASSERT_NE(context_, nullptr);
        ASSERT_EQ(kt::engine::OpenMorvane(engine_.get(), context_), KT_OK);
        engine_->settings.stages.count = 1;
        engine_->settings.stages.stages[0].stage.engine = kt::engine::kStageEngineDictionary;
        engine_->input.address.records = tokens_.get();
        for (uint32_t t = 0; t < kStageFailTokens; ++t) {
            EngineToken &token = tokens_[t];
            std::snprintf(token.dictSearchText, sizeof token.dictSearchText, "QQQ%c", static_cast<char>('A' + t));
            token.objectBits = 0x8;
            token.stageIn = 1;
            token.batchItems[token.batchCount++] = OLT{KT_OBJ_STREET, 0, 0};
        }
        engine_->settings.stages.filtersFallback = 1;  // every term gets a filter
    }
    void TearDown() override {
        kt::test::SetHeapLimit(kStageFailNoLimit);
        kt::engine::CloseMorvaneAPI(engine_.get(), 0);
        kt::engine::CloseMorvaneAPI(engine_.get(), 1);
        engine_->input.address = {};
        kt::engine::ReleaseEngineInstance(engine_.get());
        engine_.reset();
        if (context_ != nullptr) KTDataSetDelete(context_);
        MemoryTest::TearDown();
    }
    StatusCode Search(uint32_t tokens) {
        engine_->input.address.count = tokens;
        return kt::engine::MorvaneSearch(engine_.get(), tokens_.get(), tokens, map_, &mapCount_, 0);
    }
    kt::engine::DictionaryState &State() { return engine_->dictionary; }

    kt::test::TempDir dir_;
    kt::test::DictionaryWriter dict_;
    TreeWriter tree_{dict_};
    TreeWriter::Node london_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
    TreeWriter::Node high_ = london_.Child(KT_OBJ_STREET).Tag(0, {"HIGH", "STREET"});
    std::unique_ptr<EngineInstance> engine_ = std::make_unique<EngineInstance>();
    std::unique_ptr<EngineToken[]> tokens_{new EngineToken[kStageFailTokens]()};
    DataSetRecord *context_ = nullptr;
    kt::engine::MapEntry map_[32]{};
    uint32_t mapCount_ = 0;
};

// A stage of three tokens after one of `had` tokens, with heap room for the
// blocks named: each failure is -1001 with the text of what could not grow,
// the capacities never claim more than was had, the old arrays still serve
// a search of `had` tokens, and releasing the state frees everything.
TEST_F(StageFailDictionary, TermAndFilterGrowthFailuresKeepTheStateUsable) {
    constexpr uint32_t kWanted = 3;
    const uint64_t terms = StageFailBlock(2ull * kWanted * sizeof(MVSTerm));
    const uint64_t termTokens = StageFailBlock(2ull * kWanted * sizeof(uint32_t));
    const char *const kTermsText = "VOV: Out of memory allocating Morvane search terms";
    const char *const kFilterText = "VOV: Unable to allocate Morvane filter buffer";
    struct Case {
        const char *name;
        uint32_t had;   // tokens of the stage before (its room made)
        uint64_t room;  // heap bytes allowed for the three-token stage
        const char *text;
    };
    const Case cases[] = {
        {"term array, from nothing", 0, 0, kTermsText},
        {"term tokens, from nothing", 0, terms + 8, kTermsText},
        {"filter buffer, from nothing", 0, terms + termTokens + 64, kFilterText},
        {"term array, from one token", 1, 0, kTermsText},
        {"term tokens, from one token", 1, terms + 8, kTermsText},
        {"filter buffer, from one token", 1, terms + termTokens + 64, kFilterText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kt::engine::ReleaseDictionaryState(engine_.get());
        const uint64_t empty = StageFailHeap();
        if (c.had != 0) {
            ASSERT_EQ(kt::engine::CheckMVFilterLength(engine_.get(), c.had), KT_OK);
        }
        kt::test::SetHeapLimit(StageFailHeap() + c.room);
        const StatusCode status = Search(kWanted);
        kt::test::SetHeapLimit(kStageFailNoLimit);
        EXPECT_EQ(status, KT_ERR_NO_MEMORY);
        EXPECT_TRUE(StageFailLastErrorHas(c.text)) << kt::test::NewestErrorTexts(4);
        // Either the old room or the new, never more than was made.
        EXPECT_TRUE(State().termCapacity == 2 * c.had || State().termCapacity == 2 * kWanted) << State().termCapacity;
        EXPECT_EQ(State().filterTokens, c.had);
        // What the state has still serves a stage it has room for (an
        // overstated capacity would be written past here).
        if (c.had != 0) {
            ASSERT_EQ(Search(c.had), KT_OK);
            EXPECT_EQ(State().termCount, c.had);
        }
        kt::engine::ReleaseDictionaryState(engine_.get());
        EXPECT_EQ(StageFailHeap(), empty);
        // With memory again the three-token stage searches.
        ASSERT_EQ(Search(kWanted), KT_OK);
        EXPECT_EQ(State().termCount, kWanted);
        EXPECT_EQ(State().termCapacity, 2 * kWanted);
        EXPECT_EQ(State().filterTokens, kWanted);
        for (uint32_t i = 0; i < kWanted; ++i) EXPECT_NE(State().terms[i].pbyFilter, nullptr) << i;
    }
}

// The France record reports gather ranges per token; a growth failure there
// is -1001 and leaves the gathered ranges as they were.
TEST_F(StageFailDictionary, RecordReportGrowthFailureKeepsTheGatheredRanges) {
    engine_->input.address.count = 2;
    MVSMatchReport report{};
    report.pvContext = engine_.get();
    uint64_t pointers[] = {100, 200, 300, 400};
    State().searchToken = 1;
    ASSERT_EQ(kt::engine::MorvaneRecordCallback(&report, 6, 1, 0, 1, pointers, 2), KT_OK);
    ASSERT_EQ(State().feedbackCount, 2u);
    const kt::engine::DictionaryFeedback &feedback = State().feedback[1];
    ASSERT_EQ(feedback.count, 1u);
    // Fill the entries' room, then one report more than it holds.
    std::vector<uint64_t> many(2 * feedback.capacity, 500);
    const uint64_t room = feedback.capacity - feedback.count;
    ASSERT_EQ(kt::engine::MorvaneRecordCallback(&report, 6, 1, 0, room, many.data(), 2), KT_OK);
    ASSERT_EQ(feedback.count, feedback.capacity);
    const uint64_t count = feedback.count;
    const uint64_t capacity = feedback.capacity;
    const kt::engine::DictionaryFeedbackEntry *entries = feedback.entries;
    kt::test::SetHeapLimit(StageFailHeap());
    const int status = kt::engine::MorvaneRecordCallback(&report, 6, 1, 0, 2, pointers, 2);
    kt::test::SetHeapLimit(kStageFailNoLimit);
    EXPECT_EQ(status, KT_ERR_NO_MEMORY);
    EXPECT_EQ(feedback.count, count);
    EXPECT_EQ(feedback.capacity, capacity);
    EXPECT_EQ(feedback.entries, entries);
    EXPECT_EQ(feedback.entries[0].start, 100u);
    EXPECT_EQ(feedback.entries[0].end, 200u);
    ASSERT_EQ(kt::engine::MorvaneRecordCallback(&report, 6, 1, 0, 2, pointers, 2), KT_OK);
    EXPECT_EQ(feedback.count, count + 2);
    EXPECT_EQ(feedback.entries[count + 1].start, 300u);
}

// ---- Drill-down stage: the ZIP cache ------------------------------------------------

struct StageFailZipScan {
    uint64_t answer = 0;
    uint32_t calls = 0;
};
StageFailZipScan gStageFailZipScan;

StatusCode StageFailZip4(EngineInstance *, const char *, uint64_t, uint64_t *positions, uint32_t *count,
                         uint32_t capacity) {
    ++gStageFailZipScan.calls;
    *count = 0;
    if (capacity > 0) positions[(*count)++] = gStageFailZipScan.answer;
    return KT_OK;
}

uint32_t StageFailPos32(uint64_t position) { return static_cast<uint32_t>(position); }

// root - place ZIPTOWN - street MAIN ST - premise 1; the drill-down key
// 90210 refers to ZIPTOWN. The plus-four scan is stood in for: it answers
// the premise.
class StageFailDrill : public kt::test::MemoryTest {
protected:
    void SetUp() override {
        BeginWith("Plain");
        kt::test::SieveDataSet set(dir_.path() + "/", "gbr");
        kt::test::DictionaryWriter dict;
        TreeWriter tree(dict);
        TreeWriter::Node zipTown = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"ZIPTOWN"});
        TreeWriter::Node mainSt = zipTown.Child(KT_OBJ_STREET).Tag(0, {"MAIN", "ST"});
        TreeWriter::Node premise = mainSt.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
        TreeWriter::Node other = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"OTHER"});
        set.WriteTree(tree);
        premise_ = premise.Position();
        kt::test::SieveIndexWriter index;
        std::vector<kt::test::SieveKeySpec> keys;
        keys.push_back({"90210", {{kt::test::kSieveNone, kt::test::kSieveNone, kt::test::kSieveNone,
                                   {{StageFailPos32(zipTown.Position())}}}}});
        keys.push_back({"90211", {{kt::test::kSieveNone, kt::test::kSieveNone, kt::test::kSieveNone,
                                   {{StageFailPos32(other.Position())}}}}});
        index.AddKeys(std::move(keys), 8);
        set.WriteDictionary(dict, &index);
        std::snprintf(engine_->dataDirectory, sizeof engine_->dataDirectory, "%s/", dir_.path().c_str());
        std::snprintf(engine_->indexBaseName, sizeof engine_->indexBaseName, "gbr");
        ASSERT_EQ(kt::engine::OpenDataAPI(engine_.get(), nullptr), KT_OK);
        ASSERT_EQ(kt::engine::OpenSieveAPI(engine_.get(), nullptr), KT_OK);
        engine_->settings.country = kt::engine::kCountryUsa;
        engine_->settings.searchMode = 5;
        engine_->settings.maxMapEntries = 32;
        engine_->input.address.records = tokens_.get();
        engine_->input.address.count = 2;
        std::snprintf(tokens_[0].text, sizeof tokens_[0].text, "MAIN ST");
        tokens_[0].objectBits = tokens_[0].userBits = 0x8;
        std::snprintf(tokens_[1].text, sizeof tokens_[1].text, "90210-1234");
        std::snprintf(tokens_[1].thirdText, sizeof tokens_[1].thirdText, "90210-1234");
        tokens_[1].objectBits = 0x10;
        const kt::engine::CountryStageHooks hooks{nullptr, StageFailZip4};
        kt::engine::SetCountryStageHooks(&hooks);
        gStageFailZipScan = {premise_, 0};
    }
    void TearDown() override {
        kt::test::SetHeapLimit(kStageFailNoLimit);
        kt::engine::SetCountryStageHooks(nullptr);
        engine_->input.address = {};
        kt::engine::CloseSieveAPI(engine_.get());
        kt::engine::ReleaseEngineInstance(engine_.get());
        engine_.reset();
        MemoryTest::TearDown();
    }
    StatusCode Search() {
        return kt::engine::Sieve_SingleScriptedTerm(engine_.get(), &tokens_[1], map_, &mapCount_);
    }
    // A new search: no step matches, nothing scored; caches kept.
    void NewSearch() {
        kt::engine::ReleaseMatchState(engine_.get());
        engine_->drill.scoredCount = 0;
        gStageFailZipScan.calls = 0;
    }
    // A fresh instance state: caches and step matches gone.
    void Forget() {
        NewSearch();
        kt::engine::ReleaseDrillDownState(engine_.get());
    }
    bool ScoredPremise() const {
        return engine_->drill.scoredCount == 1 && engine_->drill.scored[0] == premise_;
    }

    kt::test::TempDir dir_;
    uint64_t premise_ = 0;
    std::unique_ptr<EngineInstance> engine_ = std::make_unique<EngineInstance>();
    std::unique_ptr<EngineToken[]> tokens_{new EngineToken[2]()};
    kt::engine::MapEntry map_[32]{};
    uint32_t mapCount_ = 0;
};

// Every heap room from none up to what the search needs: each failure is
// -1001, and the same search afterwards (the instance's caches as the
// failure left them) must find the premise again: a ZIP, or a plus-four,
// whose search failed must not be taken as cached. After all the failures
// the heap is what it was: nothing leaked.
TEST_F(StageFailDrill, FailedSearchesLeaveNoFalseCacheAndNoLeak) {
    // A first search warms the reader, then the state is forgotten.
    ASSERT_EQ(Search(), KT_OK);
    ASSERT_TRUE(ScoredPremise());
    Forget();
    const uint64_t rested = StageFailHeap();
    uint32_t failures = 0;
    uint32_t spoiled = 0;
    std::string texts;  // the distinct failures that spoiled the next search
    bool succeeded = false;
    for (uint64_t room = 0; room < 128 * 1024 && !succeeded; room += 8) {
        Forget();
        kt::test::SetHeapLimit(StageFailHeap() + room);
        const StatusCode status = Search();
        kt::test::SetHeapLimit(kStageFailNoLimit);
        if (status == KT_OK) {
            succeeded = true;
            EXPECT_TRUE(ScoredPremise()) << "room " << room;
            break;
        }
        ++failures;
        ASSERT_EQ(status, KT_ERR_NO_MEMORY) << "room " << room;
        const std::string text = kt::test::NewestErrorTexts(1);
        NewSearch();
        ASSERT_EQ(Search(), KT_OK) << "room " << room;
        if (!ScoredPremise()) {
            ++spoiled;
            if (texts.find(text) == std::string::npos) texts += text;
        }
    }
    EXPECT_TRUE(succeeded);
    EXPECT_GT(failures, 0u);
    EXPECT_EQ(spoiled, 0u) << "of " << failures << " failures; after:\n" << texts;
    // A clean search refreshes the reader; then the heap is as it rested.
    Forget();
    ASSERT_EQ(Search(), KT_OK);
    Forget();
    EXPECT_EQ(StageFailHeap(), rested);
}

}  // namespace
}  // namespace engine_stage_failures_test
