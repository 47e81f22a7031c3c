// Result scanning below a street candidate.
//
// ScanForResults calls per second on a written street of 40 premises
// ("1" to "39" and "ROSE COTTAGE"), the premise stack holding one entry:
// an exact premise "12", an absent one "99", a textual one "ROSE COTTAGE",
// or all three. Each call is a street candidate of a new search: its
// visited lists, best match and remembered comparisons are emptied first
// (their room kept, as a search keeps it). With fresh_room the scan
// input's room is freed before each call as well, as if the scan made it
// afresh every time: the difference is what keeping the room saves.
//
// Yardstick in the same run: the store's term scan alone (KTLL2Access code
// 21) below the same street with the same terms, stopwords and element
// lists, and callbacks that do nothing: the store's own share of the work.
//
// VisitDataPoint for a position not in a list of 40 and of 1,000 entries
// (every entry read) shows what the linear search of the visited lists
// costs beside a whole scan.
//
// The counters report every allocation made while timing, per call.
#include <benchmark/benchmark.h>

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
#include "kt_match.h"
#include "kt_memory.h"
#include "kt_store.h"
#include "support/writers/dictionary_writer.h"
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

constexpr uint32_t kScanBenchPremises = 40;
constexpr uint32_t kScanBenchMapEntries = 32;
constexpr uint16_t kScanBenchAnyLevel = 0xffff;

// The stacks the benchmarks scan for (benchmark argument = index).
struct ScanBenchStack {
    const char *name;
    std::vector<const char *> texts;
};
const ScanBenchStack kScanBenchStacks[] = {
    {"exact 12", {"12"}},
    {"absent 99", {"99"}},
    {"textual ROSE COTTAGE", {"ROSE COTTAGE"}},
    {"all three", {"12", "99", "ROSE COTTAGE"}},
};
constexpr int64_t kScanBenchStackCount = sizeof kScanBenchStacks / sizeof kScanBenchStacks[0];

// root / place LONDON / street HIGH STREET: premises "1" to "39", then
// "ROSE COTTAGE".
struct ScanBenchDataSet {
    kt::test::TempDir dir;
    uint64_t street = 0;
    bool ok = false;

    ScanBenchDataSet() {
        if (!dir.ok()) return;
        kt::test::DictionaryWriter dict;
        kt::test::TreeWriter tree(dict);
        auto place = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
        auto high = place.Child(KT_OBJ_STREET).Tag(0, {"HIGH", "STREET"});
        for (uint32_t i = 1; i < kScanBenchPremises; ++i) high.Child(KT_OBJ_PREMISE).Tag(0, {std::to_string(i)});
        high.Child(KT_OBJ_PREMISE).Tag(0, {"ROSE", "COTTAGE"});
        kt::test::WriteEngineDataSet(dir, tree, dict);
        street = high.Position();
        ok = true;
    }
};

const ScanBenchDataSet &ScanBenchData() {
    static const ScanBenchDataSet data;
    return data;
}

// An engine instance on the data set with the input token HIGH STREET.
struct ScanBenchSetup : kt::bench::BenchStreetInstance {
    std::vector<kt::engine::PremiseStackEntry> stack;
    std::vector<kt::engine::MapEntry> map = std::vector<kt::engine::MapEntry>(kScanBenchMapEntries);
    const ScanBenchDataSet *data = nullptr;
    bool ok = false;
    const char *failed = "";

    explicit ScanBenchSetup(const ScanBenchStack &entries) {
        if (!kt::bench::BenchLibrary::Started()) {
            failed = "library not started";
            return;
        }
        data = &ScanBenchData();
        if (!data->ok) {
            failed = "data set not written";
            return;
        }
        kt::engine::EngineInstance *in = instance.get();
        if (kt::test::OpenEngineDataSet(in, data->dir) != KT_OK) {
            failed = "data set not opened";
            return;
        }
        if (Prepare({.maxMapEntries = kScanBenchMapEntries, .numericPremise = 1}) != KT_OK) {
            failed = "instance not prepared";
            return;
        }
        // The premise stack as the street candidate leaves it: premise
        // entries after the street, textual when they hold no digit.
        stack.assign(entries.texts.size(), kt::engine::PremiseStackEntry{});
        for (size_t i = 0; i < entries.texts.size(); ++i) {
            kt::engine::PremiseStackEntry &entry = stack[i];
            std::snprintf(entry.text, sizeof entry.text, "%s", entries.texts[i]);
            entry.pattern = 1ull << KT_OBJ_PREMISE;
            entry.afterStreet = 1;
            entry.textual = std::strpbrk(entry.text, "0123456789") == nullptr ? 1 : 0;
            if (entry.textual == 0) in->scan.premises.hasDigit = 1;
        }
        in->scan.premises.entries = stack.data();
        in->scan.premises.count = in->scan.premises.capacity = static_cast<uint32_t>(stack.size());
        ok = true;
    }
    ~ScanBenchSetup() {
        kt::engine::EngineInstance *in = instance.get();
        in->scan.premises = {};  // the stack is the setup's; the base releases the rest
    }

    // A new street candidate of a new search: nothing visited, no best
    // match, no remembered comparisons; rooms are kept.
    void NewSearch() {
        kt::engine::EngineInstance *in = instance.get();
        for (kt::engine::VisitedList &list : in->scan.visited) list.count = 0;
        kt::engine::ResetMatch(&in->matches.best);
        if (in->compare.scoreRetention != nullptr) KTListReset(in->compare.scoreRetention);
    }
    StatusCode Scan() {
        uint32_t mapCount = 0;
        int32_t stepValue = 0;
        return kt::engine::ScanForResults(instance.get(), kt::engine::kNoStepObject, data->street, 0, 0, map.data(),
                                          &mapCount, &stepValue);
    }
};

// Frees the room the instance keeps for the term scan's input, as if each
// scan made its input afresh.
void ScanBenchForgetRoom(kt::engine::EngineInstance *in) {
    KTFreeFixed(in->scan.scanInput);
    KTFreeFixed(in->scan.elementPool);
    in->scan.scanInput = nullptr;
    in->scan.elementPool = nullptr;
    in->scan.scanInputBytes = in->scan.elementPoolCount = 0;
}

// range(0): the stack; range(1): 1 when the scan input's room is freed
// before each scan (what keeping it saves).
void BM_ScanForResults(benchmark::State &state) {
    const ScanBenchStack &entries = kScanBenchStacks[state.range(0)];
    const bool freshRoom = state.range(1) != 0;
    state.SetLabel(entries.name);
    ScanBenchSetup setup(entries);
    if (!setup.ok) {
        state.SkipWithError(setup.failed);
        return;
    }
    kt::engine::EngineInstance *in = setup.instance.get();
    // The first calls make the rooms the scan keeps.
    for (int i = 0; i < 2; ++i) {
        setup.NewSearch();
        if (setup.Scan() != KT_OK) {
            state.SkipWithError("first scan failed");
            return;
        }
    }
    const uint64_t scoredBefore = in->search.resultsScored;
    setup.NewSearch();
    if (setup.Scan() != KT_OK) {
        state.SkipWithError("scan failed");
        return;
    }
    const uint64_t scoredPerScan = in->search.resultsScored - scoredBefore;
    const uint64_t visitedPerScan = in->scan.visited[0].count + in->scan.visited[1].count;
    uint64_t failures = 0;
    kt::bench::AllocationCounter counter;
    for (auto _ : state) {
        setup.NewSearch();
        if (freshRoom) ScanBenchForgetRoom(in);
        StatusCode status = setup.Scan();
        benchmark::DoNotOptimize(status);
        failures += status != KT_OK ? 1 : 0;
    }
    const kt::bench::AllocationsMade made = counter.Made();
    if (failures != 0) state.SkipWithError("a scan failed while timing");
    state.SetItemsProcessed(state.iterations());
    state.counters["scored_per_scan"] = static_cast<double>(scoredPerScan);
    state.counters["visited_per_scan"] = static_cast<double>(visitedPerScan);
    kt::bench::ReportAllocationsPer(state, "scan", made.heap, made.blocks);
}

// ---- the store's term scan alone ---------------------------------------------

struct ScanBenchHits {
    uint64_t matches = 0;
};

StatusCode ScanBenchIgnoreMatch(void *, MatchItem *, uint32_t, const char *, int, LLD *) { return KT_OK; }
StatusCode ScanBenchIgnoreAbort(void *, uint64_t, uint64_t) { return KT_OK; }
StatusCode ScanBenchCountMatch(void *user, MatchItem *, uint32_t, const char *, int, LLD *) {
    ++static_cast<ScanBenchHits *>(user)->matches;
    return KT_OK;
}

// The same request the result scan makes below the street: the stack's
// texts as terms, each with its elements and the null element.
struct ScanBenchRequest {
    std::vector<std::string> texts;
    std::vector<LL2InputTerm> terms;
    std::vector<OLT> pool;

    explicit ScanBenchRequest(const ScanBenchSetup &setup) {
        const kt::engine::PremiseStack &stack = setup.instance->scan.premises;
        texts.reserve(stack.count);
        pool.reserve(uint64_t{stack.count} * 13);
        terms.resize(stack.count);
        for (uint32_t t = 0; t < stack.count; ++t) {
            const kt::engine::PremiseStackEntry &entry = stack.entries[t];
            texts.emplace_back(entry.text);
            terms[t].psText = texts.back().data();
            terms[t].ptElements = pool.data() + pool.size();
            uint32_t count = 0;
            for (uint16_t code = 0; code < 12; ++code) {
                if ((entry.pattern & (1ull << code)) == 0) continue;
                pool.push_back(OLT{code, kScanBenchAnyLevel, kScanBenchAnyLevel});
                ++count;
            }
            pool.push_back(OLT{KT_OBJ_NULL, kScanBenchAnyLevel, kScanBenchAnyLevel});
            terms[t].dwElementCount = count + 1;
        }
    }
    LL2Request Make(const ScanBenchSetup &setup, KTLL2MatchCallback match, void *user) {
        const kt::engine::EngineInstance *in = setup.instance.get();
        const kt::engine::EngineScoringSettings &scoring = in->scoring;
        LL2Request request{};
        request.qwSize = sizeof request;
        request.dwVersion = kt::engine::kTermScanVersion;
        request.dwFunction = KT_LL2_TERM_SCAN;
        request.pvInstance = in->sources.store;
        KT_LL2_SLOT(&request, 5) = setup.data->street;
        KT_LL2_SLOT(&request, 8) = reinterpret_cast<uint64_t>(terms.data());
        KT_LL2_SLOT(&request, 9) = terms.size();
        KT_LL2_SLOT(&request, 10) = reinterpret_cast<uint64_t>(user);
        KT_LL2_SLOT(&request, 11) = reinterpret_cast<uint64_t>(match);
        KT_LL2_SLOT(&request, 12) = reinterpret_cast<uint64_t>(&ScanBenchIgnoreAbort);
        KT_LL2_SLOT(&request, 14) = reinterpret_cast<uint64_t>(scoring.scanTextualElements.items);
        KT_LL2_SLOT(&request, 15) = scoring.scanTextualElements.count;
        KT_LL2_SLOT(&request, 16) = reinterpret_cast<uint64_t>(scoring.scanNoPartialElements.items);
        KT_LL2_SLOT(&request, 17) = scoring.scanNoPartialElements.count;
        KT_LL2_SLOT(&request, 18) = reinterpret_cast<uint64_t>(scoring.scoreAbbreviations.items);
        KT_LL2_SLOT(&request, 19) = scoring.scoreAbbreviations.count;
        return request;
    }
};

// Yardstick: the store's term scan of the same street and terms, with
// callbacks that do nothing.
void BM_BareTermScan(benchmark::State &state) {
    const ScanBenchStack &entries = kScanBenchStacks[state.range(0)];
    state.SetLabel(entries.name);
    ScanBenchSetup setup(entries);
    if (!setup.ok) {
        state.SkipWithError(setup.failed);
        return;
    }
    ScanBenchRequest request(setup);
    ScanBenchHits hits;
    LL2Request counting = request.Make(setup, &ScanBenchCountMatch, &hits);
    KTLL2Access(&counting);
    if (counting.iStatus != KT_OK) {
        state.SkipWithError("first scan failed");
        return;
    }
    uint64_t failures = 0;
    kt::bench::AllocationCounter counter;
    for (auto _ : state) {
        LL2Request scan = request.Make(setup, &ScanBenchIgnoreMatch, nullptr);
        KTLL2Access(&scan);
        benchmark::DoNotOptimize(scan.iStatus);
        failures += scan.iStatus != KT_OK ? 1 : 0;
    }
    const kt::bench::AllocationsMade made = counter.Made();
    if (failures != 0) state.SkipWithError("a scan failed while timing");
    state.SetItemsProcessed(state.iterations());
    state.counters["matches_per_scan"] = static_cast<double>(hits.matches);
    kt::bench::ReportAllocationsPer(state, "scan", made.heap, made.blocks);
}

BENCHMARK(BM_ScanForResults)
    ->ArgNames({"stack", "fresh_room"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, kScanBenchStackCount - 1, 1), {0, 1}});
BENCHMARK(BM_BareTermScan)->ArgName("stack")->DenseRange(0, kScanBenchStackCount - 1);

// ---- the visited lists' linear search ----------------------------------------

// VisitDataPoint for a position that is not in a list of `entries`
// positions (the whole list read); the position added is taken off again.
void BM_VisitDataPointAbsent(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("library not started");
        return;
    }
    const uint64_t entries = static_cast<uint64_t>(state.range(0));
    auto instance = std::make_unique<kt::engine::EngineInstance>();
    kt::engine::VisitedList &list = instance->scan.visited[1];
    uint32_t visited = 0;
    // Positions as a tree gives them: ascending, some way apart. Filled
    // directly: the list's own growth would send progress messages, which
    // need a host. The entry added while timing does not reach a progress
    // step (entries + 1 is no multiple of 100).
    list.capacity = entries + kt::engine::kVisitedGrowth;
    list.positions = static_cast<uint64_t *>(_AllocFixed(0, list.capacity * sizeof(uint64_t)));
    list.ambiguity = static_cast<int32_t *>(_AllocFixed(0, list.capacity * sizeof(int32_t)));
    if (list.positions == nullptr || list.ambiguity == nullptr) {
        state.SkipWithError("list not made");
        kt::engine::ReleaseEngineInstance(instance.get());
        return;
    }
    for (uint64_t i = 0; i < entries; ++i) {
        list.positions[i] = 1000 + 37 * i;
        list.ambiguity[i] = 0;
    }
    list.count = entries;
    const uint64_t absent = 1000 + 37 * entries + 5;
    uint64_t failures = 0;
    kt::bench::AllocationCounter counter;
    for (auto _ : state) {
        StatusCode status = kt::engine::VisitDataPoint(instance.get(), &list, absent, 0, &visited);
        benchmark::DoNotOptimize(status);
        failures += status != KT_OK || visited != 0 ? 1 : 0;
        list.count = entries;
    }
    const kt::bench::AllocationsMade made = counter.Made();
    if (failures != 0) state.SkipWithError("a visit failed or found the absent position");
    state.SetItemsProcessed(state.iterations());
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(made.Total()), benchmark::Counter::kAvgIterations);
    kt::engine::ReleaseEngineInstance(instance.get());
}

BENCHMARK(BM_VisitDataPointAbsent)->ArgName("entries")->Arg(kScanBenchPremises)->Arg(998);

}  // namespace
