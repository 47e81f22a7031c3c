// The class edit distances of certified Australian street and locality
// texts on 30-character texts, beside the engine's plain edit distance and
// a textbook full-matrix Levenshtein over the same pairs in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/engine/levenshtein_reference.h"
#include "verify/engine/engine_country_hooks.h"
#include "verify/engine/engine_text.h"

namespace {

constexpr size_t kAusEdBenchLength = 30;

// Pairs of 30-character class-form texts (letters, '_' and class
// characters): the second a mutation of the first, with some separators
// written as the other text's class characters.
std::vector<std::pair<std::string, std::string>> AusEdBenchPairs() {
    std::mt19937 random(65);
    std::uniform_int_distribution<int> letter('A', 'Z');
    std::uniform_int_distribution<int> pick(0, 9);
    const std::string cls = "&'-./";
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int n = 0; n < 256; ++n) {
        std::string a(kAusEdBenchLength, ' ');
        for (char &c : a) c = pick(random) == 0 ? '_' : static_cast<char>(letter(random));
        std::string b = a;
        for (size_t i = 0; i < b.size(); ++i) {
            const int p = pick(random);
            if (b[i] == '_' && p < 5) b[i] = cls[static_cast<size_t>(p)];
            else if (p == 9) b[i] = static_cast<char>(letter(random));
        }
        pairs.emplace_back(std::move(a), std::move(b));
    }
    return pairs;
}

void BM_AusStreetNameED(benchmark::State &state) {
    const auto pairs = AusEdBenchPairs();
    for (auto _ : state) {
        for (const auto &[a, b] : pairs) {
            benchmark::DoNotOptimize(
                kt::engine::AUSStreetNameED(a.c_str(), b.c_str(), kt::engine::kOwnLength, kt::engine::kOwnLength));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}

void BM_AusLocalityED(benchmark::State &state) {
    const auto pairs = AusEdBenchPairs();
    for (auto _ : state) {
        for (const auto &[a, b] : pairs) {
            benchmark::DoNotOptimize(
                kt::engine::AUSLocalityED(a.c_str(), b.c_str(), kt::engine::kOwnLength, kt::engine::kOwnLength));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}

void BM_PlainStandardED(benchmark::State &state) {
    const auto pairs = AusEdBenchPairs();
    for (auto _ : state) {
        for (const auto &[a, b] : pairs) {
            benchmark::DoNotOptimize(
                kt::engine::StandardED(a.c_str(), b.c_str(), kt::engine::kOwnLength, kt::engine::kOwnLength));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}

void BM_TextbookLevenshtein(benchmark::State &state) {
    const auto pairs = AusEdBenchPairs();
    for (auto _ : state) {
        for (const auto &[a, b] : pairs) benchmark::DoNotOptimize(kt::test::ReferenceLevenshtein(a, b));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}

}  // namespace

BENCHMARK(BM_AusStreetNameED);
BENCHMARK(BM_AusLocalityED);
BENCHMARK(BM_PlainStandardED);
BENCHMARK(BM_TextbookLevenshtein);
