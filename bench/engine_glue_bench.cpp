// Search requests (2803) per second through the verification engine's glue,
// in one process: a server served in the caller's thread with the
// housekeeping glue and the engine glue, one connection with a small data
// set current and its engine instance initialised. The search itself is a
// stand-in that writes nothing or a small reply, so what is measured is the
// glue's own round trip: the body received into the reply block, the start
// message with its stop poll, and the reply.
//
// Yardstick in the same run: the same round trip (same body, same client
// callback) through a trivial handler on another id that only reads the
// body and sends one reply of the same size; the difference is the glue's
// own cost.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_library.h"
#include "kt_comms.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_house.h"
#include "kt_house_client.h"
#include "kt_house_glue.h"
#include "kt_lld.h"
#include "kt_vireon_glue.h"
#include "support/hosts/comms_calls.h"
#include "support/writers/datafile_writer.h"
#include "support/hosts/house_requests.h"
#include "support/datasets/sieve_dataset.h"
#include "support/temp_dir.h"
#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/client/codecs/search_buffer_codec.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_seams.h"

namespace {

// The yardstick's message id: no glue of the host serves it.
constexpr uint32_t kGlueBenchEchoId = 7701;

// Reply bytes the stand-in search writes.
uint64_t gGlueBenchReplyBytes = 0;

StatusCode GlueBenchSearch(kt::engine::EngineInstance *instance) {
    const uint64_t n = gGlueBenchReplyBytes;
    if (n == 0) return KT_OK;
    const StatusCode status = kt::engine::CheckReturnBlock(instance, n);
    if (status != KT_OK) return status;
    std::memset(instance->reply.data + instance->reply.used, 0x5a, n);
    instance->reply.used += n;
    return KT_OK;
}

// The yardstick handler: reads the body whole, replies with as many bytes
// as the stand-in search writes (nothing for none).
StatusCode GlueBenchEchoHandler(CommsConnection *connection) {
    uint64_t length = 0;
    StatusCode status = kt::test::ReceiveBytes(connection, nullptr, 0, &length);
    if (status != KT_OK) return status;
    static thread_local std::vector<uint8_t> body;
    if (length == KT_COMMS_EMPTY_BODY) {
        status = kt::test::ReceiveBytes(connection, nullptr, KT_COMMS_EMPTY_BODY);
    } else {
        body.resize(length);
        status = kt::test::ReceiveBytes(connection, body.data(), length);
    }
    if (status != KT_OK || gGlueBenchReplyBytes == 0) return status;
    static thread_local std::vector<uint8_t> reply;
    reply.assign(gGlueBenchReplyBytes, 0x5a);
    return kt::test::SendMessage(connection, KT_VRG_MSG_REPLY_LAST, reply.data(), reply.size(), KT_COMMS_SEND_ONLY);
}

// The client's reply callback of both paths: each message is read whole.
void GlueBenchOnReply(CommsConnection *connection, void *datum) {
    if (connection == nullptr) return;
    auto *count = static_cast<uint64_t *>(datum);
    static thread_local std::string body;
    uint64_t length = 0;
    if (kt::test::ReceiveBytes(connection, nullptr, 0, &length) != KT_OK) return;
    if (length == KT_COMMS_EMPTY_BODY) {
        kt::test::ReceiveBytes(connection, nullptr, KT_COMMS_EMPTY_BODY);
    } else {
        body.resize(length);
        kt::test::ReceiveBytes(connection, body.data(), length);
    }
    ++*count;
}

// The smallest initialise request the engine reads: GBR with its result
// rules and every list empty.
std::string GlueBenchInitialiseBody() {
    kt::vrc::InitialiseRecord record;
    record.countryCode = "GBR";
    record.engineCountry = 9;
    record.resultRules.assign(kt::vrc::kInitResultRules, {});
    kt::vrc::SendBuffer buffer;
    if (kt::vrc::EncodeInitialiseBody(record, buffer) != KT_OK) return {};
    return std::string(reinterpret_cast<const char *>(buffer.Data()), buffer.Position());
}

// A search body of a usual size: the four components of "FLAT 3, 10
// DOWNING STREET, LONDON, SW1A 2AA" (last token first, as a client sends
// them), as the engine reads a search request.
std::string GlueBenchSearchBody() {
    kt::vrc::SearchRecord record;
    record.header.timeLimit = 5000;
    record.header.maxMatches = 10;
    const struct {
        const char *text;
        OLT olt;
    } parts[] = {{"SW1A 2AA", {4, 0, 0}}, {"LONDON", {6, 0, 0}}, {"10 DOWNING STREET", {3, 0, 10}}, {"FLAT 3", {0, 0, 1}}};
    uint16_t token = 0;
    for (const auto &part : parts) {
        kt::vrc::SearchComponent component;
        component.text = component.wordRule1 = component.wordRule2 = part.text;
        component.tokenNumber = token++;
        component.batchPattern = 0x40;
        component.batch = {part.olt};
        record.components.push_back(component);
    }
    record.header.addressCount = static_cast<uint32_t>(record.components.size());
    kt::vrc::SendBuffer buffer;
    if (kt::vrc::EncodeSearchRecord(buffer, record, kt::vrc::SearchContext{}) != KT_OK) return {};
    return std::string(reinterpret_cast<const char *>(buffer.Data()), buffer.Position());
}

// The host: library, housekeeping, a small data set, the server with both
// glues and the yardstick handler, one connection initialised.
class GlueBenchHost {
public:
    GlueBenchHost() {
        if (!started_) return;
        failed_ = "directory";
        if (!dir_.ok()) return;
        failed_ = "housekeeping";
        std::snprintf(gsProgDir, KT_PATH_SIZE, "%s", dir_.path().c_str());
        std::snprintf(gsDataDir, KT_PATH_SIZE, "%s", dir_.path().c_str());
        unsetenv("KTXSERVE");
        dir_.WriteFile("ktxserve.ini", "[KTDefault]\nInstalledCountries=GBR,Britain,gbr\n");
        if (KTHouseInit() != KT_OK) return;
        houseStarted_ = true;

        failed_ = "data set";
        {
            kt::test::SieveDataSet set(dir_.path(), "gbr");
            kt::test::DictionaryWriter dictionary;
            kt::test::TreeWriter tree(dictionary);
            tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"SPRINGFIELD"}).Child(KT_OBJ_STREET).Tag(0, {"MAIN"});
            set.WriteTree(tree);
            set.WriteDictionary(dictionary, nullptr);
        }
        // Housekeeping knows a data set by the tail blocks of its files.
        for (const char *file : {"/gbr.dts", "/gbr.tpx"}) {
            if (kt::test::SaveTailBlock(dir_.path() + file, "[GBR]\nDate=01/02/2024\n") != KT_OK) return;
        }

        CommsRequest start = kt::test::CommsBlock(KT_COMMS_START_SERVER, 4);
        start.aSlot[0] = kt::test::AsSlot(&server_);
        start.aSlot[1] = kt::test::AsSlot("KTLOCAL:gluebench");
        start.aSlot[2] = 50 | uint64_t{100} << 32;
        start.aSlot[3] = 100 | uint64_t{1} << 32;  // served in the caller's thread
        failed_ = "server";
        if (KTComms(&start) != KT_OK) return;
        if (KTHousekeepingServerGlue(server_) != KT_OK || KTVireonServerGlue(server_) != KT_OK) return;
        if (kt::test::RegisterHandler(server_, &GlueBenchEchoHandler, kGlueBenchEchoId, kGlueBenchEchoId) != KT_OK)
            return;
        CommsRequest connect = kt::test::CommsBlock(KT_COMMS_CONNECT, 4);
        connect.aSlot[0] = kt::test::AsSlot(&client_);
        connect.aSlot[1] = kt::test::AsSlot("KTLOCAL:gluebench");
        if (KTComms(&connect) != KT_OK) return;

        failed_ = "data set selection";
        HouseRequest prepare =
            kt::test::HouseRequestBlock(KT_HOUSE_PREPARE_HOUSE, 1, {kt::test::AsSlot(client_)}, &house_);
        if (KTHouse(&prepare) != KT_OK) return;
        ClientDataSetInfo info{};
        HouseRequest describe =
            kt::test::HouseRequestBlock(11, 1, {kt::test::AsSlot("GBR"), 0, kt::test::AsSlot(&info)}, house_);
        if (KTHouse(&describe) != KT_OK) return;

        failed_ = "initialise request";
        const kt::engine::EngineSeamHooks hooks{nullptr, &GlueBenchSearch};
        kt::engine::SetEngineSeamHooks(&hooks);
        uint64_t replies = 0;
        const std::string initialise = GlueBenchInitialiseBody();
        if (initialise.empty() || Transact(KT_VRG_MSG_INITIALISE, initialise, &replies) != KT_OK) return;
        ok_ = true;
        failed_ = "";
    }

    ~GlueBenchHost() {
        kt::engine::SetEngineSeamHooks(nullptr);
        if (house_ != nullptr) {
            HouseRequest destroy = kt::test::HouseRequestBlock(KT_HOUSE_DESTROY, 1, {}, house_);
            KTHouse(&destroy);
        }
        if (client_ != nullptr) kt::test::CloseRaw(client_);
        if (server_ != nullptr) kt::test::CloseRaw(server_);
        if (houseStarted_) KTHouseDeInit();
    }

    StatusCode Transact(uint32_t id, const std::string &body, uint64_t *replies) {
        return kt::test::SendMessage(client_, id, body.data(), body.size(), 0, &GlueBenchOnReply, replies, 0);
    }

    bool ok() const { return ok_; }
    const char *Failed() const { return failed_; }

private:
    bool started_ = kt::bench::BenchLibrary::Started();
    kt::test::TempDir dir_;
    CommsConnection *server_ = nullptr;
    CommsConnection *client_ = nullptr;
    HouseInstance *house_ = nullptr;
    bool houseStarted_ = false;
    bool ok_ = false;
    const char *failed_ = "library";
};

GlueBenchHost &GlueHost() {
    static GlueBenchHost host;
    return host;
}

// Round trips of message id with a reply of replyBytes (0: the glue sends
// the start message only, the yardstick nothing).
void GlueBenchRoundTrip(benchmark::State &state, uint32_t id, uint64_t replyBytes) {
    GlueBenchHost &host = GlueHost();
    if (!host.ok()) {
        state.SkipWithError((std::string("the host did not start: ") + host.Failed()).c_str());
        return;
    }
    gGlueBenchReplyBytes = replyBytes;
    const std::string body = GlueBenchSearchBody();
    if (body.empty()) return state.SkipWithError("the search body could not be written");
    uint64_t replies = 0, failures = 0;
    for (auto _ : state) {
        if (host.Transact(id, body, &replies) != KT_OK) ++failures;
    }
    if (failures != 0) state.SkipWithError("a request failed");
    state.counters["round trips/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["body_bytes"] = static_cast<double>(body.size());
    state.counters["messages/trip"] =
        static_cast<double>(replies) / static_cast<double>(state.iterations() == 0 ? 1 : state.iterations());
}

void BM_GlueSearchEmpty(benchmark::State &state) { GlueBenchRoundTrip(state, KT_VRG_MSG_SEARCH, 0); }
void BM_YardstickEmpty(benchmark::State &state) { GlueBenchRoundTrip(state, kGlueBenchEchoId, 0); }
void BM_GlueSearchSmallReply(benchmark::State &state) { GlueBenchRoundTrip(state, KT_VRG_MSG_SEARCH, 400); }
void BM_YardstickSmallReply(benchmark::State &state) { GlueBenchRoundTrip(state, kGlueBenchEchoId, 400); }

BENCHMARK(BM_GlueSearchEmpty);
BENCHMARK(BM_YardstickEmpty);
BENCHMARK(BM_GlueSearchSmallReply);
BENCHMARK(BM_YardstickSmallReply);

}  // namespace
