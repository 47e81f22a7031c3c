// The life of the engine glue's per-connection instance as a host serves
// it: requests before any initialise, ids the glue does not serve, the
// describe request, connections without a current data set, a second
// initialise, a failing initialise, and the engine log sent after an
// initialise with flow tracing on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kt_engine_countries.h"
#include "kt_engine_log.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_engine.h"
#include "kt_status_house.h"
#include "kt_verify_client.h"
#include "kt_vireon_glue.h"
#include "messaging/comms_connection.h"
#include "support/engine/engine_fixture.h"
#include "verify/engine/engine_instance.h"

namespace {

using kt::engine::EngineInstance;
using kt::engine::EngineTokenArray;
using kt::test::EngineExchange;
using kt::test::EngineGlueHostTest;
using kt::test::EngineGlueTest;
using kt::test::EngineTransport;

// ---- Over both transports --------------------------------------------------

TEST_P(EngineGlueHostTest, RequestsBeforeAnInitialiseFindNoInstanceAndOtherIdsAreNotServed) {
    ASSERT_NO_FATAL_FAILURE(StartHost(GetParam()));
    ASSERT_EQ(SelectDataSet(connection_), KT_OK);
    struct Case {
        const char *name;
        uint32_t id;
        std::string body;
        StatusCode expected;
    };
    const std::vector<Case> cases = {
        {"search", KT_VRG_MSG_SEARCH, "body", KT_ERR_VOV_NO_INSTANCE},
        {"zip", KT_VRG_MSG_ZIP_TO_DTS, std::string("12345\0" "6789\0", 11), KT_ERR_VOV_NO_INSTANCE},
        {"unknown id, empty", 2805, "", KT_ERR_COMMS_NOT_SERVED},
        {"unknown id with a body", 2805, std::string(100, 'x'), KT_ERR_COMMS_NOT_SERVED},
        {"reply id from a client", KT_VRG_MSG_REPLY_LAST, "x", KT_ERR_COMMS_NOT_SERVED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const EngineExchange exchange = Request(c.id, c.body);
        EXPECT_EQ(exchange.status, c.expected);
        EXPECT_TRUE(exchange.replies.empty());
    }
    // Refused bodies were taken whole: the connection still serves.
    ASSERT_EQ(Initialise().status, KT_OK);
    EXPECT_EQ(Search().status, KT_OK);
}

// A connection whose housekeeping has no current data set is not served:
// its initialise gets -8503 and leaves no instance behind.
TEST_P(EngineGlueHostTest, AConnectionWithoutACurrentDataSetIsNotServed) {
    ASSERT_NO_FATAL_FAILURE(StartHost(GetParam()));
    struct Case {
        const char *name;
        bool prepareHouse;
    };
    for (const Case c : {Case{"no housekeeping instance", false}, Case{"housekeeping without a data set", true}}) {
        SCOPED_TRACE(c.name);
        CommsConnection *connection = ConnectToHost();
        ASSERT_NE(connection, nullptr);
        if (c.prepareHouse) {
            HouseInstance *house = nullptr;
            ASSERT_EQ(PrepareHouse(connection, &house), KT_OK);
        }
        const EngineExchange initialise = Initialise(MinimalInitialiseBody(), connection);
        EXPECT_EQ(initialise.status, KT_ERR_HOUSE_NO_INSTANCE);
        EXPECT_TRUE(initialise.replies.empty());
        EXPECT_EQ(Search({}, connection).status, KT_ERR_VOV_NO_INSTANCE);
        // The same connection is served once a data set is current.
        ASSERT_EQ(SelectDataSet(connection), KT_OK);
        EXPECT_EQ(Initialise(MinimalInitialiseBody(), connection).status, KT_OK);
        EXPECT_EQ(Search({}, connection).status, KT_OK);
    }
}

// An initialise request written for another country than the connection's
// data set (GBR) is refused and leaves no instance: the searches that
// follow are not run on another country's rules. The same country (and
// another code of it) is served.
TEST_P(EngineGlueHostTest, AnInitialiseForAnotherCountryIsRefused) {
    ASSERT_NO_FATAL_FAILURE(StartHost(GetParam()));
    ASSERT_EQ(SelectDataSet(connection_), KT_OK);
    struct Case {
        const char *code;
        uint32_t engineCountry;
        StatusCode expected;
    };
    const Case cases[] = {
        {"FRX", KT_ENGINE_COUNTRY_FRX, KT_ERR_VOV_INVALID_VALUE},
        {"USA", KT_ENGINE_COUNTRY_USA, KT_ERR_VOV_INVALID_VALUE},
        {"FRA", KT_ENGINE_COUNTRY_FRA, KT_ERR_VOV_INVALID_VALUE},
        {"DEU", KT_ENGINE_COUNTRY_DEU, KT_ERR_VOV_INVALID_VALUE},
        {"GBN", KT_ENGINE_COUNTRY_GBR, KT_OK},
        {"GBR", KT_ENGINE_COUNTRY_GBR, KT_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        kt::vrc::InitialiseRecord record;
        record.countryCode = c.code;
        record.engineCountry = static_cast<uint16_t>(c.engineCountry);
        record.resultRules.assign(c.engineCountry == KT_ENGINE_COUNTRY_FRX ? kt::vrc::kInitResultRulesFRX
                                                                           : kt::vrc::kInitResultRules,
                                  {});
        kt::vrc::SendBuffer buffer;
        ASSERT_EQ(kt::vrc::EncodeInitialiseBody(record, buffer), KT_OK);
        const std::string body(reinterpret_cast<const char *>(buffer.Data()), buffer.Position());
        EXPECT_EQ(Initialise(body).status, c.expected);
        EXPECT_EQ(Search().status, c.expected == KT_OK ? KT_OK : KT_ERR_VOV_NO_INSTANCE);
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, EngineGlueHostTest,
                         ::testing::Values(EngineTransport::kInline, EngineTransport::kTcp),
                         kt::test::EngineTransportName);

// ---- In process: the instance seen through the seams -----------------------

// What the search stand-in saw of the instance.
struct LifeSeen {
    int searches = 0;
    uint32_t addressCapacity = 0, namesCapacity = 0, addressCount = 0;
    uint32_t initialised = 0;
    std::string dataId, baseName, directory;
    bool storeOpen = false, recordKept = false;
    uint32_t uspsOpened = 0;
    const EngineInstance *instance = nullptr;
};
LifeSeen gLifeSeen;
bool gLifeFailDecoder = false;
const char *gLifeLogText = nullptr;
uint32_t gLifeCountry = 0;
uint32_t gLifeCertified = 0;
int gLifeDecodes = 0;

StatusCode LifeSearch(EngineInstance *instance) {
    ++gLifeSeen.searches;
    gLifeSeen.addressCapacity = instance->input.address.capacity;
    gLifeSeen.namesCapacity = instance->input.names.capacity;
    gLifeSeen.addressCount = instance->input.address.count;
    gLifeSeen.initialised = instance->initialised;
    gLifeSeen.dataId = instance->dataId;
    gLifeSeen.baseName = instance->indexBaseName;
    gLifeSeen.directory = instance->dataDirectory;
    gLifeSeen.storeOpen = instance->sources.store != nullptr;
    gLifeSeen.recordKept = instance->dataSetRecord != nullptr;
    gLifeSeen.uspsOpened = instance->sources.uspsOpened;
    gLifeSeen.instance = instance;
    // Leaves the arrays as a search would: used, and with a sub-item owned
    // by a record, which a release must free.
    instance->input.address.count = 3;
    kt::engine::EngineToken &token = instance->input.address.records[1];
    if (token.subItems == nullptr) {
        token.subItems = static_cast<kt::engine::EngineSubItem *>(_AllocFixed(1, sizeof(kt::engine::EngineSubItem)));
        token.subItemCapacity = 1;
    }
    return KT_OK;
}

template <typename T>
T *LifeAlloc(uint32_t count) {
    return static_cast<T *>(_AllocFixed(1, uint64_t{count} * sizeof(T)));
}

// Decodes nothing but makes owned settings, as a decoder does, which the
// release must free (ASan reports what it does not); writes the log text
// when one is set; fails when asked, after suppression sets with their
// rules were made, as a decoder failing midway does.
StatusCode LifeDecoder(EngineInstance *instance, const uint8_t *, uint64_t) {
    ++gLifeDecodes;
    if (gLifeLogText != nullptr) WriteLogging(instance->log, gLifeLogText);
    kt::engine::EngineSettings &settings = instance->settings;
    settings.country = gLifeCountry;
    settings.certified = gLifeCertified;
    settings.itemOrderCount = 2;
    settings.itemOrder = LifeAlloc<kt::engine::ItemOrderRecord>(2);
    settings.cache.dictionaryCount = 3;
    settings.cache.dictionaryLevels = LifeAlloc<uint32_t>(3);
    if (!gLifeFailDecoder) return KT_OK;
    settings.suppressionCount = 2;
    settings.suppressionSets = LifeAlloc<kt::engine::SuppressionSetInfo>(2);
    kt::engine::SuppressionSetInfo &set = settings.suppressionSets[1];
    set.ruleCount = 2;
    set.rules = LifeAlloc<kt::engine::PriorityRule>(2);
    set.rules[0] = {16, LifeAlloc<uint8_t>(16), nullptr, 0};
    set.rules[1] = {8, LifeAlloc<uint8_t>(8), nullptr, 0};
    return KT_ERR_VOV_INVALID_VALUE;
}

class EngineLifeTest : public EngineGlueTest {
protected:
    void SetUp() override {
        EngineGlueTest::SetUp();
        if (HasFatalFailure()) return;
        gLifeSeen = LifeSeen{};
        gLifeFailDecoder = false;
        gLifeLogText = nullptr;
        gLifeCountry = KT_ENGINE_COUNTRY_GBR;  // the country of the data set made current below
        gLifeCertified = 0;
        gLifeDecodes = 0;
        savedTracing_ = gdwTracing;
        // A USA data set beside it, for the instances of that country.
        kt::test::SieveDataSet usa(DataDir(), "usa");
        WritePostTown(usa);
        for (const char *file : {"/usa.dts", "/usa.tpx"}) {
            ASSERT_EQ(kt::test::SaveTailBlock(DataDir() + file, "[USA]\nDate=01/02/2024\n"), KT_OK) << file;
        }
        SetHooks(&LifeDecoder, &LifeSearch);
        ASSERT_NO_FATAL_FAILURE(StartHost(EngineTransport::kInline));
        ASSERT_EQ(SelectDataSet(connection_), KT_OK);
    }
    void TearDown() override {
        gdwTracing = savedTracing_;
        EngineGlueTest::TearDown();
    }
    uint32_t savedTracing_ = 0;
};

TEST_F(EngineLifeTest, TheGlueDescribesItselfAsGroupThirteen) {
    const CommsServiceDescriptor *service = nullptr;
    for (const kt::comms::CommsHandlerNode *node = server_->ptHandlers; node != nullptr; node = node->ptNext) {
        if (node->qwLowest == KT_VRG_MSG_FIRST && node->qwHighest == KT_VRG_MSG_LAST) service = &node->tService;
    }
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->qwKey, 13u);
    EXPECT_STREQ(service->psName, "Vireon API");
    EXPECT_EQ(service->qwValueCount, 0u);
}

TEST_F(EngineLifeTest, AnInitialiseKeepsTheDataSetAndOpensItsStore) {
    ASSERT_EQ(Initialise("settings").status, KT_OK);
    ASSERT_EQ(Search().status, KT_OK);
    ASSERT_EQ(gLifeSeen.searches, 1);
    EXPECT_EQ(gLifeSeen.initialised, 1u);
    EXPECT_EQ(gLifeSeen.dataId, "GBR");
    EXPECT_EQ(gLifeSeen.baseName, "gbr");
    EXPECT_FALSE(gLifeSeen.directory.empty());
    EXPECT_TRUE(gLifeSeen.storeOpen);
    EXPECT_TRUE(gLifeSeen.recordKept);
}

// A search of more components than a connection keeps tokens for leaves
// none behind once it is answered.
TEST_F(EngineLifeTest, TokensOfASearchOfManyComponentsAreNotKept) {
    ASSERT_EQ(Initialise().status, KT_OK);
    kt::vrc::SearchRecord record;
    record.header.addressCount = 9;
    record.header.timeLimit = 5000;
    record.header.maxMatches = 10;
    for (const char *text : {"FLAT 2", "KINGS HALL", "13 QUEEN STREET", "SHAW", "OLDHAM", "LANCASHIRE", "ENGLAND",
                             "OL1A 4AG", "GREAT BRITAIN"}) {
        kt::vrc::SearchComponent component;
        component.text = component.wordRule1 = component.wordRule2 = text;
        component.batchPattern = 0x40;
        component.batch = {{static_cast<uint32_t>(std::strlen(text)), 0, 0}};
        record.components.push_back(component);
    }
    kt::vrc::SendBuffer buffer;
    ASSERT_EQ(kt::vrc::EncodeSearchRecord(buffer, record, {}), KT_OK);
    ASSERT_EQ(Search(std::string(reinterpret_cast<const char *>(buffer.Data()), buffer.Position())).status, KT_OK);
    EXPECT_EQ(gLifeSeen.addressCapacity, 12u);
    ASSERT_NE(gLifeSeen.instance, nullptr);
    EXPECT_EQ(gLifeSeen.instance->input.address.records, nullptr);
    EXPECT_EQ(gLifeSeen.instance->input.address.capacity, 0u);
}

TEST_F(EngineLifeTest, ASecondInitialiseGivesNewTokenArrays) {
    ASSERT_EQ(Initialise().status, KT_OK);
    ASSERT_EQ(Search().status, KT_OK);
    // The arrays start empty and a search grows them by four records to the
    // components it carries.
    EXPECT_EQ(gLifeSeen.addressCapacity, 4u);
    EXPECT_EQ(gLifeSeen.namesCapacity, 0u);
    EXPECT_EQ(gLifeSeen.addressCount, 1u);  // the one component of MinimalSearchBody
    // Once the search is answered the connection keeps the tokens of an
    // address's usual components for its next search (each tens of
    // kilobytes: three dozen made up front held 2 MB per connection).
    ASSERT_NE(gLifeSeen.instance, nullptr);
    const EngineTokenArray &address = gLifeSeen.instance->input.address;
    EXPECT_NE(address.records, nullptr);
    EXPECT_EQ(address.capacity, 4u);
    EXPECT_EQ(gLifeSeen.instance->input.names.records, nullptr);
    // A second initialise on the same connection starts with fresh arrays
    // (ASan: the old ones freed).
    ASSERT_EQ(Initialise().status, KT_OK);
    ASSERT_EQ(Search().status, KT_OK);
    EXPECT_EQ(gLifeSeen.searches, 2);
    EXPECT_EQ(gLifeSeen.addressCapacity, 4u);
    EXPECT_EQ(gLifeSeen.namesCapacity, 0u);
    EXPECT_EQ(gLifeSeen.addressCount, 1u);
    EXPECT_TRUE(gLifeSeen.storeOpen);
}

// A failing initialise leaves nothing for a search to use, also after a
// good one: searches find no instance until an initialise succeeds.
TEST_F(EngineLifeTest, AFailedInitialiseLeavesNoHalfBuiltInstance) {
    for (const bool goodFirst : {false, true}) {
        SCOPED_TRACE(goodFirst ? "after a good initialise" : "first initialise");
        gLifeFailDecoder = false;
        if (goodFirst) {
            ASSERT_EQ(Initialise().status, KT_OK);
            ASSERT_EQ(Search().status, KT_OK);
        }
        gLifeFailDecoder = true;
        const int before = gLifeSeen.searches;
        EXPECT_EQ(Initialise("bad").status, KT_ERR_VOV_INVALID_VALUE);
        EXPECT_EQ(Search().status, KT_ERR_VOV_NO_INSTANCE);
        EXPECT_EQ(ZipToDts().status, KT_ERR_VOV_NO_INSTANCE);
        EXPECT_EQ(gLifeSeen.searches, before);
        gLifeFailDecoder = false;
        ASSERT_EQ(Initialise().status, KT_OK);
        EXPECT_EQ(Search().status, KT_OK);
        EXPECT_EQ(gLifeSeen.searches, before + 1);
        EXPECT_EQ(gLifeSeen.addressCapacity, 4u);
    }
}

// The refusal of a connection without a data set happens before anything
// is made for it: the decoder never runs.
TEST_F(EngineLifeTest, AConnectionWithoutADataSetIsRefusedBeforeAnyDecoding) {
    CommsConnection *bare = ConnectToHost();
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(Initialise("settings", bare).status, KT_ERR_HOUSE_NO_INSTANCE);
    EXPECT_EQ(gLifeDecodes, 0);
    EXPECT_EQ(Search({}, bare).status, KT_ERR_VOV_NO_INSTANCE);
    EXPECT_EQ(gLifeSeen.searches, 0);
    // The other connection is served as before.
    ASSERT_EQ(Initialise().status, KT_OK);
    EXPECT_EQ(gLifeDecodes, 1);
}

// Only a certified USA instance opens the USPS component; a second
// initialise gives it back first (the component counts its users).
TEST_F(EngineLifeTest, OnlyACertifiedUsaInstanceOpensTheUspsComponent) {
    constexpr uint32_t kUsa = KT_ENGINE_COUNTRY_USA, kOther = KT_ENGINE_COUNTRY_GBR;
    struct Case {
        const char *name;
        uint32_t country, certified, opened;
    };
    for (const Case &c : {Case{"certified USA", kUsa, 1, 1}, Case{"USA, not certified", kUsa, 0, 0},
                          Case{"certified, another country", kOther, 1, 0}, Case{"certified USA again", kUsa, 1, 1}}) {
        SCOPED_TRACE(c.name);
        // Each on a data set of its own country.
        ASSERT_EQ(SelectDataSet(connection_, c.country == kUsa ? "USA" : "GBR"), KT_OK);
        gLifeCountry = c.country;
        gLifeCertified = c.certified;
        ASSERT_EQ(Initialise().status, KT_OK);
        const kt::vrc::SearchContext context{false, false, c.country == kUsa && c.certified != 0};
        ASSERT_EQ(Search(MinimalSearchBody(context)).status, KT_OK);
        EXPECT_EQ(gLifeSeen.uspsOpened, c.opened);
    }
}

TEST_F(EngineLifeTest, FlowTracingSendsTheEngineLogAfterAGoodInitialise) {
    static const char kText[] = "initialised GBR\n";
    gLifeLogText = kText;
    struct Case {
        const char *name;
        uint32_t tracing;
        bool fail;
        bool logSent;
    };
    for (const Case &c : {Case{"tracing off", 0, false, false}, Case{"flow tracing", 1, false, true},
                          Case{"other bits only", 2, false, false}, Case{"flow tracing, failed", 1, true, false}}) {
        SCOPED_TRACE(c.name);
        gdwTracing = c.tracing;
        gLifeFailDecoder = c.fail;
        const EngineExchange exchange = Initialise();
        EXPECT_EQ(exchange.status, c.fail ? KT_ERR_VOV_INVALID_VALUE : KT_OK);
        if (c.logSent) {
            EXPECT_EQ(exchange.Ids(), std::vector<uint32_t>{KT_VRG_MSG_LOG});
            EXPECT_EQ(exchange.Bodies(KT_VRG_MSG_LOG), std::vector<std::string>{std::string(kText, sizeof kText)});
        } else {
            EXPECT_TRUE(exchange.replies.empty());
        }
    }
}

}  // namespace
