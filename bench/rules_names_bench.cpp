// Name scoring per candidate: ScoreNames on a premise with ten person
// records of the additional data set "pers" (family name SMITH, each with a child holding a different
// forename) against the input SMITH / JOHN, which matches the fifth record
// in full; so every call takes one copy of the best person record, and that
// copy is the only allocation a candidate may make (the counters report
// every allocation of the timed loop).
//
// BM_BestPersonCopy shows what that copy alone allocates.
//
// Yardstick in the same run: the same store walk (position, move down, read
// each record and its child) comparing the data texts with the input texts
// case-insensitively, with no scoring and no copy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_alloc_count.h"
#include "bench_library.h"
#include "engine_bench_support.h"
#include "kt_lld.h"
#include "kt_memory.h"
#include "kt_status_store.h"
#include "kt_string.h"
#include "support/writers/ads_writer.h"
#include "support/writers/dictionary_writer.h"
#include "support/engine/engine_store_setup.h"
#include "support/temp_dir.h"
#include "support/writers/tree_writer.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_result_hooks.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/scoring/engine_priority.h"
#include "verify/engine/engine_seams.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/rules/names/rules_names_state.h"

namespace {

using kt::engine::EngineInstance;

constexpr const char *kNamesBenchForenames[] = {"ANNE", "BRIAN", "CLARE", "DAVID", "JOHN",
                                                 "FIONA", "GARY", "HELEN", "IAN", "JANE"};

// The data set, the instance with the GBR name elements and the two name
// tokens SMITH (whole name) and JOHN (forename).
struct NamesBenchSet {
    kt::test::TempDir dir;
    kt::test::DictionaryWriter dict;
    kt::test::TreeWriter tree{dict};
    uint64_t premise = 0;
    std::unique_ptr<EngineInstance> instance = std::make_unique<EngineInstance>();
    LLD *person = nullptr;
    bool ok = false;

    NamesBenchSet() {
        auto street = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"}).Child(KT_OBJ_STREET).Tag(0, {"HIGH"});
        auto node = street.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
        kt::test::AdsWriter ads(dict);
        auto block = ads.Below(node);
        for (const char *forename : kNamesBenchForenames) {
            block.Child(KT_OBJ_PERSON).Tag(0, {"SMITH"}).Child(KT_OBJ_PERSON).Tag(0, {forename});
        }
        kt::test::WriteEngineDataSet(dir, tree, dict);
        const std::vector<uint8_t> set = ads.Build();
        dir.WriteFile("pers.ads", std::string(set.begin(), set.end()));
        premise = node.Position();
        EngineInstance *in = instance.get();
        KTStrCpyMax(in->additionalSets, "pers", sizeof in->additionalSets);
        if (kt::test::OpenEngineDataSet(in, dir) != KT_OK) return;
        in->settings.country = kt::engine::kCountryGbr;
        if (kt::engine::CreateNameSettings(in) != KT_OK) return;
        auto *tokens = static_cast<kt::engine::EngineToken *>(
            _AllocFixed(KT_ALLOC_ZERO, 2 * sizeof(kt::engine::EngineToken)));
        if (tokens == nullptr) return;
        in->input.names = {tokens, 2, 2};
        KTStrCpyMax(tokens[0].text, "SMITH", sizeof tokens[0].text);
        tokens[0].userItems[tokens[0].userCount++] = OLT{KT_OBJ_PERSON, 0, 0};
        KTStrCpyMax(tokens[1].text, "JOHN", sizeof tokens[1].text);
        tokens[1].userItems[tokens[1].userCount++] = OLT{KT_OBJ_PERSON, 1, 0};
        in->input.namesPresent = 1;
        ok = kt::engine::ParseNameComponents(in) == KT_OK;
    }
    ~NamesBenchSet() {
        if (person != nullptr) KTLL2_DestroyData(&person);
        kt::engine::CloseDataAPI(&instance->sources.store);
        kt::engine::ReleaseEngineInstance(instance.get());
    }
};

// The first tag text of the last level of the person object, or "".
const char *NamesBenchTag(const LLD *lld) {
    for (uint32_t o = 0; lld != nullptr && o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object->wObjectCode != KT_OBJ_PERSON || object->wLevelCount == 0) continue;
        const LLDLevel *level = object->pptLevel[object->wLevelCount - 1];
        if (level->wTagCount != 0 && level->ptTag[0].sTagData != nullptr) return level->ptTag[0].sTagData;
    }
    return "";
}

void BM_ScoreNamesPerCandidate(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("library not started");
        return;
    }
    NamesBenchSet set;
    if (!set.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    uint8_t block[kt::engine::kStandardMatchBlockSize] = {};
    kt::engine::MapEntry map[kt::engine::kNameMapEntries] = {};
    uint32_t score = 0;
    uint64_t bits = 0;
    uint32_t mapCount = 0;
    if (kt::engine::ScoreNames(set.instance.get(), set.premise, block, &score, &bits, map, &mapCount, &set.person, 1) !=
            KT_OK ||
        score != 200) {
        state.SkipWithError("the forename did not match");
        return;
    }
    kt::bench::AllocationCounter counter;
    for (auto _ : state) {
        StatusCode status =
            kt::engine::ScoreNames(set.instance.get(), set.premise, block, &score, &bits, map, &mapCount, &set.person, 1);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(score);
    }
    const kt::bench::AllocationsMade made = counter.Made();
    state.SetItemsProcessed(state.iterations());
    state.counters["score"] = score;
    kt::bench::ReportAllocationsPer(state, "candidate", made.heap, made.blocks);
}
BENCHMARK(BM_ScoreNamesPerCandidate);

// The yardstick: the same records read and compared as plain texts.
void BM_PlainNameCompareWalk(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("library not started");
        return;
    }
    NamesBenchSet set;
    if (!set.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    void *store = set.instance->sources.store;
    uint32_t equal = 0;
    kt::bench::AllocationCounter counter;
    for (auto _ : state) {
        equal = 0;
        uint32_t code = 0;
        uint64_t record = set.premise;
        StatusCode status = kt::engine::PositionLLData(store, &code, set.premise);
        if (status == KT_OK) status = kt::engine::GlueMoveLLD(store, kt::engine::kMoveDown, &record, &code);
        while (status == KT_OK) {
            LLD *lld = nullptr;
            kt::engine::GlueReadLLData(store, &lld, set.premise);
            if (_StrICmp(NamesBenchTag(lld), "SMITH") == 0) ++equal;
            uint64_t child = record;
            if (kt::engine::GlueMoveLLD(store, kt::engine::kMoveDown, &child, &code) == KT_OK) {
                kt::engine::GlueReadLLData(store, &lld, set.premise);
                if (_StrICmp(NamesBenchTag(lld), "JOHN") == 0) ++equal;
            }
            status = kt::engine::PositionLLData(store, &code, record);
            if (status == KT_OK) status = kt::engine::GlueMoveLLD(store, kt::engine::kMoveNext, &record, &code);
        }
        benchmark::DoNotOptimize(equal);
    }
    const kt::bench::AllocationsMade made = counter.Made();
    state.SetItemsProcessed(state.iterations());
    state.counters["equal"] = equal;
    kt::bench::ReportAllocationsPer(state, "candidate", made.heap, made.blocks);
}
BENCHMARK(BM_PlainNameCompareWalk);

// What the one copy of the best person record costs: the record ScoreNames
// keeps (the fifth person's child) read, copied and the copy released.
void BM_BestPersonCopy(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("library not started");
        return;
    }
    NamesBenchSet set;
    if (!set.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    void *store = set.instance->sources.store;
    uint32_t code = 0;
    uint64_t at = set.premise;
    StatusCode status = kt::engine::PositionLLData(store, &code, set.premise);
    if (status == KT_OK) status = kt::engine::GlueMoveLLD(store, kt::engine::kMoveDown, &at, &code);
    for (int i = 0; i < 4 && status == KT_OK; ++i) status = kt::engine::GlueMoveLLD(store, kt::engine::kMoveNext, &at, &code);
    if (status == KT_OK) status = kt::engine::GlueMoveLLD(store, kt::engine::kMoveDown, &at, &code);
    if (status != KT_OK) {
        state.SkipWithError("no fifth person");
        return;
    }
    kt::bench::AllocationCounter counter;
    for (auto _ : state) {
        LLD *lld = nullptr;
        LLD *copy = nullptr;
        kt::engine::GlueReadLLData(store, &lld, set.premise);
        kt::engine::CopyLLData(lld, &copy);
        benchmark::DoNotOptimize(copy);
        KTLL2_DestroyData(&copy);
    }
    const kt::bench::AllocationsMade made = counter.Made();
    state.SetItemsProcessed(state.iterations());
    kt::bench::ReportAllocationsPer(state, "candidate", made.heap, made.blocks);
}
BENCHMARK(BM_BestPersonCopy);

}  // namespace
