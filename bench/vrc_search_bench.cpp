// Searches per second of the verification engine plugin in one process:
// a batch engine opened through KTUFVireonAPI on a British model data set,
// each search answered by the engine stand-in (served in the caller's
// thread) with 2853, two 32 KB reply chunks (2857) and the last chunk
// (2851), then ended with EndSearch. The reply and receive buffers grow
// once and are kept between searches.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench_library.h"
#include "countrydata/cdf_create.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_countrydata.h"
#include "kt_engine_protocol.h"
#include "kt_verify_client.h"
#include "support/ini_text.h"
#include "support/engine/vrc_request_block.h"
#include "support/writers/country_file_writer.h"
#include "support/engine/vrc_engine_stub.h"
#include "support/datasets/vrc_item_models.h"

namespace {

constexpr size_t kVrcBenchChunk = 32768;

// The reply whose set name fills both full chunks: 2 x 32 KB, then the
// rest of the header in the last chunk.
std::string VrcBenchReply() {
    std::string body(2 * kVrcBenchChunk, 'n');
    body.push_back('\0');
    body.append(10, '\0');  // no matches, verify level and flags 0
    return body;
}

// An opened batch engine on the stand-in; closed (and everything freed) in
// reverse order.
class VrcBenchEngine {
public:
    VrcBenchEngine()
        : country_(kt::test::VrcItemCountryText("GBR", kt::test::VrcItemModelKeys("GBR"))), settings_("[Session]\n") {
        if (!dir_.ok() || !country_.ok() || !settings_.ok()) return;
        dir_.Write(kt::test::CountryFileWriter().Country("GBR"));
        if (kt::cdf::CreateCountryData(&cd_, country_.get(), "GBR", nullptr, 0, nullptr) != KT_OK) return;
        if (stub_.Start(true) != KT_OK) return;
        auto open = kt::test::VrcBlock<UFEngineOpenRequest>(KT_UFE_OPEN_ENGINE, nullptr, KT_UFE_OPEN_VERSION);
        open.ppvInstance = &instance_;
        open.ptConnection = stub_.Connection();
        open.ptCountryData = cd_;
        open.psCountryCode = "GBR";
        open.hIni = settings_.get();
        open.psSection = "Session";
        open.qwEngineId = KT_UF_ENGINE_VERIFY_BATCH;
        ok_ = KTUFVireonAPI(&open.tHeader) == KT_OK;
        stub_.SetDefault(kt::test::kVrcMsgSearch,
                         kt::test::VrcStubScript{kt::test::VrcChunkedReply(VrcBenchReply(), kVrcBenchChunk), KT_OK, KT_OK});
    }
    ~VrcBenchEngine() {
        if (instance_ != nullptr) Call(KT_UFE_CLOSE_ENGINE);
        stub_.Stop();
        KTCDF_Delete(cd_);
    }
    VrcBenchEngine(const VrcBenchEngine &) = delete;
    VrcBenchEngine &operator=(const VrcBenchEngine &) = delete;

    bool ok() const { return ok_; }

    StatusCode Search(const char *text) {
        auto search = kt::test::VrcBlock<UFEngineSearchRequest>(KT_UFE_SEARCH, instance_, KT_UFE_VERSION);
        search.psText = text;
        search.qwMaxMatches = 100;
        return KTUFVireonAPI(&search.tHeader);
    }
    StatusCode Call(uint32_t function) {
        UFEngineRequest block;
        std::memset(&block, 0, sizeof block);
        block.qwSize = sizeof block;
        block.dwVersion = KT_UFE_VERSION;
        block.dwFunction = function;
        block.pvInstance = instance_;
        return KTUFVireonAPI(&block);
    }

private:
    kt::test::CountryFileDir dir_;
    kt::test::IniText country_;
    kt::test::IniText settings_;
    CountryData *cd_ = nullptr;
    kt::test::VrcEngineStub stub_;
    void *instance_ = nullptr;
    bool ok_ = false;
};

void BM_VrcSearchChunkedReply(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("the library did not start");
        return;
    }
    VrcBenchEngine engine;
    if (!engine.ok()) {
        state.SkipWithError("the engine could not be opened");
        return;
    }
    for (auto _ : state) {
        if (engine.Search("1 High Street London") != KT_OK || engine.Call(KT_UFE_END_SEARCH) != KT_OK) {
            state.SkipWithError("search failed");
            break;
        }
    }
    state.counters["searches"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VrcSearchChunkedReply);

}  // namespace
