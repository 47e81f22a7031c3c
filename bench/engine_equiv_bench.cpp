// The equivalence store on a synthetic GBR set of about 2,000 lines: the
// lookups per second of GetEquivalence over forms, numbers, numbers
// attached to forms, '+' forms and forms with extra classes, beside a
// yardstick of the same texts upper-cased and found in a
// std::unordered_map<std::string, uint64_t>; and the bytes one instance's
// store takes (with the bytes nodes of 128 full entries would take).
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_library.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/equiv/engine_equiv_node.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"

namespace {

struct EquivBenchSet {
    std::string text;                  // NUL-terminated lines
    std::vector<std::string> forms;    // every plain form stored
    std::vector<std::string> probes;   // what the lookups look up
};

std::string EquivBenchWord(std::mt19937 &random, int lo, int hi) {
    std::uniform_int_distribution<int> length(lo, hi);
    std::uniform_int_distribution<int> letter('A', 'Z');
    std::string word(static_cast<size_t>(length(random)), ' ');
    for (char &c : word) c = static_cast<char>(letter(random));
    return word;
}

const EquivBenchSet &EquivBenchData() {
    static const EquivBenchSet set = [] {
        EquivBenchSet s;
        std::mt19937 random(48);
        auto add = [&s](const std::string &line) { s.text.append(line).push_back('\0'); };
        add("STREET,ST,STR");
        add("ROAD,RD");
        add("FLAT #,FLT #,APARTMENT #");
        add("#,UNIT #");
        add("[512],# BIS");
        add("+SAINT,STE");
        add("[16384],CROSS,X1");
        add("[16384],CROSS,X2");
        for (int n = 0; n < 1992; ++n) {
            std::string line;
            const int forms = 1 + n % 3;
            for (int f = 0; f < forms; ++f) {
                const std::string word = EquivBenchWord(random, 3, 10);
                if (f > 0) line.push_back(',');
                line += word;
                s.forms.push_back(word);
            }
            add(line);
        }
        for (size_t i = 0; i < s.forms.size(); i += 3) {
            std::string lower = s.forms[i];
            for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            s.probes.push_back(lower);
        }
        for (const char *probe : {"12", "0012", "1999", "FLAT 5", "FLT 12", "UNIT 7", "12BIS", "SAINT", "CROSS",
                                  "ST", "STREET", "ROAD", "-", "a"}) {
            s.probes.emplace_back(probe);
        }
        return s;
    }();
    return set;
}

struct EquivBenchInstance {
    std::unique_ptr<kt::engine::EngineInstance> instance = std::make_unique<kt::engine::EngineInstance>();
    StatusCode status = KT_OK;
    EquivBenchInstance() {
        instance->settings.country = kt::engine::kCountryGbr;
        std::strcpy(instance->settings.baseRangeChars, "-");
        const EquivBenchSet &set = EquivBenchData();
        status = kt::engine::AddAllEquivalences(instance.get(), set.text.data(), set.text.size());
        if (status == KT_OK) status = kt::engine::CreateReuseEquivStore(&instance->equiv.reuse);
    }
    ~EquivBenchInstance() { kt::engine::ReleaseEngineInstance(instance.get()); }
};

struct EquivBenchSize {
    uint64_t nodes = 0;
    uint64_t bytes = 0;
};

// The nodes below node and the bytes they take (node records, entry blocks,
// extras), shared number nodes once.
void EquivBenchMeasure(const kt::engine::EquivNode *node, EquivBenchSize &size) {
    if (node == nullptr) return;
    ++size.nodes;
    size.bytes += sizeof(kt::engine::EquivNode) + node->capacity * sizeof(kt::engine::EquivEntry);
    for (uint32_t i = 0; i < node->count; ++i) {
        const kt::engine::EquivEntry &entry = node->entries[i];
        if (entry.extras != nullptr) size.bytes += sizeof(kt::engine::EquivExtras);
        if ((entry.flags & kt::engine::kEquivSharedChild) == 0) EquivBenchMeasure(entry.child, size);
    }
}

void BM_EquivGetEquivalence(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) return state.SkipWithError("library did not start");
    EquivBenchInstance holder;
    if (holder.status != KT_OK) return state.SkipWithError("store not built");
    const EquivBenchSet &set = EquivBenchData();
    for (auto _ : state) {
        for (const std::string &probe : set.probes) {
            kt::engine::EquivResult result{};
            const char *cursor = probe.c_str();
            kt::engine::GetEquivalence(holder.instance.get(), nullptr, &cursor, &result, 1, 0, 0);
            benchmark::DoNotOptimize(result.equivClass);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * set.probes.size()));
}
BENCHMARK(BM_EquivGetEquivalence);

// Yardstick: every form of the set in a hash map; a probe is upper-cased
// (the case folding the store does) and found.
void BM_EquivHashMapYardstick(benchmark::State &state) {
    const EquivBenchSet &set = EquivBenchData();
    std::unordered_map<std::string, uint64_t> map;
    uint64_t next = 1;
    for (const std::string &form : set.forms) map.emplace(form, next++);
    for (const char *form : {"12", "1999", "FLAT", "FLT", "UNIT", "BIS", "SAINT", "CROSS", "ST", "STREET", "ROAD", "-", "A"}) {
        map.emplace(form, next++);
    }
    std::string upper;
    for (auto _ : state) {
        for (const std::string &probe : set.probes) {
            upper.assign(probe);
            for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            auto found = map.find(upper);
            benchmark::DoNotOptimize(found == map.end() ? 0 : found->second);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * set.probes.size()));
}
BENCHMARK(BM_EquivHashMapYardstick);

// The build of one instance's store, with the bytes it holds.
void BM_EquivBuildBytes(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) return state.SkipWithError("library did not start");
    EquivBenchSize size;
    for (auto _ : state) {
        EquivBenchInstance holder;
        if (holder.status != KT_OK) return state.SkipWithError("store not built");
        size = EquivBenchSize{};
        EquivBenchMeasure(holder.instance->equiv.root, size);
    }
    // An entry of the full layout: child, class, flags, rule and form
    // number, five extra classes and rules, and their count.
    constexpr uint64_t kFullEntryBytes = 5 * 8 + 10 * 8 + 8;
    state.counters["bytes_per_instance"] = static_cast<double>(size.bytes);
    state.counters["nodes"] = static_cast<double>(size.nodes);
    state.counters["full_node_bytes"] = static_cast<double>(size.nodes * 128 * kFullEntryBytes);
}
BENCHMARK(BM_EquivBuildBytes)->Unit(benchmark::kMillisecond);

}  // namespace
