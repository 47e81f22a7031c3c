// The French street search and match reconciliation.
//
// BM_FrxReconcile: reconciled entries per second. Three items: 50,000
// street terms (each 5 positions long, distances 0 to 2), 500 communes of
// level 1 each covering 100 streets, and their 500 postcodes; the walk
// records one combination per street.
//
// BM_FrxStreetSearch/<kind>: French addresses per second through the
// street search and the reconciliation of one instance (MorvaneFRXSearch,
// then the reconciliation of the terms it fed back with the commune's and
// the postcode's ranges as the place lookup leaves them). Kinds: 0 exact,
// 1 one typo (two inner letters of the street word swapped), 2 no
// postcode. Yardstick in the same run, on the same words: one dictionary
// search of the street word alone (SearchMVS with the edit allowance and
// term flags the street search gives it), the step the French search
// repeats per street-bearing item. The set: 500 postcodes, each with one commune of 100 streets
// (50,000 streets, random words), with the street and commune dictionary
// indexes, written once into
// rules_frx_search_cache/ below the working directory and reused while its
// stamp matches. The scoring below each reconciled position is the
// engine's generic scoring and is measured by the batch-road benchmark.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_library.h"
#include "kt_dataset.h"
#include "kt_lld.h"
#include "kt_memory.h"
#include "support/writers/mvs_word_index.h"
#include "support/datasets/sieve_dataset.h"
#include "support/writers/tree_writer.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_driver_hooks.h"
#include "verify/engine/stages/engine_dictionary.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/rules/frx/rules_frx_search_reconcile.h"

namespace {

using kt::engine::DictionaryFeedbackEntry;

constexpr uint32_t kFrxBenchPostcodes = 500;
constexpr uint32_t kFrxBenchStreetsPerCommune = 100;
constexpr uint32_t kFrxBenchStreets = kFrxBenchPostcodes * kFrxBenchStreetsPerCommune;
constexpr uint32_t kFrxBenchSample = 1000;
constexpr const char *kFrxBenchCache = "rules_frx_search_cache";
constexpr const char *kFrxBenchStamp = "frx-search-3 500x100";

// ---- Reconciliation ----------------------------------------------------------

void BM_FrxReconcile(benchmark::State &state) {
    // The reconciled terms live in the library's memory.
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("library not started");
        return;
    }
    std::vector<DictionaryFeedbackEntry> streets, places, postcodes;
    for (uint32_t p = 0; p < kFrxBenchPostcodes; ++p) {
        const uint64_t base = 1000 + uint64_t{p} * (kFrxBenchStreetsPerCommune + 2) * 10;
        const uint64_t end = base + (kFrxBenchStreetsPerCommune + 1) * 10;
        postcodes.push_back({base, end, KT_OBJ_POSTCODE, 0, 0});
        places.push_back({base + 1, end, KT_OBJ_PLACE, 1, 0});
        for (uint32_t s = 0; s < kFrxBenchStreetsPerCommune; ++s) {
            const uint64_t at = base + 10 * (s + 1);
            streets.push_back({at, at + 5, KT_OBJ_STREET, 0, s % 3});
        }
    }
    const kt::engine::FrxFeedbackView views[] = {{streets.data(), streets.size()},
                                                 {places.data(), places.size()},
                                                 {postcodes.data(), postcodes.size()}};
    kt::engine::FrxReconciledTerms out;
    uint64_t recorded = 0;
    for (auto _ : state) {
        if (kt::engine::FRXReconcileFeedback(views, out, nullptr, nullptr) != KT_OK) {
            state.SkipWithError("reconciliation failed");
            return;
        }
        recorded += out.entries.size();
        benchmark::DoNotOptimize(out.entries.data());
    }
    state.counters["reconciled_entries_per_s"] =
        benchmark::Counter(static_cast<double>(recorded), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(streets.size() + places.size() + postcodes.size()));
}
BENCHMARK(BM_FrxReconcile)->Unit(benchmark::kMillisecond);

// ---- Street search -------------------------------------------------------------

// The cached set: the street words and the positions of every street,
// commune and postcode (with the end of each commune's subtree).
struct FrxBenchSet {
    std::vector<std::string> words;
    std::vector<uint64_t> streets;
    std::vector<uint64_t> communes, communeEnds, postcodes;
    bool ok = false;
};

std::string FrxBenchDirectory() { return std::string(kFrxBenchCache) + "/"; }

bool FrxBenchLoad(FrxBenchSet &set) {
    std::ifstream in(FrxBenchDirectory() + "stamp.txt");
    std::string stamp;
    if (!std::getline(in, stamp) || stamp != kFrxBenchStamp) return false;
    set.words.resize(kFrxBenchStreets);
    set.streets.resize(kFrxBenchStreets);
    for (uint32_t i = 0; i < kFrxBenchStreets; ++i)
        if (!(in >> set.words[i] >> set.streets[i])) return false;
    set.communes.resize(kFrxBenchPostcodes);
    set.communeEnds.resize(kFrxBenchPostcodes);
    set.postcodes.resize(kFrxBenchPostcodes);
    for (uint32_t p = 0; p < kFrxBenchPostcodes; ++p)
        if (!(in >> set.communes[p] >> set.communeEnds[p] >> set.postcodes[p])) return false;
    return true;
}

bool FrxBenchWrite(FrxBenchSet &set) {
    ::mkdir(kFrxBenchCache, 0755);
    set.words = kt::test::MvsRandomWords(kFrxBenchStreets, 7, 6, 10, "ABCDEFGHIJKLMNOPRSTUV");
    kt::test::DictionaryWriter dict;
    kt::test::TreeWriter tree(dict);
    std::vector<kt::test::TreeWriter::Node> streetNodes, communeNodes, postcodeNodes;
    for (uint32_t p = 0; p < kFrxBenchPostcodes; ++p) {
        char code[8];
        std::snprintf(code, sizeof code, "%05u", 10000 + p);
        const auto postcode = tree.Root().Child(KT_OBJ_POSTCODE).Tag(0, {code});
        const auto commune = postcode.Child(KT_OBJ_PLACE).Tag(0, {"COMMUNE"});
        postcodeNodes.push_back(postcode);
        communeNodes.push_back(commune);
        for (uint32_t s = 0; s < kFrxBenchStreetsPerCommune; ++s) {
            const std::string &word = set.words[p * kFrxBenchStreetsPerCommune + s];
            streetNodes.push_back(commune.Child(KT_OBJ_STREET).Tag(0, {word}));
        }
    }
    kt::test::SieveDataSet data(kFrxBenchCache);
    data.WriteTree(tree);
    data.WriteDictionary(dict, nullptr);
    for (const auto &node : streetNodes) set.streets.push_back(node.Position());
    for (uint32_t p = 0; p < kFrxBenchPostcodes; ++p) {
        set.communes.push_back(communeNodes[p].Position());
        // A commune's subtree ends where the next postcode begins.
        set.communeEnds.push_back(p + 1 < kFrxBenchPostcodes ? postcodeNodes[p + 1].Position() : tree.TreeSize());
        set.postcodes.push_back(postcodeNodes[p].Position());
    }
    kt::test::MvsWordIndexSpec spec;
    spec.words = set.words;
    spec.positions = set.streets;
    const kt::test::MvsWordIndex index = kt::test::BuildMvsWordIndex(spec);
    if (index.writer.Write(data.Directory() + data.Base() + ".mvx", "01/02/2024") != KT_OK) return false;
    // The place index the instance opens beside it (the place lookup is
    // not run: the communes' ranges are given to the reconciliation).
    kt::test::MvsWordIndexSpec places;
    places.words = {"COMMUNE"};
    places.positions = {set.communes.front()};
    places.objectCode = KT_OBJ_PLACE;
    const kt::test::MvsWordIndex placeIndex = kt::test::BuildMvsWordIndex(places);
    if (placeIndex.writer.Write(data.Directory() + data.Base() + ".mvb", "01/02/2024") != KT_OK) return false;
    std::ofstream out(FrxBenchDirectory() + "stamp.txt");
    out << kFrxBenchStamp << "\n";
    for (uint32_t i = 0; i < kFrxBenchStreets; ++i) out << set.words[i] << " " << set.streets[i] << "\n";
    for (uint32_t p = 0; p < kFrxBenchPostcodes; ++p)
        out << set.communes[p] << " " << set.communeEnds[p] << " " << set.postcodes[p] << "\n";
    return static_cast<bool>(out);
}

const FrxBenchSet &FrxBenchData() {
    static FrxBenchSet set = [] {
        FrxBenchSet s;
        s.ok = FrxBenchLoad(s);
        if (!s.ok) {
            s = FrxBenchSet{};
            s.ok = FrxBenchWrite(s);
        }
        return s;
    }();
    return set;
}

// One instance over the cached set with its dictionary index open.
struct FrxBenchInstance {
    std::unique_ptr<kt::engine::EngineInstance> engine = std::make_unique<kt::engine::EngineInstance>();
    std::unique_ptr<kt::engine::EngineToken[]> tokens{new kt::engine::EngineToken[3]()};
    DataSetRecord *context = nullptr;
    bool ok = false;

    FrxBenchInstance() {
        kt::engine::EngineInstance *in = engine.get();
        const kt::test::SieveDataSet data(kFrxBenchCache);
        std::snprintf(in->dataDirectory, sizeof in->dataDirectory, "%s", data.Directory().c_str());
        std::snprintf(in->indexBaseName, sizeof in->indexBaseName, "%s", data.Base().c_str());
        in->settings.country = kt::engine::kCountryFrx;
        in->input.address.records = tokens.get();
        context = _DataSetCreate(0);
        ok = context != nullptr && kt::engine::OpenDataAPI(in, nullptr) == KT_OK &&
             kt::engine::OpenMorvane(in, context) == KT_OK;
    }
    ~FrxBenchInstance() {
        kt::engine::CloseMorvaneAPI(engine.get(), 0);
        engine->input.address = {};
        kt::engine::ReleaseEngineInstance(engine.get());
        if (context != nullptr) KTDataSetDelete(context);
    }

    void Token(uint32_t i, const std::string &text, uint64_t bits) {
        kt::engine::EngineToken &t = tokens[i];
        t = kt::engine::EngineToken{};
        std::snprintf(t.text, sizeof t.text, "%s", text.c_str());
        std::snprintf(t.searchText, sizeof t.searchText, "%s", text.c_str());
        std::snprintf(t.dictSearchText, sizeof t.dictSearchText, "%s", text.c_str());
        t.userBits = t.objectBits = bits;
        for (uint32_t code = 0; code < 7; ++code)
            if ((bits & (uint64_t{1} << code)) != 0) t.userItems[t.userCount++] = OLT{code, 0, 0};
    }
    // Token i's feedback holds exactly the entry (none when end is 0).
    bool Feedback(uint32_t i, const DictionaryFeedbackEntry &entry) {
        kt::engine::DictionaryState &d = engine->dictionary;
        if (d.feedbackCount <= i) return false;
        kt::engine::DictionaryFeedback &f = d.feedback[i];
        f.count = 0;
        f.sorted = 1;
        if (entry.end == 0) return true;
        if (f.capacity == 0) {
            f.entries = static_cast<DictionaryFeedbackEntry *>(_AllocFixed(0, 16 * sizeof(DictionaryFeedbackEntry)));
            if (f.entries == nullptr) return false;
            f.capacity = 16;
        }
        f.entries[f.count++] = entry;
        return true;
    }
};

std::string FrxBenchTypo(std::string word) {
    if (word.size() >= 4) std::swap(word[1], word[2]);
    return word;
}

void BM_FrxStreetSearch(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("library not started");
        return;
    }
    const FrxBenchSet &set = FrxBenchData();
    FrxBenchInstance bench;
    if (!set.ok || !bench.ok) {
        state.SkipWithError("set or instance not made");
        return;
    }
    const int kind = static_cast<int>(state.range(0));
    kt::engine::EngineInstance *in = bench.engine.get();
    kt::engine::FrxReconciledTerms reconciled;
    uint64_t sample = 0, recorded = 0;
    for (auto _ : state) {
        const uint32_t street =
            static_cast<uint32_t>((sample++ * 7919) % kFrxBenchSample) * (kFrxBenchStreets / kFrxBenchSample);
        const uint32_t commune = street / kFrxBenchStreetsPerCommune;
        const std::string word = kind == 1 ? FrxBenchTypo(set.words[street]) : set.words[street];
        bench.Token(0, word, 0x08);
        bench.Token(1, "COMMUNE", 0x40);
        bench.Token(2, "POSTCODE", 0x10);
        in->input.address.count = 3;
        // The street item's terms come from the search; the commune's and
        // the postcode's ranges are what the place lookup leaves.
        if (kt::engine::MorvaneFRXSearch(in, bench.tokens.get(), 3, nullptr, nullptr) != KT_OK ||
            !bench.Feedback(1, {set.communes[commune], set.communeEnds[commune], KT_OBJ_PLACE, 1, 0}) ||
            !bench.Feedback(2, kind == 2 ? DictionaryFeedbackEntry{}
                                         : DictionaryFeedbackEntry{set.postcodes[commune], set.communeEnds[commune],
                                                                   KT_OBJ_POSTCODE, 0, 0}) ||
            kt::engine::FRXReconcileInstance(in, reconciled) != KT_OK) {
            state.SkipWithError("search failed");
            return;
        }
        recorded += reconciled.entries.size();
        in->dictionary.feedback[0].count = 0;
    }
    state.counters["addresses_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["reconciled_per_address"] =
        benchmark::Counter(static_cast<double>(recorded), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FrxStreetSearch)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Yardstick: one dictionary search of the street word alone (kinds 0 and 1
// of the street search), its terms fed back to the street item.
void BM_FrxDictionaryYardstick(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("library not started");
        return;
    }
    const FrxBenchSet &set = FrxBenchData();
    FrxBenchInstance bench;
    if (!set.ok || !bench.ok) {
        state.SkipWithError("set or instance not made");
        return;
    }
    const int kind = static_cast<int>(state.range(0));
    kt::engine::EngineInstance *in = bench.engine.get();
    // One French search first: the term array, the feedback records and
    // the dictionary's result mode are then as the street search has them.
    bench.Token(0, set.words[0], 0x08);
    in->input.address.count = 1;
    if (kt::engine::MorvaneFRXSearch(in, bench.tokens.get(), 1, nullptr, nullptr) != KT_OK ||
        in->dictionary.feedbackCount == 0) {
        state.SkipWithError("search failed");
        return;
    }
    kt::engine::DictionaryState &dictionary = in->dictionary;
    char text[sizeof bench.tokens[0].dictSearchText];
    uint64_t sample = 0;
    for (auto _ : state) {
        const uint32_t street =
            static_cast<uint32_t>((sample++ * 7919) % kFrxBenchSample) * (kFrxBenchStreets / kFrxBenchSample);
        const std::string word = kind == 1 ? FrxBenchTypo(set.words[street]) : set.words[street];
        std::snprintf(text, sizeof text, "%s", word.c_str());
        MVSTerm &term = dictionary.terms[0];
        term.pszText = text;
        term.pbyFilter = nullptr;
        term.dwEditDistance = 0;
        uint32_t lengthClass = 0;
        (void)kt::engine::ParseSearchString(in, text, nullptr, nullptr, &lengthClass, nullptr);
        term.dwMaxEditDistance = lengthClass;
        term.qwFlags = 0x6000;
        dictionary.termTokens[0] = 0;
        dictionary.searchToken = 0;
        dictionary.feedback[0].count = 0;
        if (kt::engine::SearchMVS(in, dictionary.mainIndex, dictionary.terms, 1, 0, nullptr) != KT_OK) {
            state.SkipWithError("dictionary search failed");
            return;
        }
    }
    state.counters["addresses_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrxDictionaryYardstick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
