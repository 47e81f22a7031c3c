// Case-insensitive comparison through the kernel tables, as sorted lists and
// section lookups use it, beside the C library's ASCII-only strcasecmp.
#include <benchmark/benchmark.h>
#include <strings.h>

#include <string>
#include <vector>

#include "kt_string.h"

namespace {

// Pairs of street-like words that agree ignoring case over most of their
// length, so that each comparison walks far before it decides.
std::vector<std::pair<std::string, std::string>> Pairs() {
    const char *words[] = {"Hauptstra\xDF" "e", "Rue de l'\xC9glise", "Kirkeg\xE5rdsvej", "High Street",
                           "Avenue des Champs-\xC9lys\xE9" "es", "M\xFCllerstra\xDF" "e", "Calle Mayor",
                           "\xC5" "boulevarden"};
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const char *word : words) {
        std::string upper(std::string(word).size(), '\0');
        KTStrUpper(upper.data(), word);
        pairs.emplace_back(word, upper + "X");
    }
    return pairs;
}

template <int (*Compare)(const char *, const char *)>
void BM_Compare(benchmark::State &state) {
    const auto pairs = Pairs();
    for (auto _ : state) {
        for (const auto &[a, b] : pairs) benchmark::DoNotOptimize(Compare(a.c_str(), b.c_str()));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}

int StrCaseCmp(const char *a, const char *b) { return strcasecmp(a, b); }

BENCHMARK(BM_Compare<_StrICmp>)->Name("_StrICmp");
BENCHMARK(BM_Compare<KTStrICmpAnsi>)->Name("KTStrICmpAnsi");
BENCHMARK(BM_Compare<KTStrCmpAnsi>)->Name("KTStrCmpAnsi");
BENCHMARK(BM_Compare<StrCaseCmp>)->Name("strcasecmp (ASCII only, for scale)");

void BM_ConvertToEbcdic(benchmark::State &state) {
    const std::string text(static_cast<size_t>(state.range(0)), 'a');
    std::string out(text.size() + 1, '\0');
    for (auto _ : state) {
        benchmark::DoNotOptimize(_StrConvertCodePage(out.data(), out.size(), KT_CP_EBCDIC_37, text.c_str(),
                                                     KT_CP_ANSI_1252));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ConvertToEbcdic)->Arg(64)->Arg(4096);

}  // namespace
