// Search requests (2803) read per second into an initialised GBR instance:
// a six-part address with its postcode decoded into tokens with their base
// tables over a realistic equivalence set, as a connection serves search
// after search (no messaging). The yardstick in the same run is the
// client's bounded decoder alone on the same body, so the difference is the
// engine's own work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench_library.h"
#include "support/engine/engine_search_session.h"
#include "verify/client/codecs/search_buffer_codec.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/glue/engine_search_read.h"

namespace {

struct SearchReadBenchInstance {
    kt::engine::EngineInstance instance{};
    ~SearchReadBenchInstance() { kt::engine::ReleaseEngineInstance(&instance); }
};

void BM_ReadSearchBuffer(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) return state.SkipWithError("library did not start");
    auto session = std::make_unique<SearchReadBenchInstance>();
    if (kt::test::EngineSearchSessionInitialise(&session->instance) != KT_OK)
        return state.SkipWithError("initialise request refused");
    const std::vector<uint8_t> body = kt::test::EngineSearchSessionSixPartBody();
    for (auto _ : state) {
        const StatusCode status = kt::engine::ReadSearchBuffer(&session->instance, body.data(), body.size());
        if (status != KT_OK) return state.SkipWithError("search request refused");
        benchmark::DoNotOptimize(session->instance.input.address.records);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DecodeSearchBodyOnly(benchmark::State &state) {
    const std::vector<uint8_t> body = kt::test::EngineSearchSessionSixPartBody();
    kt::vrc::SearchRecord record;
    for (auto _ : state) {
        if (!kt::vrc::DecodeSearchBody(body.data(), body.size(), {}, record))
            return state.SkipWithError("body refused");
        benchmark::DoNotOptimize(record.components.data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ReadSearchBuffer)->Name("ReadSearchBuffer six-part GBR with base tables");
BENCHMARK(BM_DecodeSearchBodyOnly)->Name("client decoder alone (yardstick)");

}  // namespace
