// The engine's edit distance on street-like words of 5 to 20 characters,
// beside a textbook full-matrix Levenshtein (a vector of rows) over the
// same pairs, as the yardstick.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "verify/engine/engine_text.h"
#include "support/engine/levenshtein_reference.h"

namespace {

// Pairs of words: the second a mutation of the first (a few substitutions,
// insertions and deletions), as candidate words near an input word are.
std::vector<std::pair<std::string, std::string>> EditBenchPairs() {
    std::mt19937 random(20);
    std::uniform_int_distribution<int> length(5, 20);
    std::uniform_int_distribution<int> letter('A', 'Z');
    std::uniform_int_distribution<int> edits(0, 3);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int n = 0; n < 256; ++n) {
        std::string a(static_cast<size_t>(length(random)), ' ');
        for (char &c : a) c = static_cast<char>(letter(random));
        std::string b = a;
        for (int e = edits(random); e > 0; --e) {
            const size_t at = std::uniform_int_distribution<size_t>(0, b.size() - 1)(random);
            switch (e % 3) {
                case 0: b[at] = static_cast<char>(letter(random)); break;
                case 1: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(letter(random))); break;
                default: if (b.size() > 5) b.erase(at, 1); break;
            }
        }
        if (b.size() > 20) b.resize(20);
        pairs.emplace_back(std::move(a), std::move(b));
    }
    return pairs;
}

void BM_StandardED(benchmark::State &state) {
    const auto pairs = EditBenchPairs();
    for (auto _ : state) {
        for (const auto &[a, b] : pairs) {
            benchmark::DoNotOptimize(
                kt::engine::StandardED(a.c_str(), b.c_str(), kt::engine::kOwnLength, kt::engine::kOwnLength));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}

void BM_TextbookLevenshtein(benchmark::State &state) {
    const auto pairs = EditBenchPairs();
    for (auto _ : state) {
        for (const auto &[a, b] : pairs) benchmark::DoNotOptimize(kt::test::ReferenceLevenshtein(a, b));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}

BENCHMARK(BM_StandardED)->Name("StandardED");
BENCHMARK(BM_TextbookLevenshtein)->Name("full-matrix Levenshtein (yardstick)");

}  // namespace
