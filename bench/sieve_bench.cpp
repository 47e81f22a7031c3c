// The drill-down reader over a synthetic data set built with the fixture
// writers: 100,000 places as stage-one keys (key tree of node capacity 64,
// depth 3), three streets below each (300,000 street entries), read
// through store instances that hold the dictionary in memory or read it
// from its file. Measured: searches of 2 to 4 leading characters with a
// maximum of 50 results, street steps into search results, and reader
// opens with closes. The yardstick, in the same run, is the same prefix
// search over a sorted std::vector<std::string> of the same keys
// (std::lower_bound, up to 50 matches collected and all of them counted).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_library.h"
#include "kt_sieve.h"
#include "support/datasets/sieve_dataset.h"

namespace {

constexpr uint32_t kPlaces = 100000;
constexpr uint32_t kStreetsPerPlace = 3;
constexpr uint16_t kCapacity = 64;
constexpr uint32_t kMaximum = 50;
constexpr size_t kTexts = 4096;

// The data set on disk for the whole program, one host per dictionary
// place, and the search texts.
struct SieveBenchSet {
    SieveBenchSet() {
        if (!kt::bench::BenchLibrary::Started()) return;
        char pattern[] = "/tmp/ktsievebenchXXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        dir = pattern;
        // Store instances of one data set share its dictionary object, which
        // the first one loads: the two hosts get copies under two names.
        set = std::make_unique<kt::test::SieveDataSet>(dir, "gbr");
        fileSet = std::make_unique<kt::test::SieveDataSet>(dir, "gbf");
        grid = kt::test::WriteSieveGrid(*set, {kPlaces, kStreetsPerPlace, kCapacity, 11});
        kt::test::WriteSieveGrid(*fileSet, {kPlaces, kStreetsPerPlace, kCapacity, 11});
        for (size_t i = 0; i < kTexts; ++i) {
            const std::string &name = grid.placeNames[(i * 7919) % grid.placeNames.size()];
            texts.push_back(name.substr(0, 2 + i % 3));
        }
        sorted = grid.placeNames;
        std::sort(sorted.begin(), sorted.end());
        memory = std::make_unique<kt::test::SieveHost>(*set, kt::test::SieveDictionaryPlace::kMemory);
        file = std::make_unique<kt::test::SieveHost>(*fileSet, kt::test::SieveDictionaryPlace::kFile);
        ok = memory->Ok() && file->Ok();
        if (!ok) {
            std::fprintf(stderr, "open: memory %d/%d, file %d/%d\n", memory->StoreStatus(), memory->ReaderStatus(),
                         file->StoreStatus(), file->ReaderStatus());
        }
    }
    ~SieveBenchSet() {
        memory.reset();
        file.reset();
        for (const char *name : {"/gbr.dts", "/gbr.tpx", "/gbf.dts", "/gbf.tpx"}) std::remove((dir + name).c_str());
        if (!dir.empty()) rmdir(dir.c_str());
    }
    const kt::test::SieveHost &Host(int64_t inMemory) const { return inMemory != 0 ? *memory : *file; }
    const kt::test::SieveDataSet &Set(int64_t inMemory) const { return inMemory != 0 ? *set : *fileSet; }

    bool ok = false;
    std::string dir;
    std::unique_ptr<kt::test::SieveDataSet> set;      // gbr: dictionary held in memory
    std::unique_ptr<kt::test::SieveDataSet> fileSet;  // gbf: the same, read from its file
    kt::test::SieveGrid grid;
    std::vector<std::string> texts;
    std::vector<std::string> sorted;
    std::unique_ptr<kt::test::SieveHost> memory;
    std::unique_ptr<kt::test::SieveHost> file;
};

SieveBenchSet &BenchSet() {
    static SieveBenchSet set;
    return set;
}

StatusCode SieveBenchSearch(SieveReader *reader, const char *text, SviSearchRequest *search,
                            uint32_t maximum = kMaximum) {
    *search = {};
    search->qwSize = sizeof *search;
    search->dwFunction = KT_SVI_SEARCH;
    search->ptReader = reader;
    search->dwRestart = 1;
    search->pszText = text;
    search->dwMaxResults = maximum;
    return KTSVIAccess(search);
}

// Searches of 2 to 4 leading characters of place names, maximum 50.
void BM_SieveSearch(benchmark::State &state) {
    SieveBenchSet &set = BenchSet();
    if (!set.ok) {
        state.SkipWithError("data set not opened");
        return;
    }
    SieveReader *reader = set.Host(state.range(0)).Reader();
    size_t i = 0;
    uint64_t shown = 0, total = 0;
    for (auto _ : state) {
        SviSearchRequest search;
        if (SieveBenchSearch(reader, set.texts[i++ % kTexts].c_str(), &search) != KT_OK) {
            state.SkipWithError("search failed");
            return;
        }
        shown += search.qwCount;
        total += search.qwTotal;
        benchmark::DoNotOptimize(search.ptResults);
    }
    const double n = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.counters["shown"] = static_cast<double>(shown) / n;
    state.counters["total"] = static_cast<double>(total) / n;
}
BENCHMARK(BM_SieveSearch)->ArgName("in_memory")->Arg(1)->Arg(0);

// Street steps into the results of one search: each step selects the next
// result (so bitmaps are decoded again, the 12 slots having turned over)
// and takes every street (empty text) or those beginning with one or two
// characters.
void BM_SieveStreetStep(benchmark::State &state) {
    SieveBenchSet &set = BenchSet();
    if (!set.ok) {
        state.SkipWithError("data set not opened");
        return;
    }
    SieveReader *reader = set.Host(state.range(0)).Reader();
    // Two leading characters select about 150 places: all of them are
    // shown under a maximum of 1000, more than the 12 bitmap slots hold.
    SviSearchRequest search;
    const std::string text = set.grid.placeNames[0].substr(0, 2);
    if (SieveBenchSearch(reader, text.c_str(), &search, KT_SVI_MAX_RESULTS) != KT_OK || search.qwCount == 0) {
        state.SkipWithError("no results to step into");
        return;
    }
    const char *const stepTexts[] = {"", "H", "ST", "M", "PA"};
    uint64_t i = 0;
    uint64_t found = 0;
    for (auto _ : state) {
        SviStepRequest step{};
        step.qwSize = sizeof step;
        step.dwFunction = KT_SVI_STEP;
        step.ptReader = reader;
        step.dwRestart = 1;
        step.iIndex = static_cast<int64_t>(i % search.qwCount);
        step.pszText = stepTexts[i % 5];
        step.dwMaxResults = kMaximum;
        step.qwStepFlags = KT_SVI_KIND_STREET;
        ++i;
        if (KTSVIAccess(&step) != KT_OK) {
            const std::string error = "step failed: " + std::to_string(step.iStatus);
            state.SkipWithError(error.c_str());
            return;
        }
        found += step.qwCount;
        benchmark::DoNotOptimize(step.ptStepResults);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["selectable"] = static_cast<double>(search.qwCount);
    state.counters["streets"] = benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SieveStreetStep)->ArgName("in_memory")->Arg(1)->Arg(0);

// A reader opened on the host's store instance and closed again.
void BM_SieveOpenClose(benchmark::State &state) {
    SieveBenchSet &set = BenchSet();
    if (!set.ok) {
        state.SkipWithError("data set not opened");
        return;
    }
    void *store = set.Host(state.range(0)).Store();
    for (auto _ : state) {
        SieveReader *reader = nullptr;
        if (set.Set(state.range(0)).OpenReader(store, &reader) != KT_OK || kt::test::SieveDataSet::CloseReader(&reader) != KT_OK) {
            state.SkipWithError("open or close failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SieveOpenClose)->ArgName("in_memory")->Arg(1)->Arg(0);

// Yardstick: the same searches over a sorted vector of the keys.
void BM_SortedVectorPrefixSearch(benchmark::State &state) {
    SieveBenchSet &set = BenchSet();
    if (!set.ok) {
        state.SkipWithError("data set not opened");
        return;
    }
    const std::vector<std::string> &keys = set.sorted;
    std::vector<const std::string *> results;
    results.reserve(kMaximum);
    size_t i = 0;
    uint64_t total = 0;
    for (auto _ : state) {
        const std::string &text = set.texts[i++ % kTexts];
        results.clear();
        auto it = std::lower_bound(keys.begin(), keys.end(), text);
        for (; it != keys.end() && it->compare(0, text.size(), text) == 0; ++it) {
            if (results.size() < kMaximum) results.push_back(&*it);
            ++total;
        }
        benchmark::DoNotOptimize(results.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["matches"] = benchmark::Counter(static_cast<double>(total) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SortedVectorPrefixSearch);

}  // namespace
