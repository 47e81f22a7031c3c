// The engine's word-list scanners on a 40-word street descriptor list:
// prefix scan, fuzzy prefix scan and sorted whole-word look-up, in calls
// per second (items). Each has a yardstick in the same run that does the
// same job the plain way: std::string lower-case copies of the text and of
// the words, compared with std::string operations (a two-row Levenshtein
// for the fuzzy scan, std::lower_bound for the look-up).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_library.h"
#include "support/datasets/engine_word_list.h"
#include "verify/engine/engine_word_lists.h"

namespace {

// Times three word-list scans of the engine against plain string code doing comparable work. One
// fixed descriptor list and one fixed set of texts feed both sides, so the two rates of a pair can
// be compared. Lists are built before the timed loop; the yardsticks lower-case the descriptors
// there too, but lower-case each text inside the loop, as part of the cost of a call. One
// iteration goes through the whole set of inputs, so the item count is iterations times inputs.
// The engine benchmarks skip themselves with an error if the library has not started.
const std::vector<std::string> &WordListBenchDescriptors() {
    static const std::vector<std::string> words = {
        "ALLEY",   "ANNEX",    "ARCADE",   "AVENUE",    "BOULEVARD", "BRIDGE",  "BYPASS",  "CIRCLE",
        "CLOSE",   "COURT",    "CRESCENT", "DRIVE",     "ESPLANADE", "FREEWAY", "GARDENS", "GATE",
        "GREEN",   "GROVE",    "HEIGHTS",  "HIGHWAY",   "HILL",      "LANE",    "MEWS",    "MOTORWAY",
        "PARADE",  "PARK",     "PASSAGE",  "PATH",      "PLACE",     "PLAZA",   "PROMENADE", "QUAY",
        "RISE",    "ROAD",     "ROW",      "SQUARE",    "STREET",    "TERRACE", "VIEW",    "WAY"};
    return words;
}

// Candidate words as the scanners meet them: descriptors followed by more
// text, misspelt descriptors, and ordinary street names.
const std::vector<std::string> &WordListBenchTexts() {
    // The mix gives both hits and full misses: in the prefix yardstick STREET 12 is matched by the
    // 37th descriptor, while BAKER STREET begins with none and costs all 40 comparisons.
    static const std::vector<std::string> texts = {
        "STREET 12",       "AVENUE DES FLEURS", "HIGH",         "RAOD 5",      "TERRACE",      "BAKER STREET",
        "BOULEVRD NORTH",  "CRESCENT 4A",       "MILLFIELD",    "WAY OUT",     "PROMENADE 1",  "CHURCH LANE",
        "SQAURE GARDENS",  "QUAY",              "STATION ROAD", "ESPLANDE 7"};
    return texts;
}

std::string WordListBenchLower(const std::string &text) {
    std::string lower(text);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which a signed char can hold.
    for (char &ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return lower;
}

std::vector<std::string> WordListBenchLowerWords() {
    std::vector<std::string> lower;
    for (const auto &word : WordListBenchDescriptors()) lower.push_back(WordListBenchLower(word));
    return lower;
}

// A prefix match counts only if the word stops at the end of the text, or before white space or a
// digit. So "way" matches "way out" but would not match "wayne". The caller must keep at within
// text.size().
bool WordListBenchEndsWord(const std::string &text, size_t at) {
    return at == text.size() || std::isspace(static_cast<unsigned char>(text[at])) != 0 ||
           std::isdigit(static_cast<unsigned char>(text[at])) != 0;
}

// Two-row Levenshtein distance of a's first aLength characters and b.
uint32_t WordListBenchDistance(const std::string &a, size_t aLength, const std::string &b) {
    std::vector<uint32_t> previous(b.size() + 1);
    std::vector<uint32_t> current(b.size() + 1);
    // Row 0 compares an empty prefix of a with b: reaching the first j characters of b takes j
    // insertions.
    for (size_t j = 0; j <= b.size(); ++j) previous[j] = static_cast<uint32_t>(j);
    for (size_t i = 1; i <= aLength; ++i) {
        current[0] = static_cast<uint32_t>(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            // The cheapest of dropping a character of a, inserting one of b, or pairing the two,
            // which costs 1 only if they differ.
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] != b[j - 1] ? 1u : 0u)});
        }
        // The finished row becomes previous, and the older one is overwritten in the next round.
        // After the last swap the result is therefore in previous; with aLength 0 it is still row
        // 0, giving b.size().
        std::swap(previous, current);
    }
    return previous[b.size()];
}

void BM_ScanResources(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) return state.SkipWithError("library did not start");
    kt::test::ScopedWordList list(kt::test::MakeResourceWordList(WordListBenchDescriptors()));
    const auto &texts = WordListBenchTexts();
    for (auto _ : state) {
        for (const auto &text : texts) {
            uint32_t index = 0;
            uint32_t length = 0;
            benchmark::DoNotOptimize(
                kt::engine::ScanResources(list.count(), list.words(), text.c_str(), 0, &index, &length, 1));
            benchmark::DoNotOptimize(index);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_ScanResources);

void BM_ScanResourcesYardstick(benchmark::State &state) {
    const auto words = WordListBenchLowerWords();
    const auto &texts = WordListBenchTexts();
    for (auto _ : state) {
        for (const auto &text : texts) {
            const std::string lower = WordListBenchLower(text);
            int found = 0;
            // Stops at the first descriptor that fits, so the cost of a hit depends on its place
            // in the list.
            for (size_t i = 0; i < words.size() && found == 0; ++i) {
                const std::string &word = words[i];
                if (word.size() <= lower.size() && lower.compare(0, word.size(), word) == 0 &&
                    WordListBenchEndsWord(lower, word.size())) {
                    found = 1;
                }
            }
            benchmark::DoNotOptimize(found);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_ScanResourcesYardstick);

void BM_ScanResourcesFuzzy(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) return state.SkipWithError("library did not start");
    std::vector<kt::test::FuzzyWord> entries;
    // Words of more than four letters may differ by one edit; shorter ones such as ROAD must match
    // exactly. The pointers stay valid because the descriptors live in a function-local static
    // vector.
    for (const auto &word : WordListBenchDescriptors()) entries.push_back({word.c_str(), word.size() > 4 ? 1u : 0u});
    kt::test::ScopedFuzzyWordList list(kt::test::MakeFuzzyResourceWordList(entries));
    const auto &texts = WordListBenchTexts();
    for (auto _ : state) {
        for (const auto &text : texts) {
            uint32_t index = 0;
            uint32_t length = 0;
            benchmark::DoNotOptimize(kt::engine::ScanResourcesFuzzy(list.count(), list.words(), list.distances(),
                                                                    text.c_str(), &index, &length));
            benchmark::DoNotOptimize(length);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_ScanResourcesFuzzy);

void BM_ScanResourcesFuzzyYardstick(benchmark::State &state) {
    const auto words = WordListBenchLowerWords();
    const auto &texts = WordListBenchTexts();
    for (auto _ : state) {
        for (const auto &text : texts) {
            const std::string lower = WordListBenchLower(text);
            int found = 0;
            for (size_t i = 0; i < words.size() && found == 0; ++i) {
                const size_t n = words[i].size();
                const size_t e = n > 4 ? 1 : 0;
                // A distance of at most e is possible only if the lengths differ by at most e, so
                // only prefixes of n - e to n + e characters are tried. n - e cannot wrap, since e
                // is 1 only when n exceeds 4.
                for (size_t k = n - e; k <= n + e && k <= lower.size() && found == 0; ++k) {
                    // The prefix must end at a space or at the end of the text. Unlike the plain
                    // prefix yardstick, a digit does not end it.
                    if (k < lower.size() && lower[k] != ' ') continue;
                    // For BOULEVRD NORTH against "boulevard", k = 8 stops at the space and the
                    // distance is 1, a hit. SQAURE misses "square", because swapped letters cost
                    // two edits.
                    if (WordListBenchDistance(lower, k, words[i]) <= e) found = 1;
                }
            }
            benchmark::DoNotOptimize(found);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_ScanResourcesFuzzyYardstick);

// Whole words: the first word of each text.
std::vector<std::string> WordListBenchFirstWords() {
    std::vector<std::string> firstWords;
    // For a text without a space find returns npos, and substr then takes the whole text, as for
    // QUAY.
    for (const auto &text : WordListBenchTexts()) firstWords.push_back(text.substr(0, text.find(' ')));
    return firstWords;
}

void BM_SeekResource(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) return state.SkipWithError("library did not start");
    kt::test::ScopedWordList list(
        kt::test::MakeResourceWordList(WordListBenchDescriptors(), kt::test::WordListOrder::Sorted));
    const auto words = WordListBenchFirstWords();
    for (auto _ : state) {
        for (const auto &word : words) {
            benchmark::DoNotOptimize(kt::engine::SeekResource(list.count(), list.words(), word.c_str()));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words.size()));
}
BENCHMARK(BM_SeekResource);

void BM_SeekResourceYardstick(benchmark::State &state) {
    auto sorted = WordListBenchLowerWords();
    // std::lower_bound needs ascending order under the same comparison, so the sort is done on the
    // lower-cased words.
    std::sort(sorted.begin(), sorted.end());
    const auto words = WordListBenchFirstWords();
    for (auto _ : state) {
        for (const auto &word : words) {
            const std::string lower = WordListBenchLower(word);
            const auto at = std::lower_bound(sorted.begin(), sorted.end(), lower);
            // lower_bound gives the first word not less than the key, so equality must still be
            // checked: "high" lands on "highway" and is a miss. The end test comes first because
            // end() must not be dereferenced.
            benchmark::DoNotOptimize(at != sorted.end() && *at == lower);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words.size()));
}
BENCHMARK(BM_SeekResourceYardstick);

}  // namespace
