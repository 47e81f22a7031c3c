// Addresses per second through the batch API, as a host cleans them:
// the GBR installation written (support/datasets/gbr_installation.h), KTBatchGX_Startup,
// KTBatchGX_Open of its batch section (CountryBase GBR, a four-line layout,
// the GBR postcode shapes), then per address KTBatchGX_Clean, the
// formatted lines read and KTBatchGX_EndSearch.
//
// Yardstick in the same run, on the same inputs and data set: the client
// and the verification engine directly, as a host without the batch API
// drives them (a connection to an in-process server with the housekeeping
// and the verification engine's glue, engine 4 opened through
// KTUFVireonAPI with the same country data, settings and layout; search,
// count, every result and its formatted lines, end of search).
// The API's overhead, the API's time per address over the yardstick's
// (thread CPU time, so that other load on the machine counts less), is
// counter overhead_x: on the API's rows against the yardstick's rows of
// the same kind, and on BM_BatchApiOverhead, which sends every address
// through both paths in turn (the steadier figure on a busy machine).
//
// The data: 50,000 synthetic streets of 40 premises each (engine_gbr_bulk_set.h),
// whose tree file carries the country data the batch sessions read,
// written once into batch_api_cache/ below $KT_BENCH_CACHE (or the working
// directory) and reused while its stamp matches (bench_bulk_installation.h).
// KT_BATCH_API_STREETS=n uses n streets instead (its own cache), for a
// quick check.
//
// Inputs, one benchmark argument: exact ("12 <STREET>, <PLACE>,
// <POSTCODE>"), two letters of the street's first word swapped (never
// giving the beginning of another street word of the place), no postcode.
// Before the first timing every input of the kind's sample goes through
// both paths and must give the expected lines (and, through the API, the
// postcode); KT_BATCH_API_ALLOW_WRONG=1 times a kind all the same and
// reports counter wrong_pct (per path).
// Run pinned to one core for figures per core (e.g. taskset -c 6).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_bulk_installation.h"
#include "bench_library.h"
#include "countrydata/settings/cdf_batch_specials.h"
#include "countrydata/cdf_create.h"
#include "kt_batch.h"
#include "kt_comms.h"
#include "kt_countrydata.h"
#include "kt_engine_protocol.h"
#include "kt_file_name.h"
#include "kt_format.h"
#include "kt_general.h"
#include "kt_house.h"
#include "kt_house_client.h"
#include "kt_house_glue.h"
#include "kt_verify_client.h"
#include "kt_vireon_glue.h"
#include "support/hosts/comms_calls.h"
#include "support/datasets/engine_gbr_bulk_set.h"
#include "support/datasets/gbr_installation.h"
#include "support/hosts/house_requests.h"
#include "support/ini_text.h"
#include "support/datasets/sieve_dataset.h"
#include "support/engine/vrc_request_block.h"

namespace {

using kt::test::VrcBlock;

// Bumped whenever this program changes what it writes into its cache (the
// writers' own part of the stamp: bench_bulk_installation.h).
constexpr const char *kApiBenchGenerator = "batch_api_bench 2";
constexpr size_t kApiBenchSample = 2048;
constexpr uint32_t kApiBenchSeed = 6801;
constexpr const char *kApiBenchSection = kt::test::kGbrBatchSection;

enum ApiBenchKind : int64_t { kApiExact = 0, kApiTransposed = 1, kApiNoPostcode = 2 };
constexpr int kApiBenchKinds = 3;

uint32_t ApiBenchStreets() { return kt::bench::BenchEnvNumber("KT_BATCH_API_STREETS", 0); }

bool ApiBenchAllowWrong() {
    const char *allow = getenv("KT_BATCH_API_ALLOW_WRONG");
    return allow != nullptr && std::strcmp(allow, "1") == 0;
}

// The country data both paths use: that of the installation.
std::string ApiBenchCountryText() { return "[GBR]\nCountryName=Britain\n" + kt::test::GbrCountryDataKeys(); }

// ---- the data set and configuration in their cache ---------------------------

struct ApiBenchCache {
    std::string dir;  // absolute, no trailing '/'
    kt::test::EngineGbrBulkNames names;
    std::string failed;

    ApiBenchCache() {
        kt::test::EngineGbrBulkOptions options;
        if (ApiBenchStreets() != 0) options.streets = ApiBenchStreets();
        try {
            names = kt::test::MakeEngineGbrBulkNames(options);
        } catch (const std::exception &error) {
            failed = error.what();
            return;
        }
        // The library is begun already (the host begins it first).
        kt::bench::BulkInstallationSpec spec;
        spec.program = "batch_api_bench";
        spec.generator = kApiBenchGenerator;
        spec.cacheName = "batch_api_cache";
        spec.streetsAsked = ApiBenchStreets();
        spec.beginLibrary = false;
        spec.copyLanguageFile = false;
        std::string error;
        if (!kt::bench::PrepareBulkInstallation(spec, names, &dir, &error)) failed = error;
    }

    std::string BatchIni() const { return dir + "/ktfarol.ini"; }
};

// ---- the inputs -------------------------------------------------------------

struct ApiBenchInput {
    std::string text;
    std::string postcode;            // the expected postcode
    std::vector<std::string> lines;  // the expected formatted lines that are not empty
};

// The word with two neighbouring letters swapped near its end.
std::string ApiBenchTranspose(std::string word) {
    size_t at = word.size() - 2;
    while (at > 0 && word[at] == word[at + 1]) --at;
    std::swap(word[at], word[at + 1]);
    return word;
}

std::vector<ApiBenchInput> ApiBenchInputs(const kt::test::EngineGbrBulkNames &names, int64_t kind) {
    // Each place's street words, sorted: a misspelt word that begins another
    // street word of the place rightly finds that street instead.
    std::vector<std::vector<std::string>> placeWords(names.places.size());
    for (const kt::test::EngineGbrBulkStreet &street : names.streets) placeWords[street.place].push_back(street.word);
    for (std::vector<std::string> &words : placeWords) std::sort(words.begin(), words.end());
    std::mt19937 random(kApiBenchSeed);
    std::vector<ApiBenchInput> inputs;
    inputs.reserve(kApiBenchSample);
    while (inputs.size() < kApiBenchSample) {
        const uint32_t s = random() % names.streets.size();
        const uint32_t premise = 1 + random() % names.options.premisesPerStreet;
        const kt::test::EngineGbrBulkStreet &street = names.streets[s];
        std::string word = street.word;
        if (kind == kApiTransposed) {
            word = ApiBenchTranspose(word);
            const std::vector<std::string> &words = placeWords[street.place];
            const auto at = std::lower_bound(words.begin(), words.end(), word);
            if (at != words.end() && at->compare(0, word.size(), word) == 0) continue;
        }
        const std::string &place = names.places[street.place];
        ApiBenchInput input;
        input.postcode = names.Postcode(s, premise);
        const std::string number = std::to_string(premise);
        input.text = number + " " + word + street.name.substr(street.word.size()) + ", " + place;
        if (kind != kApiNoPostcode) input.text += ", " + input.postcode;
        input.lines = {number + " " + street.name, place, input.postcode};
        inputs.push_back(std::move(input));
    }
    return inputs;
}

// ---- the yardstick: client and engine directly ------------------------------

class ApiBenchDirect {
public:
    explicit ApiBenchDirect(const char *address) {
        CommsRequest connect = kt::test::CommsBlock(KT_COMMS_CONNECT, 4);
        connect.aSlot[0] = kt::test::AsSlot(&client_);
        connect.aSlot[1] = kt::test::AsSlot(address);
        failed_ = "connect";
        if (KTComms(&connect) != KT_OK) return;
        failed_ = "data set selection";
        HouseRequest prepare =
            kt::test::HouseRequestBlock(KT_HOUSE_PREPARE_HOUSE, 1, {kt::test::AsSlot(client_)}, &house_);
        if (KTHouse(&prepare) != KT_OK) return;
        ClientDataSetInfo info{};
        HouseRequest describe =
            kt::test::HouseRequestBlock(11, 1, {kt::test::AsSlot("GBR"), 0, kt::test::AsSlot(&info)}, house_);
        if (KTHouse(&describe) != KT_OK) return;

        failed_ = "country data";
        countryText_ = std::make_unique<kt::test::IniText>(ApiBenchCountryText());
        if (!countryText_->ok()) return;
        if (kt::cdf::CreateCountryData(&countryData_, countryText_->get(), "GBR", nullptr, KT_CDF_CREATE_VERIFY,
                                       nullptr) != KT_OK ||
            kt::cdf::LoadBatchSpecials(countryData_, countryText_->get(), "") != KT_OK)
            return;
        settings_ = std::make_unique<kt::test::IniText>(std::string("[") + kApiBenchSection + "]\n" +
                                                        kt::test::GbrBatchKeys());
        if (!settings_->ok()) return;

        failed_ = "engine";
        void *stored = nullptr;
        auto open = VrcBlock<UFEngineOpenRequest>(KT_UFE_OPEN_ENGINE, nullptr, KT_UFE_OPEN_VERSION);
        open.ppvInstance = &stored;
        open.ptConnection = client_;
        open.ptCountryData = countryData_;
        open.psCountryCode = "GBR";
        open.hIni = settings_->get();
        open.psSection = kApiBenchSection;
        open.qwEngineId = KT_UF_ENGINE_VERIFY_BATCH;
        if (KTUFVireonAPI(&open.tHeader) != KT_OK || stored == nullptr) return;
        instance_ = stored;

        failed_ = "layout";
        if (KTFormat_CreateSpecEx(&layout_, countryData_, settings_->get(), kApiBenchSection, "") != KT_OK) return;
        failed_.clear();
    }

    ~ApiBenchDirect() {
        if (instance_ != nullptr) {
            auto close = VrcBlock<UFEngineRequest>(KT_UFE_CLOSE_ENGINE, instance_);
            KTUFVireonAPI(&close);
        }
        if (layout_ != nullptr) KTFormat_DeleteSpec(layout_);
        if (countryData_ != nullptr) KTCDF_Delete(countryData_);
        if (house_ != nullptr) {
            HouseRequest destroy = kt::test::HouseRequestBlock(KT_HOUSE_DESTROY, 1, {}, house_);
            KTHouse(&destroy);
        }
        if (client_ != nullptr) kt::test::CloseRaw(client_);
    }
    ApiBenchDirect(const ApiBenchDirect &) = delete;
    ApiBenchDirect &operator=(const ApiBenchDirect &) = delete;

    bool ok() const { return failed_.empty(); }
    const std::string &Failed() const { return failed_; }

    // Searches the text, reads the count, every result and its formatted
    // lines; *lines (may be null) gets the first match's lines that are not
    // empty, *count the matches.
    StatusCode Search(const char *text, std::vector<std::string> *lines, uint64_t *count = nullptr) {
        auto search = VrcBlock<UFEngineSearchRequest>(KT_UFE_SEARCH, instance_);
        search.psText = text;
        search.qwMaxMatches = 100;
        search.ptLayout = layout_;
        StatusCode status = KTUFVireonAPI(&search.tHeader);
        if (status != KT_OK) return status;
        auto counted = VrcBlock<UFEngineCountReply>(KT_UFE_RESULT_COUNT, instance_);
        status = KTUFVireonAPI(&counted.tHeader);
        if (count != nullptr) *count = counted.qwCount;
        for (uint64_t i = 0; status == KT_OK && i < counted.qwCount; ++i) {
            auto reply = VrcBlock<UFEngineResultReply>(KT_UFE_GET_RESULT, instance_);
            reply.qwIndex = i;
            if ((status = KTUFVireonAPI(&reply.tHeader)) != KT_OK) break;
            benchmark::DoNotOptimize(reply.ptMatchInfo);
            auto formatted =
                VrcBlock<UFEngineFormattedRequest>(KT_UFE_GET_FORMATTED_RESULT, instance_, KT_UFE_FORMATTED_VERSION);
            formatted.qwIndex = i;
            if ((status = KTUFVireonAPI(&formatted.tHeader)) != KT_OK) break;
            const uint32_t n = formatted.ptAddress != nullptr ? KTFAddr_LineCount(formatted.ptAddress) : 0;
            for (uint32_t l = 0; l < n; ++l) {
                KTFAddr_GetLine(formatted.ptAddress, l, line_, sizeof line_);
                if (lines != nullptr && i == 0 && line_[0] != '\0') lines->push_back(line_);
            }
        }
        auto end = VrcBlock<UFEngineRequest>(KT_UFE_END_SEARCH, instance_);
        const StatusCode ended = KTUFVireonAPI(&end);
        return status != KT_OK ? status : ended;
    }

private:
    CommsConnection *client_ = nullptr;
    HouseInstance *house_ = nullptr;
    std::unique_ptr<kt::test::IniText> countryText_, settings_;
    CountryData *countryData_ = nullptr;
    FormatSpec *layout_ = nullptr;
    void *instance_ = nullptr;
    char line_[512] = {};
    std::string failed_ = "not opened";
};

// ---- the host ---------------------------------------------------------------

// What a host reads of one cleaned address.
struct ApiBenchResult {
    char code[32] = {};
    char postcode[32] = {};
    std::vector<std::string> lines;  // the lines that are not empty
};

class ApiBenchHost {
public:
    ApiBenchHost() {
        if (!started_) return;
        if (!cache_.failed.empty()) {
            failed_ = cache_.failed;
            return;
        }
        std::snprintf(gsProgDir, KT_PATH_SIZE, "%s/", cache_.dir.c_str());
        std::snprintf(gsDataDir, KT_PATH_SIZE, "%s/", cache_.dir.c_str());
        std::snprintf(gsIniDefault, sizeof gsIniDefault, "%s/ktfarol.ini", cache_.dir.c_str());
        unsetenv("KTXSERVE");
        failed_ = "housekeeping";
        if (KTHouseInit() != KT_OK) return;
        houseStarted_ = true;

        // The yardstick's own server: housekeeping and the engine's glue,
        // served in the caller's thread as the batch API's in-process one.
        CommsRequest start = kt::test::CommsBlock(KT_COMMS_START_SERVER, 4);
        start.aSlot[0] = kt::test::AsSlot(&server_);
        start.aSlot[1] = kt::test::AsSlot(kDirectAddress);
        start.aSlot[2] = 50 | uint64_t{100} << 32;
        start.aSlot[3] = 100 | uint64_t{1} << 32;
        failed_ = "server";
        if (KTComms(&start) != KT_OK) return;
        if (KTHousekeepingServerGlue(server_) != KT_OK || KTVireonServerGlue(server_) != KT_OK) return;
        direct_ = std::make_unique<ApiBenchDirect>(kDirectAddress);
        if (!direct_->ok()) {
            failed_ = "yardstick: " + direct_->Failed();
            return;
        }

        char status[16];
        failed_ = "KTBatchGX_Startup";
        int result = KTBatchGX_Startup(0);
        if (result != KT_OK) {
            std::snprintf(status, sizeof status, " %d", result);
            failed_ += status;
            return;
        }
        batchStarted_ = true;
        result = KTBatchGX_Open(cache_.BatchIni().c_str(), kApiBenchSection, 0, &handle_);
        if (result != KT_OK) {
            std::snprintf(status, sizeof status, " %d", result);
            failed_ = std::string("KTBatchGX_Open") + status;
            return;
        }
        failed_.clear();
    }

    ~ApiBenchHost() {
        if (handle_ != KT_BATCH_NO_HANDLE) KTBatchGX_Close(handle_);
        if (batchStarted_) KTBatchGX_Shutdown();
        direct_.reset();
        if (server_ != nullptr) kt::test::CloseRaw(server_);
        if (houseStarted_) KTHouseDeInit();
    }

    bool ok() const { return failed_.empty(); }
    const std::string &Failed() const { return failed_; }
    ApiBenchDirect &Direct() { return *direct_; }

    const std::vector<ApiBenchInput> &Inputs(int64_t kind) {
        if (inputs_[kind].empty()) inputs_[kind] = ApiBenchInputs(cache_.names, kind);
        return inputs_[kind];
    }

    // Cleans the text and reads the formatted lines as a host does, then
    // ends the search; *result (may be null) gets what the host read.
    int Clean(const char *text, ApiBenchResult *result) {
        ApiBenchResult scratch;
        ApiBenchResult &r = result != nullptr ? *result : scratch;
        char iso[4] = {};
        int search = KT_BATCH_NO_HANDLE;
        int status = KTBatchGX_Clean(handle_, text, &search, r.postcode, sizeof r.postcode, iso, r.code, 29);
        if (status == KT_OK) {
            int count = 0;
            status = KTBatchGX_FormattedLineCount(search, &count);
            for (int n = 0; status == KT_OK && n < count; ++n) {
                status = KTBatchGX_GetFormattedLine(search, n, line_, sizeof line_);
                if (result != nullptr && line_[0] != '\0') r.lines.emplace_back(line_);
            }
        }
        benchmark::DoNotOptimize(r.code);
        const int ended = KTBatchGX_EndSearch(search);
        return status != KT_OK ? status : ended;
    }

    // How many inputs of the kind give the wrong result through the path
    // (0: the API, 1: the yardstick); the first wrong one on stderr.
    size_t CountWrong(int64_t kind, int path) {
        size_t wrong = 0;
        for (const ApiBenchInput &input : Inputs(kind)) {
            std::string why;
            if (path == 0) {
                ApiBenchResult result;
                const int status = Clean(input.text.c_str(), &result);
                if (status != KT_OK)
                    why = "status " + std::to_string(status);
                else if (result.lines != input.lines || input.postcode != result.postcode)
                    why = std::string("code ") + result.code + ", postcode [" + result.postcode + "], lines";
                if (!why.empty())
                    for (const std::string &line : result.lines) why += " [" + line + "]";
            } else {
                std::vector<std::string> lines;
                uint64_t count = 0;
                const StatusCode status = direct_->Search(input.text.c_str(), &lines, &count);
                if (status != KT_OK)
                    why = "status " + std::to_string(status);
                else if (count != 1 || lines != input.lines)
                    why = std::to_string(count) + " matches, lines";
                if (!why.empty())
                    for (const std::string &line : lines) why += " [" + line + "]";
            }
            if (!why.empty() && wrong++ == 0)
                std::fprintf(stderr, "batch_api_bench: %s: \"%s\": %s\n", path == 0 ? "API" : "yardstick",
                             input.text.c_str(), why.c_str());
        }
        return wrong;
    }

    // Seconds per address of the yardstick's last run of the kind (0: none).
    double directSeconds[kApiBenchKinds] = {};
    // Wrong inputs per kind and path, -1 while not checked.
    int64_t wrong[kApiBenchKinds][2] = {{-1, -1}, {-1, -1}, {-1, -1}};

private:
    static constexpr const char *kDirectAddress = "KTLOCAL:batchapibench";
    // The library is begun before the cache is written (its writers use it).
    bool started_ = kt::bench::BenchLibrary::Started();
    ApiBenchCache cache_;
    CommsConnection *server_ = nullptr;
    bool houseStarted_ = false;
    bool batchStarted_ = false;
    int handle_ = KT_BATCH_NO_HANDLE;
    std::unique_ptr<ApiBenchDirect> direct_;
    std::string failed_ = "library";
    std::vector<ApiBenchInput> inputs_[kApiBenchKinds];
    char line_[512] = {};
};

ApiBenchHost &Host() {
    static ApiBenchHost host;
    return host;
}

// Checks the kind's sample through the path once; false (the benchmark
// skipped) when an input gives a wrong result and wrong ones are not allowed.
bool ApiBenchChecked(benchmark::State &state, ApiBenchHost &host, int64_t kind, int path) {
    int64_t &wrong = host.wrong[kind][path];
    if (wrong < 0) wrong = static_cast<int64_t>(host.CountWrong(kind, path));
    if (wrong != 0 && !ApiBenchAllowWrong()) {
        state.SkipWithError(("wrong results: " + std::to_string(wrong) + " of " + std::to_string(kApiBenchSample) +
                             " (first on stderr)")
                                .c_str());
        return false;
    }
    if (wrong != 0) state.counters["wrong_pct"] = 100.0 * static_cast<double>(wrong) / kApiBenchSample;
    return true;
}

// The calling thread's CPU time in seconds.
double ApiBenchThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The timed loop of one path; the thread CPU seconds per address it took.
template <typename Call>
double ApiBenchLoop(benchmark::State &state, const std::vector<ApiBenchInput> &inputs, Call call) {
    size_t i = 0;
    uint64_t failures = 0;
    const double start = ApiBenchThreadSeconds();
    for (auto _ : state) {
        if (call(inputs[i++ % inputs.size()]) != KT_OK) ++failures;
    }
    const double seconds = ApiBenchThreadSeconds() - start;
    if (failures != 0) state.SkipWithError("a search failed while timed");
    state.counters["addresses_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    return state.iterations() != 0 ? seconds / static_cast<double>(state.iterations()) : 0;
}

// The yardstick: client and engine directly.
void BM_EngineDirect(benchmark::State &state) {
    ApiBenchHost &host = Host();
    if (!host.ok()) {
        state.SkipWithError(("the host did not start: " + host.Failed()).c_str());
        return;
    }
    const int64_t kind = state.range(0);
    if (!ApiBenchChecked(state, host, kind, 1)) return;
    host.directSeconds[kind] = ApiBenchLoop(state, host.Inputs(kind), [&](const ApiBenchInput &input) {
        return host.Direct().Search(input.text.c_str(), nullptr);
    });
}

// The batch API: Clean, the formatted lines, EndSearch.
void BM_BatchApiClean(benchmark::State &state) {
    ApiBenchHost &host = Host();
    if (!host.ok()) {
        state.SkipWithError(("the host did not start: " + host.Failed()).c_str());
        return;
    }
    const int64_t kind = state.range(0);
    if (!ApiBenchChecked(state, host, kind, 0)) return;
    const double seconds = ApiBenchLoop(state, host.Inputs(kind), [&](const ApiBenchInput &input) {
        return static_cast<StatusCode>(host.Clean(input.text.c_str(), nullptr));
    });
    if (host.directSeconds[kind] > 0 && seconds > 0) state.counters["overhead_x"] = seconds / host.directSeconds[kind];
}

// Both paths in turn on every address: the ratio of their CPU times, and
// each path's addresses per CPU second.
void BM_BatchApiOverhead(benchmark::State &state) {
    ApiBenchHost &host = Host();
    if (!host.ok()) {
        state.SkipWithError(("the host did not start: " + host.Failed()).c_str());
        return;
    }
    const int64_t kind = state.range(0);
    if (!ApiBenchChecked(state, host, kind, 0) || !ApiBenchChecked(state, host, kind, 1)) return;
    const std::vector<ApiBenchInput> &inputs = host.Inputs(kind);
    double api = 0, direct = 0;
    uint64_t failures = 0;
    size_t i = 0;
    // The path that goes second finds the address's data warm in the
    // caches: the order changes from address to address.
    for (auto _ : state) {
        const bool apiFirst = (i & 1) != 0;
        const char *text = inputs[i++ % inputs.size()].text.c_str();
        for (int turn = 0; turn < 2; ++turn) {
            const bool useApi = (turn == 0) == apiFirst;
            const double start = ApiBenchThreadSeconds();
            const StatusCode status =
                useApi ? static_cast<StatusCode>(host.Clean(text, nullptr)) : host.Direct().Search(text, nullptr);
            (useApi ? api : direct) += ApiBenchThreadSeconds() - start;
            if (status != KT_OK) ++failures;
        }
    }
    if (failures != 0) {
        state.SkipWithError("a search failed while timed");
        return;
    }
    const auto n = static_cast<double>(state.iterations());
    if (api > 0 && direct > 0) {
        state.counters["overhead_x"] = api / direct;
        state.counters["api_per_cpu_s"] = n / api;
        state.counters["direct_per_cpu_s"] = n / direct;
    }
}

void ApiBenchArgs(benchmark::internal::Benchmark *bench) {
    bench->ArgName("input")->Arg(kApiExact)->Arg(kApiTransposed)->Arg(kApiNoPostcode)->UseRealTime();
}

// The yardstick first: its figures are the API's ratio's denominator.
BENCHMARK(BM_EngineDirect)->Apply(ApiBenchArgs);
BENCHMARK(BM_BatchApiClean)->Apply(ApiBenchArgs);
BENCHMARK(BM_BatchApiOverhead)->Apply(ApiBenchArgs);

}  // namespace
