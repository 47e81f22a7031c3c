// Australian searches per second: the whole strategy (AusSearch, plain and
// certified) on an engine instance over a synthetic AUS data set, each
// input a street word and its locality. The set: 20 localities of 50
// streets each, every street with a delivery point (null child) and 5
// premises, written once per run into a temporary directory with the
// dictionary indexes over the street words and the localities.
//
// Yardstick in the same run, on the same inputs: one dictionary search of
// the same two terms (MorvaneSearch), the step the strategy repeats per
// stage.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_library.h"
#include "engine_bench_support.h"
#include "kt_dataset.h"
#include "kt_lld.h"
#include "support/writers/mvs_word_index.h"
#include "support/datasets/sieve_dataset.h"
#include "support/temp_dir.h"
#include "verify/engine/equiv/engine_base_table.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_driver_hooks.h"
#include "verify/engine/stages/engine_dictionary.h"
#include "verify/engine/rules/aus/rules_aus_search_state.h"

namespace {

constexpr uint32_t kAusBenchLocalities = 20;
constexpr uint32_t kAusBenchStreets = 50;
constexpr uint32_t kAusBenchPremises = 5;
// Both the length of the map array and the limit handed to the engine as maxMapEntries; the limit
// must not exceed the array that the searches are given.
constexpr uint32_t kAusBenchMapEntries = 64;

struct AusBenchInput {
    std::string street;
    std::string locality;
};

// The data set and an engine instance over it, made once.
struct AusBenchSet {
    // Declared first and so destroyed last, after the engine instance that opened its data set
    // from this directory.
    kt::test::TempDir dir;
    std::vector<AusBenchInput> inputs;
    kt::bench::BenchStreetInstance engine;
    DataSetRecord *context = nullptr;
    std::unique_ptr<kt::engine::EngineToken[]> tokens{new kt::engine::EngineToken[2]()};
    kt::engine::MapEntry map[kAusBenchMapEntries]{};
    uint32_t mapCount = 0;
    bool ok = false;
    const char *failed = "library not started";  // the set-up step that failed

    // Each step that can fail leaves early with failed naming it, and ok can become true only in
    // the last statement, so the benchmarks can tell a half-made set from a finished one.
    AusBenchSet() {
        if (!kt::bench::BenchLibrary::Started()) return;
        kt::test::DictionaryWriter dict;
        kt::test::TreeWriter tree(dict);
        // The first 20 of the 1020 words are localities, the rest are streets in blocks of 50:
        // counted from 0, street 3 of locality 2 is word 20 + 2 * 50 + 3 = 123.
        const std::vector<std::string> words = kt::test::MvsRandomWords(
            kAusBenchLocalities * (kAusBenchStreets + 1), 7, 5, 9, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
        std::vector<kt::test::TreeWriter::Node> streets, places;
        for (uint32_t l = 0; l < kAusBenchLocalities; ++l) {
            const std::string &locality = words[l];
            places.push_back(tree.Root().Child(KT_OBJ_PLACE).Tag(0, {locality}));
            places.back().Child(KT_OBJ_NULL);
            for (uint32_t s = 0; s < kAusBenchStreets; ++s) {
                const std::string &name = words[kAusBenchLocalities + l * kAusBenchStreets + s];
                streets.push_back(places.back().Child(KT_OBJ_STREET).Tag(0, {name, "STREET"}));
                streets.back().Child(KT_OBJ_NULL);
                for (uint32_t p = 0; p < kAusBenchPremises; ++p)
                    streets.back().Child(KT_OBJ_PREMISE).Tag(0, {std::to_string(p + 1)});
                // Pushed in step with streets, so one index names a street's node in one list and
                // its text in the other; the street index below is built on that.
                inputs.push_back({name, locality});
            }
        }
        kt::test::SieveDataSet set(dir.path());
        set.WriteTree(tree);
        set.WriteDictionary(dict, nullptr);
        kt::test::MvsWordIndexSpec streetSpec, placeSpec;
        for (uint32_t i = 0; i < streets.size(); ++i) {
            streetSpec.words.push_back(inputs[i].street);
            streetSpec.positions.push_back(streets[i].Position());
        }
        for (uint32_t l = 0; l < kAusBenchLocalities; ++l) {
            placeSpec.words.push_back(words[l]);
            placeSpec.positions.push_back(places[l].Position());
        }
        placeSpec.objectCode = KT_OBJ_PLACE;
        if (kt::test::BuildMvsWordIndex(streetSpec).writer.Write(dir.Join("gbr.mvx"), "01/02/2024") != KT_OK ||
            kt::test::BuildMvsWordIndex(placeSpec).writer.Write(dir.Join("gbr.mvb"), "01/02/2024") != KT_OK) {
            failed = "dictionary indexes not written";
            return;
        }
        kt::engine::EngineInstance *in = engine.instance.get();
        failed = "data set not opened";
        if (kt::test::OpenEngineDataSet(in, dir) != KT_OK) return;
        failed = "comparisons not prepared";
        if (kt::test::PrepareEngineComparisons(in, kt::test::kHighStreetEquivalences, kt::engine::kCountryAus) !=
            KT_OK)
            return;
        in->settings.maxMapEntries = kAusBenchMapEntries;
        context = _DataSetCreate(0);
        failed = "dictionary indexes not opened";
        ok = context != nullptr && kt::engine::OpenMorvane(in, context) == KT_OK;
    }
    // Also runs after a set-up that stopped early, since the constructor returns normally then.
    // The members are destroyed only after this body, so the engine instance still exists for
    // these calls, and the context is deleted after the indexes opened with it are closed.
    ~AusBenchSet() {
        kt::engine::EngineInstance *in = engine.instance.get();
        kt::engine::AusFreeAllocations(in);
        kt::engine::CloseMorvaneAPI(in, 0);
        kt::engine::CloseMorvaneAPI(in, 1);
        kt::engine::DeleteTokenList(tokens.get(), 2);
        if (context != nullptr) KTDataSetDelete(context);
    }

    // The input's two tokens (street, locality) with their base tables.
    bool Input(const AusBenchInput &input) {
        kt::engine::EngineInstance *in = engine.instance.get();
        // Releases the previous input's tokens before the loop overwrites them with fresh ones,
        // which would lose what they still hold.
        kt::engine::DeleteTokenList(tokens.get(), 2);
        const struct {
            const std::string &text;
            uint32_t object;
        } specs[] = {{input.street, KT_OBJ_STREET}, {input.locality, KT_OBJ_PLACE}};
        in->input.address.records = tokens.get();
        for (uint32_t i = 0; i < 2; ++i) {
            kt::engine::EngineToken &t = tokens[i];
            t = kt::engine::EngineToken{};
            // snprintf cuts a text that is too long for its field and still ends it with a zero.
            std::snprintf(t.text, sizeof t.text, "%s", specs[i].text.c_str());
            std::snprintf(t.searchText, sizeof t.searchText, "%s", specs[i].text.c_str());
            std::snprintf(t.dictSearchText, sizeof t.dictSearchText, "%s", specs[i].text.c_str());
            // The object code is the number of the bit to set, so a code of 3 would give 8;
            // shifting a 64-bit one leaves room for codes above 31.
            t.batchBits = t.objectBits = uint64_t{1} << specs[i].object;
            t.batchItems[t.batchCount++] = OLT{specs[i].object, 0, 0};
            if (kt::engine::CreateBaseTable(in, &t, i) != KT_OK) return false;
        }
        in->input.address.count = 2;
        return true;
    }
};

AusBenchSet &AusBench() {
    // Built at the first call and then shared by both benchmarks, so the files are written once
    // and a benchmark finds the engine in the state the one before it left.
    static AusBenchSet set;
    return set;
}

// Argument: 0 plain, 1 certified (with the delivery-point passes).
void BM_AusSearch(benchmark::State &state) {
    AusBenchSet &set = AusBench();
    if (!set.ok) {
        state.SkipWithError(set.failed);
        return;
    }
    kt::engine::EngineInstance *in = set.engine.instance.get();
    // Set at the start of each run, because the shared instance keeps the value of the run before.
    in->settings.certified = static_cast<uint32_t>(state.range(0));
    size_t next = 0;
    for (auto _ : state) {
        // Making the tokens and their base tables is not part of the search, so the clock stands
        // still for it.
        state.PauseTiming();
        const bool made = set.Input(set.inputs[next]);
        // A fixed walk over the 1000 inputs, from 0 to 13, 104, 741 and 200; the yardstick takes
        // the same steps from 0, so both time the same sequence.
        next = (next * 7 + 13) % set.inputs.size();
        state.ResumeTiming();
        // made is tested first, so no search runs on tokens whose base tables could not be
        // created.
        if (!made || kt::engine::AusSearch(in, set.map, &set.mapCount) != KT_OK) {
            state.SkipWithError("search failed");
            return;
        }
    }
    state.counters["searches_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AusSearch)->Arg(0)->Arg(1);

// Yardstick: one dictionary search of the same two terms.
void BM_AusDictionaryYardstick(benchmark::State &state) {
    AusBenchSet &set = AusBench();
    if (!set.ok) {
        state.SkipWithError(set.failed);
        return;
    }
    kt::engine::EngineInstance *in = set.engine.instance.get();
    size_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool made = set.Input(set.inputs[next]);
        // Input has just reset both tokens, so stageIn has to be set after it in every round.
        for (uint32_t i = 0; i < 2; ++i) set.tokens[i].stageIn = 1;
        in->search.stage = 0;
        next = (next * 7 + 13) % set.inputs.size();
        state.ResumeTiming();
        if (!made || kt::engine::MorvaneSearch(in, set.tokens.get(), 2, set.map, &set.mapCount, 1) != KT_OK) {
            state.SkipWithError("search failed");
            return;
        }
    }
    state.counters["searches_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AusDictionaryYardstick);

}  // namespace
