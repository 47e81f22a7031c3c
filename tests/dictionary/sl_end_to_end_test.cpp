// The single-line search end to end, as a host runs it: a server with the
// housekeeping glue and the single-line glue (in process, or a server
// process over TCP), the data set installed in the data directory and made
// current on the connection through the housekeeping client, and the
// engine plugin KTUFMorvaneAPI driven with the capture framework's request
// blocks (OpenEngine, Search, ResultCount, GetResult). Also the glue's
// answers to raw messages a client may send out of order, and two
// connections searching at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "countrydata/cdf_create.h"
#include "kt_countrydata.h"
#include "kt_engine_protocol.h"
#include "kt_house.h"
#include "kt_house_client.h"
#include "kt_house_glue.h"
#include "kt_lld.h"
#include "kt_single_line.h"
#include "kt_status_comms.h"
#include "support/hosts/glue_server_fixture.h"
#include "support/hosts/house_requests.h"
#include "support/ini_text.h"
#include "support/datasets/sl_dataset.h"
#include "support/hosts/tcp_peer_process.h"
#include "support/engine/vrc_request_block.h"

namespace {

using kt::test::AsSlot;
using kt::test::SlDataSet;
using kt::test::TcpPeerProcess;

constexpr const char *kSleSection = "Session";

// The country data of the data set, as a host hands it to the engine.
constexpr const char *kSleCountryText =
    "[GBR]\nCountryName=Test GBR\nComment=Standard\nDefaultItemOrder=S11 L11\nAddressLineCount=1\n";

// A 2200 body: flags 0, out-of-order off, no templates, no item order.
std::string SleInitBody() { return std::string(9, '\0'); }

// The 2201 body of the worked example: distances 0 to 3, 10 results,
// progress every 1000 ms, no time limit, best only, 16777216 below, the
// terms "HIGH ST" and "LONDON".
std::string SleSearchBody() {
    const unsigned char head[] = {0x00, 0x00, 0x03, 0x00, 0x0A, 0x00, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00,
                                  0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00};
    return std::string(reinterpret_cast<const char *>(head), sizeof head) + "HIGH ST,LONDON" + '\0';
}

// Whether the record holds a level of object code at position.
bool SleHasLevel(const LLD *lld, uint32_t code, uint64_t position) {
    if (lld == nullptr) return false;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object->wObjectCode != code) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            if (object->pptLevel[l]->dwPos == position) return true;
        }
    }
    return false;
}

// The match text of the first item of the record's first range object
// ("" when it has none).
std::string SleRangeMatchText(const LLD *lld) {
    if (lld == nullptr) return "";
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object->wObjectCode != KT_OBJ_RANGE) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const RangeObject *range = object->pptLevel[l]->ptRange;
            if (range != nullptr && range->tFirst.psMatch != nullptr) return range->tFirst.psMatch;
        }
    }
    return "";
}

// One result as GetResult hands it out.
struct SleResult {
    StatusCode status = 12345;
    const LLD *lld = nullptr;
    uint32_t score = 0;
    uint64_t itemFlags = 0;
    std::vector<UnusedLine> unmatched;
};

// An engine instance on a connection, as the capture framework holds one:
// OpenEngine on construction, CloseEngine at the end of its scope.
class SleEngine {
public:
    SleEngine(CommsConnection *connection, CountryData *countryData, IniEnv *settings) {
        auto open = kt::test::VrcBlock<UFEngineOpenRequest>(KT_UFE_OPEN_ENGINE, nullptr, KT_UFE_OPEN_VERSION);
        open.ppvInstance = &instance_;
        open.ptConnection = connection;
        open.ptCountryData = countryData;
        open.psCountryCode = "GBR";
        open.hIni = settings;
        open.psSection = kSleSection;
        open.qwEngineId = KT_UF_ENGINE_FUZZY;
        openStatus_ = KTUFMorvaneAPI(&open.tHeader);
        if (openStatus_ != KT_OK) instance_ = nullptr;
    }
    ~SleEngine() {
        if (instance_ == nullptr) return;
        auto close = kt::test::VrcBlock<UFEngineRequest>(KT_UFE_CLOSE_ENGINE, instance_);
        KTUFMorvaneAPI(&close);
    }
    SleEngine(const SleEngine &) = delete;
    SleEngine &operator=(const SleEngine &) = delete;

    StatusCode OpenStatus() const { return openStatus_; }

    StatusCode Search(const char *text, uint64_t flags = 0, uint64_t maximum = 0) {
        auto search = kt::test::VrcBlock<UFEngineSearchRequest>(KT_UFE_SEARCH, instance_);
        search.qwSearchFlags = flags;
        search.psText = text;
        search.qwMaxMatches = maximum;
        return KTUFMorvaneAPI(&search.tHeader);
    }

    uint64_t Count() {
        auto count = kt::test::VrcBlock<UFEngineCountReply>(KT_UFE_RESULT_COUNT, instance_);
        EXPECT_EQ(KTUFMorvaneAPI(&count.tHeader), KT_OK);
        EXPECT_EQ(count.dwBusy, 0u);
        EXPECT_EQ(count.qwTotal, count.qwCount);
        return count.qwCount;
    }

    SleResult Result(uint64_t index) {
        auto reply = kt::test::VrcBlock<UFEngineResultReply>(KT_UFE_GET_RESULT, instance_);
        reply.qwIndex = index;
        SleResult result;
        result.status = KTUFMorvaneAPI(&reply.tHeader);
        result.lld = reply.ptLLD;
        result.score = reply.dwScore;
        result.itemFlags = reply.qwItemFlags;
        const auto *lines = static_cast<const UnusedLine *>(reply.pvUnmatched);
        for (uint32_t i = 0; i < reply.dwUnmatchedCount && lines != nullptr; ++i) result.unmatched.push_back(lines[i]);
        return result;
    }

    std::vector<SleResult> Results() {
        std::vector<SleResult> results;
        const uint64_t count = Count();
        for (uint64_t i = 0; i < count; ++i) results.push_back(Result(i));
        return results;
    }

private:
    void *instance_ = nullptr;
    StatusCode openStatus_ = 12345;
};

// The host around the engine: servers with both glues, the data set, the
// country data and the settings.
class SleHostTest : public kt::test::GlueServerTest<KT_SL_MSG_VERSION> {
protected:
    void SetUp() override {
        GlueServerTest::SetUp();
        kt::test::SlDataSetOptions options;
        options.subDatastore = true;
        set_ = kt::test::WriteSlDataSet(DataDir(), options);
        country_ = std::make_unique<kt::test::IniText>(kSleCountryText);
        ASSERT_TRUE(country_->ok());
        ASSERT_EQ(kt::cdf::CreateCountryData(&countryData_, country_->get(), "GBR", nullptr, 0, nullptr), KT_OK);
        settings_ = std::make_unique<kt::test::IniText>("[" + std::string(kSleSection) + "]\n");
        ASSERT_TRUE(settings_->ok());
    }

    // The engines, then the housekeeping clients, go before the connections.
    void TearDown() override {
        engines_.clear();
        for (HouseInstance *house : houses_) {
            HouseRequest destroy = kt::test::HouseRequestBlock(KT_HOUSE_DESTROY, 1, {}, house);
            KTHouse(&destroy);
        }
        houses_.clear();
        if (countryData_ != nullptr) KTCDF_Delete(countryData_);
        countryData_ = nullptr;
        // The ini environments are the library's blocks: freed while it runs.
        country_.reset();
        settings_.reset();
        GlueServerTest::TearDown();
    }

    void StartGlues(CommsConnection *server) override {
        ASSERT_EQ(KTHousekeepingServerGlue(server), KT_OK);
        ASSERT_EQ(KTMorvaneServerGlue(server), KT_OK);
    }

    // Makes the data set current on the connection's housekeeping instance
    // at the server, as the capture framework does before it opens engines.
    StatusCode SelectDataSet(CommsConnection *connection) {
        HouseInstance *house = nullptr;
        HouseRequest prepare = kt::test::HouseRequestBlock(KT_HOUSE_PREPARE_HOUSE, 1, {AsSlot(connection)}, &house);
        StatusCode status = KTHouse(&prepare);
        if (status != KT_OK) return status;
        houses_.push_back(house);
        ClientDataSetInfo info{};
        HouseRequest describe = kt::test::HouseRequestBlock(kSleDataSetInfo, 1, {AsSlot("GBR"), 0, AsSlot(&info)}, house);
        return KTHouse(&describe);
    }

    // An engine on the connection (kept until the end of the test).
    SleEngine &OpenEngine(CommsConnection *connection) {
        engines_.push_back(std::make_unique<SleEngine>(connection, countryData_, settings_->get()));
        return *engines_.back();
    }

    static constexpr uint32_t kSleDataSetInfo = 11;  // KTHouse code 11: a data set's description

    SlDataSet set_;
    CountryData *countryData_ = nullptr;
    std::unique_ptr<kt::test::IniText> country_;
    std::unique_ptr<kt::test::IniText> settings_;
    std::vector<HouseInstance *> houses_;
    std::vector<std::unique_ptr<SleEngine>> engines_;
};

enum class SleTransport { kInline, kTcp };

class SlEndToEnd : public SleHostTest, public ::testing::WithParamInterface<SleTransport> {
protected:
    void SetUp() override {
        SleHostTest::SetUp();
        if (HasFatalFailure()) return;
        if (GetParam() == SleTransport::kTcp) {
            peer_ = std::make_unique<TcpPeerProcess>(std::vector<std::string>{
                "--port", "0", "--glue", "single-line", "--program-dir", prog_.path(), "--data-dir", DataDir(),
                "--work-dir", prog_.path()});
            ASSERT_TRUE(peer_->running()) << "kt_tcp_peer did not start";
        }
        connection_ = ConnectForTest();
        ASSERT_NE(connection_, nullptr);
        ASSERT_EQ(SelectDataSet(connection_), KT_OK);
    }

    void TearDown() override {
        SleHostTest::TearDown();
        if (peer_ != nullptr) {
            EXPECT_TRUE(peer_->Stop()) << "kt_tcp_peer did not end by itself";
        }
        peer_.reset();
    }

    // A connection to the server of the test's transport.
    CommsConnection *ConnectForTest() {
        if (peer_ == nullptr) return Connect();
        CommsConnection *client = nullptr;
        CommsRequest request = kt::test::CommsBlock(KT_COMMS_CONNECT, 4);
        request.aSlot[0] = AsSlot(&client);
        const std::string address = peer_->Address();
        request.aSlot[1] = AsSlot(address.c_str());
        EXPECT_EQ(KTComms(&request), KT_OK);
        if (client != nullptr) clients_.push_back(client);
        return client;
    }

    // An engine on the test's connection; the open must succeed.
    SleEngine *OpenedEngine() {
        SleEngine &engine = OpenEngine(connection_);
        EXPECT_EQ(engine.OpenStatus(), KT_OK);
        return engine.OpenStatus() == KT_OK ? &engine : nullptr;
    }

    std::unique_ptr<TcpPeerProcess> peer_;
    CommsConnection *connection_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Transports, SlEndToEnd, ::testing::Values(SleTransport::kInline, SleTransport::kTcp),
                         [](const ::testing::TestParamInfo<SleTransport> &info) {
                             return info.param == SleTransport::kInline ? "InProcess" : "Tcp";
                         });

TEST_P(SlEndToEnd, AHouseNumberGivesThePremiseFirst) {
    SleEngine *engine = OpenedEngine();
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->Search("12 HIGH ST, LONDON"), KT_OK);
    const std::vector<SleResult> results = engine->Results();
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results[0].status, KT_OK);
    EXPECT_TRUE(SleHasLevel(results[0].lld, KT_OBJ_PREMISE, set_.high12));
    EXPECT_TRUE(SleHasLevel(results[0].lld, KT_OBJ_STREET, set_.highSt));
    EXPECT_EQ(results[0].score, 100u);
    EXPECT_TRUE(results[0].unmatched.empty());
    // No other premise of the street, and nothing of the other town.
    for (const SleResult &result : results) {
        EXPECT_FALSE(SleHasLevel(result.lld, KT_OBJ_PREMISE, set_.high10));
        EXPECT_FALSE(SleHasLevel(result.lld, KT_OBJ_STREET, set_.oxfordHighSt));
    }
}

TEST_P(SlEndToEnd, AStreetOneEditAwayIsFoundWithALowerScore) {
    SleEngine *engine = OpenedEngine();
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->Search("HIGH STRET, LONDON"), KT_OK);
    const std::vector<SleResult> results = engine->Results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(SleHasLevel(results[0].lld, KT_OBJ_STREET, set_.highSt));
    EXPECT_LT(results[0].score, 100u);
    EXPECT_GT(results[0].score, 0u);
}

TEST_P(SlEndToEnd, ExpandingTheStreetListsTheRangeMembers) {
    SleEngine *engine = OpenedEngine();
    ASSERT_NE(engine, nullptr);
    // The country data's ExpandableRanges (on by default) adds the range
    // expansion to the expansion of matches.
    ASSERT_EQ(engine->Search("HIGH ST, LONDON", KT_UF_FUZZY_EXPAND_MATCHES), KT_OK);
    std::multiset<std::string> members;
    std::set<uint64_t> premises;
    for (const SleResult &result : engine->Results()) {
        EXPECT_FALSE(SleHasLevel(result.lld, KT_OBJ_STREET, set_.oxfordHighSt));
        if (SleHasLevel(result.lld, KT_OBJ_RANGE, set_.highRange)) members.insert(SleRangeMatchText(result.lld));
        for (uint64_t at : {set_.high10, set_.high12, set_.high14}) {
            if (SleHasLevel(result.lld, KT_OBJ_PREMISE, at)) premises.insert(at);
        }
    }
    EXPECT_EQ(members, (std::multiset<std::string>{"1", "3", "5", "7", "9"}));
    EXPECT_EQ(premises, (std::set<uint64_t>{set_.high10, set_.high12, set_.high14}));
}

// A premise of the additional set found through its own index, whose data
// pointer carries both a number (the member of the range above it) and the
// extra value of a sub-datastore index: the result names that member. The
// number (2: the member "5") and the extra value (the range's position)
// differ, so a reader that takes one for the other names another member.
TEST_P(SlEndToEnd, ASubDatastoreMatchWithNumberDataNamesTheRangeMember) {
    SleEngine *engine = OpenedEngine();
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->Search("ROSE COTTAGE, HIGH ST, LONDON"), KT_OK);
    const std::vector<SleResult> results = engine->Results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(SleHasLevel(results[0].lld, KT_OBJ_PREMISE, set_.roseCottage));
    EXPECT_TRUE(SleHasLevel(results[0].lld, KT_OBJ_RANGE, set_.highRange));
    EXPECT_EQ(SleRangeMatchText(results[0].lld), "5");
}

// What the glue answers raw messages that no client of ours would send in
// that order or form.
TEST_P(SlEndToEnd, TheGlueRefusesSearchesBeforeInitialiseAndNewerVersions) {
    const struct {
        const char *what;
        uint32_t id;
        std::string body;
        uint32_t version;
        StatusCode expected;
    } cases[] = {
        {"search before initialise", KT_SL_MSG_SEARCH, SleSearchBody(), KT_SL_MSG_VERSION, KT_ERR_SL_NOT_INITIALISED},
        {"initialise of version 3", KT_SL_MSG_INIT, SleInitBody(), 3, KT_ERR_COMMS_BAD_VERSION},
        {"search of version 3", KT_SL_MSG_SEARCH, SleSearchBody(), 3, KT_ERR_COMMS_BAD_VERSION},
        {"initialise", KT_SL_MSG_INIT, SleInitBody(), KT_SL_MSG_VERSION, KT_OK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Send(c.id, c.body, c.version, connection_).status, c.expected);
    }
}

// Two clients, each on its own connection, search at once: each gets its
// own answer (the server serves them in worker threads).
class SlEndToEndThreads : public SleHostTest {
protected:
    bool ServeInline() const override { return false; }
};

TEST_F(SlEndToEndThreads, TwoConnectionsSearchAtOnce) {
    CommsConnection *first = Connect();
    CommsConnection *second = Connect();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(SelectDataSet(first), KT_OK);
    ASSERT_EQ(SelectDataSet(second), KT_OK);
    SleEngine &a = OpenEngine(first);
    SleEngine &b = OpenEngine(second);
    ASSERT_EQ(a.OpenStatus(), KT_OK);
    ASSERT_EQ(b.OpenStatus(), KT_OK);
    constexpr int kRounds = 5;
    StatusCode statusA[kRounds] = {}, statusB[kRounds] = {};
    bool premiseA[kRounds] = {}, premiseB[kRounds] = {};
    auto run = [](SleEngine &engine, const char *text, uint64_t want, StatusCode *status, bool *found) {
        for (int round = 0; round < kRounds; ++round) {
            status[round] = engine.Search(text);
            found[round] = false;
            if (status[round] != KT_OK) continue;
            for (const SleResult &result : engine.Results()) {
                if (SleHasLevel(result.lld, KT_OBJ_PREMISE, want)) found[round] = true;
            }
        }
    };
    std::thread threadA(run, std::ref(a), "12 HIGH ST, LONDON", set_.high12, statusA, premiseA);
    std::thread threadB(run, std::ref(b), "1 HIGH ST, OXFORD", set_.oxfordOne, statusB, premiseB);
    threadA.join();
    threadB.join();
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(statusA[round], KT_OK);
        EXPECT_EQ(statusB[round], KT_OK);
        EXPECT_TRUE(premiseA[round]);
        EXPECT_TRUE(premiseB[round]);
    }
}

}  // namespace
