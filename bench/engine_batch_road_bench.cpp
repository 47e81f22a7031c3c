// Addresses per second on the batch road, in one process, as a host runs
// it: a server with the housekeeping glue and the verification engine's
// glue served in the caller's thread, a client connection per session with
// the data set made current, and a batch verification session opened
// through KTUFVireonAPI (engine 4) with the GBR country text, partial-match
// rules, postcode format and the set's layout. Each address is searched
// and its count, every result and every formatted line read, as a host
// reads them.
//
// The data: 50,000 synthetic streets of 40 premises each, every premise
// with its postcode, in a few places (engine_gbr_bulk_set.h), written once
// into engine_batch_road_cache/ below $KT_BENCH_CACHE (or the working
// directory) and reused while its stamp (generator version and counts)
// matches. Setting
// KT_BATCH_ROAD_SMALL=1 uses a set of 500 streets instead (its own cache),
// for a quick check (KT_BATCH_ROAD_STREETS=n: n streets; KT_BATCH_ROAD_ONLY=
// text: only the inputs holding the text are checked, to trace one);
// KT_BATCH_ROAD_LIST_WRONG=1 lists every input whose
// check fails instead of stopping at the first; KT_BATCH_ROAD_ALLOW_WRONG=1
// lists them and times the kind all the same, with counter wrong_pct.
// KT_BATCH_ROAD_WRITE_INPUTS=dir writes each kind's sample (4,096
// addresses), when the host starts, to dir/road_inputs_<kind>.csv (one
// address a line, its parts separated by commas), for timing a
// command-line cleaner on the same addresses (repeated for a longer run).
//
// KT_BATCH_ROAD_SET=real runs every row on the realistic GBR set instead
// (engine_gbr_real_set.h: 200 real towns with their localities, street
// names repeated across towns, the largest town with 3,000 streets, about
// 500,000 premises: numbered, with suffix letters, building names, flats
// and organisations), its installation opened from the cache that the
// quality benchmark keeps (batch_quality_real/ below $KT_BENCH_CACHE,
// written when its stamp does not match, which takes minutes:
// bench_real_installation.h; KT_BATCH_ROAD_PREMISES=n: n premises, a cache
// of its own). Its sessions use the set's country data keys and its
// eight-line layout (organisation; flat; building name; number and street;
// PO box; locality; town; postcode). There an address takes from a
// fraction of a millisecond to a good part of a second, so each row goes
// once through its kind's whole sample; the rows carry the label
// "realistic set". KT_BATCH_ROAD_SET=bulk or unset: the bulk set.
//
// Inputs, one benchmark argument, each kind a fixed pseudo-random sample
// of the set writer's own records (road/road_inputs.h) that the rows cycle
// through: 0 exact, 1 the street misspelt, 2 without postcode, 3 the street
// misspelt and without postcode. Bulk set: exact ("12 <STREET>, <PLACE>,
// <POSTCODE>"); the street's first word with one typo of the quality
// benchmark's kinds (a letter replaced, two swapped, one left out or put
// in) at any position, the first letter included (never giving the
// beginning of a street word of the place). Realistic set: exact (the
// address as its layout prints it, lines joined by commas; every premise
// shape of the set in the sample); the street's key word (its first word,
// the second after THE; four letters or more) with one such typo (never
// giving the beginning of a street word of its town); without postcode,
// streets whose town has another of their very name left out.
// Every input of the sample is searched and checked once before the first
// timing (one match, of confidence 9, or 5 for the misspelt street, which
// the GBR rules call a guess; every line the layout prints, empty ones
// too, as the writer's record gives it; without the postcode, the
// postcode added), so the figures measure a working road. A misspelt
// street may be read wrongly at the guess level: its rows are timed all
// the same and carry wrong_pct (the sample's inputs not answered right)
// and confident_wrong (inputs answered with one other address above the
// guess level; any fails the row).
// Measured with one thread and with 2, 4, ... up to N threads (hardware
// concurrency or the processors taskset allows, at most 8), each thread
// its own connection and session; per-address
// latencies p50 and p99 (microseconds, averaged over the threads), and with
// one thread the heap allocations per address (allocs_per_address).
//
// Yardstick in the same run, on the same inputs: tokenising (KTTOKAccess
// codes 4 and 8 on a tokeniser with the session's settings) plus one
// drill-down search of the street word (KTSVIAccess), per address. For the
// misspelt kinds, the share of the sample a brute-force fuzzy scan reads
// right (the typed street's edit distance to every street of the town the
// input names, the nearest wins, a tie is wrong), counter scan_right_pct
// beside the road's right_pct.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_alloc_count.h"
#include "bench_bulk_installation.h"
#include "bench_library.h"
#include "bench_real_installation.h"
#include "road/road_inputs.h"
#include "countrydata/settings/cdf_batch_specials.h"
#include "countrydata/cdf_create.h"
#include "kt_comms.h"
#include "kt_countrydata.h"
#include "kt_engine_protocol.h"
#include "kt_file_name.h"
#include "kt_format.h"
#include "kt_general.h"
#include "kt_house.h"
#include "kt_house_client.h"
#include "kt_house_glue.h"
#include "kt_sieve.h"
#include "kt_tokeniser.h"
#include "kt_verify_client.h"
#include "kt_vireon_glue.h"
#include "support/hosts/comms_calls.h"
#include "support/datasets/engine_gbr_bulk_set.h"
#include "support/datasets/engine_gbr_real_set.h"
#include "support/datasets/gbr_place_list.h"
#include "support/datasets/gbr_installation.h"
#include "support/hosts/house_requests.h"
#include "support/ini_text.h"
#include "support/datasets/sieve_dataset.h"
#include "support/engine/vrc_request_block.h"

namespace {

using kt::bench::kRoadBenchKinds;
using kt::bench::kRoadExact;
using kt::bench::kRoadMisspelt;
using kt::bench::kRoadMisspeltNoPostcode;
using kt::bench::kRoadNoPostcode;
using kt::bench::RoadBenchMisspelt;
using kt::bench::RoadBenchNoPostcode;
using kt::bench::RoadBenchInput;
using kt::test::VrcBlock;

// Bumped whenever the set's writer or its names change: a cache of another
// version is written again.
constexpr const char *kRoadBenchGenerator = "engine_gbr_bulk_set 2 / gbr_installation 1";
constexpr size_t kRoadBenchSample = 4096;
// Inputs each thread checks while the other threads' sessions do the same.
constexpr size_t kRoadBenchConcurrentCheck = 256;
constexpr uint32_t kRoadBenchSeed = 5601;

// Match-info values: the confidence, what became of the postcode (2: added).
constexpr uint64_t kRoadBenchConfidenceInfo = 7;
constexpr uint64_t kRoadBenchPostcodeInfo = 6;
constexpr uint64_t kRoadBenchPostcodeAdded = 2;

// The confidence of a right match: 9, but a street found only by
// correcting its spelling is a guess, 5 (the GBR country data's FlagClose).
uint64_t RoadBenchConfidence(int64_t kind) { return RoadBenchMisspelt(kind) ? 5 : 9; }
// A wrong answer above the guess level is a confident wrong one.
constexpr uint64_t kRoadBenchGuessConfidence = 5;

// ---- the data set in its cache ---------------------------------------------

// KT_BATCH_ROAD_SET: "real" for the realistic set; unset, empty or "bulk"
// for the bulk set.
std::string RoadBenchSetName() {
    const char *set = getenv("KT_BATCH_ROAD_SET");
    return set != nullptr ? set : "";
}

// Set to time a kind whose sample gives wrong results, to see what the
// search costs meanwhile; the share of wrong inputs is reported.
bool RoadBenchAllowWrong() {
    const char *allow = getenv("KT_BATCH_ROAD_ALLOW_WRONG");
    return allow != nullptr && std::strcmp(allow, "1") == 0;
}

bool RoadBenchSmall() {
    const char *small = getenv("KT_BATCH_ROAD_SMALL");
    return small != nullptr && std::strcmp(small, "1") == 0;
}

// KT_BATCH_ROAD_STREETS=n: a set of n streets (its own cache), to narrow
// down a fault.
uint32_t RoadBenchStreets() {
    const char *streets = getenv("KT_BATCH_ROAD_STREETS");
    return streets != nullptr ? static_cast<uint32_t>(std::strtoul(streets, nullptr, 10)) : 0;
}

kt::test::EngineGbrBulkOptions RoadBenchOptions() {
    kt::test::EngineGbrBulkOptions options;
    if (RoadBenchSmall()) options.streets = 500;
    if (RoadBenchStreets() != 0) options.streets = RoadBenchStreets();
    return options;
}

std::string RoadBenchStamp(const kt::test::EngineGbrBulkOptions &o) {
    std::ostringstream text;
    text << kRoadBenchGenerator << " places " << o.places << " streets " << o.streets << " premises "
         << o.premisesPerStreet << " perPostcode " << o.premisesPerPostcode << " perOutward " << o.streetsPerOutward
         << " seed " << o.seed << "\n"
         << kt::test::GbrCountryDataKeys() << kt::test::GbrBatchKeys();
    return text.str();
}

std::string RoadBenchReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool RoadBenchWriteFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

uint64_t RoadBenchFileSize(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

// The cache directory with the data set, the server's configuration and
// the tokeniser's country file; written when its stamp does not match.
// KT_BATCH_ROAD_SET=real: the realistic set's installation instead, shared
// with the quality benchmark (bench_real_installation.h).
struct RoadBenchCache {
    std::string dir;  // absolute, no trailing '/'
    bool real = false;
    kt::test::EngineGbrBulkNames names;      // the bulk set's (empty with real)
    kt::test::EngineGbrRealNames realNames;  // the realistic set's (empty without)
    double writeSeconds = 0;  // 0: reused (the realistic set's writer tells its own time)
    uint64_t bytes = 0;  // the files the sessions hold in memory: tree, dictionary, fuzzy index
    std::string failed;

    RoadBenchCache() {
        const std::string setName = RoadBenchSetName();
        if (setName == "real") {
            real = true;
            PrepareReal();
        } else if (setName.empty() || setName == "bulk") {
            PrepareBulk();
        } else {
            failed = "KT_BATCH_ROAD_SET=" + setName + ": the sets are bulk (the default) and real";
        }
        if (failed.empty())
            bytes = RoadBenchFileSize(dir + "/gbr.dts") + RoadBenchFileSize(dir + "/gbr.tpx") +
                    RoadBenchFileSize(dir + "/gbr.mvx");
    }

    // The realistic set of KT_BATCH_ROAD_PREMISES premises (default: the
    // set's own count), its installation written unless its stamp matches.
    void PrepareReal() {
        const uint32_t premises = kt::bench::BenchEnvNumber("KT_BATCH_ROAD_PREMISES", 0);
        kt::test::EngineGbrRealOptions options;
        if (premises != 0) options.premises = premises;
        kt::bench::BulkInstallationSpec spec = kt::bench::RealInstallationSpec("engine_batch_road_bench", premises);
        spec.beginLibrary = false;      // the host has begun it (the writers use it)
        spec.copyLanguageFile = false;  // the host is not begun with the installation's configuration
        kt::test::GbrPlaceList list;
        if (kt::bench::MakeRealNames(options, &list, &realNames, &failed))
            kt::bench::PrepareRealInstallation(spec, realNames, list, &dir, &failed);
    }

    void PrepareBulk() {
        const kt::test::EngineGbrBulkOptions options = RoadBenchOptions();
        names = kt::test::MakeEngineGbrBulkNames(options);
        std::string root;
        if (!kt::bench::BenchCacheRoot(&root, &failed)) return;
        dir = root + (RoadBenchStreets() != 0 ? "/engine_batch_road_cache_" + std::to_string(RoadBenchStreets())
                                  : RoadBenchSmall()      ? "/engine_batch_road_cache_small"
                                                          : "/engine_batch_road_cache");
        const std::string stampPath = dir + "/stamp";
        const std::string stamp = RoadBenchStamp(options);
        if (RoadBenchReadFile(stampPath) != stamp) Write(stampPath, stamp);
    }

    void Write(const std::string &stampPath, const std::string &stamp) {
        mkdir(dir.c_str(), 0777);
        std::remove(stampPath.c_str());
        const auto start = std::chrono::steady_clock::now();
        try {
            kt::test::WriteEngineGbrBulkInstallation(dir, names);
        } catch (const std::exception &error) {
            failed = std::string("writing the installation: ") + error.what();
            return;
        }
        writeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        RoadBenchWriteFile(stampPath, stamp);
        std::fprintf(stderr, "engine_batch_road_bench: wrote %s in %.1f s\n", dir.c_str(), writeSeconds);
    }
};

// ---- the inputs -------------------------------------------------------------

// The sample as CSV lines, when KT_BATCH_ROAD_WRITE_INPUTS names a directory.
void RoadBenchWriteInputs(int64_t kind, const std::vector<RoadBenchInput> &inputs) {
    const char *dir = getenv("KT_BATCH_ROAD_WRITE_INPUTS");
    if (dir == nullptr || *dir == '\0') return;
    std::string csv;
    for (const RoadBenchInput &input : inputs) {
        std::string line = input.text;
        for (size_t at = line.find(", "); at != std::string::npos; at = line.find(", ", at)) line.erase(at + 1, 1);
        csv += line + "\n";
    }
    const std::string path = std::string(dir) + "/road_inputs_" + std::to_string(kind) + ".csv";
    if (!RoadBenchWriteFile(path, csv)) std::fprintf(stderr, "engine_batch_road_bench: could not write %s\n", path.c_str());
}

// The hardware's threads, no more than the processors this process may
// run on (taskset), at most 8.
int RoadBenchThreads() {
    unsigned n = std::thread::hardware_concurrency();
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) n = std::min(n, static_cast<unsigned>(CPU_COUNT(&allowed)));
    return static_cast<int>(std::clamp(n, 1u, 8u));
}

// ---- the host -------------------------------------------------------------

// One session as a host holds it: a connection with the data set current,
// the country data, the settings and the layout, the batch session.
class RoadBenchSession {
public:
    // real: the realistic set's country data keys and layout (else the
    // bulk set's four-line layout).
    RoadBenchSession(const std::string &address, bool real) {
        CommsRequest connect = kt::test::CommsBlock(KT_COMMS_CONNECT, 4);
        connect.aSlot[0] = kt::test::AsSlot(&client_);
        connect.aSlot[1] = kt::test::AsSlot(address.c_str());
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
        countryText_ = std::make_unique<kt::test::IniText>(
            "[GBR]\nCountryName=Britain\n" + kt::test::GbrCountryDataKeys() +
            (real ? kt::test::GbrRealCountryKeys() : std::string()));
        if (!countryText_->ok()) return;
        // As a data set's loader does: the verification settings are read
        // after the country data is made.
        if (kt::cdf::CreateCountryData(&countryData_, countryText_->get(), "GBR", nullptr, KT_CDF_CREATE_VERIFY,
                                       nullptr) != KT_OK ||
            kt::cdf::LoadBatchSpecials(countryData_, countryText_->get(), "") != KT_OK)
            return;
        const std::string batchKeys =
            kt::test::GbrBatchKeys(real ? kt::test::GbrRealLayout() : kt::test::GbrLayout());
        settings_ = std::make_unique<kt::test::IniText>("[Session]\n" + batchKeys);
        if (!settings_->ok()) return;

        failed_ = "session";
        void *stored = nullptr;
        auto open = VrcBlock<UFEngineOpenRequest>(KT_UFE_OPEN_ENGINE, nullptr, KT_UFE_OPEN_VERSION);
        open.ppvInstance = &stored;
        open.ptConnection = client_;
        open.ptCountryData = countryData_;
        open.psCountryCode = "GBR";
        open.hIni = settings_->get();
        open.psSection = "Session";
        open.qwEngineId = KT_UF_ENGINE_VERIFY_BATCH;
        if (KTUFVireonAPI(&open.tHeader) != KT_OK || stored == nullptr) return;
        instance_ = stored;

        failed_ = "layout";
        layoutIni_ = std::make_unique<kt::test::IniText>("[Road]\n" + batchKeys);
        if (!layoutIni_->ok() ||
            KTFormat_CreateSpecEx(&layout_, countryData_, layoutIni_->get(), "Road", "") != KT_OK)
            return;
        failed_.clear();
    }

    ~RoadBenchSession() {
        if (instance_ != nullptr) {
            auto close = VrcBlock<UFEngineRequest>(KT_UFE_CLOSE_ENGINE, instance_);
            KTUFVireonAPI(&close);
        }
        if (layout_ != nullptr) KTFormat_DeleteSpec(layout_);
        if (countryData_ != nullptr) KTCDF_Delete(countryData_);
        countryText_.reset();
        settings_.reset();
        layoutIni_.reset();
        if (house_ != nullptr) {
            HouseRequest destroy = kt::test::HouseRequestBlock(KT_HOUSE_DESTROY, 1, {}, house_);
            KTHouse(&destroy);
        }
        if (client_ != nullptr) kt::test::CloseRaw(client_);
    }
    RoadBenchSession(const RoadBenchSession &) = delete;
    RoadBenchSession &operator=(const RoadBenchSession &) = delete;

    bool ok() const { return failed_.empty(); }
    const std::string &Failed() const { return failed_; }
    CountryData *Country() const { return countryData_; }
    HINI Settings() const { return settings_->get(); }

    // What the host reads of the first match of one search.
    struct Result {
        StatusCode status = KT_OK;
        uint64_t count = 0;
        uint64_t confidence = 0;
        uint64_t postcodeAction = 0;
        std::vector<std::string> lines;  // the first match's lines, empty ones too
    };

    // Searches the text and reads the count, every result and its
    // formatted lines; *result (may be null) gets the first match.
    StatusCode Search(const char *text, Result *result) {
        auto search = VrcBlock<UFEngineSearchRequest>(KT_UFE_SEARCH, instance_);
        search.psText = text;
        search.qwMaxMatches = 100;
        search.ptLayout = layout_;
        StatusCode status = KTUFVireonAPI(&search.tHeader);
        if (status != KT_OK) return status;
        auto count = VrcBlock<UFEngineCountReply>(KT_UFE_RESULT_COUNT, instance_);
        status = KTUFVireonAPI(&count.tHeader);
        if (result != nullptr) result->count = count.qwCount;
        for (uint64_t i = 0; status == KT_OK && i < count.qwCount; ++i) {
            auto reply = VrcBlock<UFEngineResultReply>(KT_UFE_GET_RESULT, instance_);
            reply.qwIndex = i;
            if ((status = KTUFVireonAPI(&reply.tHeader)) != KT_OK) break;
            if (result != nullptr && i == 0) {
                for (uint32_t k = 0; k < reply.dwMatchInfoCount; ++k) {
                    const MatchInfoValue &v = reply.ptMatchInfo[k];
                    if (v.qwKind == KT_UF_MATCH_INFO_TEXT) continue;
                    if (v.qwId == kRoadBenchConfidenceInfo) result->confidence = v.qwValue;
                    if (v.qwId == kRoadBenchPostcodeInfo) result->postcodeAction = v.qwValue;
                }
            }
            auto formatted =
                VrcBlock<UFEngineFormattedRequest>(KT_UFE_GET_FORMATTED_RESULT, instance_, KT_UFE_FORMATTED_VERSION);
            formatted.qwIndex = i;
            if ((status = KTUFVireonAPI(&formatted.tHeader)) != KT_OK) break;
            const uint32_t lines = formatted.ptAddress != nullptr ? KTFAddr_LineCount(formatted.ptAddress) : 0;
            for (uint32_t l = 0; l < lines; ++l) {
                KTFAddr_GetLine(formatted.ptAddress, l, line_, sizeof line_);
                if (result != nullptr && i == 0) result->lines.push_back(line_);
            }
        }
        auto end = VrcBlock<UFEngineRequest>(KT_UFE_END_SEARCH, instance_);
        const StatusCode ended = KTUFVireonAPI(&end);
        return status != KT_OK ? status : ended;
    }

private:
    CommsConnection *client_ = nullptr;
    HouseInstance *house_ = nullptr;
    std::unique_ptr<kt::test::IniText> countryText_, settings_, layoutIni_;
    CountryData *countryData_ = nullptr;
    FormatSpec *layout_ = nullptr;
    void *instance_ = nullptr;
    char line_[512] = {};
    std::string failed_ = "not opened";
};

// The yardstick's tools for one thread: a tokeniser with the session's
// settings and a drill-down reader on the data set.
class RoadBenchYardstick {
public:
    RoadBenchYardstick(const RoadBenchSession &session, const kt::test::SieveDataSet &set)
        : sieve_(set, kt::test::SieveDictionaryPlace::kMemory) {
        TokOpenRequest open{};
        open.tHeader.dwFunction = KT_TOK_OPEN;
        open.hSettingsIni = session.Settings();
        open.psSettingsSection = "Session";
        open.hLineSpecIni = session.Settings();
        open.psLineSpecSection = "Session";
        open.ptCountryData = session.Country();
        open.dwEngineCountry = 9;  // GBR
        KTTOKAccess(&open.tHeader);
        tokeniser_ = open.tHeader.iStatus == KT_OK ? open.tHeader.pvInstance : nullptr;
    }
    ~RoadBenchYardstick() {
        if (tokeniser_ != nullptr) {
            TokRequest close{};
            close.dwFunction = KT_TOK_CLOSE;
            close.pvInstance = tokeniser_;
            KTTOKAccess(&close);
        }
    }
    RoadBenchYardstick(const RoadBenchYardstick &) = delete;
    RoadBenchYardstick &operator=(const RoadBenchYardstick &) = delete;

    bool ok() const { return tokeniser_ != nullptr && sieve_.Ok(); }

    // Tokenises the text and reads its tokens, then searches the street
    // word; *tokens and *found (results shown) for the check.
    StatusCode Run(const RoadBenchInput &input, uint32_t *tokens, uint64_t *found) {
        TokTokeniseRequest tokenise{};
        tokenise.tHeader.dwFunction = KT_TOK_TOKENISE;
        tokenise.tHeader.pvInstance = tokeniser_;
        tokenise.psAddress = input.text.c_str();
        KTTOKAccess(&tokenise.tHeader);
        if (tokenise.tHeader.iStatus != KT_OK) return static_cast<StatusCode>(tokenise.tHeader.iStatus);
        TokTokenArraysRequest arrays{};
        arrays.tHeader.dwFunction = KT_TOK_TOKEN_ARRAYS;
        arrays.tHeader.pvInstance = tokeniser_;
        KTTOKAccess(&arrays.tHeader);
        if (arrays.tHeader.iStatus != KT_OK) return static_cast<StatusCode>(arrays.tHeader.iStatus);
        uint64_t sum = 0;
        for (uint32_t n = 0; n < arrays.dwTokenCount; ++n)
            sum += static_cast<unsigned char>(arrays.ptTokens[n].sNormalised[0]) + arrays.ptTokens[n].dwFixedCount;
        benchmark::DoNotOptimize(sum);
        *tokens = arrays.dwTokenCount;

        SviSearchRequest search{};
        search.qwSize = sizeof search;
        search.dwFunction = KT_SVI_SEARCH;
        search.ptReader = sieve_.Reader();
        search.dwRestart = 1;
        search.pszText = input.streetWord.c_str();
        search.dwMaxResults = 10;
        const StatusCode status = KTSVIAccess(&search);
        *found = search.qwCount;
        benchmark::DoNotOptimize(search.ptResults);
        return status;
    }

private:
    kt::test::SieveHost sieve_;
    void *tokeniser_ = nullptr;
};

// The host: library, housekeeping on the cache directory, the server with
// both glues; a session and a yardstick for each thread, opened at the start.
class RoadBenchHost {
public:
    RoadBenchHost() {
        if (!started_) return;
        if (!cache_.failed.empty()) {
            failed_ = cache_.failed;
            return;
        }
        std::snprintf(gsProgDir, KT_PATH_SIZE, "%s/", cache_.dir.c_str());
        std::snprintf(gsDataDir, KT_PATH_SIZE, "%s/", cache_.dir.c_str());
        unsetenv("KTXSERVE");
        failed_ = "housekeeping";
        if (KTHouseInit() != KT_OK) return;
        houseStarted_ = true;
        set_ = std::make_unique<kt::test::SieveDataSet>(cache_.dir, "gbr");

        CommsRequest start = kt::test::CommsBlock(KT_COMMS_START_SERVER, 4);
        start.aSlot[0] = kt::test::AsSlot(&server_);
        start.aSlot[1] = kt::test::AsSlot(kAddress);
        start.aSlot[2] = 50 | uint64_t{100} << 32;
        start.aSlot[3] = 100 | uint64_t{1} << 32;  // served in the caller's thread
        failed_ = "server";
        if (KTComms(&start) != KT_OK) return;
        if (KTHousekeepingServerGlue(server_) != KT_OK || KTVireonServerGlue(server_) != KT_OK) return;
        for (auto &checked : checked_) checked = false;
        failed_ = "inputs";
        for (int64_t kind = 0; kind < kRoadBenchKinds; ++kind) {
            if (cache_.real) {
                inputs_[kind] =
                    kt::bench::RoadBenchRealInputs(cache_.realNames, kind, kRoadBenchSample, kRoadBenchSeed, &failed_);
            } else {
                inputs_[kind] = kt::bench::RoadBenchBulkInputs(cache_.names, kind, kRoadBenchSample, kRoadBenchSeed);
            }
            if (inputs_[kind].size() != kRoadBenchSample) return;
            RoadBenchWriteInputs(kind, inputs_[kind]);
        }
        failed_.clear();
        // Every thread's session and yardstick is opened here, before any
        // search, so that the timed threads only ever search and no row's
        // figures hold a session's opening.
        std::string why;
        for (size_t n = 0; n < static_cast<size_t>(RoadBenchThreads()); ++n) {
            if (Yardstick(n, &why) == nullptr) {
                failed_ = why;
                return;
            }
        }
    }

    ~RoadBenchHost() {
        yardsticks_.clear();
        sessions_.clear();
        if (server_ != nullptr) kt::test::CloseRaw(server_);
        set_.reset();
        if (houseStarted_) KTHouseDeInit();
    }

    bool ok() const { return failed_.empty(); }
    const std::string &Failed() const { return failed_; }
    const RoadBenchCache &Cache() const { return cache_; }

    // The session of thread index (opened at its first use); null on failure
    // with *why set.
    RoadBenchSession *Session(size_t index, std::string *why) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (sessions_.size() <= index) sessions_.resize(index + 1);
        if (sessions_[index] == nullptr) sessions_[index] = std::make_unique<RoadBenchSession>(kAddress, cache_.real);
        if (!sessions_[index]->ok()) {
            *why = "session " + std::to_string(index) + ": " + sessions_[index]->Failed();
            return nullptr;
        }
        return sessions_[index].get();
    }

    RoadBenchYardstick *Yardstick(size_t index, std::string *why) {
        RoadBenchSession *session = Session(index, why);
        if (session == nullptr) return nullptr;
        std::lock_guard<std::mutex> lock(mutex_);
        if (yardsticks_.size() <= index) yardsticks_.resize(index + 1);
        if (yardsticks_[index] == nullptr) yardsticks_[index] = std::make_unique<RoadBenchYardstick>(*session, *set_);
        if (!yardsticks_[index]->ok()) {
            *why = "yardstick " + std::to_string(index) + " did not open";
            return nullptr;
        }
        return yardsticks_[index].get();
    }

    // The kind's sample (made when the host started).
    const std::vector<RoadBenchInput> &Inputs(int64_t kind) const { return inputs_[kind]; }

    // Whether the kind's inputs gave the expected results through the
    // session (checked once per kind); *why says the first that did not.
    // A misspelt street may be read wrongly at the guess level (counted,
    // and the kind timed all the same), never confidently.
    bool Checked(int64_t kind, RoadBenchSession &session, std::string *why) {
        if (checked_[kind]) return true;
        const bool tolerated = RoadBenchMisspelt(kind) || RoadBenchAllowWrong();
        const bool right = CheckInputs(kind, session, 0, kRoadBenchSample, why, &wrong_[kind], &confidentWrong_[kind],
                                       tolerated);
        if (!right && !RoadBenchAllowWrong() && !(RoadBenchMisspelt(kind) && confidentWrong_[kind] == 0))
            return false;
        if (RoadBenchMisspelt(kind)) {
            const std::vector<RoadBenchInput> &inputs = Inputs(kind);
            scanRight_[kind] = static_cast<size_t>(std::count_if(inputs.begin(), inputs.end(), kt::bench::RoadBenchScanRight));
        }
        checked_[kind] = true;
        return true;
    }
    // How many inputs of the kind's sample gave a wrong result, and how many
    // of those a single match above the guess level (known once Checked let
    // the kind through).
    size_t Wrong(int64_t kind) const { return wrong_[kind]; }
    size_t ConfidentWrong(int64_t kind) const { return confidentWrong_[kind]; }
    // How many inputs of a misspelt kind's sample the brute-force fuzzy scan
    // of the town's streets reads right (RoadBenchScanRight).
    size_t ScanRight(int64_t kind) const { return scanRight_[kind]; }

    // Whether inputs [first, first + count) of the kind give the expected
    // results through the session; *why says the first that did not. With
    // every, all are checked and counted (else the first wrong one stops).
    bool CheckInputs(int64_t kind, RoadBenchSession &session, size_t first, size_t count, std::string *why,
                     size_t *wrongCount = nullptr, size_t *confidentCount = nullptr, bool every = false) {
        const std::vector<RoadBenchInput> &inputs = Inputs(kind);
        why->clear();
        const bool listWrong = getenv("KT_BATCH_ROAD_LIST_WRONG") != nullptr || RoadBenchAllowWrong();
        size_t wrongs = 0, confident = 0;
        const char *only = getenv("KT_BATCH_ROAD_ONLY");  // checks only the inputs holding this text
        for (size_t n = first; n < first + count; ++n) {
            const RoadBenchInput &input = inputs[n % inputs.size()];
            if (only != nullptr && input.text.find(only) == std::string::npos) continue;
            RoadBenchSession::Result result;
            const StatusCode status = session.Search(input.text.c_str(), &result);
            std::string wrong;
            if (status != KT_OK) {
                wrong = "status " + std::to_string(status);
            } else if (result.count != 1 || result.confidence != RoadBenchConfidence(kind)) {
                wrong = std::to_string(result.count) + " matches, confidence " + std::to_string(result.confidence);
            } else if (result.lines != input.lines) {
                wrong = "lines";
                for (const std::string &line : result.lines) wrong += " [" + line + "]";
            } else if (RoadBenchNoPostcode(kind) && result.postcodeAction != kRoadBenchPostcodeAdded) {
                wrong = "postcode action " + std::to_string(result.postcodeAction);
            }
            if (!wrong.empty()) {
                if (why->empty()) *why = "\"" + input.text + "\": " + wrong;
                if (wrongCount != nullptr) *wrongCount = ++wrongs;
                // One match above the guess level that is another address.
                if (status == KT_OK && result.count == 1 && result.confidence > kRoadBenchGuessConfidence &&
                    result.lines != input.lines && confidentCount != nullptr)
                    *confidentCount = ++confident;
                if (!listWrong && !every) return false;
                if (listWrong) std::fprintf(stderr, "wrong: \"%s\": %s\n", input.text.c_str(), wrong.c_str());
            }
        }
        return why->empty();
    }

private:
    static constexpr const char *kAddress = "KTLOCAL:batchroadbench";
    // The library is begun before the cache is written (its writers use it).
    bool started_ = kt::bench::BenchLibrary::Started();
    RoadBenchCache cache_;
    std::unique_ptr<kt::test::SieveDataSet> set_;
    CommsConnection *server_ = nullptr;
    bool houseStarted_ = false;
    std::string failed_ = "library";
    std::mutex mutex_;
    std::vector<std::unique_ptr<RoadBenchSession>> sessions_;
    std::vector<std::unique_ptr<RoadBenchYardstick>> yardsticks_;
    std::vector<RoadBenchInput> inputs_[kRoadBenchKinds];
    bool checked_[kRoadBenchKinds];
    size_t wrong_[kRoadBenchKinds] = {};
    size_t confidentWrong_[kRoadBenchKinds] = {};
    size_t scanRight_[kRoadBenchKinds] = {};
};

RoadBenchHost &Host() {
    static RoadBenchHost host;
    return host;
}

// The p-th percentile (0..100) of the latencies, in microseconds.
double RoadBenchPercentile(std::vector<double> &micros, double p) {
    if (micros.empty()) return 0;
    const size_t at = std::min(micros.size() - 1, static_cast<size_t>(p / 100.0 * static_cast<double>(micros.size())));
    std::nth_element(micros.begin(), micros.begin() + static_cast<std::ptrdiff_t>(at), micros.end());
    return micros[at];
}

void RoadBenchReport(benchmark::State &state, std::vector<double> &micros) {
    state.SetItemsProcessed(state.iterations());
    state.counters["p50_us"] = benchmark::Counter(RoadBenchPercentile(micros, 50), benchmark::Counter::kAvgThreads);
    state.counters["p99_us"] = benchmark::Counter(RoadBenchPercentile(micros, 99), benchmark::Counter::kAvgThreads);
    if (state.thread_index() == 0) {
        const RoadBenchCache &cache = Host().Cache();
        state.counters["set_MB"] = static_cast<double>(cache.bytes) / 1e6;
        if (cache.writeSeconds != 0) state.counters["set_write_s"] = cache.writeSeconds;
        if (cache.real) state.SetLabel("realistic set");
    }
}

// The first thread to arrive checks the kind's whole sample (once per
// kind) while the others wait on this lock, so no thread times a kind that
// has not been checked.
std::mutex gRoadBenchCheckMutex;

// The batch road: search and read every result, one address an iteration.
void BM_BatchRoad(benchmark::State &state) {
    RoadBenchHost &host = Host();
    if (!host.ok()) {
        state.SkipWithError(("the host did not start: " + host.Failed()).c_str());
        return;
    }
    std::string why;
    RoadBenchSession *session = host.Session(static_cast<size_t>(state.thread_index()), &why);
    if (session == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    const int64_t kind = state.range(0);
    {
        std::lock_guard<std::mutex> lock(gRoadBenchCheckMutex);
        if (!host.Checked(kind, *session, &why)) {
            state.SkipWithError(("wrong result: " + why).c_str());
            return;
        }
    }
    // With several threads, every session checks a share of the inputs
    // while the others do: sessions searching at once give the same results.
    if (state.threads() > 1 && host.Wrong(kind) == 0 &&
        !host.CheckInputs(kind, *session, static_cast<size_t>(state.thread_index()) * kRoadBenchConcurrentCheck,
                          kRoadBenchConcurrentCheck, &why)) {
        state.SkipWithError(("wrong result with sessions searching at once: " + why).c_str());
        return;
    }
    const std::vector<RoadBenchInput> &inputs = host.Inputs(kind);
    std::vector<double> micros;
    micros.reserve(1 << 16);
    size_t i = static_cast<size_t>(state.thread_index()) * 997;
    uint64_t failures = 0;
    const kt::bench::AllocationCounter allocations;
    for (auto _ : state) {
        const RoadBenchInput &input = inputs[i++ % inputs.size()];
        const auto start = std::chrono::steady_clock::now();
        if (session->Search(input.text.c_str(), nullptr) != KT_OK) ++failures;
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    const kt::bench::AllocationsMade made = allocations.Made();
    if (failures != 0) {
        state.SkipWithError("a search failed while timed");
        return;
    }
    RoadBenchReport(state, micros);
    // The heap allocations of a search (the host's reading of its results
    // included), counted over the whole process: reported with one thread.
    if (state.threads() == 1 && state.iterations() != 0)
        state.counters["allocs_per_address"] =
            static_cast<double>(made.heap) / static_cast<double>(state.iterations());
    if (state.thread_index() == 0) {
        state.counters["wrong_pct"] = 100.0 * static_cast<double>(host.Wrong(kind)) / kRoadBenchSample;
        state.counters["confident_wrong"] = static_cast<double>(host.ConfidentWrong(kind));
        // Beside the road's right share, the brute-force scan's on the same
        // inputs: the road must be right at least as often.
        if (RoadBenchMisspelt(kind)) {
            state.counters["right_pct"] = 100.0 - 100.0 * static_cast<double>(host.Wrong(kind)) / kRoadBenchSample;
            state.counters["scan_right_pct"] = 100.0 * static_cast<double>(host.ScanRight(kind)) / kRoadBenchSample;
        }
    }
}

// Yardstick: tokenising plus one drill-down search of the street word.
void BM_Yardstick(benchmark::State &state) {
    RoadBenchHost &host = Host();
    if (!host.ok()) {
        state.SkipWithError(("the host did not start: " + host.Failed()).c_str());
        return;
    }
    std::string why;
    RoadBenchYardstick *yardstick = host.Yardstick(static_cast<size_t>(state.thread_index()), &why);
    if (yardstick == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    const int64_t kind = state.range(0);
    const std::vector<RoadBenchInput> &inputs = host.Inputs(kind);
    uint32_t tokens = 0;
    uint64_t found = 0;
    // The exact street word is found; every input gives a token for each
    // of its comma-separated parts.
    if (yardstick->Run(inputs[0], &tokens, &found) != KT_OK || tokens != inputs[0].parts ||
        (!RoadBenchMisspelt(kind) && found == 0)) {
        state.SkipWithError("unexpected yardstick result");
        return;
    }
    std::vector<double> micros;
    micros.reserve(1 << 16);
    size_t i = static_cast<size_t>(state.thread_index()) * 997;
    uint64_t failures = 0;
    for (auto _ : state) {
        const RoadBenchInput &input = inputs[i++ % inputs.size()];
        const auto start = std::chrono::steady_clock::now();
        if (yardstick->Run(input, &tokens, &found) != KT_OK) ++failures;
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    if (failures != 0) {
        state.SkipWithError("a yardstick call failed while timed");
        return;
    }
    RoadBenchReport(state, micros);
}

void RoadBenchArgs(benchmark::internal::Benchmark *bench) {
    bench->ArgName("input")
        ->Arg(kRoadExact)
        ->Arg(kRoadMisspelt)
        ->Arg(kRoadNoPostcode)
        ->Arg(kRoadMisspeltNoPostcode)
        ->UseRealTime();
    // On the realistic set one address takes from a fraction of a
    // millisecond to a good part of a second: each thread goes once through
    // the whole sample, so that every run times the same addresses.
    if (RoadBenchSetName() == "real") bench->Iterations(kRoadBenchSample);
}

// One thread, then doubling up to the processors the process may run on
// (1, 2, 4 under taskset -c 0-3), so that the scaling shows step by step.
void RoadBenchThreadCounts(benchmark::internal::Benchmark *bench) {
    RoadBenchArgs(bench);
    const int most = RoadBenchThreads();
    for (int n = 1; n < most; n *= 2) bench->Threads(n);
    bench->Threads(most);
}

BENCHMARK(BM_BatchRoad)->Apply(RoadBenchThreadCounts);
BENCHMARK(BM_Yardstick)->Apply(RoadBenchThreadCounts);

}  // namespace
