// A refine search's candidates merged into the glue's sorted match list:
// 10,000 candidates (three items each, positions in random order, one in
// five found a second time) scored and added, as the store's scan hands
// them to the match callback; and the same as a show-all (no scoring).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench_library.h"
#include "capture/glue/usg_refine.h"

namespace {

using kt::capture::glue::UFGlueSearch;
using kt::capture::glue::UsgScanCall;
using kt::capture::glue::UsgScanEnv;

constexpr uint64_t kRefineBenchCandidates = 10000;

// The candidates' item arrays, each ending at the store's end marker.
std::vector<std::vector<MatchItem>> RefineBenchCandidates() {
    std::vector<uint64_t> positions;
    for (uint64_t i = 0; i < kRefineBenchCandidates; ++i) positions.push_back(1000 + 7 * i);
    for (uint64_t i = 0; i < kRefineBenchCandidates / 5; ++i) positions[i * 5 + 4] = positions[i * 5];
    std::mt19937_64 random(61);
    std::shuffle(positions.begin(), positions.end(), random);
    std::vector<std::vector<MatchItem>> candidates;
    for (uint64_t position : positions) {
        std::vector<MatchItem> items(4);
        items[0] = MatchItem{10, OLT{6, 0, 0}, KT_MATCH_FULL, 0, 0, 4};
        items[1] = MatchItem{position - 3, OLT{3, 0, 0}, (position % 3) != 0 ? KT_MATCH_FULL : KT_MATCH_PARTIAL, 1,
                             5, 6};
        items[2] = MatchItem{position, OLT{0, 0, 0}, 0, 0, 0, 0};
        items[3].dwPos = KT_MATCH_END_POS;
        candidates.push_back(items);
    }
    return candidates;
}

void RefineBench(benchmark::State &state, uint32_t stepIn) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("library did not start");
        return;
    }
    const std::vector<std::vector<MatchItem>> candidates = RefineBenchCandidates();
    std::vector<std::vector<MatchItem>> work = candidates;
    const uint32_t sortOrder[] = {1, 2};
    UsgScanEnv env{nullptr, "GBR", nullptr, nullptr};
    UFGlueSearch search{};
    uint64_t matches = 0;
    for (auto _ : state) {
        state.PauseTiming();
        work = candidates;  // scoring may change the items
        kt::capture::glue::UsgEmptyMatches(search);
        search.bStepIn = stepIn;
        search.pwSortOrder = const_cast<uint32_t *>(sortOrder);
        search.dwSortOrderCount = 2;
        state.ResumeTiming();
        UsgScanCall call{&search, &env};
        for (auto &items : work) {
            kt::capture::glue::UsgMatchCallback(&call, items.data(), 3, nullptr, 1, nullptr);
        }
        matches = search.dwMatchCount;
    }
    search.pwSortOrder = nullptr;
    search.dwSortOrderCount = 0;
    kt::capture::glue::UsgFreeSearch(search);
    state.counters["matches"] = static_cast<double>(matches);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRefineBenchCandidates));
}

void BM_RefineScored(benchmark::State &state) { RefineBench(state, 0); }
void BM_RefineShowAll(benchmark::State &state) { RefineBench(state, 1); }

BENCHMARK(BM_RefineScored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefineShowAll)->Unit(benchmark::kMillisecond);

}  // namespace
