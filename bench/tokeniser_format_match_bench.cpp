// Postcode pattern matches per second (one call: one pattern at the start
// of one text) with the tolerance at 0, 1, 2 and 3 mistakes: each allowed
// mistake lets the matcher try a wrong, a missing and an extra character at
// every place where the text departs from the pattern, so the work grows
// with the tolerance. The calls run six GBR shapes over texts that match
// cleanly, with a look-alike, with a missing blank, with one or two wrong
// characters, and that do not match at all. Beside it in the same run a
// yardstick over the same pairs: a plain walk of the shape with no
// look-alikes and no repairs, the least any matcher does.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_alloc_count.h"
#include "bench_library.h"
#include "kt_string.h"
#include "kt_tokeniser.h"
#include "tokeniser/tok_format_match.h"
#include "tokeniser/tok_internal.h"

namespace {

const char *const kFmBenchPatterns[] = {"AN?NAA", "ANN?NAA", "AAN?NAA", "AANN?NAA", "ANA?NAA", "AANA?NAA"};

const char *const kFmBenchTexts[] = {
    "SW1A 1AA",         // clean
    "M1 1AE",           // clean
    "DN55 1PT LONDON",  // clean, text after it
    "CR2 6XH",          // clean
    "SW1A1AA",          // blank missing
    "SWIA 1AA",         // look-alike I for 1
    "B33 8TZ9",         // a character too many
    "EC1A 1B",          // a character missing
    "N1 9GUX",          // one wrong at the end
    "HIGH STREET",      // no postcode
    "12 CHURCH LANE",   // no postcode
};
constexpr size_t kFmBenchCalls = std::size(kFmBenchPatterns) * std::size(kFmBenchTexts);

// The settings of the calls: look-alikes 0 and 1 for letters, O and I for
// digits; no spacing characters.
PostcodeSetting FmBenchSetting() {
    PostcodeSetting setting{};
    std::strcpy(setting.sAlphaSubstitutes, "01");
    std::strcpy(setting.sNumericSubstitutes, "OI");
    return setting;
}

void BM_FormatMatch(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("the library did not start");
        return;
    }
    const uint32_t maxMistakes = static_cast<uint32_t>(state.range(0));
    const PostcodeSetting setting = FmBenchSetting();
    uint64_t matched = 0;
    for (const char *pattern : kFmBenchPatterns) {
        for (const char *text : kFmBenchTexts) {
            uint32_t hit = 0, length = 0, mistakes = 0, clean = 0;
            if (FormatMatch(nullptr, &setting, text, pattern, 0, 1, &mistakes, maxMistakes, &hit, nullptr, &length,
                            &clean, 0) != KT_OK) {
                state.SkipWithError("FormatMatch failed");
                return;
            }
        }
    }
    const kt::bench::AllocationCounter allocations;
    for (auto _ : state) {
        for (const char *pattern : kFmBenchPatterns) {
            for (const char *text : kFmBenchTexts) {
                uint32_t hit = 0, length = 0, mistakes = 0, clean = 0;
                benchmark::DoNotOptimize(FormatMatch(nullptr, &setting, text, pattern, 0, 1, &mistakes, maxMistakes,
                                                     &hit, nullptr, &length, &clean, 0));
                matched += hit;
            }
        }
    }
    const kt::bench::AllocationsMade made = allocations.Made();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kFmBenchCalls));
    // Matches per pass: how much the tolerance lets through.
    state.counters["matches"] =
        state.iterations() > 0 ? static_cast<double>(matched) / static_cast<double>(state.iterations()) : 0.0;
    state.counters["allocs"] = static_cast<double>(made.Total());
    if (made.Any()) state.SkipWithError("FormatMatch allocated");
}
BENCHMARK(BM_FormatMatch)->DenseRange(0, 3)->ArgName("maxMistakes");

// Yardstick: the shape walked once, letters for A, digits for N, blanks
// skipped for ?; true when the whole shape is met.
bool FmBenchPlainShape(const char *pattern, const char *text) {
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    for (const char *p = pattern; *p != '\0'; ++p) {
        if (*p == '?') {
            while (*t == ' ') ++t;
            continue;
        }
        const unsigned char folded = gachAsciiCodePage[*t];
        const bool letter = (folded >= 'A' && folded <= 'Z') || (folded >= 'a' && folded <= 'z');
        const bool digit = folded >= '0' && folded <= '9';
        if ((*p == 'A' && !letter) || (*p == 'N' && !digit)) return false;
        ++t;
    }
    return true;
}

void BM_PlainShapeYardstick(benchmark::State &state) {
    uint64_t matched = 0;
    for (auto _ : state) {
        for (const char *pattern : kFmBenchPatterns) {
            for (const char *text : kFmBenchTexts) {
                const bool hit = FmBenchPlainShape(pattern, text);
                benchmark::DoNotOptimize(hit);
                matched += hit ? 1 : 0;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kFmBenchCalls));
    state.counters["matches"] =
        state.iterations() > 0 ? static_cast<double>(matched) / static_cast<double>(state.iterations()) : 0.0;
}
BENCHMARK(BM_PlainShapeYardstick);

}  // namespace
