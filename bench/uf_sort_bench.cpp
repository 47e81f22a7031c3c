// The pick-list sort that runs twice per search: SortAddresses on 1,000
// premise entries arriving in order and shuffled (entry comparisons and
// time per sort), and CompareTags on street texts with numbers (calls per
// second). The comparison's scratch buffers only grow: the timed loops
// count allocations (one index array per sort, none per comparison).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench_alloc_count.h"
#include "bench_library.h"
#include "capture/picklist/uf_picklist.h"
#include "capture/picklist/uf_sort.h"
#include "capture/uf_instance.h"
#include "kt_capture_sort.h"
#include "kt_memory.h"
#include "support/writers/lld_builder.h"

namespace {

// Both sort benchmarks use this size, so their comparisons and times per sort can be set side by
// side. The flats are numbered 1 to 1000.
constexpr uint64_t kSortBenchEntries = 1000;

// A session of its own with the root list current, holding count premise
// entries "Flat n" of one street, in order or shuffled.
class SortBenchList {
public:
    SortBenchList(uint64_t count, bool shuffled) : session_(new UFInstance()) {
        // Both pointers refer to the session's own root list, so they stay valid only as long as
        // the session does.
        session_->ptCrude = &session_->tBase;
        session_->ptCurrent = &session_->tBase;
        session_->tStepLevelHead.swLevel = -1;
        Picklist &list = session_->tBase;
        list.ptItems = static_cast<PicklistItem *>(_AllocFixed(KT_ALLOC_ZERO, count * sizeof(PicklistItem)));
        std::vector<uint64_t> numbers(count);
        for (uint64_t i = 0; i < count; ++i) numbers[i] = i + 1;
        // The fixed seed gives the same shuffle in each run of one build, so the comparison count
        // can be compared between runs.
        if (shuffled) std::shuffle(numbers.begin(), numbers.end(), std::mt19937(59));
        // All entries share one street and the score 80. They differ only in the flat number and
        // the premise value built from it: number 7 gives "Flat 7" and 1007.
        for (uint64_t i = 0; i < count; ++i) {
            kt::test::LLDBuilder b("GBR");
            b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH\x05STREET");
            char text[32];
            std::snprintf(text, sizeof text, "Flat %llu", static_cast<unsigned long long>(numbers[i]));
            b.Object(KT_OBJ_PREMISE).Level(0, 1000 + numbers[i]).Tag(0, text);
            // release() hands the data over to the list entry; otherwise the temporary owner would
            // free it at the end of this statement.
            list.ptItems[i].ptData = b.Build().release();
            list.ptItems[i].wScore = 80;
        }
        list.dwExactMatches = list.dwMatches = count;
        // The copies are shallow: they hold the same ptData pointers as the list, so only the list
        // may be cleared.
        saved_.assign(list.ptItems, list.ptItems + count);
    }
    ~SortBenchList() {
        ClearMatchHead(&session_->tBase);
        KTFreeFixed(session_->psCompareText1);
        KTFreeFixed(session_->psCompareText2);
    }
    UFInstance *Session() { return session_.get(); }
    Picklist *List() { return &session_->tBase; }
    // Puts the entries back into their first order.
    void Restore() { std::copy(saved_.begin(), saved_.end(), List()->ptItems); }

    // The entry comparisons one sort of the first order makes.
    uint64_t Comparisons() {
        // BuildInsertionIndex knows only positions, so this carries the context and the entries
        // through its user pointer, and Compare turns two positions back into entries.
        struct Counting {
            kt::capture::SortContext ctx;
            const PicklistItem *items;
            static int Compare(void *user, uint64_t placed, uint64_t added) {
                auto *c = static_cast<Counting *>(user);
                return kt::capture::CompareEntries(c->ctx, &c->items[placed], &c->items[added]);
            }
        } counting;
        counting.ctx.session = Session();
        counting.ctx.orderCount = kt::capture::GetSortOrder(Session(), &counting.ctx.order);
        counting.items = saved_.data();
        std::vector<uint64_t> index(saved_.size());
        // Only an index is built, over the saved copies, so the list itself keeps its order. The
        // index is thrown away; the count gathered in the context is the result.
        kt::capture::BuildInsertionIndex(saved_.size(), index.data(), &Counting::Compare, &counting);
        return counting.ctx.comparisons;
    }

private:
    std::unique_ptr<UFInstance> session_;
    std::vector<PicklistItem> saved_;
};

void SortBenchAddresses(benchmark::State &state, bool shuffled) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("library did not start");
        return;
    }
    SortBenchList list(kSortBenchEntries, shuffled);
    // Counting before the allocation counter starts keeps this call's own index array out of the
    // figures, and its comparisons already grow the session's scratch buffers.
    const uint64_t comparisons = list.Comparisons();
    uint64_t sorts = 0;
    kt::bench::AllocationCounter counter;
    for (auto _ : state) {
        // Without the restore, each sort after the first would get sorted input and the shuffled
        // case would measure the in-order one. The copy is untimed, and it writes into the
        // existing array.
        state.PauseTiming();
        list.Restore();
        state.ResumeTiming();
        benchmark::DoNotOptimize(SortAddresses(list.Session(), list.List(), nullptr, 0, 0));
        ++sorts;
    }
    // Taken before the counters are filled in, because adding entries to that map allocates too.
    const kt::bench::AllocationsMade made = counter.Made();
    list.Restore();
    state.counters["comparisons_per_sort"] = static_cast<double>(comparisons);
    state.counters["allocs_per_sort"] = sorts != 0 ? static_cast<double>(made.Total()) / sorts : 0;
}

void BM_SortAddressesInOrder(benchmark::State &state) { SortBenchAddresses(state, false); }
void BM_SortAddressesShuffled(benchmark::State &state) { SortBenchAddresses(state, true); }
BENCHMARK(BM_SortAddressesInOrder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortAddressesShuffled)->Unit(benchmark::kMicrosecond);

void BM_CompareTagsStreetTexts(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("library did not start");
        return;
    }
    // The last literal is split after \x05 because A is a hex digit and would otherwise be read as
    // part of the escape.
    static const char *const kTexts[] = {
        "12 HIGH STREET",     "12A HIGH STREET",         "2 HIGH STREET",      "FLAT 10, 4 MILL LANE",
        "FLAT 2, 4 MILL LANE", "UNIT 7 STATION ROAD",    "117 ST-JAMES\x11ROAD", "117 ST JAMES ROAD\x05" "ALIAS",
    };
    constexpr size_t kCount = sizeof kTexts / sizeof kTexts[0];
    UFInstance session{};
    CompareTags(&session, nullptr, kTexts[0], kTexts[3], KT_OBJ_STREET);  // grows the scratch buffers once
    uint64_t calls = 0;
    kt::bench::AllocationCounter counter;
    for (auto _ : state) {
        for (size_t i = 0; i < kCount; ++i) {
            // Each text is compared with the next and the last wraps round to the first, so the
            // eight texts give eight calls per pass.
            benchmark::DoNotOptimize(CompareTags(&session, nullptr, kTexts[i], kTexts[(i + 1) % kCount], KT_OBJ_STREET));
        }
        calls += kCount;
    }
    const kt::bench::AllocationsMade made = counter.Made();
    state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
    state.counters["allocs_per_call"] = calls != 0 ? static_cast<double>(made.Total()) / calls : 0;
    // The session is a local object that does not free these buffers itself, so they are released
    // by hand, after the allocations were read.
    KTFreeFixed(session.psCompareText1);
    KTFreeFixed(session.psCompareText2);
}
BENCHMARK(BM_CompareTagsStreetTexts);

}  // namespace
