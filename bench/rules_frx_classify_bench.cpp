// Classifications per second of the French text-block classifier on a
// typical five-token French address with two sub-premise keywords
// ("APPARTEMENT 12", "BATIMENT B", "12 RUE DES LILAS", "75011", "PARIS"; the
// match maps the premise number, the street, the postcode and the commune),
// run on an engine instance as the French rules run it.
//
// Yardstick in the same run, on the same texts: cutting each token into
// words and looking every word up once in the keyword and descriptor lists
// the classifier uses (the least a classifier of these texts has to do).
//
// After the first classification has grown the block array, the timed loop
// must not allocate: counters array_regrowths (the array moved or grew) and
// live_alloc_change (heap blocks alive after the loop less before it) are
// both expected to be 0.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_alloc_count.h"
#include "bench_library.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/engine/engine_tokens.h"
#include "support/datasets/engine_word_list.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"
#include "verify/engine/engine_word_lists.h"
#include "verify/engine/rules/frx/rules_frx_blocks.h"
#include "verify/engine/rules/frx/rules_frx_state.h"

namespace {

namespace ke = kt::engine;

const char *const kFrxBenchTokens[] = {"APPARTEMENT 12", "BATIMENT B", "12 RUE DES LILAS", "75011", "PARIS"};

// An FRX instance with the word lists and the five tokens.
struct FrxBenchInstance {
    std::unique_ptr<ke::EngineInstance> instance = std::make_unique<ke::EngineInstance>();
    std::vector<ke::MapEntry> map;
    bool ok = false;

    FrxBenchInstance() {
        using kt::test::MakeResourceWordList;
        using kt::test::WordListOrder;
        ke::EngineWordSettings &w = instance->words;
        w.line2SubPremKeywords.list = MakeResourceWordList({"APPARTEMENT", "ETAGE", "PORTE"});
        w.line3SubPremKeywords.list = MakeResourceWordList({"BATIMENT", "RESIDENCE", "ENTREE"});
        w.line2SubPremKeywords.flags = Flags(3, 0x02);
        w.line3SubPremKeywords.flags = Flags(3, 0x02);
        w.streetDescPost = MakeResourceWordList({"RUE", "AVENUE", "CHEMIN", "BOULEVARD"}, WordListOrder::Sorted);
        w.lieuDitPost = MakeResourceWordList({"LIEU DIT", "LE BOURG"}, WordListOrder::Sorted);
        w.premSuffixPost = MakeResourceWordList({"BIS", "TER"}, WordListOrder::Sorted);
        w.frenchPrepositionForms = MakeResourceWordList({"DE", "DES", "DU", "LA", "LE"}, WordListOrder::Sorted);
        w.retentionExclusionWords = MakeResourceWordList({"FRANCE"}, WordListOrder::Sorted);
        std::vector<kt::test::EngineTokenSpec> tokenRows;
        for (const char *text : kFrxBenchTokens) tokenRows.push_back({.search = text});
        ok = kt::test::SetEngineTokens(instance.get(), std::span<const kt::test::EngineTokenSpec>(tokenRows)) == 0;
        for (uint32_t t = 0; ok && t < instance->input.address.count; ++t) instance->input.address.records[t].inputLine = t;
        AddMap(2, 0, 1, 0, 0, 0);    // 12: P11
        AddMap(2, 3, 15, 3, 0, 0);   // RUE DES LILAS: S11
        AddMap(3, 0, 4, 4, 0, 0);    // 75011: C11
        AddMap(4, 0, 4, 6, 1, 0);    // PARIS: L21
    }
    ~FrxBenchInstance() { ke::ReleaseEngineInstance(instance.get()); }

    // The French state holding the block array (made with the instance's
    // first classification).
    const ke::FrxRuleState *Frx() const { return ke::FrxStateOf(static_cast<const ke::EngineInstance *>(instance.get())); }

    static uint32_t *Flags(uint32_t n, uint32_t value) {
        auto *flags = static_cast<uint32_t *>(_AllocFixed(KT_ALLOC_ZERO, n * sizeof(uint32_t)));
        for (uint32_t i = 0; flags != nullptr && i < n; ++i) flags[i] = value;
        return flags;
    }
    void AddMap(uint32_t token, int32_t first, int32_t last, uint32_t object, uint32_t level, uint32_t tag) {
        ke::MapEntry e{};
        e.token = token;
        e.first = first;
        e.last = last;
        e.objectCode = object;
        e.level = level;
        e.tag = tag;
        e.score = 100;
        map.push_back(e);
    }
    StatusCode Classify() {
        ke::MatchRecord match{};
        uint32_t classifiedUnmapped = 0, unplaced = 0;
        int32_t swap = 0, ambiguous = 0;
        ke::FrxRuleState *frx = ke::FrxStateOf(instance.get());
        if (frx == nullptr) return KT_ERR_NO_MEMORY;
        return ke::FRXClassifyTextBlocks(instance.get(), &match, map.data(), nullptr, static_cast<uint32_t>(map.size()),
                                         &classifiedUnmapped, &frx->textBlocks, &frx->textBlockCount,
                                         &frx->textBlockCapacity, &swap, 0, &ambiguous, &unplaced);
    }
};

void BM_FrxClassify(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("library not started");
        return;
    }
    FrxBenchInstance bench;
    if (!bench.ok || bench.Classify() != 0) {
        state.SkipWithError("classification failed");
        return;
    }
    const ke::TextBlock *array = bench.Frx()->textBlocks;
    const uint32_t capacity = bench.Frx()->textBlockCapacity;
    const kt::bench::AllocationCounter allocations;
    uint64_t regrowths = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.Classify());
        if (bench.Frx()->textBlocks != array || bench.Frx()->textBlockCapacity != capacity) ++regrowths;
    }
    // Read before the counters below are added (their map allocates).
    const int64_t liveChange = allocations.Made().blocks;
    state.counters["classifications_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["blocks"] = bench.Frx()->textBlockCount;
    state.counters["array_regrowths"] = static_cast<double>(regrowths);
    state.counters["live_alloc_change"] = static_cast<double>(liveChange);
}
BENCHMARK(BM_FrxClassify);

// The yardstick: every word of the five tokens looked up once in the
// keyword and descriptor lists.
void BM_FrxWordLookupYardstick(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("library not started");
        return;
    }
    FrxBenchInstance bench;
    const ke::EngineWordSettings &w = bench.instance->words;
    const ke::ResourceWordList *lists[] = {&w.line2SubPremKeywords.list, &w.line3SubPremKeywords.list,
                                           &w.streetDescPost, &w.lieuDitPost, &w.premSuffixPost,
                                           &w.frenchPrepositionForms};
    for (auto _ : state) {
        uint32_t hits = 0;
        for (const char *text : kFrxBenchTokens) {
            const char *p = text;
            while (*p != '\0') {
                while (*p == ' ') ++p;
                if (*p == '\0') break;
                for (const ke::ResourceWordList *list : lists) {
                    uint32_t index = 0, length = 0;
                    hits += static_cast<uint32_t>(
                        ke::ScanResourcesEx(list->count, list->words, p, 0, &index, &length, 0, 1));
                }
                while (*p != '\0' && *p != ' ') ++p;
            }
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["lookups_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrxWordLookupYardstick);

}  // namespace
