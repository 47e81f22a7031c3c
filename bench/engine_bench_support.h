// The engine benchmarks' shared set-up: an engine instance with one street
// input token (through the steps of support/engine/engine_store_setup.h) and the
// allocation counters the benchmarks report per timed call.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/engine/engine_store_setup.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_instance.h"

namespace kt::bench {

// An engine instance with one input token, a street, prepared by Prepare.
// Released (with the token when one was made) on destruction.
struct BenchStreetInstance {
    std::unique_ptr<engine::EngineInstance> instance = std::make_unique<engine::EngineInstance>();
    std::unique_ptr<engine::EngineToken[]> tokens{new engine::EngineToken[1]()};
    bool tokenMade = false;

    BenchStreetInstance() = default;
    BenchStreetInstance(const BenchStreetInstance &) = delete;
    BenchStreetInstance &operator=(const BenchStreetInstance &) = delete;

    // The settings and comparisons given, then the street token. KT_OK or
    // the status of the step that failed.
    StatusCode Prepare(const test::EngineStreetSpec &spec) {
        engine::EngineInstance *in = instance.get();
        in->settings.maxMapEntries = spec.maxMapEntries;
        in->settings.numericPremise = spec.numericPremise;
        const StatusCode status = test::PrepareEngineComparisons(in, spec.equivalences, spec.country);
        if (status != KT_OK) return status;
        tokenMade = true;
        return test::MakeEngineStreetToken(in, tokens.get(), spec.street);
    }
    ~BenchStreetInstance() {
        if (tokenMade) engine::DeleteTokenList(tokens.get(), 1);
        instance->input.address = {};
        engine::ReleaseEngineInstance(instance.get());
    }
};

// Reports the heap allocations and the change in live blocks of the timed
// loop as averages per iteration: allocs_per_<unit> and
// live_blocks_per_<unit>.
inline void ReportAllocationsPer(benchmark::State &state, std::string_view unit, uint64_t heap, int64_t blocks) {
    const std::string suffix(unit);
    state.counters["allocs_per_" + suffix] =
        benchmark::Counter(static_cast<double>(heap), benchmark::Counter::kAvgIterations);
    state.counters["live_blocks_per_" + suffix] =
        benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kAvgIterations);
}

}  // namespace kt::bench
