// The item comparison: PerformItemMatch comparisons per second for a street
// of three sub-items and two aliases against a six-word component, with the
// retention memo off (every call compares) and on (every call after the
// first copies the remembered cell), beside a strcmp loop over the same
// texts. The timed loops must not allocate: the form block and the
// alignment's occurrence records live in the instance and only grow, and
// the counters report any allocation made while timing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "bench_alloc_count.h"
#include "bench_library.h"
#include "kt_list.h"
#include "support/engine/engine_store_setup.h"
#include "verify/engine/equiv/engine_base_table.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matrix/engine_item_compare.h"
#include "verify/engine/scoring/engine_scoring.h"
#include "verify/engine/settings/engine_settings_compare.h"

namespace {

// Three sub-items, then two aliases.
const char kItemBenchTag[] = "HIGH\x11GREEN\x11PARK\x05HIGH ST\x05GREEN PARK RD";
const char kItemBenchInput[] = "HIGH GREEN PARK ROAD ST EAST";

struct ItemBenchSetup {
    std::unique_ptr<kt::engine::EngineInstance> instance = std::make_unique<kt::engine::EngineInstance>();
    std::unique_ptr<kt::engine::EngineToken> token = std::make_unique<kt::engine::EngineToken>();
    std::string tag = kItemBenchTag;
    LLDLevel level{};
    kt::engine::DataItem item{};
    bool ok = false;
    const char *failed = "";

    explicit ItemBenchSetup(bool memo) {
        if (!kt::bench::BenchLibrary::Started()) {
            failed = "library not started";
            return;
        }
        kt::engine::EngineInstance *in = instance.get();
        static const char kLines[] = "STREET,ST,STR\0ROAD,RD\0HIGH\0GREEN\0PARK\0EAST,E\0";
        if (kt::test::PrepareEngineComparisons(in, {kLines, sizeof kLines - 1}) != KT_OK) {
            failed = "store or work lists not built";
            return;
        }
        std::strcpy(token->text, kItemBenchInput);
        if (kt::engine::CreateBaseTable(in, token.get(), 0) != 0) {
            failed = "base table not built";
            return;
        }
        if (!memo) {
            KTListDelete(in->compare.scoreRetention);
            in->compare.scoreRetention = nullptr;
        }
        level.dwPos = 500;
        item.level = &level;
        item.text = tag.data();
        item.objectCode = 3;
        item.instance = 1;
        in->scoring.scoreCombined = uint64_t{1} << 3;  // sub-items compared together
        ok = true;
    }
    ~ItemBenchSetup() {
        kt::engine::EngineToken *t = token.get();
        KTFreeFixed(t->classCounts);
        KTFreeFixed(t->classSizes);
        KTFreeFixed(t->classStarts);
        KTFreeFixed(t->touchedClasses);
        kt::engine::ReleaseEngineInstance(instance.get());
    }
};

void ItemBenchCompare(benchmark::State &state, bool memo) {
    ItemBenchSetup setup(memo);
    if (!setup.ok) {
        state.SkipWithError(setup.failed);
        return;
    }
    kt::engine::MatrixCell cell{};
    uint32_t flag = 0;
    // The first call grows the form block and the occurrence records.
    (void)kt::engine::PerformItemMatch(setup.instance.get(), &setup.item, 0, 0, &flag, setup.token.get(), &cell);
    kt::bench::AllocationCounter counter;
    for (auto _ : state) {
        StatusCode status =
            kt::engine::PerformItemMatch(setup.instance.get(), &setup.item, 0, 0, &flag, setup.token.get(), &cell);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(cell.score);
    }
    const kt::bench::AllocationsMade made = counter.Made();
    state.SetItemsProcessed(state.iterations());
    state.counters["score"] = cell.score;
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(made.Total()), benchmark::Counter::kAvgIterations);
}

void BM_ItemMatchMemoOff(benchmark::State &state) { ItemBenchCompare(state, false); }
void BM_ItemMatchMemoOn(benchmark::State &state) { ItemBenchCompare(state, true); }

// The yardstick: strcmp of each alias text against the component text.
void BM_ItemMatchStrcmp(benchmark::State &state) {
    const char *aliases[] = {"HIGH\x11GREEN\x11PARK", "HIGH ST", "GREEN PARK RD"};
    for (auto _ : state) {
        int sum = 0;
        for (const char *alias : aliases) sum += std::strcmp(alias, kItemBenchInput);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ItemMatchMemoOff);
BENCHMARK(BM_ItemMatchMemoOn);
BENCHMARK(BM_ItemMatchStrcmp);

}  // namespace
