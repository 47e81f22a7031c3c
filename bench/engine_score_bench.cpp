// Candidate scoring and rule evaluation.
//
// ScoreData candidates per second for a street candidate with a range
// object (a street, the even numbers 2-20 of the premise, a place of three
// tags) against a six-token input, beside BuildMatchMatrix and
// SortMatchMatrix alone on the same candidate (the part of ScoreData that
// builds and orders the cells). Comparisons are remembered across
// candidates as in a search. A candidate may allocate its range match text
// and nothing else: the counters report every allocation made while timing.
//
// CheckPriority evaluations per second of a compiled ten-term rule in
// evaluation modes 0 (a decided group is skipped) and 1 (every operand is
// read), beside BitValue reads of the same ten elements combined by a
// hand-written boolean expression of the same rule.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_alloc_count.h"
#include "bench_library.h"
#include "engine_bench_support.h"
#include "countrydata/cdf_create.h"
#include "kt_countrydata.h"
#include "kt_lld.h"
#include "kt_memory.h"
#include "kt_vrh_rules.h"
#include "support/ini_text.h"
#include "support/writers/lld_builder.h"
#include "verify/client/init/vrc_rules_compile.h"
#include "verify/engine/equiv/engine_base_table.h"
#include "verify/engine/matrix/engine_conflict.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matrix/engine_matrix.h"
#include "verify/engine/scoring/engine_priority.h"
#include "verify/engine/scoring/engine_score_data.h"
#include "verify/engine/settings/engine_settings_compare.h"

namespace {

// ---- ScoreData --------------------------------------------------------------

constexpr uint32_t kScoreBenchTokens = 6;
constexpr uint32_t kScoreBenchMap = 32;

struct ScoreBenchToken {
    const char *text;
    OLT element;
};
const ScoreBenchToken kScoreBenchInput[kScoreBenchTokens] = {
    {"12", OLT{KT_OBJ_PREMISE, 0, 0}},          {"HIGH STREET", OLT{KT_OBJ_STREET, 0, 0}},
    {"WESTFIELD", OLT{KT_OBJ_PLACE, 0xffff, 0xffff}}, {"NORTHAM", OLT{KT_OBJ_PLACE, 0xffff, 0xffff}},
    {"KINGSBURY", OLT{KT_OBJ_PLACE, 0xffff, 0xffff}}, {"EAST", OLT{KT_OBJ_PLACE, 0xffff, 0xffff}},
};

struct ScoreBenchSetup {
    std::unique_ptr<kt::engine::EngineInstance> instance = std::make_unique<kt::engine::EngineInstance>();
    std::unique_ptr<kt::engine::EngineToken[]> tokens{new kt::engine::EngineToken[kScoreBenchTokens]()};
    std::unique_ptr<kt::test::LLDBuilder> builder;
    kt::test::LLDPtr lld;
    RangeItem *rangeNode = nullptr;
    uint8_t block[kt::engine::kMatrixBlockSize] = {};
    kt::engine::MapEntry map[kScoreBenchMap] = {};
    uint32_t mapCount = 0, mismatch = 0, ambiguousIn = 0;
    int32_t ambiguousOut[1] = {0};
    uint64_t matched = 0, mismatchedRanges = 0;
    kt::engine::MatchRecord record{};
    bool ok = false;
    const char *failed = "";

    ScoreBenchSetup() {
        if (!kt::bench::BenchLibrary::Started()) {
            failed = "library not started";
            return;
        }
        kt::engine::EngineInstance *in = instance.get();
        static const char kLines[] = "STREET,ST\0HIGH\0WESTFIELD\0NORTHAM\0KINGSBURY\0EAST,E\0";
        if (kt::test::PrepareEngineComparisons(in, {kLines, sizeof kLines - 1}) != KT_OK) {
            failed = "store or work lists not built";
            return;
        }
        for (uint32_t t = 0; t < kScoreBenchTokens; ++t) {
            kt::engine::EngineToken &token = tokens[t];
            std::strcpy(token.text, kScoreBenchInput[t].text);
            token.batchItems[token.batchCount++] = kScoreBenchInput[t].element;
            if (kt::engine::CreateBaseTable(in, &token, t) != 0) {
                failed = "base table not built";
                return;
            }
        }
        in->input.address.records = tokens.get();
        in->input.address.count = kScoreBenchTokens;
        builder = std::make_unique<kt::test::LLDBuilder>("BENCH");
        builder->Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH STREET");
        auto item = builder->Object(KT_OBJ_RANGE).Level(0, 501).Range(0, 10).Item();
        item.Numeric(2).Step(2).Element(KT_OBJ_PREMISE, 0, 0);
        rangeNode = item.get();
        auto place = builder->Object(KT_OBJ_PLACE).Level(0, 502);
        place.Tag(0, "WESTFIELD").Tag(1, "NORTHAM").Tag(2, "KINGSBURY");
        lld = builder->Build();
        ok = true;
    }
    ~ScoreBenchSetup() {
        for (uint32_t t = 0; t < kScoreBenchTokens; ++t) kt::engine::DeleteTokenList(&tokens[t], 1);
        instance->input.address = {};
        lld.reset();
        builder.reset();
        kt::engine::ReleaseEngineInstance(instance.get());
    }
    kt::engine::ScoreDataArgs Args() {
        return kt::engine::ScoreDataArgs{block,    &mismatch,   map, kScoreBenchMap, &mapCount, kt::engine::kNoStepObject,
                                         &matched, &ambiguousIn, ambiguousOut, &mismatchedRanges, 1, 0, 0, 0, 1};
    }
    // One candidate. Every candidate is the same record as read from the
    // data: the range match text the previous one received is dropped (the
    // matrix build would otherwise take it as the record's own scan text).
    StatusCode Score() {
        KTFreeFixed(rangeNode->psMatch);
        rangeNode->psMatch = nullptr;
        record = kt::engine::MatchRecord{};
        return kt::engine::ScoreData(lld.get(), instance.get(), &record, Args());
    }
    StatusCode MatrixOnly(uint64_t *orderCount) {
        uint64_t items = 0;
        uint32_t premiseMismatches = 0;
        StatusCode status =
            kt::engine::BuildMatchMatrix(instance.get(), lld.get(), tokens.get(), kScoreBenchTokens, block, &items,
                                         orderCount, &ambiguousIn, &premiseMismatches, 0, 0);
        if (status == 0) kt::engine::SortMatchMatrix(instance.get(), orderCount, tokens.get(), kScoreBenchTokens);
        return status;
    }
};

void BM_ScoreData(benchmark::State &state) {
    ScoreBenchSetup setup;
    if (!setup.ok) {
        state.SkipWithError(setup.failed);
        return;
    }
    // The first candidate grows the arrays and fills the memo.
    if (setup.Score() != 0) {
        state.SkipWithError("first candidate failed");
        return;
    }
    if (setup.rangeNode->psMatch == nullptr) {
        state.SkipWithError("the range was not matched");
        return;
    }
    kt::bench::AllocationCounter counter;
    for (auto _ : state) {
        StatusCode status = setup.Score();
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(setup.record.score);
    }
    const kt::bench::AllocationsMade made = counter.Made();
    state.SetItemsProcessed(state.iterations());
    state.counters["score"] = setup.record.score;
    state.counters["mapped"] = setup.mapCount;
    kt::bench::ReportAllocationsPer(state, "candidate", made.heap, made.blocks);
}

// The yardstick: the matrix build and its sort alone on the same candidate.
void BM_ScoreMatrixOnly(benchmark::State &state) {
    ScoreBenchSetup setup;
    uint64_t orderCount = 0;
    if (!setup.ok || setup.MatrixOnly(&orderCount) != 0) {
        state.SkipWithError(setup.ok ? "first candidate failed" : setup.failed);
        return;
    }
    kt::bench::AllocationCounter counter;
    for (auto _ : state) {
        StatusCode status = setup.MatrixOnly(&orderCount);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(orderCount);
    }
    const kt::bench::AllocationsMade made = counter.Made();
    state.SetItemsProcessed(state.iterations());
    state.counters["cells"] = static_cast<double>(orderCount);
    state.counters["allocs_per_candidate"] =
        benchmark::Counter(static_cast<double>(made.Total()), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_ScoreData);
BENCHMARK(BM_ScoreMatrixOnly);

// ---- CheckPriority ----------------------------------------------------------

// Street level 1 items 1 and 2 and place level 1 item 1.
const char kPriorityBenchCountry[] =
    "[GBR]\n"
    "CountryName=Britain\n"
    "Comment=Standard\n"
    "DefaultItemOrder=S11 S12 L11\n"
    "AddressLineCount=1\n"
    "StreetLevels=1,2\n"
    "+Name,Type\n"
    "PlaceLevels=1,1\n"
    "+Town\n";
// Ten terms: t0-t9 in the order written.
const char kPriorityBenchRule[] = "(S11E+S11C).(S12E+S12O).L11M+(S11A.L11E)+!S12F.(L11C+L11X)";
constexpr uint32_t kPriorityBenchTerms = 10;

struct PriorityBenchSetup {
    std::unique_ptr<kt::test::IniText> cdf;
    CountryData *country = nullptr;
    std::unique_ptr<kt::engine::EngineInstance> instance = std::make_unique<kt::engine::EngineInstance>();
    std::vector<uint8_t> code;
    kt::engine::PriorityRule rule{};
    std::vector<uint8_t> block = std::vector<uint8_t>(kt::engine::kStandardMatchBlockSize, 0);
    std::array<const uint8_t *, kPriorityBenchTerms> terms{};
    bool ok = false;
    const char *failed = "";

    PriorityBenchSetup() {
        if (!kt::bench::BenchLibrary::Started()) {
            failed = "library not started";
            return;
        }
        cdf = std::make_unique<kt::test::IniText>(kPriorityBenchCountry);
        if (!cdf->ok() || kt::cdf::CreateCountryData(&country, cdf->get(), "GBR", nullptr, 0, nullptr) != 0) {
            failed = "country data not made";
            return;
        }
        kt::vrc::CompiledRule compiled;
        if (kt::vrc::CompilePriorityRule(country, kPriorityBenchRule, compiled) != 0) {
            failed = "rule not compiled";
            return;
        }
        code.assign(compiled.code.begin(), compiled.code.begin() + compiled.length);
        rule = kt::engine::PriorityRule{static_cast<uint32_t>(code.size()), code.data(), nullptr, 0};
        uint32_t found = 0;
        for (size_t i = 0; i < code.size();) {
            const uint8_t b = code[i];
            const bool op = b == KT_VRH_RULE_OPEN || b == KT_VRH_RULE_CLOSE || b == KT_VRH_RULE_OR ||
                            b == KT_VRH_RULE_AND || b == KT_VRH_RULE_NOT;
            if (op) {
                ++i;
                continue;
            }
            if (found == kPriorityBenchTerms || i + KT_VRH_RULE_TERM_SIZE > code.size()) {
                failed = "rule is not ten terms";
                return;
            }
            terms[found++] = &code[i];
            i += KT_VRH_RULE_TERM_SIZE;
        }
        if (found != kPriorityBenchTerms) {
            failed = "rule is not ten terms";
            return;
        }
        // A candidate with a close street name, an exact street type and
        // an unmatched town: both modes read at least nine of the terms and
        // agree on the verdict.
        block[kt::engine::RuleStandardIndex(KT_OBJ_STREET, 0, 0, 0)] = 2;
        block[kt::engine::RuleStandardIndex(KT_OBJ_STREET, 0, 1, 0)] = 3;
        block[kt::engine::RuleStandardIndex(KT_OBJ_PLACE, 0, 0, 0)] = 1;
        ok = true;
    }
    ~PriorityBenchSetup() {
        kt::engine::ReleaseEngineInstance(instance.get());
        if (country != nullptr) KTCDF_Delete(country);
        cdf.reset();
    }
    uint32_t Evaluate() {
        uint32_t confidence = 9;
        uint64_t info = 0;
        return kt::engine::CheckPriority(&rule, block.data(), nullptr, 'n', instance.get(), nullptr, nullptr, 0,
                                         &confidence, &info, nullptr, nullptr, 0);
    }
    // The same rule by hand: the ten element values read with BitValue,
    // each term's test on its match code q and alias bit, then the
    // operators left to right without precedence.
    uint32_t ByHand() const {
        uint8_t v[kPriorityBenchTerms];
        for (uint32_t t = 0; t < kPriorityBenchTerms; ++t) {
            const uint8_t *term = terms[t];
            v[t] = kt::engine::BitValue(instance.get(), block.data(), nullptr, term[0], term[1], term[2], term[3], 0);
        }
        auto q = [&](uint32_t t) { return v[t] & kt::engine::kValueCodeMask; };
        const bool e0 = q(0) == 3, c1 = q(1) == 2, e2 = q(2) == 3, o3 = q(3) == 0, m4 = q(4) >= 2;
        const bool a5 = (v[5] & kt::engine::kValueAlias) != 0 && q(5) >= 2, e6 = q(6) == 3, f7 = q(7) == 1;
        const bool c8 = q(8) == 2, x9 = q(9) != 1;
        bool r = (e0 || c1) && (e2 || o3);
        r = r && m4;
        r = r || (a5 && e6);
        r = r || !f7;
        r = r && (c8 || x9);
        return r ? 1 : 0;
    }
};

void PriorityBenchEvaluate(benchmark::State &state, uint32_t mode) {
    PriorityBenchSetup setup;
    if (!setup.ok) {
        state.SkipWithError(setup.failed);
        return;
    }
    setup.instance->settings.ruleEvalMode = mode;
    const uint32_t first = setup.Evaluate();
    if (first != setup.ByHand()) {
        state.SkipWithError("the rule and the hand-written expression disagree");
        return;
    }
    kt::bench::AllocationCounter counter;
    for (auto _ : state) {
        uint32_t result = setup.Evaluate();
        benchmark::DoNotOptimize(result);
    }
    const kt::bench::AllocationsMade made = counter.Made();
    state.SetItemsProcessed(state.iterations());
    state.counters["result"] = first;
    state.counters["allocs_per_eval"] =
        benchmark::Counter(static_cast<double>(made.Total()), benchmark::Counter::kAvgIterations);
}

void BM_PriorityMode0(benchmark::State &state) { PriorityBenchEvaluate(state, 0); }
void BM_PriorityMode1(benchmark::State &state) { PriorityBenchEvaluate(state, 1); }

// The yardstick: BitValue reads of the same ten elements and the rule
// written by hand over them.
void BM_PriorityByHand(benchmark::State &state) {
    PriorityBenchSetup setup;
    if (!setup.ok) {
        state.SkipWithError(setup.failed);
        return;
    }
    for (auto _ : state) {
        uint32_t result = setup.ByHand();
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PriorityMode0);
BENCHMARK(BM_PriorityMode1);
BENCHMARK(BM_PriorityByHand);

}  // namespace
