// One-match batch replies rebuilt and prepared per second through a
// six-line layout: a batch engine opened through KTUFVireonAPI on a British
// model data set searches once against the engine stand-in, which answers
// with one complete match (premise, street, town, postcode, one unused
// part); then each iteration is one SetLayout between two copies of the
// six-line layout, which rebuilds the matches from the reply the instance
// holds and prepares them (formatting included), as a host's SetLayout
// does. Yardsticks in the same run, on the same reply: the rebuild alone
// (the reply read into matches, then released), and unpacking the match's
// data string alone, the least any reader of the reply must do.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_library.h"
#include "countrydata/cdf_create.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_countrydata.h"
#include "kt_engine_protocol.h"
#include "kt_format.h"
#include "kt_lld.h"
#include "kt_memory.h"
#include "kt_verify_client.h"
#include "support/ini_text.h"
#include "support/engine/vrc_request_block.h"
#include "support/writers/country_file_writer.h"
#include "support/writers/lld_builder.h"
#include "verify/engine/reply/engine_search_reply.h"
#include "support/engine/vrc_engine_stub.h"
#include "support/datasets/vrc_item_models.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/results/vrc_reply_rebuild.h"

namespace {

constexpr const char *kReplyBenchLayout =
    "[Six]\nAddressLineCount=6\nAddressLine1=P11\nAddressLine2=S11\nAddressLine3=L31\nAddressLine4=L21\n"
    "AddressLine5=L11\nAddressLine6=C11\n";

// The match's data: building number, street, town and postcode.
kt::test::LLDPtr ReplyBenchData() {
    kt::test::LLDBuilder builder("GBR");
    builder.Object(6).Level(1, 11).Tag(0, "LONDON");
    builder.Object(3).Level(0, 12).Tag(0, "HIGH STREET");
    builder.Object(0).Level(0, 13).Tag(0, "1");
    builder.Object(4).Level(0, 14).Tag(0, "SW1A 2AA");
    return builder.Build();
}

// An opened batch engine on the stand-in with one search's reply held;
// closed (and everything freed) in reverse order.
class ReplyBenchEngine {
public:
    ReplyBenchEngine()
        : country_(kt::test::VrcItemCountryText("GBR", kt::test::VrcItemModelKeys("GBR"))),
          settings_("[Session]\n"),
          layouts_(kReplyBenchLayout) {
        if (!dir_.ok() || !country_.ok() || !settings_.ok() || !layouts_.ok()) return;
        dir_.Write(kt::test::CountryFileWriter().Country("GBR"));
        if (kt::cdf::CreateCountryData(&cd_, country_.get(), "GBR", nullptr, 0, nullptr) != KT_OK) return;
        for (FormatSpec *&layout : layout_) {
            if (KTFormat_CreateSpecEx(&layout, cd_, layouts_.get(), "Six", "") != KT_OK || layout == nullptr) return;
        }
        data_ = ReplyBenchData();
        kt::engine::ReplyRecord record;
        record.dataId = "GBR";
        record.verifyLevel = 1;
        record.matches.resize(1);
        record.matches[0].unused = {{0, 0x1001, 0, "FLAT 3"}};
        record.matches[0].data = data_.get();
        const std::vector<uint8_t> body = kt::engine::EncodeSearchReply(record);
        reply_.assign(body.begin(), body.end());
        if (stub_.Start(true) != KT_OK) return;
        stub_.ReplayReply(reply_, 1);
        auto open = kt::test::VrcBlock<UFEngineOpenRequest>(KT_UFE_OPEN_ENGINE, nullptr, KT_UFE_OPEN_VERSION);
        open.ppvInstance = &instance_;
        open.ptConnection = stub_.Connection();
        open.ptCountryData = cd_;
        open.psCountryCode = "GBR";
        open.hIni = settings_.get();
        open.psSection = "Session";
        open.qwEngineId = KT_UF_ENGINE_VERIFY_BATCH;
        if (KTUFVireonAPI(&open.tHeader) != KT_OK) return;
        auto search = kt::test::VrcBlock<UFEngineSearchRequest>(KT_UFE_SEARCH, instance_, KT_UFE_VERSION);
        search.psText = "FLAT 3, 1 HIGH STREET, LONDON, SW1A 2AA";
        search.qwMaxMatches = 100;
        search.ptLayout = layout_[0];
        if (KTUFVireonAPI(&search.tHeader) != KT_OK || Instance()->tSearch.qwMatchCount != 1) return;
        // The match must be one the layout formats, or the benchmark
        // would measure less than it says.
        const VRCMatch &match = Instance()->tSearch.ptMatches[0];
        ok_ = match.dwTypeLetter == 'R' && match.ptFormatted != nullptr && KTFAddr_LineCount(match.ptFormatted) == 6;
    }
    ~ReplyBenchEngine() {
        if (instance_ != nullptr) {
            auto close = kt::test::VrcBlock<UFEngineRequest>(KT_UFE_CLOSE_ENGINE, instance_, KT_UFE_VERSION);
            KTUFVireonAPI(&close);
        }
        stub_.Stop();
        for (FormatSpec *layout : layout_) KTFormat_DeleteSpec(layout);
        data_.reset();
        KTCDF_Delete(cd_);
    }
    ReplyBenchEngine(const ReplyBenchEngine &) = delete;
    ReplyBenchEngine &operator=(const ReplyBenchEngine &) = delete;

    bool ok() const { return ok_; }
    VRCInstance *Instance() const { return static_cast<VRCInstance *>(instance_); }
    const std::string &Reply() const { return reply_; }
    const LLD *Data() const { return data_.get(); }

    // SetLayout to the other copy of the layout: the matches rebuilt from
    // the held reply and prepared.
    StatusCode SwitchLayout() {
        next_ ^= 1;
        auto set = kt::test::VrcBlock<UFEngineLayoutRequest>(KT_UFE_SET_LAYOUT, instance_, KT_UFE_VERSION);
        set.ptLayout = layout_[next_];
        return KTUFVireonAPI(&set.tHeader);
    }

private:
    kt::test::CountryFileDir dir_;
    kt::test::IniText country_;
    kt::test::IniText settings_;
    kt::test::IniText layouts_;
    CountryData *cd_ = nullptr;
    FormatSpec *layout_[2] = {nullptr, nullptr};
    kt::test::LLDPtr data_;
    std::string reply_;
    kt::test::VrcEngineStub stub_;
    void *instance_ = nullptr;
    unsigned next_ = 0;
    bool ok_ = false;
};

// The engine is made only after the library started.
bool ReplyBenchReady(benchmark::State &state, const ReplyBenchEngine &engine) {
    if (!engine.ok()) {
        state.SkipWithError("the engine could not be opened and searched");
        return false;
    }
    return true;
}

void ReplyBenchRate(benchmark::State &state) {
    state.counters["replies"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_VrcReplyRebuildAndPrepare(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) return state.SkipWithError("the library did not start");
    ReplyBenchEngine engine;
    if (!ReplyBenchReady(state, engine)) return;
    for (auto _ : state) {
        if (engine.SwitchLayout() != KT_OK) {
            state.SkipWithError("SetLayout failed");
            break;
        }
    }
    ReplyBenchRate(state);
}
BENCHMARK(BM_VrcReplyRebuildAndPrepare);

// Yardstick: the rebuild alone, on the reply the instance holds.
void BM_VrcReplyRebuildOnly(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) return state.SkipWithError("the library did not start");
    ReplyBenchEngine engine;
    if (!ReplyBenchReady(state, engine)) return;
    VRCInstance *instance = engine.Instance();
    const auto *reply = reinterpret_cast<const uint8_t *>(engine.Reply().data());
    for (auto _ : state) {
        DestroyMatches(instance);
        if (kt::vrc::RebuildReturnableAddress(instance, reply, engine.Reply().size()) != KT_OK) {
            state.SkipWithError("rebuild failed");
            break;
        }
    }
    ReplyBenchRate(state);
}
BENCHMARK(BM_VrcReplyRebuildOnly);

// Yardstick: unpacking the match's data string alone.
void BM_VrcReplyUnpackDataOnly(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) return state.SkipWithError("the library did not start");
    ReplyBenchEngine engine;
    if (!ReplyBenchReady(state, engine)) return;
    uint8_t *packed = nullptr;
    uint64_t used = 0;
    if (PackLLDToString(&packed, 0, &used, engine.Data(), 0) != KT_OK) {
        KTFreeFixed(packed);
        return state.SkipWithError("the data could not be packed");
    }
    for (auto _ : state) {
        LLD *lld = nullptr;
        uint64_t offset = 0;
        if (KTLL2_UnpackStringToLLD(packed, &offset, &lld) != KT_OK) {
            state.SkipWithError("unpack failed");
            break;
        }
        KTLL2_DestroyData(&lld);
    }
    KTFreeFixed(packed);
    ReplyBenchRate(state);
}
BENCHMARK(BM_VrcReplyUnpackDataOnly);

}  // namespace
