// Element reads and writes per second on one street address record with a
// range object (premise, a street with a matched public alias, locality,
// post town, postcode, and a range standing for the flat number):
// FindInData on a tag, on a sub-item and on the range node; AddItemToData
// replacing a tag's text and a range node's text. Beside them the
// yardsticks: a plain loop over the same record's arrays that finds the tag
// and copies its text, and one that also stores a new text in it. Each
// reports the allocations per call (only the stored texts may allocate).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "bench_alloc_count.h"
#include "bench_library.h"
#include "kt_memory.h"
#include "kt_vrh_lld.h"
#include "support/writers/lld_builder.h"

namespace {

constexpr size_t kTextRoom = 128;

kt::test::LLDPtr StreetRecord() {
    kt::test::LLDBuilder b("BENCH");
    b.Object(KT_OBJ_PREMISE).Level(0, 1010).Tag(0, "12");
    b.Object(KT_OBJ_STREET).Level(0, 1020).Tag(0, "HIGH\x11STREET\x05MAIN\x11ROAD\x0bHIGH\x11ST", 1).Tag(1, "NORTH");
    b.Object(KT_OBJ_PLACE).Level(2, 1030).Tag(0, "KENSINGTON");
    b.Object(KT_OBJ_PLACE).Level(1, 1040).Tag(0, "LONDON");
    b.Object(KT_OBJ_POSTCODE).Level(0, 1050).Tag(0, "W8\x11" "4PT");
    auto flat = b.Object(KT_OBJ_RANGE).Level(0, 1060).Range(0, 1).Item();
    flat.Numeric(1, 1).Step(1).Element(KT_OBJ_PREMISE, 1, 0).Tag(0, "FLAT\x11").Match("3B");
    return b.Build();
}

void ReportCalls(benchmark::State &state, const kt::bench::AllocationCounter &counter) {
    const kt::bench::AllocationsMade made = counter.Made();
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs_per_call"] = static_cast<double>(made.Total()) / static_cast<double>(state.iterations());
}

void FindBench(benchmark::State &state, uint32_t object, uint32_t level, uint32_t tag, uint32_t subItem) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("library not started");
        return;
    }
    const kt::test::LLDPtr lld = StreetRecord();
    char text[kTextRoom];
    const kt::bench::AllocationCounter counter;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FindInData(lld.get(), object, level, tag, subItem, text, sizeof text, 0));
        benchmark::ClobberMemory();
    }
    ReportCalls(state, counter);
}

void BM_FindInDataMatchedAlternative(benchmark::State &state) {
    FindBench(state, KT_OBJ_STREET, 0, 0, KT_VRH_SUBITEM_WHOLE);
}
BENCHMARK(BM_FindInDataMatchedAlternative);

void BM_FindInDataSubItem(benchmark::State &state) { FindBench(state, KT_OBJ_POSTCODE, 0, 0, 1); }
BENCHMARK(BM_FindInDataSubItem);

void BM_FindInDataRangeNode(benchmark::State &state) {
    FindBench(state, KT_OBJ_PREMISE, 1, 0, KT_VRH_SUBITEM_WHOLE);
}
BENCHMARK(BM_FindInDataRangeNode);

// Two texts of one length in turn, so that the stored text keeps its size.
void AddBench(benchmark::State &state, int range, uint32_t object, uint32_t level, uint32_t tag) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("library not started");
        return;
    }
    const kt::test::LLDPtr lld = StreetRecord();
    const char *texts[2] = {"HIGH\x11STREET", "MAIN\x11STREET"};
    uint32_t turn = 0;
    const kt::bench::AllocationCounter counter;
    for (auto _ : state) {
        benchmark::DoNotOptimize(AddItemToData(lld.get(), range, object, level, tag, texts[turn]));
        turn ^= 1;
    }
    ReportCalls(state, counter);
}

void BM_AddItemToDataTag(benchmark::State &state) { AddBench(state, 0, KT_OBJ_STREET, 0, 1); }
BENCHMARK(BM_AddItemToDataTag);

void BM_AddItemToDataRangeNode(benchmark::State &state) { AddBench(state, 1, KT_OBJ_PREMISE, 1, 0); }
BENCHMARK(BM_AddItemToDataRangeNode);

// Yardstick: the tag found by a plain walk over the record's arrays and its
// text copied whole, with no alternatives or sub-items looked at.
LLDTag *PlainFindTag(const LLD *lld, uint32_t object, uint32_t level, uint32_t tag) {
    for (uint32_t i = 0; i < lld->wObjCount; ++i) {
        const LLDObject *obj = lld->pptObj[i];
        if (obj->wObjectCode != object) continue;
        for (uint32_t j = 0; j < obj->wLevelCount; ++j) {
            LLDLevel *lvl = obj->pptLevel[j];
            if (lvl->wLevelNum != level) continue;
            for (uint32_t k = 0; k < lvl->wTagCount; ++k) {
                if (lvl->ptTag[k].wTagNum == tag) return &lvl->ptTag[k];
            }
        }
    }
    return nullptr;
}

void BM_YardstickPlainWalkAndCopy(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("library not started");
        return;
    }
    const kt::test::LLDPtr lld = StreetRecord();
    char text[kTextRoom];
    const kt::bench::AllocationCounter counter;
    for (auto _ : state) {
        const LLDTag *tag = PlainFindTag(lld.get(), KT_OBJ_STREET, 0, 0);
        const size_t length = std::min(std::strlen(tag->sTagData), sizeof text - 1);
        std::memcpy(text, tag->sTagData, length);
        text[length] = '\0';
        benchmark::DoNotOptimize(text);
        benchmark::ClobberMemory();
    }
    ReportCalls(state, counter);
}
BENCHMARK(BM_YardstickPlainWalkAndCopy);

void BM_YardstickPlainWalkAndStore(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("library not started");
        return;
    }
    const kt::test::LLDPtr lld = StreetRecord();
    const char *texts[2] = {"HIGH\x11STREET", "MAIN\x11STREET"};
    uint32_t turn = 0;
    const kt::bench::AllocationCounter counter;
    for (auto _ : state) {
        LLDTag *tag = PlainFindTag(lld.get(), KT_OBJ_STREET, 0, 1);
        const size_t length = std::strlen(texts[turn]);
        void *grown = _ReAllocFixed(tag->sTagData, KT_ALLOC_ZERO, length + 1);
        if (grown != nullptr) {
            tag->sTagData = static_cast<char *>(grown);
            std::memcpy(tag->sTagData, texts[turn], length + 1);
        }
        turn ^= 1;
        benchmark::ClobberMemory();
    }
    ReportCalls(state, counter);
}
BENCHMARK(BM_YardstickPlainWalkAndStore);

}  // namespace
