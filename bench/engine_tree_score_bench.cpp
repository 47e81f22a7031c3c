// Tree scoring and result scoring.
//
// ScorePointsInTree positions per second on a written data set of 10,000
// streets (100 places of 100 streets) against a one-token input: each
// position becomes a step match judged by the street rules. A search
// scores each position once, so the step matches are cleared after every
// `per search` positions (100 as in a usual search, 10,000 as in the
// largest); the already-scored test looks a position up in an index of the
// entries before it, so a position should cost the same at either count. Yardsticks in the same run on the same positions: the
// store's position and read alone, and that read followed by ScoreData
// alone on the LLD read (with the tag merge around it). A new search also forgets the remembered item
// comparisons, in every loop alike.
//
// GenericScoreResult calls per second for a candidate equal to the best
// match (the equivalent path, every test made), one scoring lower than it
// (set aside after the essential rule) and one scoring 0, beside ScoreData
// alone on the same candidate.
//
// FindScoredPosition over 1,000 step matches for a position not among them
// (as for each new position of a search), beside a plain linear scan of
// 1,000 u64 positions, which an index look-up must beat.
//
// The counters report every allocation made while timing, per call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_alloc_count.h"
#include "bench_library.h"
#include "engine_bench_support.h"
#include "kt_list.h"
#include "kt_lld.h"
#include "kt_memory.h"
#include "support/writers/dictionary_writer.h"
#include "support/writers/lld_builder.h"
#include "support/temp_dir.h"
#include "support/writers/tree_writer.h"
#include "verify/engine/equiv/engine_base_table.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"
#include "verify/engine/matrix/engine_matrix.h"
#include "verify/engine/matching/engine_result_score.h"
#include "verify/engine/scoring/engine_score_data.h"
#include "verify/engine/settings/engine_settings_compare.h"
#include "verify/engine/scoring/engine_step_match.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/matching/engine_tag_merge.h"
#include "verify/engine/scoring/engine_tree_score.h"

namespace {

constexpr uint32_t kTreeBenchPlaces = 100;
constexpr uint32_t kTreeBenchStreetsPerPlace = 100;
constexpr uint32_t kTreeBenchStreets = kTreeBenchPlaces * kTreeBenchStreetsPerPlace;
constexpr uint32_t kTreeBenchMapEntries = 32;

// A word of capital letters naming n (distinct for distinct n).
std::string TreeBenchName(const char *prefix, uint32_t n) {
    std::string text(prefix);
    do {
        text.push_back(static_cast<char>('A' + n % 26));
        n /= 26;
    } while (n != 0);
    return text;
}

// An engine instance with the input token HIGH STREET and the
// equivalences of the benchmarks' words.
struct TreeBenchInstance : kt::bench::BenchStreetInstance {
    StatusCode Prepare() {
        using std::string_view_literals::operator""sv;
        return BenchStreetInstance::Prepare(
            {.maxMapEntries = kTreeBenchMapEntries, .equivalences = "STREET,ST\0ROAD,RD\0HIGH\0"sv});
    }
};

// ---- ScorePointsInTree ------------------------------------------------------

// The data set written once per program: 100 places, each with 100 streets
// "<name> STREET"; one of them is HIGH STREET, the input's street.
struct TreeBenchDataSet {
    kt::test::TempDir dir;
    std::vector<uint64_t> streets;
    bool ok = false;

    TreeBenchDataSet() {
        if (!dir.ok()) return;
        kt::test::DictionaryWriter dict;
        kt::test::TreeWriter tree(dict);
        std::vector<kt::test::TreeWriter::Node> nodes;
        nodes.reserve(kTreeBenchStreets);
        for (uint32_t p = 0; p < kTreeBenchPlaces; ++p) {
            auto place = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {TreeBenchName("PL", p)});
            for (uint32_t s = 0; s < kTreeBenchStreetsPerPlace; ++s) {
                const uint32_t n = p * kTreeBenchStreetsPerPlace + s;
                const std::string name = n == kTreeBenchStreets / 2 ? std::string("HIGH") : TreeBenchName("ST", n);
                nodes.push_back(place.Child(KT_OBJ_STREET).Tag(0, {name, "STREET"}));
            }
        }
        kt::test::WriteEngineDataSet(dir, tree, dict);
        for (const auto &node : nodes) streets.push_back(node.Position());
        ok = true;
    }
};

const TreeBenchDataSet &TreeBenchData() {
    static const TreeBenchDataSet data;
    return data;
}

struct TreeBenchSetup {
    TreeBenchInstance engine;
    const TreeBenchDataSet *data = nullptr;
    bool ok = false;
    const char *failed = "";

    TreeBenchSetup() {
        if (!kt::bench::BenchLibrary::Started()) {
            failed = "library not started";
            return;
        }
        data = &TreeBenchData();
        if (!data->ok) {
            failed = "data set not written";
            return;
        }
        if (engine.Prepare() != KT_OK) {
            failed = "instance not prepared";
            return;
        }
        if (kt::test::OpenEngineDataSet(engine.instance.get(), data->dir) != KT_OK) {
            failed = "data set not opened";
            return;
        }
        ok = true;
    }
    // A new search: no step matches, no best step score, no remembered
    // comparisons (a search meets each position once, so its comparisons
    // are made afresh).
    void NewSearch() {
        kt::engine::EngineInstance *in = engine.instance.get();
        if (in->compare.scoreRetention != nullptr) KTListReset(in->compare.scoreRetention);
        in->steps.count = 0;
        in->search.stepsScored = 0;
        in->search.bestStepScore = 0;
    }
    StatusCode Score(uint64_t position) {
        return kt::engine::ScorePointsInTree(engine.instance.get(), position, kt::engine::kNoStepObject,
                                             kt::engine::kObjectMaskStreetLike, 0, 1);
    }
};

// Runs one of the tree loops: step(position) on the streets in turn, a new
// search after every perSearch positions.
template <typename Step>
void TreeBenchLoop(benchmark::State &state, TreeBenchSetup &setup, Step step) {
    const uint64_t perSearch = static_cast<uint64_t>(state.range(0));
    const std::vector<uint64_t> &streets = setup.data->streets;
    // The first pass grows the step match array and fills the comparison memo.
    setup.NewSearch();
    for (uint64_t i = 0; i < perSearch; ++i) {
        if (step(streets[i % streets.size()]) != KT_OK) {
            state.SkipWithError("a position failed");
            return;
        }
    }
    setup.NewSearch();
    uint64_t next = 0, inSearch = 0, failures = 0;
    kt::bench::AllocationCounter counter;
    for (auto _ : state) {
        if (inSearch == perSearch) {
            setup.NewSearch();
            inSearch = 0;
        }
        StatusCode status = step(streets[next]);
        benchmark::DoNotOptimize(status);
        failures += status != KT_OK ? 1 : 0;
        ++inSearch;
        if (++next == streets.size()) next = 0;
    }
    const kt::bench::AllocationsMade made = counter.Made();
    if (failures != 0) state.SkipWithError("a position failed while timing");
    state.SetItemsProcessed(state.iterations());
    kt::bench::ReportAllocationsPer(state, "position", made.heap, made.blocks);
}

void BM_ScorePointsInTree(benchmark::State &state) {
    TreeBenchSetup setup;
    if (!setup.ok) {
        state.SkipWithError(setup.failed);
        return;
    }
    TreeBenchLoop(state, setup, [&](uint64_t position) { return setup.Score(position); });
    const kt::engine::EngineInstance *in = setup.engine.instance.get();
    state.counters["best_step_score"] = in->search.bestStepScore;
}

// Yardstick: the store's position and read of the same positions.
void BM_TreeStoreReadOnly(benchmark::State &state) {
    TreeBenchSetup setup;
    if (!setup.ok) {
        state.SkipWithError(setup.failed);
        return;
    }
    void *store = setup.engine.instance->sources.store;
    TreeBenchLoop(state, setup, [&](uint64_t position) {
        uint32_t code = 0;
        StatusCode status = kt::engine::PositionLLData(store, &code, position);
        LLD *lld = nullptr;
        if (status == KT_OK) status = kt::engine::GlueReadLLData(store, &lld, 0);
        benchmark::DoNotOptimize(lld);
        return status;
    });
}

// Yardstick: the same read, then ScoreData alone on the LLD read (its data
// tags merged and restored around it, as the tree scoring does).
void BM_TreeStoreReadAndScoreData(benchmark::State &state) {
    TreeBenchSetup setup;
    if (!setup.ok) {
        state.SkipWithError(setup.failed);
        return;
    }
    kt::engine::EngineInstance *in = setup.engine.instance.get();
    void *store = in->sources.store;
    std::vector<uint8_t> block(kt::engine::kMatrixBlockSize);
    std::vector<kt::engine::MapEntry> map(kTreeBenchMapEntries);
    int32_t bestScore = 0;
    TreeBenchLoop(state, setup, [&](uint64_t position) {
        uint32_t code = 0;
        StatusCode status = kt::engine::PositionLLData(store, &code, position);
        LLD *lld = nullptr;
        if (status == KT_OK) status = kt::engine::GlueReadLLData(store, &lld, 0);
        if (status != KT_OK) return status;
        std::fill(block.begin(), block.end(), uint8_t{0});
        kt::engine::MatchRecord record;
        kt::engine::BlankMatch(&record);
        uint32_t mismatch = 0, mapCount = 0, ambiguousIn = 0;
        int32_t ambiguousOut[2] = {0, 0};
        uint64_t matched = 0, mismatchedRanges = 0;
        const kt::engine::ScoreDataArgs args{block.data(),  &mismatch,     map.data(),        kTreeBenchMapEntries,
                                             &mapCount,     kt::engine::kNoStepObject, &matched, &ambiguousIn,
                                             ambiguousOut,  &mismatchedRanges, 1, 1, 0, position, 0};
        // The tags merged as the tree scoring merges them before scoring.
        kt::engine::SavedTagRecord saved{};
        status = kt::engine::MergeDataTags(in, lld, &saved);
        if (status == KT_OK) status = kt::engine::ScoreData(lld, in, &record, args);
        const StatusCode restored = kt::engine::UnmergeDataTags(in, lld, &saved, map.data(), mapCount);
        kt::engine::ReleaseSavedTags(&saved);
        bestScore = std::max(bestScore, static_cast<int32_t>(record.score));
        return status != KT_OK ? status : restored;
    });
    state.counters["best_step_score"] = bestScore;
}

BENCHMARK(BM_ScorePointsInTree)->ArgName("per_search")->Arg(100)->Arg(kTreeBenchStreets);
BENCHMARK(BM_TreeStoreReadOnly)->ArgName("per_search")->Arg(100);
BENCHMARK(BM_TreeStoreReadAndScoreData)->ArgName("per_search")->Arg(100);

// ---- GenericScoreResult -----------------------------------------------------

// The input HIGH STREET. Candidate 0 is HIGH STREET, equal to the best
// match once the first call stored it (the equivalent path); candidate 1
// HIGHE STREET scores lower than the best; candidate 2 HIGH LANE scores 0
// (counted and left after ScoreData).
constexpr uint32_t kResultBenchCandidates = 3;
constexpr uint64_t kResultBenchPositions[kResultBenchCandidates] = {700, 701, 702};
struct ResultBenchSetup {
    TreeBenchInstance engine;
    kt::test::LLDPtr best;
    kt::test::LLDPtr candidates[kResultBenchCandidates];
    kt::engine::MapEntry map[kTreeBenchMapEntries] = {};
    uint32_t mapCount = 0;
    bool ok = false;
    const char *failed = "";

    // Each candidate has its own data position: the comparison memo
    // remembers an item's comparison by its position.
    static kt::test::LLDPtr Street(const char *name, uint64_t position) {
        kt::test::LLDBuilder builder("BENCH");
        builder.Object(KT_OBJ_STREET).Level(0, position).Tag(0, name);
        return builder.Build();
    }
    ResultBenchSetup() {
        if (!kt::bench::BenchLibrary::Started()) {
            failed = "library not started";
            return;
        }
        if (engine.Prepare() != KT_OK) {
            failed = "instance not prepared";
            return;
        }
        best = Street("HIGH STREET", kResultBenchPositions[0]);
        candidates[0] = Street("HIGH STREET", kResultBenchPositions[0]);
        candidates[1] = Street("HIGHE STREET", kResultBenchPositions[1]);
        candidates[2] = Street("HIGH LANE", kResultBenchPositions[2]);
        if (Result(best.get(), kResultBenchPositions[0]) != KT_OK || engine.instance->matches.best.lld == nullptr) {
            failed = "the best match was not stored";
            return;
        }
        ok = true;
    }
    StatusCode Result(LLD *lld, uint64_t position) {
        mapCount = 0;
        uint32_t ambiguous = 0;
        return kt::engine::GenericScoreResult(engine.instance.get(), nullptr, map, &mapCount,
                                              kt::engine::kNoStepObject, &ambiguous, lld, position, 0, 0);
    }
    StatusCode ScoreOnly(LLD *lld, uint64_t position, uint32_t *score) {
        uint8_t block[kt::engine::kMatrixBlockSize] = {};
        kt::engine::MatchRecord record;
        kt::engine::BlankMatch(&record);
        uint32_t mismatch = 0, ambiguousIn = 0;
        int32_t ambiguousOut[1] = {0};
        uint64_t matched = 0, mismatchedRanges = 0;
        mapCount = 0;
        const kt::engine::ScoreDataArgs args{block,        &mismatch, map, engine.instance->settings.maxMapEntries,
                                             &mapCount,    kt::engine::kNoStepObject, &matched, &ambiguousIn,
                                             ambiguousOut, &mismatchedRanges, 1, 0, 0, position, 0};
        const StatusCode status = kt::engine::ScoreData(lld, engine.instance.get(), &record, args);
        *score = record.score;
        return status;
    }
};

void BM_GenericScoreResult(benchmark::State &state) {
    ResultBenchSetup setup;
    if (!setup.ok) {
        state.SkipWithError(setup.failed);
        return;
    }
    LLD *lld = setup.candidates[state.range(0)].get();
    const uint64_t position = kResultBenchPositions[state.range(0)];
    if (setup.Result(lld, position) != KT_OK) {
        state.SkipWithError("first call failed");
        return;
    }
    const uint32_t bestScore = setup.engine.instance->matches.best.score;
    uint64_t failures = 0;
    kt::bench::AllocationCounter counter;
    for (auto _ : state) {
        StatusCode status = setup.Result(lld, position);
        benchmark::DoNotOptimize(status);
        failures += status != KT_OK ? 1 : 0;
    }
    const kt::bench::AllocationsMade made = counter.Made();
    if (failures != 0) state.SkipWithError("a call failed while timing");
    uint32_t score = 0;
    setup.ScoreOnly(lld, position, &score);
    state.SetItemsProcessed(state.iterations());
    state.counters["best_score"] = bestScore;
    state.counters["candidate_score"] = score;
    kt::bench::ReportAllocationsPer(state, "call", made.heap, made.blocks);
}

// Yardstick: ScoreData alone on the same candidate.
void BM_ResultScoreDataOnly(benchmark::State &state) {
    ResultBenchSetup setup;
    if (!setup.ok) {
        state.SkipWithError(setup.failed);
        return;
    }
    LLD *lld = setup.candidates[state.range(0)].get();
    const uint64_t position = kResultBenchPositions[state.range(0)];
    uint32_t score = 0;
    if (setup.ScoreOnly(lld, position, &score) != KT_OK) {
        state.SkipWithError("first call failed");
        return;
    }
    kt::bench::AllocationCounter counter;
    for (auto _ : state) {
        StatusCode status = setup.ScoreOnly(lld, position, &score);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(score);
    }
    const kt::bench::AllocationsMade made = counter.Made();
    state.SetItemsProcessed(state.iterations());
    state.counters["candidate_score"] = score;
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(made.Total()), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_GenericScoreResult)->ArgName("candidate")->DenseRange(0, kResultBenchCandidates - 1);
BENCHMARK(BM_ResultScoreDataOnly)->ArgName("candidate")->DenseRange(0, kResultBenchCandidates - 1);

// ---- FindScoredPosition -----------------------------------------------------

constexpr uint64_t kFindBenchEntries = 1000;

struct FindBenchSetup {
    std::unique_ptr<kt::engine::EngineInstance> instance = std::make_unique<kt::engine::EngineInstance>();
    std::vector<uint64_t> positions;
    bool ok = false;
    const char *failed = "";

    FindBenchSetup() {
        if (!kt::bench::BenchLibrary::Started()) {
            failed = "library not started";
            return;
        }
        instance->settings.maxMapEntries = 1;
        kt::engine::StepMatchArray &steps = instance->steps;
        while (steps.capacity < kFindBenchEntries) {
            steps.count = steps.capacity;
            if (kt::engine::ReserveStepMatches(instance.get()) != KT_OK) {
                failed = "step matches not reserved";
                return;
            }
        }
        // Positions as a tree gives them: ascending, some way apart.
        for (uint64_t i = 0; i < kFindBenchEntries; ++i) {
            positions.push_back(1000 + 37 * i);
            steps.entries[i].position = positions.back();
        }
        steps.count = kFindBenchEntries;
        ok = true;
    }
    ~FindBenchSetup() { kt::engine::ReleaseEngineInstance(instance.get()); }
};

// A position after the last entry: not found.
constexpr uint64_t kFindBenchAbsent = 1000 + 37 * kFindBenchEntries + 5;

void BM_FindScoredPosition(benchmark::State &state) {
    FindBenchSetup setup;
    if (!setup.ok) {
        state.SkipWithError(setup.failed);
        return;
    }
    uint64_t position = kFindBenchAbsent;
    uint32_t found = 1;
    kt::bench::AllocationCounter counter;
    for (auto _ : state) {
        benchmark::DoNotOptimize(position);
        StatusCode status = kt::engine::FindScoredPosition(setup.instance.get(), &found, position, 0);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(found);
    }
    const kt::bench::AllocationsMade made = counter.Made();
    if (found != 0) state.SkipWithError("the absent position was found");
    state.SetItemsProcessed(state.iterations());
    state.counters["entries"] = static_cast<double>(kFindBenchEntries);
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(made.Total()), benchmark::Counter::kAvgIterations);
}

// Yardstick: a plain linear scan of the same 1,000 positions.
void BM_FindLinearScan(benchmark::State &state) {
    FindBenchSetup setup;
    if (!setup.ok) {
        state.SkipWithError(setup.failed);
        return;
    }
    const std::vector<uint64_t> &positions = setup.positions;
    uint64_t position = kFindBenchAbsent;
    bool found = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(position);
        found = false;
        for (const uint64_t p : positions) {
            if (p == position) {
                found = true;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    if (found) state.SkipWithError("the absent position was found");
    state.SetItemsProcessed(state.iterations());
    state.counters["entries"] = static_cast<double>(positions.size());
}

BENCHMARK(BM_FindScoredPosition);
BENCHMARK(BM_FindLinearScan);

}  // namespace
