// Sorted-list insertion and search: strings and fixed-size records in
// random order, from tiny lists (a handful of entries, the common case) to
// lists of 100,000 entries. The record inserts report the heap allocations
// per entry and run beside two yardsticks on the same keys: std::multiset
// (one node per entry, as the list keeps one block per entry) and a model of
// one flat pointer array grown by 32 slots at a time, as lists once were.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench_alloc_count.h"
#include "bench_library.h"
#include "kt_general.h"
#include "kt_list.h"

namespace {

// Lists need the library's allocator: each benchmark begins the library
// (once, ended at exit after the benchmarks and before the library's
// statics) and is skipped when it did not start.
bool ListBenchStarted(benchmark::State &state) {
    if (kt::bench::BenchLibrary::Started()) return true;
    state.SkipWithError("the library did not start");
    return false;
}

// Fills the list; false when an add fails.
template <typename Keys, typename Entry>
bool Fill(HLIST list, const Keys &keys, Entry entry) {
    if (list == nullptr) return false;
    for (const auto &k : keys) {
        if (_ListAdd(list, entry(k), nullptr) != KT_OK) return false;
    }
    return true;
}

int CompareU32(const void *pvKey, const void *pvEntry, void *) {
    const uint32_t a = *static_cast<const uint32_t *>(pvKey);
    const uint32_t b = *static_cast<const uint32_t *>(pvEntry);
    return (a > b) - (a < b);
}

std::vector<uint32_t> RandomKeys(size_t n) {
    std::mt19937 random(42);
    std::vector<uint32_t> keys(n);
    for (uint32_t &k : keys) k = static_cast<uint32_t>(random());
    return keys;
}

std::vector<std::string> RandomNames(size_t n) {
    std::vector<std::string> names;
    names.reserve(n);
    for (uint32_t k : RandomKeys(n)) {
        char text[32];
        std::snprintf(text, sizeof text, "STREET %08X", k);
        names.emplace_back(text);
    }
    return names;
}

// Heap allocations (malloc, calloc, realloc) per inserted entry over the
// timed loop, making and deleting the list included. (The heap blocks
// alive are back where they began once each list is deleted.)
void ReportAllocationsPerEntry(benchmark::State &state, const kt::bench::AllocationsMade &made) {
    const double entries = static_cast<double>(state.iterations()) * static_cast<double>(state.range(0));
    state.counters["heap_allocs_per_entry"] = static_cast<double>(made.heap) / entries;
}

void BM_SortedRecordInsert(benchmark::State &state) {
    if (!ListBenchStarted(state)) return;
    const auto keys = RandomKeys(static_cast<size_t>(state.range(0)));
    const kt::bench::AllocationCounter counter;
    for (auto _ : state) {
        HLIST list = _ListCreate(0, CompareU32, sizeof(uint32_t), nullptr);
        const bool filled = Fill(list, keys, [](const uint32_t &k) { return &k; });
        KTListDelete(list);
        if (!filled) return state.SkipWithError("adding failed");
    }
    ReportAllocationsPerEntry(state, counter.Made());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Yardstick: the same keys into a std::multiset.
void BM_YardstickMultisetInsert(benchmark::State &state) {
    const auto keys = RandomKeys(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::multiset<uint32_t> set;
        for (uint32_t k : keys) set.insert(k);
        benchmark::DoNotOptimize(set.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Yardstick: a model of the former list layout, one flat array of entry
// pointers grown by 32 slots at a time, one heap block per entry, a search
// by halves through the compare function and a move of the later pointers.
void BM_YardstickFlatArray32Step(benchmark::State &state) {
    const auto keys = RandomKeys(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        void **slots = nullptr;
        size_t count = 0;
        size_t capacity = 0;
        bool ok = true;
        for (const uint32_t &k : keys) {
            if (count == capacity) {
                void *grown = std::realloc(slots, (capacity + 32) * sizeof(void *));
                if (grown == nullptr) {
                    ok = false;
                    break;
                }
                slots = static_cast<void **>(grown);
                capacity += 32;
            }
            size_t lo = 0;
            size_t hi = count;
            while (lo < hi) {
                const size_t mid = lo + (hi - lo) / 2;
                if (CompareU32(&k, slots[mid], nullptr) < 0) {
                    hi = mid;
                } else {
                    lo = mid + 1;
                }
            }
            void *entry = std::malloc(sizeof k);
            if (entry == nullptr) {
                ok = false;
                break;
            }
            std::memcpy(entry, &k, sizeof k);
            std::memmove(slots + lo + 1, slots + lo, (count - lo) * sizeof(void *));
            slots[lo] = entry;
            ++count;
        }
        for (size_t i = 0; i < count; ++i) std::free(slots[i]);
        std::free(slots);
        if (!ok) return state.SkipWithError("no memory");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The list sizes every benchmark runs at.
void ListSizes(benchmark::internal::Benchmark *bench) {
    for (int64_t size : {8, 64, 1000, 10000, 100000}) bench->Arg(size);
}

BENCHMARK(BM_SortedRecordInsert)->Apply(ListSizes);
BENCHMARK(BM_YardstickMultisetInsert)->Apply(ListSizes);
BENCHMARK(BM_YardstickFlatArray32Step)->Apply(ListSizes);

void BM_SortedStringInsert(benchmark::State &state) {
    if (!ListBenchStarted(state)) return;
    const auto names = RandomNames(static_cast<size_t>(state.range(0)));
    const kt::bench::AllocationCounter counter;
    for (auto _ : state) {
        HLIST list = _ListCreate(KT_LIST_UNIQUE, KTListStrICmp, KT_LIST_STRINGS, nullptr);
        const bool filled = Fill(list, names, [](const std::string &name) { return name.c_str(); });
        KTListDelete(list);
        if (!filled) return state.SkipWithError("adding failed");
    }
    ReportAllocationsPerEntry(state, counter.Made());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortedStringInsert)->Apply(ListSizes);

void BM_SortedStringFind(benchmark::State &state) {
    if (!ListBenchStarted(state)) return;
    const auto names = RandomNames(static_cast<size_t>(state.range(0)));
    HLIST list = _ListCreate(KT_LIST_UNIQUE, KTListStrICmp, KT_LIST_STRINGS, nullptr);
    if (!Fill(list, names, [](const std::string &name) { return name.c_str(); })) {
        KTListDelete(list);
        return state.SkipWithError("adding failed");
    }
    size_t next = 0;
    for (auto _ : state) {
        uint64_t index = 0;
        int found = 0;
        KTListFind(list, names[next].c_str(), &index, &found);
        benchmark::DoNotOptimize(index);
        next = (next + 1) % names.size();
    }
    KTListDelete(list);
}
BENCHMARK(BM_SortedStringFind)->Apply(ListSizes);

void BM_SortedRecordFind(benchmark::State &state) {
    if (!ListBenchStarted(state)) return;
    const auto keys = RandomKeys(static_cast<size_t>(state.range(0)));
    HLIST list = _ListCreate(0, CompareU32, sizeof(uint32_t), nullptr);
    if (!Fill(list, keys, [](const uint32_t &k) { return &k; })) {
        KTListDelete(list);
        return state.SkipWithError("adding failed");
    }
    size_t next = 0;
    for (auto _ : state) {
        uint64_t index = 0;
        int found = 0;
        KTListFind(list, &keys[next], &index, &found);
        benchmark::DoNotOptimize(index);
        next = (next + 1) % keys.size();
    }
    KTListDelete(list);
}
BENCHMARK(BM_SortedRecordFind)->Apply(ListSizes);

}  // namespace
