// Terms evaluations of stage-script trees over a six-token input, one
// evaluation per token as a stage selects its terms: a word-test expression
// and an element expression, each beside the same predicate written
// directly in C++ over the tokens (the yardstick).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bench_library.h"
#include "kt_general.h"
#include "support/engine/engine_tokens.h"
#include "support/datasets/engine_word_list.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_input_words.h"
#include "verify/engine/settings/engine_script.h"

namespace {


// An instance with a street descriptor list and the six tokens of
// "FLAT 3, 12 HIGH STREET, LOWER TOWN, LONDON, SW1A 1AA, UNITED KINGDOM".
// The library (its allocator) is begun at the first instance and ended at
// exit, before the library's own statics.
struct ScriptBenchInstance {
    // Members are initialised before this body runs, so started is already known here. When the
    // library did not start, the instance keeps its default state with no tokens, and each
    // benchmark must check started before using it.
    ScriptBenchInstance() {
        if (!started) return;
        // The words are passed in alphabetical order to match the Sorted flag, so a new word
        // belongs at its alphabetical place. STREET is the one entry that occurs in the token
        // texts below.
        instance->settings.streetDescSearch = kt::test::MakeResourceWordList(
            {"AVENUE", "CLOSE", "COURT", "DRIVE", "GARDENS", "LANE", "PLACE", "ROAD", "SQUARE", "STREET", "TERRACE",
             "WAY"},
            kt::test::WordListOrder::Sorted);
        kt::test::SetEngineTokens(instance.get(),
                                  {
                                      {.search = "FLAT 3", .batch = {{0, 0, 1}}},
                                      {.search = "12 HIGH STREET", .batch = {{3, 0, 10}, {0, 0, 0}}},
                                      {.search = "LOWER TOWN", .batch = {{3, 1, 2}, {6, 1, 0}}},
                                      {.search = "LONDON", .batch = {{6, 0, 0}}},
                                      {.search = "SW1A 1AA", .batch = {{4, 0, 0}}, .lineMark = 1},
                                      {.search = "UNITED KINGDOM"},
                                  });
    }
    ~ScriptBenchInstance() {
        // This body runs before the unique_ptr frees the object, so the release still works on a
        // live instance.
        if (started) kt::engine::ReleaseEngineInstance(instance.get());
    }
    // Declared ahead of instance on purpose: members are built in declaration order, so the
    // library is begun before the engine instance is allocated.
    const bool started = kt::bench::BenchLibrary::Started();
    std::unique_ptr<kt::engine::EngineInstance> instance = std::make_unique<kt::engine::EngineInstance>();
};

// Parses the text once, outside the timed loop, so only the evaluation of the finished tree is
// measured.
void ScriptBenchTree(benchmark::State &state, const char *text) {
    ScriptBenchInstance bench;
    if (!bench.started) return state.SkipWithError("the library did not start");
    kt::engine::EngineInstance *instance = bench.instance.get();
    kt::engine::ExprNode *root = nullptr;
    const StatusCode status = kt::engine::ParseTermSpec(instance, &root, text, 0);
    if (status != 0) {
        state.SkipWithError(("parse failed: " + std::to_string(status)).c_str());
        return;
    }
    const uint32_t count = instance->input.address.count;
    for (auto _ : state) {
        for (uint32_t i = 0; i < count; ++i) benchmark::DoNotOptimize(kt::engine::ExprHolds(instance, i, root));
    }
    // One item is one token evaluated, six per iteration, the same unit as in the direct versions,
    // so the rates compare directly.
    state.SetItemsProcessed(state.iterations() * count);
    kt::engine::DestroyExprTree(root);
}

void BM_WordTestTree(benchmark::State &state) { ScriptBenchTree(state, "AND(NOT(N),LO(R(SD)))"); }
void BM_ElementTree(benchmark::State &state) { ScriptBenchTree(state, "AND(OR(S00n,L02n),NOT(S1Be),NOT(POSTCODE))"); }

// AND(NOT(N),LO(R(SD))) by hand: the same word tests, the rightmost street
// descriptor looked for again for each token as the tree does.
void BM_WordTestDirect(benchmark::State &state) {
    ScriptBenchInstance bench;
    if (!bench.started) return state.SkipWithError("the library did not start");
    kt::engine::EngineInstance *instance = bench.instance.get();
    const kt::engine::EngineTokenArray &tokens = instance->input.address;
    // The bits must equal 0x20 exactly to rule a token out; 0x20 together with another bit still
    // passes this part.
    auto numeric = [&](uint32_t j) {
        const kt::engine::EngineToken &t = tokens.records[j];
        return kt::engine::IsNumeric(t.searchText) && t.lineMark == 0 && (t.batchBits | t.userBits) != 0x20;
    };
    auto street = [&](uint32_t j) {
        const kt::engine::EngineToken &t = tokens.records[j];
        // A token with no bits set is turned down before its text is searched.
        return (t.batchBits | t.userBits) != 0 && kt::engine::ContainsStreetDesc(instance, t.searchText);
    };
    for (auto _ : state) {
        for (uint32_t i = 0; i < tokens.count; ++i) {
            bool holds = false;
            if (!numeric(i)) {
                // 0xffff stands for no street found. It needs its own check below, because i <
                // 0xffff would otherwise hold for every token.
                uint32_t right = 0xffff;
                // Counts j down from the token count and looks at j - 1, so the unsigned index
                // never wraps below zero and an empty list is skipped. The first hit from the end
                // is the rightmost: here only token 1 contains a listed word, so right becomes 1
                // and only token 0 can hold.
                for (uint32_t j = tokens.count; j > 0; --j) {
                    if (street(j - 1)) {
                        right = j - 1;
                        break;
                    }
                }
                holds = right != 0xffff && i < right;
            }
            benchmark::DoNotOptimize(holds);
        }
    }
    state.SetItemsProcessed(state.iterations() * tokens.count);
}

// AND(OR(S00n,L02n),NOT(S1Be),NOT(POSTCODE)) by hand.
void BM_ElementDirect(benchmark::State &state) {
    ScriptBenchInstance bench;
    if (!bench.started) return state.SkipWithError("the library did not start");
    const kt::engine::EngineTokenArray &tokens = bench.instance->input.address;
    for (auto _ : state) {
        for (uint32_t i = 0; i < tokens.count; ++i) {
            const kt::engine::EngineToken &t = tokens.records[i];
            // User items replace the batch items entirely when any user bit is set, whereas the
            // bit test below combines both sets of bits.
            const OLT *items = t.userBits != 0 ? t.userItems : t.batchItems;
            const uint32_t n = t.userBits != 0 ? t.userCount : t.batchCount;
            bool place = false;
            // Starts true and is cleared by the first item that differs, so a token without items
            // keeps it true and fails the predicate. The items {3, 0, 10} and {0, 0, 0} of token 1
            // clear it at the second.
            bool allStreet = true;
            for (uint32_t e = 0; e < n; ++e) {
                place = place || (items[e].wObjectCode == 6 && items[e].wTag == 1);
                allStreet = allStreet && items[e].wObjectCode == 3 && items[e].wLevel == 0 && items[e].wTag == 10;
            }
            // A line mark of 1 rejects a token whatever its items, as with SW1A 1AA.
            const bool holds = (((t.batchBits | t.userBits) & 0x8) != 0 || place) && !allStreet && t.lineMark != 1;
            benchmark::DoNotOptimize(holds);
        }
    }
    state.SetItemsProcessed(state.iterations() * tokens.count);
}

// Each tree is registered just before its yardstick, so the two results stand next to each other
// in the report.
BENCHMARK(BM_WordTestTree)->Name("Terms AND(NOT(N),LO(R(SD)))");
BENCHMARK(BM_WordTestDirect)->Name("same predicate in C++ (yardstick)");
BENCHMARK(BM_ElementTree)->Name("Terms AND(OR(S00n,L02n),NOT(S1Be),NOT(POSTCODE))");
BENCHMARK(BM_ElementDirect)->Name("same element predicate in C++ (yardstick)");

}  // namespace
