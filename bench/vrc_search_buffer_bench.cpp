// Search request bodies (2803) per second: a batch engine on a British
// model data set with postcode formats and two premise retention rules,
// opened through KTUFVireonAPI against the engine stand-in (only for the
// initialise request); each iteration tokenises a six-part address with a
// postcode and writes its body into the kept buffer, with no messaging.
// The yardstick in the same run is the tokenising alone, so the
// difference is what pre-processing and the writer add.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench_library.h"
#include "countrydata/cdf_create.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_countrydata.h"
#include "kt_engine_protocol.h"
#include "kt_tokeniser.h"
#include "kt_verify_client.h"
#include "support/ini_text.h"
#include "support/engine/vrc_request_block.h"
#include "support/writers/country_file_writer.h"
#include "support/engine/vrc_engine_stub.h"
#include "support/datasets/vrc_item_models.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/search/vrc_search_buffer.h"

namespace {

// Builds a batch engine once per benchmark call and then times two steps on one fixed address.
// Tokenise writes its texts, flag, token count and token pointer into the instance's tSearch, and
// WriteBody hands that same instance to CreateSearchBuffer with a request that carries no text, so
// a body depends on a successful Tokenise before it. Set-up and closing stay outside the timed
// loops, and a failed step ends the run with an error instead of a rate.
constexpr const char *kSbBenchAddress = "FLAT 3, 12 HIGH STREET, KINGS HEATH, BIRMINGHAM, WEST MIDLANDS, B14 7SH";

// These keys join the Session settings, and their GBR prefix is the country code the engine is
// opened with. The count of 2 goes with the entries numbered 1 and 2, so the count and the
// numbering change together.
constexpr const char *kSbBenchPostcodes =
    "GBRPostcodeFormats=2\n"
    "GBRPostcodeFormat1=PAT:an?naa\n+OLT:C11\n+OUT:AN\\ NAA\n"
    "GBRPostcodeFormat2=PAT:aan?naa\n+OLT:C11\n+OUT:AAN\\ NAA\n";

// Appended to the country text and not to the settings, where RetainPremises=Y is set. Rule 1
// spells out FLAT, which starts the bench address, while rule 2 spells out UNIT, which the address
// lacks.
constexpr const char *kSbBenchCountryKeys =
    "PremiseRetentionCount=2\n"
    "PremiseRetention1=PAT:/F/L/A/T!<D>\n+OUT:#1\n"
    "PremiseRetention2=PAT:/U/N/I/T!<D>\n+OUT:#1\n";

class SbBenchEngine {
public:
    SbBenchEngine()
        : country_(kt::test::VrcItemCountryText("GBR", kt::test::VrcItemModelKeys("GBR") + kSbBenchCountryKeys)),
          settings_(std::string("[Session]\nRetainPremises=Y\n") + kSbBenchPostcodes) {
        // Each early return leaves ok_ false, and the destructor still runs afterwards, so it has
        // to cope with an engine that was never opened.
        if (!dir_.ok() || !country_.ok() || !settings_.ok()) return;
        dir_.Write(kt::test::CountryFileWriter().Country("GBR"));
        if (kt::cdf::CreateCountryData(&cd_, country_.get(), "GBR", nullptr, 0, nullptr) != KT_OK) return;
        if (stub_.Start(true) != KT_OK) return;
        auto open = kt::test::VrcBlock<UFEngineOpenRequest>(KT_UFE_OPEN_ENGINE, nullptr, KT_UFE_OPEN_VERSION);
        open.ppvInstance = reinterpret_cast<void **>(&instance_);
        open.ptConnection = stub_.Connection();
        open.ptCountryData = cd_;
        open.psCountryCode = "GBR";
        open.hIni = settings_.get();
        open.psSection = "Session";
        open.qwEngineId = KT_UF_ENGINE_VERIFY_BATCH;
        ok_ = KTUFVireonAPI(&open.tHeader) == KT_OK;
    }
    // The instance is closed first, while the connection and country data it was opened with still
    // exist; the settings go later still, as a member destroyed after this body.
    ~SbBenchEngine() {
        if (instance_ != nullptr) {
            auto block = kt::test::VrcBlock<UFEngineRequest>(KT_UFE_CLOSE_ENGINE, instance_, KT_UFE_VERSION);
            KTUFVireonAPI(&block);
        }
        stub_.Stop();
        KTCDF_Delete(cd_);
    }
    SbBenchEngine(const SbBenchEngine &) = delete;
    SbBenchEngine &operator=(const SbBenchEngine &) = delete;

    bool ok() const { return ok_; }

    // Tokenises as Search does and fetches the token arrays.
    bool Tokenise(const char *text) {
        VrcSearchState &search = instance_->tSearch;
        TokTokeniseRequest request{};
        request.tHeader.qwSize = sizeof request;
        request.tHeader.dwVersion = 1;
        request.tHeader.dwFunction = KT_TOK_TOKENISE;
        request.tHeader.pvInstance = instance_->ptTokeniser;
        request.psAddress = text;
        request.dwKeepParts = 1;
        request.psAddressBuffer = search.sAddress;
        request.dwAddressSize = sizeof search.sAddress;
        request.psBarcodeBuffer = search.sBarcode;
        request.dwBarcodeSize = sizeof search.sBarcode;
        request.psSpecifierBuffer = search.sSpecifier;
        request.dwSpecifierSize = sizeof search.sSpecifier;
        KTTOKAccess(&request.tHeader);
        // Only a negative status counts as failure; zero and positive ones go on to the token
        // arrays.
        if (request.tHeader.iStatus < 0) return false;
        search.dwAllRestricted = request.dwAllRestricted;
        TokTokenArraysRequest arrays{};
        arrays.tHeader.qwSize = sizeof arrays;
        arrays.tHeader.dwVersion = 1;
        arrays.tHeader.dwFunction = KT_TOK_TOKEN_ARRAYS;
        arrays.tHeader.pvInstance = instance_->ptTokeniser;
        KTTOKAccess(&arrays.tHeader);
        if (arrays.tHeader.iStatus < 0) return false;
        search.dwTokenCount = arrays.dwTokenCount;
        search.ptTokens = arrays.ptTokens;
        return true;
    }

    // The body of the tokenised address; its size, 0 when none.
    size_t WriteBody() {
        UFEngineSearchRequest request;
        std::memset(&request, 0, sizeof request);
        request.qwMaxMatches = 100;
        // Starts at 1 so that a zero afterwards was set by the call; KT_OK with zero still counts
        // as no body.
        uint32_t sent = 1;
        if (kt::vrc::CreateSearchBuffer(instance_, &request, 0, body_, &sent) != KT_OK || sent == 0) return 0;
        return body_.Position();
    }

private:
    kt::test::CountryFileDir dir_;
    kt::test::IniText country_;
    kt::test::IniText settings_;
    CountryData *cd_ = nullptr;
    kt::test::VrcEngineStub stub_;
    VRCInstance *instance_ = nullptr;
    kt::vrc::SendBuffer body_;
    bool ok_ = false;
};

bool SbBenchReady(benchmark::State &state, const SbBenchEngine &engine) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("the library did not start");
        return false;
    }
    if (!engine.ok()) {
        state.SkipWithError("the engine could not be opened");
        return false;
    }
    return true;
}

// Yardstick: the tokenising alone.
void BM_SbTokeniseOnly(benchmark::State &state) {
    // Checked before the engine is made, since its constructor already calls into the library.
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("the library did not start");
        return;
    }
    SbBenchEngine engine;
    if (!SbBenchReady(state, engine)) return;
    for (auto _ : state) {
        if (!engine.Tokenise(kSbBenchAddress)) {
            state.SkipWithError("tokenising failed");
            break;
        }
    }
    state.counters["addresses"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SbTokeniseOnly);

void BM_SbTokeniseAndWriteBody(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) {
        state.SkipWithError("the library did not start");
        return;
    }
    SbBenchEngine engine;
    if (!SbBenchReady(state, engine)) return;
    size_t bytes = 0;
    for (auto _ : state) {
        // A failed tokenise and an unwritten body both give 0, so one test covers them, and
        // WriteBody never runs after a failed tokenise.
        const size_t size = engine.Tokenise(kSbBenchAddress) ? engine.WriteBody() : 0;
        if (size == 0) {
            state.SkipWithError("no body written");
            break;
        }
        bytes += size;
    }
    state.counters["bodies"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // The total over all iterations, from which bytes per second are worked out; 1000 bodies of
    // 200 bytes would give 200000.
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_SbTokeniseAndWriteBody);

}  // namespace
