// Single-line searches per second in one process, on a data set of 50,000
// made-up streets (500 towns) beside the small town of the fixture: the
// engine plugin KTUFMorvaneAPI opened as the capture framework opens it, on
// a connection to an in-process server (served in the caller's thread)
// running the housekeeping glue and the single-line glue. Each search is
// Search, ResultCount and EndSearch; the queries cycle through exact
// street-and-town texts, texts one edit away and texts with a house number.
//
// Yardstick in the same run: the bare dictionary search (KTMVSAccess) of
// the same terms on the same index, its matches only counted; the
// difference is what the glue, the scoring, the premise-number scan, the
// messages and the client add.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_library.h"
#include "countrydata/cdf_create.h"
#include "kt_comms.h"
#include "kt_countrydata.h"
#include "kt_dataset.h"
#include "kt_engine_protocol.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_house.h"
#include "kt_house_client.h"
#include "kt_house_glue.h"
#include "kt_mvs.h"
#include "kt_single_line.h"
#include "support/hosts/comms_calls.h"
#include "support/hosts/house_requests.h"
#include "support/ini_text.h"
#include "support/datasets/sl_dataset.h"
#include "support/temp_dir.h"
#include "support/engine/vrc_request_block.h"

namespace {

constexpr uint32_t kSlBenchStreets = 50000;
constexpr uint32_t kSlBenchQueries = 300;  // per kind

enum class SlQueryKind { kExact, kOneEdit, kHouseNumber };

struct SlQuery {
    std::string text;                // the single line
    std::vector<std::string> terms;  // the same as dictionary terms
};

// The queries of one kind over every 1/kSlBenchQueries-th street.
std::vector<SlQuery> SlBenchQueries(const kt::test::SlDataSet &set, SlQueryKind kind) {
    std::vector<SlQuery> queries;
    const size_t step = set.streets.size() / kSlBenchQueries;
    for (size_t i = 0; i < set.streets.size() && queries.size() < kSlBenchQueries; i += step) {
        const kt::test::SlStreet &street = set.streets[i];
        std::string name = street.name;
        if (kind == SlQueryKind::kOneEdit) name = kt::test::SlOneEdit(name);
        if (kind == SlQueryKind::kHouseNumber) name = "2 " + name;
        queries.push_back({name + ", " + street.town, {name, street.town}});
    }
    return queries;
}

// The host: library, housekeeping, the data set installed, a server with
// both glues, one connection with the data set current, country data.
class SlBenchHost {
public:
    SlBenchHost() : country_("[GBR]\nCountryName=Test GBR\nComment=Standard\nDefaultItemOrder=S11 L11\n"
                             "AddressLineCount=1\n"),
                    settings_("[Session]\n") {
        if (!started_) return;
        failed_ = "directory or ini texts";
        if (!dir_.ok() || !country_.ok() || !settings_.ok()) return;
        failed_ = "housekeeping";
        std::snprintf(gsProgDir, KT_PATH_SIZE, "%s", dir_.path().c_str());
        std::snprintf(gsDataDir, KT_PATH_SIZE, "%s", dir_.path().c_str());
        unsetenv("KTXSERVE");
        dir_.WriteFile("ktxserve.ini", "[KTDefault]\nInstalledCountries=GBR,Britain,gbr\n");
        if (KTHouseInit() != KT_OK) return;
        houseStarted_ = true;
        failed_ = "country data";
        kt::test::SlDataSetOptions options;
        options.syntheticStreets = kSlBenchStreets;
        set_ = kt::test::WriteSlDataSet(dir_.path(), options);
        if (kt::cdf::CreateCountryData(&countryData_, country_.get(), "GBR", nullptr, 0, nullptr) != KT_OK) return;

        CommsRequest start = kt::test::CommsBlock(KT_COMMS_START_SERVER, 4);
        start.aSlot[0] = kt::test::AsSlot(&server_);
        start.aSlot[1] = kt::test::AsSlot("KTLOCAL:slbench");
        start.aSlot[2] = 50 | uint64_t{100} << 32;
        start.aSlot[3] = 100 | uint64_t{1} << 32;  // served in the caller's thread
        failed_ = "server";
        if (KTComms(&start) != KT_OK) return;
        if (KTHousekeepingServerGlue(server_) != KT_OK || KTMorvaneServerGlue(server_) != KT_OK) return;
        CommsRequest connect = kt::test::CommsBlock(KT_COMMS_CONNECT, 4);
        connect.aSlot[0] = kt::test::AsSlot(&client_);
        connect.aSlot[1] = kt::test::AsSlot("KTLOCAL:slbench");
        if (KTComms(&connect) != KT_OK) return;

        failed_ = "data set";
        HouseRequest prepare =
            kt::test::HouseRequestBlock(KT_HOUSE_PREPARE_HOUSE, 1, {kt::test::AsSlot(client_)}, &house_);
        if (KTHouse(&prepare) != KT_OK) return;
        ClientDataSetInfo info{};
        HouseRequest describe =
            kt::test::HouseRequestBlock(11, 1, {kt::test::AsSlot("GBR"), 0, kt::test::AsSlot(&info)}, house_);
        if (KTHouse(&describe) != KT_OK) return;
        ok_ = true;
        failed_ = "";
    }

    ~SlBenchHost() {
        if (house_ != nullptr) {
            HouseRequest destroy = kt::test::HouseRequestBlock(KT_HOUSE_DESTROY, 1, {}, house_);
            KTHouse(&destroy);
        }
        if (client_ != nullptr) kt::test::CloseRaw(client_);
        if (server_ != nullptr) kt::test::CloseRaw(server_);
        if (countryData_ != nullptr) KTCDF_Delete(countryData_);
        if (houseStarted_) KTHouseDeInit();
    }

    bool ok() const { return ok_; }
    // The step of the start that failed.
    const char *Failed() const { return failed_; }
    const kt::test::SlDataSet &Set() const { return set_; }
    const std::string &Directory() const { return dir_.path(); }
    CommsConnection *Client() const { return client_; }
    CountryData *Country() const { return countryData_; }
    IniEnv *Settings() { return settings_.get(); }

private:
    bool started_ = kt::bench::BenchLibrary::Started();  // before the ini environments below
    kt::test::TempDir dir_;
    kt::test::IniText country_;
    kt::test::IniText settings_;
    kt::test::SlDataSet set_;
    CountryData *countryData_ = nullptr;
    CommsConnection *server_ = nullptr;
    CommsConnection *client_ = nullptr;
    HouseInstance *house_ = nullptr;
    bool houseStarted_ = false;
    bool ok_ = false;
    const char *failed_ = "library";
};

SlBenchHost &SlHost() {
    static SlBenchHost host;
    return host;
}

void SlBenchEngine(benchmark::State &state, SlQueryKind kind) {
    SlBenchHost &host = SlHost();
    if (!host.ok()) {
        state.SkipWithError((std::string("the host did not start: ") + host.Failed()).c_str());
        return;
    }
    void *instance = nullptr;
    auto open = kt::test::VrcBlock<UFEngineOpenRequest>(KT_UFE_OPEN_ENGINE, nullptr, KT_UFE_OPEN_VERSION);
    open.ppvInstance = &instance;
    open.ptConnection = host.Client();
    open.ptCountryData = host.Country();
    open.psCountryCode = "GBR";
    open.hIni = host.Settings();
    open.psSection = "Session";
    open.qwEngineId = KT_UF_ENGINE_FUZZY;
    if (KTUFMorvaneAPI(&open.tHeader) != KT_OK) {
        state.SkipWithError("OpenEngine failed");
        return;
    }
    const std::vector<SlQuery> queries = SlBenchQueries(host.Set(), kind);
    size_t next = 0;
    uint64_t results = 0, failures = 0;
    for (auto _ : state) {
        auto search = kt::test::VrcBlock<UFEngineSearchRequest>(KT_UFE_SEARCH, instance);
        search.psText = queries[next].text.c_str();
        if (KTUFMorvaneAPI(&search.tHeader) != KT_OK) ++failures;
        auto count = kt::test::VrcBlock<UFEngineCountReply>(KT_UFE_RESULT_COUNT, instance);
        KTUFMorvaneAPI(&count.tHeader);
        results += count.qwCount;
        auto end = kt::test::VrcBlock<UFEngineRequest>(KT_UFE_END_SEARCH, instance);
        KTUFMorvaneAPI(&end);
        next = (next + 1) % queries.size();
    }
    auto close = kt::test::VrcBlock<UFEngineRequest>(KT_UFE_CLOSE_ENGINE, instance);
    KTUFMorvaneAPI(&close);
    if (failures != 0) state.SkipWithError("a search failed");
    state.counters["searches/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["results/search"] =
        static_cast<double>(results) / static_cast<double>(state.iterations() == 0 ? 1 : state.iterations());
}

// The yardstick: the bare dictionary search of the same terms.
int SlBenchCountMatch(MVSMatchReport *report) {
    ++*static_cast<uint64_t *>(report->pvContext);
    ++report->qwResults;  // a result produced, as the glue does: no widening after it
    return 0;
}

void SlBenchBareIndex(benchmark::State &state, SlQueryKind kind) {
    SlBenchHost &host = SlHost();
    if (!host.ok()) {
        state.SkipWithError((std::string("the host did not start: ") + host.Failed()).c_str());
        return;
    }
    uint64_t matches = 0;
    DataSetRecord *context = _DataSetCreate(0);
    MVSIndexDescriptor descriptor{};
    descriptor.pszBaseName = "gbr.mvx";
    descriptor.qwFlags = KT_MVS_INDEX_CACHE_SOME;
    const std::string directory = host.Directory() + "/";
    MVSOpenRequest open{};
    open.qwSize = sizeof open;
    open.dwFunction = KT_MVS_OPEN;
    open.dwIndexCount = 1;
    open.ptDescriptors = &descriptor;
    open.pszDataDirectory = directory.c_str();
    open.pvDataSetContext = context;
    open.pfnPrimary = &IsFormat1;
    open.pfnSecondary = &IsFormat1;
    open.pfnMatch = &SlBenchCountMatch;
    open.pvContext = &matches;
    if (context == nullptr || KTMVSAccess(&open) != KT_OK) {
        if (context != nullptr) KTDataSetDelete(context);
        state.SkipWithError("the index did not open");
        return;
    }
    const std::vector<SlQuery> queries = SlBenchQueries(host.Set(), kind);
    std::vector<MVSTerm> terms;
    size_t next = 0;
    for (auto _ : state) {
        const SlQuery &query = queries[next];
        terms.assign(query.terms.size(), MVSTerm{});
        for (size_t t = 0; t < terms.size(); ++t) {
            terms[t].pszText = query.terms[t].c_str();
            // As the glue sets it: at most 3, at most half the word.
            const uint32_t half = static_cast<uint32_t>(query.terms[t].size() / 2);
            terms[t].dwMaxEditDistance = half < 3 ? half : 3;
        }
        MVSSearchRequest search{};
        search.qwSize = sizeof search;
        search.dwFunction = KT_MVS_SEARCH;
        search.ptInstance = open.ptInstance;
        search.dwTermCount = static_cast<uint32_t>(terms.size());
        search.ptTerms = terms.data();
        KTMVSAccess(&search);
        next = (next + 1) % queries.size();
    }
    MVSCloseRequest close{};
    close.qwSize = sizeof close;
    close.dwFunction = KT_MVS_CLOSE;
    close.ptInstance = open.ptInstance;
    KTMVSAccess(&close);
    KTDataSetDelete(context);
    state.counters["searches/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["matches/search"] =
        static_cast<double>(matches) / static_cast<double>(state.iterations() == 0 ? 1 : state.iterations());
}

BENCHMARK_CAPTURE(SlBenchEngine, Exact, SlQueryKind::kExact)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SlBenchEngine, OneEdit, SlQueryKind::kOneEdit)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SlBenchEngine, HouseNumber, SlQueryKind::kHouseNumber)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SlBenchBareIndex, Exact, SlQueryKind::kExact)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SlBenchBareIndex, OneEdit, SlQueryKind::kOneEdit)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SlBenchBareIndex, HouseNumber, SlQueryKind::kHouseNumber)->Unit(benchmark::kMicrosecond);

}  // namespace
