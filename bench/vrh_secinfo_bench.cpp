// Secondary-address lines classified (ClassifyItems) and grouped
// (GroupLineItems) per second over the sample definitions and 60 more,
// beside a yardstick that splits the same lines into words and looks each
// word up in a sorted array of the same words. The timed loop must not
// allocate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_alloc_count.h"
#include "bench_library.h"
#include "kt_string.h"
#include "kt_vrh_secinfo.h"
#include "support/engine/vrh_secinfo_fixture.h"

namespace {

// Runs ten short address lines through ClassifyItems and GroupLineItems, then through a plain word
// lookup for comparison. BenchSecInfoLists fills the definition lists and copies their words into
// a sorted vector; the first benchmark reads the lists, the second only the vector, so both work
// from the same vocabulary. One iteration covers the whole array, so rates are reported per line:
// 1000 iterations count as 10000 items.
constexpr const char *kLines[] = {
    "UNIT 5",          "3RD FLOOR",        "LEVEL 2 SHOP 12A", "LOT 7",           "GROUND FLOOR",
    "FLAT 7B",         "UNIT A 14",        "X 3",              "SUITE 401 LEVEL 4", "12/34",
};
constexpr int64_t kLineCount = static_cast<int64_t>(std::size(kLines));
constexpr int kExtraDefinitions = 60;

// The lists with the sample definitions and kExtraDefinitions more; every
// word of them for the yardstick.
struct BenchSecInfoLists {
    BenchSecInfoLists() {
        lists = std::make_unique<kt::test::SecInfoListsHolder>();
        ok = lists->status() == KT_OK && kt::test::AddSampleSecInfoDefinitions(*lists) == KT_OK;
        for (int n = 0; n < kExtraDefinitions && ok; ++n) {
            char word[32];
            std::snprintf(word, sizeof word, "DESIG%02d", n);
            // The two letters cycle with periods 2 and 3, so the 60 definitions cover all six
            // pairs ten times each: n = 5 gives L, O and DESIG05. The first failure clears ok and
            // ends the loop.
            ok = lists->AddDefinition(n % 2 == 0 ? 'F' : 'L', "NSO"[n % 3], {word}) == KT_OK;
        }
        uint64_t count = 0;
        KTListEntries(lists->complete(), &count);
        // The word starts after the first three bytes of an entry and runs to its null; it is
        // copied, so the vector does not depend on the list's memory.
        for (uint64_t n = 0; n < count; ++n) words.emplace_back(static_cast<const char *>(KTListLock(lists->complete(), n)) + 3);
        // Sorted without regard to case because the lookup compares that way, and lower_bound
        // needs the two orders to agree.
        std::sort(words.begin(), words.end(), [](const std::string &a, const std::string &b) { return KTStrICmpAnsi(a.c_str(), b.c_str()) < 0; });
    }
    std::unique_ptr<kt::test::SecInfoListsHolder> lists;
    std::vector<std::string> words;
    bool ok = false;
};

void BM_ClassifyAndGroup(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("the library did not start");
        return;
    }
    const BenchSecInfoLists data;
    if (!data.ok) {
        state.SkipWithError("the lists could not be made");
        return;
    }
    SecInfoLine line;
    SecInfoGroup groups[KT_SECINFO_LINE_ITEMS];
    uint64_t totalGroups = 0;
    const kt::bench::AllocationCounter allocations;
    for (auto _ : state) {
        for (const char *text : kLines) {
            // The same line object serves each text in turn, so its item count goes back to zero
            // first.
            line.byItemCount = 0;
            ClassifyItems(data.lists->full(), data.lists->complete(), "/", "", "-", &line, text, 0);
            uint32_t count = 0;
            GroupLineItems(KT_SECINFO_MODE_ALL_LINES, groups, &count, 1, 0, line.atItems, line.byItemCount);
            totalGroups += count;
            benchmark::DoNotOptimize(groups);
            benchmark::ClobberMemory();
        }
    }
    // Read before the counters are set, as adding entries to state.counters allocates memory
    // itself and could be counted.
    const kt::bench::AllocationsMade made = allocations.Made();
    state.SetItemsProcessed(state.iterations() * kLineCount);
    state.counters["groups/line"] =
        static_cast<double>(totalGroups) / static_cast<double>(std::max<int64_t>(1, state.iterations() * kLineCount));
    state.counters["allocs"] = static_cast<double>(made.Total());
    if (made.Any()) state.SkipWithError("the classification allocated in the timed loop");
}
BENCHMARK(BM_ClassifyAndGroup);

// Yardstick: each line split at white space, each word looked up by binary
// search (ignoring case) in the sorted words of the same lists.
void BM_SplitAndLookUpYardstick(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("the library did not start");
        return;
    }
    const BenchSecInfoLists data;
    uint64_t found = 0;
    for (auto _ : state) {
        for (const char *text : kLines) {
            const std::string_view line(text);
            size_t start = 0;
            while (start < line.size()) {
                // For the last word find returns npos, which min turns into the line's length. In
                // UNIT 5 the words end at 4 and 6, and start goes 0, 5, 7, which passes the length
                // of 6 and ends the loop.
                const size_t end = std::min(line.find(' ', start), line.size());
                const std::string_view word = line.substr(start, end - start);
                const auto at = std::lower_bound(data.words.begin(), data.words.end(), word,
                                                 [](const std::string &entry, std::string_view key) {
                                                     // Limited to the word's length because the view has
                                                     // no null at its end; a word that begins a longer
                                                     // entry therefore compares equal to it.
                                                     return KTStrNICmpAnsi(entry.c_str(), key.data(), key.size()) < 0;
                                                 });
                found += at != data.words.end() && KTStrNICmpAnsi(at->c_str(), word.data(), word.size()) == 0;
                start = end + 1;
            }
            benchmark::DoNotOptimize(found);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLineCount);
}
BENCHMARK(BM_SplitAndLookUpYardstick);

}  // namespace
