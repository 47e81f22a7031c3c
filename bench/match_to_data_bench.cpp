// Match-to-data calls per second on one street address record (premise
// with a house number, a two-word street, locality, post town, postcode)
// against a six-word input, in each of the three modes, and in the
// verification engine's mode with the street matched approximately.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_library.h"
#include "kt_general.h"
#include "kt_lld.h"
#include "kt_match.h"
#include "kt_memory.h"

namespace {

template <typename T>
T *Zeroed(uint64_t count = 1) {
    return static_cast<T *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(T) * count));
}

// A record of one level per object, each with one tag, built from the
// allocator's blocks so that KTLL2_DestroyData frees it.
class Record {
public:
    Record() {
        lld_ = Zeroed<LLD>();
        lld_->pptObj = Zeroed<LLDObject *>(12);
        lld_->wObjRoom = 12;
    }
    ~Record() { KTLL2_DestroyData(&lld_); }
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;

    Record &Add(uint32_t code, uint64_t pos, const char *text) {
        LLDObject *object = Zeroed<LLDObject>();
        object->wObjectCode = code;
        object->wLevelCount = 1;
        object->wLevelRoom = 1;
        object->pptLevel = Zeroed<LLDLevel *>(1);
        LLDLevel *level = Zeroed<LLDLevel>();
        level->dwPos = pos;
        level->wTagCount = 1;
        level->ptTag = Zeroed<LLDTag>(1);
        level->ptTag[0].wMatchNum = KT_LLD_UNMATCHED;
        level->ptTag[0].sTagData = static_cast<char *>(KTStoreFixed(text, std::strlen(text) + 1));
        level->dwMergedOvlPos = level->dwMergedRangeOffset = level->dwMergedOvlPos2 = KT_LLD_NONE;
        object->pptLevel[0] = level;
        lld_->pptObj[lld_->wObjCount++] = object;
        return *this;
    }
    LLD *get() const { return lld_; }

private:
    LLD *lld_ = nullptr;
};

constexpr const char *kInput = "12 HIGH STREET KENSINGTON LONDON W8";
constexpr uint32_t kSlots = 8;

struct Setup {
    Setup() {
        record.Add(KT_OBJ_POSTCODE, 500, "W8 5SA")
            .Add(KT_OBJ_PLACE, 1000, "LONDON")
            .Add(KT_OBJ_PLACE, 2000, "KENSINGTON")
            .Add(KT_OBJ_STREET, 3000, "HIGH STREET")
            .Add(KT_OBJ_PREMISE, 4000, "12");
        record.get()->pptObj[2]->pptLevel[0]->wLevelNum = 1;
    }
    // The library runs for the whole program, begun before the record:
    // records need its allocator.
    bool libraryStarted = kt::bench::BenchLibrary::Started();
    Record record;
    MatchItem items[kSlots] = {};
    char rangeText[KT_MATCH_TEXT_SIZE] = {};
};

void Finish(benchmark::State &state, int result) {
    state.SetItemsProcessed(state.iterations());
    state.counters["result"] = result;
}

void BM_MatchToData(benchmark::State &state) {
    Setup s;
    int result = 0;
    for (auto _ : state) {
        result = KTLL2_MatchToData(s.record.get(), kInput, s.rangeText, s.items, kSlots, nullptr, 0, 0);
        benchmark::DoNotOptimize(result);
    }
    Finish(state, result);
}
BENCHMARK(BM_MatchToData);

void BM_SingleLineMatchToData(benchmark::State &state) {
    Setup s;
    int result = 0;
    for (auto _ : state) {
        result = KTLL2_SingleLineMatchToData(s.record.get(), kInput, s.rangeText, s.items, kSlots, nullptr, 0,
                                             nullptr, 0, nullptr, 0, 0, 0);
        benchmark::DoNotOptimize(result);
    }
    Finish(state, result);
}
BENCHMARK(BM_SingleLineMatchToData);

void BM_VireonMatchToData(benchmark::State &state) {
    Setup s;
    // With a term element the street is matched approximately.
    const OLT street{KT_OBJ_STREET, 0, 0};
    const bool approximate = state.range(0) != 0;
    int result = 0;
    for (auto _ : state) {
        result = KTLL2_VireonMatchToData(s.record.get(), kInput, s.rangeText, s.items, kSlots, nullptr, 0,
                                         approximate ? &street : nullptr, approximate ? 1 : 0, nullptr, 0, 0, 0, 0,
                                         nullptr, 0, nullptr, 0);
        benchmark::DoNotOptimize(result);
    }
    Finish(state, result);
}
BENCHMARK(BM_VireonMatchToData)->ArgName("approximate_street")->Arg(0)->Arg(1);

}  // namespace
