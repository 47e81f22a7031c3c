// The dictionary and drill-down stages on a written data set: a place TOWN
// with 300 streets "HxxFIELD ROAD", their dictionary index (.mvx, and the
// same file as the place index .mvb) and a drill-down index whose key TOWN
// lists the streets.
//
// MorvaneSearch per second with two terms ("HABFIELD", "HACFELD": one
// exact, one a letter off) and three (the same and "TOWN"), every match
// accepted ("mvsoneterm") and scored as a street candidate; SieveSearch per
// second with the street token "HABFIELD ROAD" and the place token "TOWN"
// (key search, steps into the key's streets, scoring). The step-match
// processing of the search driver is left as it is (a seam doing nothing).
// Each search is a new search: the step matches are emptied first, their
// room kept.
//
// Yardsticks in the same run: the bare index calls with the same input and
// callbacks that do nothing: KTMVSAccess with the very terms (texts,
// filters, edit distances) and allowance the stage made, on a second
// handle of the same index; KTSVIAccess with the key search and the steps
// the stage made (read from its trace). The difference is the stages' own
// work, mostly the scoring of the candidates found.
//
// The counters report the heap allocations and the change in heap blocks alive
// per search made while timing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_alloc_count.h"
#include "bench_library.h"
#include "kt_dataset.h"
#include "kt_engine_log.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_mvs.h"
#include "kt_sieve.h"
#include "kt_verify_client.h"
#include "support/writers/dictionary_writer.h"
#include "support/hosts/mvs_open_request.h"
#include "support/writers/mvs_word_index.h"
#include "support/datasets/sieve_dataset.h"
#include "support/writers/sieve_index_writer.h"
#include "support/temp_dir.h"
#include "support/writers/tree_writer.h"
#include "verify/engine/equiv/engine_base_table.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/stages/engine_dictionary.h"
#include "verify/engine/stages/engine_drilldown.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/settings/engine_settings_compare.h"
#include "verify/engine/settings/engine_stages.h"
#include "verify/engine/engine_store.h"

namespace {

constexpr uint32_t kStageBenchStreets = 300;
constexpr uint32_t kStageBenchMapEntries = 32;
constexpr uint32_t kStageBenchTokens = 3;
constexpr const char *kStageBenchDate = "01/02/2024";

std::string StageBenchStreetName(uint32_t i) {
    return std::string("H") + static_cast<char>('A' + i / 26) + static_cast<char>('A' + i % 26) + "FIELD";
}

uint32_t StageBenchPos32(uint64_t position) { return static_cast<uint32_t>(position); }

// The files of the data set, written once.
struct StageBenchDataSet {
    kt::test::TempDir dir;
    bool ok = false;

    StageBenchDataSet() {
        if (!dir.ok()) return;
        kt::test::SieveDataSet set(dir.path() + "/", "gbr");
        kt::test::DictionaryWriter dict;
        kt::test::TreeWriter tree(dict);
        kt::test::TreeWriter::Node town = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"TOWN"});
        std::vector<std::pair<std::string, kt::test::TreeWriter::Node>> streets;
        for (uint32_t i = 0; i < kStageBenchStreets; ++i) {
            const std::string name = StageBenchStreetName(i);
            kt::test::TreeWriter::Node street = town.Child(KT_OBJ_STREET).Tag(0, {name, "ROAD"});
            street.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
            streets.emplace_back(name + " ROAD", street);
        }
        set.WriteTree(tree);
        // The drill-down index: key TOWN with a street bitmap of all streets
        // (names in key order, as generated).
        kt::test::SieveIndexWriter index;
        std::vector<uint32_t> entries;
        for (const auto &[key, node] : streets) {
            entries.push_back(index.AddEntry(kt::test::kSieveStreet, {key, StageBenchPos32(node.Position())}));
        }
        const uint32_t bitmap =
            index.AddBitmap(kt::test::kSieveStreet, {entries, 1, {}, std::nullopt, std::nullopt});
        std::vector<kt::test::SieveKeySpec> keys;
        keys.push_back({"TOWN",
                        {{bitmap, kt::test::kSieveNone, kt::test::kSieveNone, {{StageBenchPos32(town.Position())}}}}});
        index.AddKeys(std::move(keys), 8);
        set.WriteDictionary(dict, &index);
        // The dictionary index: each street name at its street, TOWN at the place.
        kt::test::MvsWordIndexSpec spec;
        for (const auto &[key, node] : streets) {
            spec.words.push_back(key.substr(0, key.find(' ')));
            spec.positions.push_back(node.Position());
        }
        spec.words.push_back("TOWN");
        spec.positions.push_back(town.Position());
        const kt::test::MvsWordIndex words = kt::test::BuildMvsWordIndex(spec);
        if (words.writer.Write(dir.Join("gbr.mvx"), kStageBenchDate) != KT_OK) return;
        if (words.writer.Write(dir.Join("gbr.mvb"), kStageBenchDate) != KT_OK) return;
        ok = true;
    }
};

const StageBenchDataSet &StageBenchData() {
    static const StageBenchDataSet data;
    return data;
}

// Takes each match as a result and does nothing with it (a match not
// counted makes the index widen its search, which the stage never asks).
int StageBenchIgnoreMatch(MVSMatchReport *report) {
    report->qwResults += 1;
    return 0;
}
int StageBenchIgnoreAbort(void *) { return 0; }

// An engine instance on the data set with its store, drill-down index and
// dictionary indexes open, and up to three input tokens.
struct StageBenchSetup {
    std::unique_ptr<kt::engine::EngineInstance> instance = std::make_unique<kt::engine::EngineInstance>();
    std::unique_ptr<kt::engine::EngineToken[]> tokens{new kt::engine::EngineToken[kStageBenchTokens]()};
    std::vector<kt::engine::MapEntry> map = std::vector<kt::engine::MapEntry>(kStageBenchMapEntries);
    uint32_t mapCount = 0;
    DataSetRecord *context = nullptr;
    RemoteLogBuffer log{};
    bool ok = false;
    const char *failed = "";

    StageBenchSetup() {
        if (!kt::bench::BenchLibrary::Started()) {
            failed = "library not started";
            return;
        }
        const StageBenchDataSet &data = StageBenchData();
        if (!data.ok) {
            failed = "data set not written";
            return;
        }
        kt::engine::EngineInstance *in = instance.get();
        std::snprintf(in->dataDirectory, sizeof in->dataDirectory, "%s/", data.dir.path().c_str());
        std::snprintf(in->indexBaseName, sizeof in->indexBaseName, "gbr");
        in->settings.country = kt::engine::kCountryGbr;
        in->settings.maxMapEntries = kStageBenchMapEntries;
        std::strcpy(in->settings.baseRangeChars, "-");
        context = _DataSetCreate(0);
        if (context == nullptr || kt::engine::OpenDataAPI(in, nullptr) != KT_OK ||
            kt::engine::OpenSieveAPI(in, nullptr) != KT_OK || kt::engine::OpenMorvane(in, context) != KT_OK) {
            failed = "data set not opened";
            return;
        }
        static const char kLines[] = "ROAD,RD\0STREET,ST\0";
        StatusCode status = kt::engine::AddAllEquivalences(in, kLines, sizeof kLines - 1);
        if (status == KT_OK) status = kt::engine::CreateReuseEquivStore(&in->equiv.reuse);
        if (status == KT_OK) status = kt::engine::CreateCompareWorkLists(in);
        if (status != KT_OK) {
            failed = "instance not prepared";
            return;
        }
        in->settings.stages.count = 1;
        in->settings.stages.stages[0].stage.engine = kt::engine::kStageEngineDictionary;
        in->settings.stages.stages[0].stage.oneTerm = 1;
        in->settings.stages.stages[0].edDefault = 1;
        in->input.address.records = tokens.get();
        ok = true;
    }
    ~StageBenchSetup() {
        kt::engine::EngineInstance *in = instance.get();
        kt::engine::DeleteTokenList(tokens.get(), kStageBenchTokens);
        in->input.address = {};
        in->log = nullptr;
        kt::engine::CloseMorvaneAPI(in, 0);
        kt::engine::CloseMorvaneAPI(in, 1);
        kt::engine::CloseSieveAPI(in);
        kt::engine::ReleaseEngineInstance(in);
        if (context != nullptr) KTDataSetDelete(context);
    }

    // Token t with its text, object bits and base table, in stage 0.
    bool Token(uint32_t t, const char *text, uint64_t bits, uint16_t objectCode) {
        kt::engine::EngineToken &token = tokens[t];
        std::snprintf(token.text, sizeof token.text, "%s", text);
        std::snprintf(token.thirdText, sizeof token.thirdText, "%s", text);
        std::snprintf(token.dictSearchText, sizeof token.dictSearchText, "%s", text);
        token.objectBits = bits;
        token.stageIn = 1;
        token.batchItems[token.batchCount++] = OLT{objectCode, 0, 0};
        if (kt::engine::CreateBaseTable(instance.get(), &token, t) != KT_OK) return false;
        instance->input.address.count = t + 1;
        return true;
    }
    // A new search: no step matches, no remembered comparisons; rooms kept.
    void NewSearch() {
        kt::engine::EngineInstance *in = instance.get();
        if (in->compare.scoreRetention != nullptr) KTListReset(in->compare.scoreRetention);
        in->steps.count = 0;
        in->steps.cursor = 0;
        in->search.stepsScored = 0;
        in->search.bestStepScore = 0;
        mapCount = 0;
    }
    StatusCode Dictionary() {
        return kt::engine::MorvaneSearch(instance.get(), tokens.get(), instance->input.address.count, map.data(),
                                         &mapCount, 0);
    }
    StatusCode Sieve() { return kt::engine::SieveSearch(instance.get(), map.data(), &mapCount); }
};

// The dictionary stage's inputs (benchmark argument = index).
struct StageBenchTerms {
    const char *name;
    std::vector<const char *> texts;
};
const StageBenchTerms kStageBenchTerms[] = {
    {"2 terms", {"HABFIELD", "HACFELD"}},
    {"3 terms", {"HABFIELD", "HACFELD", "TOWN"}},
};

bool StageBenchDictionaryTokens(StageBenchSetup &setup, const StageBenchTerms &terms) {
    for (uint32_t t = 0; t < terms.texts.size(); ++t) {
        if (!setup.Token(t, terms.texts[t], 0x8, KT_OBJ_STREET)) return false;
    }
    return true;
}

void StageBenchAllocCounters(benchmark::State &state, const kt::bench::AllocationsMade &made) {
    state.counters["allocs_per_search"] =
        benchmark::Counter(static_cast<double>(made.heap), benchmark::Counter::kAvgIterations);
    state.counters["live_blocks_per_search"] =
        benchmark::Counter(static_cast<double>(made.blocks), benchmark::Counter::kAvgIterations);
}

// Times one stage search on a prepared setup: two untimed searches make the
// rooms the stage keeps, then every iteration starts a new search and runs
// the stage; the step matches it found and the allocations per search are
// reported. False (the benchmark skipped) when a search failed.
bool StageBenchTime(benchmark::State &state, StageBenchSetup &setup, StatusCode (StageBenchSetup::*search)()) {
    for (int i = 0; i < 2; ++i) {
        setup.NewSearch();
        if ((setup.*search)() != KT_OK) {
            state.SkipWithError("first search failed");
            return false;
        }
    }
    const double steps = static_cast<double>(setup.instance->steps.count);
    uint64_t failures = 0;
    kt::bench::AllocationCounter counter;
    for (auto _ : state) {
        setup.NewSearch();
        const StatusCode status = (setup.*search)();
        benchmark::DoNotOptimize(status);
        failures += status != KT_OK ? 1 : 0;
    }
    const kt::bench::AllocationsMade made = counter.Made();
    if (failures != 0) {
        state.SkipWithError("a search failed while timing");
        return false;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["steps_per_search"] = steps;
    StageBenchAllocCounters(state, made);
    return true;
}

void BM_MorvaneSearchStage(benchmark::State &state) {
    const StageBenchTerms &terms = kStageBenchTerms[state.range(0)];
    state.SetLabel(terms.name);
    StageBenchSetup setup;
    if (!setup.ok || !StageBenchDictionaryTokens(setup, terms)) {
        state.SkipWithError(setup.ok ? "tokens not made" : setup.failed);
        return;
    }
    StageBenchTime(state, setup, &StageBenchSetup::Dictionary);
}

void BM_BareMvsSearch(benchmark::State &state) {
    const StageBenchTerms &terms = kStageBenchTerms[state.range(0)];
    state.SetLabel(terms.name);
    StageBenchSetup setup;
    if (!setup.ok || !StageBenchDictionaryTokens(setup, terms)) {
        state.SkipWithError(setup.ok ? "tokens not made" : setup.failed);
        return;
    }
    setup.NewSearch();
    if (setup.Dictionary() != KT_OK) {
        state.SkipWithError("stage search failed");
        return;
    }
    const kt::engine::DictionaryState &made = setup.instance->dictionary;
    // The stage's terms point into its tokens and filter buffer, which stay.
    std::vector<MVSTerm> bareTerms(made.terms, made.terms + made.termCount);
    const uint32_t allowance = static_cast<uint32_t>(made.allowance);
    const std::string directory = StageBenchData().dir.path() + "/";
    const MVSIndexDescriptor descriptor = kt::test::MvsDescriptorOf("gbr.mvx");
    MVSOpenRequest open = kt::test::MvsOpenRequestOf(&descriptor, 1, directory.c_str(), setup.context);
    open.pfnPrimary = &IsFormat1;
    open.pfnSecondary = &IsFormat1;
    open.pfnMatch = &StageBenchIgnoreMatch;
    open.pfnAbort = &StageBenchIgnoreAbort;
    if (KTMVSAccess(&open) != KT_OK) {
        state.SkipWithError("index not opened");
        return;
    }
    MVSInstance *index = open.ptInstance;
    uint64_t failures = 0;
    kt::bench::AllocationCounter counter;
    for (auto _ : state) {
        MVSSearchRequest search;
        std::memset(&search, 0, sizeof search);
        search.qwSize = sizeof search;
        search.dwFunction = KT_MVS_SEARCH;
        search.ptInstance = index;
        search.dwTermCount = static_cast<uint32_t>(bareTerms.size());
        search.ptTerms = bareTerms.data();
        search.dwAllowedMisses = allowance;
        const StatusCode status = KTMVSAccess(&search);
        benchmark::DoNotOptimize(status);
        failures += status != KT_OK ? 1 : 0;
    }
    const kt::bench::AllocationsMade allocs = counter.Made();
    MVSCloseRequest close;
    std::memset(&close, 0, sizeof close);
    close.qwSize = sizeof close;
    close.dwFunction = KT_MVS_CLOSE;
    close.ptInstance = index;
    (void)KTMVSAccess(&close);
    if (failures != 0) state.SkipWithError("a search failed while timing");
    state.SetItemsProcessed(state.iterations());
    StageBenchAllocCounters(state, allocs);
}

BENCHMARK(BM_MorvaneSearchStage)->ArgName("terms")->DenseRange(0, 1);
BENCHMARK(BM_BareMvsSearch)->ArgName("terms")->DenseRange(0, 1);

// ---- The drill-down stage ----------------------------------------------------

bool StageBenchSieveTokens(StageBenchSetup &setup) {
    return setup.Token(0, "HABFIELD ROAD", 0x8, KT_OBJ_STREET) && setup.Token(1, "TOWN", 0x40, KT_OBJ_PLACE);
}

void BM_SieveSearchStage(benchmark::State &state) {
    StageBenchSetup setup;
    if (!setup.ok || !StageBenchSieveTokens(setup)) {
        state.SkipWithError(setup.ok ? "tokens not made" : setup.failed);
        return;
    }
    if (StageBenchTime(state, setup, &StageBenchSetup::Sieve) && setup.instance->steps.count == 0)
        state.SkipWithError("the stage found no street");
}

// One step the stage made: its text ("" for the step with nothing) and key.
struct StageBenchStep {
    std::string text;
    bool nothing;
};

// The key search and steps of one stage search, read from its trace.
bool StageBenchTracedSteps(StageBenchSetup &setup, std::vector<StageBenchStep> *steps) {
    setup.log = RemoteLogBuffer{};
    setup.instance->log = &setup.log;
    const uint32_t tracing = gdwTracing;
    gdwTracing = 0x1;
    setup.NewSearch();
    const StatusCode status = setup.Sieve();
    gdwTracing = tracing;
    setup.instance->log = nullptr;
    if (status != KT_OK) return false;
    const std::string trace = setup.log.sText;
    static const std::string kStep = "Stepping with ";
    for (size_t at = trace.find(kStep); at != std::string::npos; at = trace.find(kStep, at + 1)) {
        const size_t from = at + kStep.size();
        const size_t open = trace.find(" (", from);
        if (open == std::string::npos) break;
        const std::string text = trace.substr(from, open - from);
        steps->push_back({text == "nothing" ? "" : text, text == "nothing"});
    }
    return !steps->empty();
}

// Yardstick: the key search of TOWN and the same steps into its result,
// straight to the reader.
void BM_BareSviSearch(benchmark::State &state) {
    StageBenchSetup setup;
    if (!setup.ok || !StageBenchSieveTokens(setup)) {
        state.SkipWithError(setup.ok ? "tokens not made" : setup.failed);
        return;
    }
    std::vector<StageBenchStep> steps;
    if (!StageBenchTracedSteps(setup, &steps)) {
        state.SkipWithError("stage steps not traced");
        return;
    }
    SieveReader *reader = setup.instance->drill.handle;
    uint64_t failures = 0;
    uint64_t found = 0;
    kt::bench::AllocationCounter counter;
    for (auto _ : state) {
        SviSearchRequest search{};
        search.qwSize = sizeof search;
        search.dwVersion = 5;
        search.dwFunction = KT_SVI_SEARCH;
        search.ptReader = reader;
        search.dwRestart = 1;
        search.pszText = "TOWN";
        search.dwMaxResults = 50;
        StatusCode status = KTSVIAccess(&search);
        for (const StageBenchStep &s : steps) {
            if (status != KT_OK) break;
            SviStepRequest step{};
            step.qwSize = sizeof step;
            step.dwVersion = 5;
            step.dwFunction = KT_SVI_STEP;
            step.ptReader = reader;
            step.dwRestart = 1;
            step.iIndex = 0;
            step.pszText = s.text.c_str();
            step.dwMaxResults = s.nothing ? 10 : 250;
            step.qwStepFlags = KT_SVI_KIND_STREET | (s.nothing ? 0 : KT_SVI_STEP_WORD_BY_WORD);
            status = KTSVIAccess(&step);
            found += step.qwCount;
        }
        benchmark::DoNotOptimize(status);
        failures += status != KT_OK ? 1 : 0;
    }
    const kt::bench::AllocationsMade made = counter.Made();
    if (failures != 0) state.SkipWithError("a search failed while timing");
    state.SetItemsProcessed(state.iterations());
    state.counters["steps_made"] = static_cast<double>(steps.size());
    state.counters["step_results"] =
        benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
    StageBenchAllocCounters(state, made);
}

BENCHMARK(BM_SieveSearchStage);
BENCHMARK(BM_BareSviSearch);

}  // namespace
