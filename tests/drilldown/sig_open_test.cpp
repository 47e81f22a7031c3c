// The drill-down glue's handler and its open (1200) as a host runs them: an
// in-process server with the housekeeping glue and this glue, a data set
// made current on the connection, raw messages. Refusals by id, version and
// body; the reader's capability word as the answer of an open; the settings
// of an open replaced by the next (version 0 clearing them); a data set
// that cannot be opened leaving the previous one in force.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drilldown/sig_flows.h"
#include "drilldown/sig_glue.h"
#include "drilldown/sig_messages.h"
#include "kt_comms.h"
#include "kt_sieve.h"
#include "kt_sieve_glue.h"
#include "kt_status_comms.h"
#include "kt_status_sieve.h"
#include "messaging/comms_connection.h"
#include "support/writers/datafile_writer.h"
#include "support/capture/sieve_glue_fixture.h"

namespace sig_open_test {

std::string SigotOpenBody(const kt::sig::OpenBody &body, uint32_t version = KT_SIG_MSG_VERSION) {
    std::string bytes;
    EXPECT_EQ(kt::sig::EncodeOpen(body, version, &bytes), KT_OK);
    return bytes;
}

std::string SigotSearchBody(const std::string &text) {
    kt::sig::SearchBody body;
    body.maxResults = 10;
    body.restart = 1;
    body.text = text;
    std::string bytes;
    EXPECT_EQ(kt::sig::EncodeSearch(body, &bytes), KT_OK);
    return bytes;
}

class SigOpenTest : public kt::test::SieveGlueServerTest {
protected:
    // GBR: the small town (organisations, no PO box area); FRA: places
    // with streets only (no organisations); USA: no data a store can open.
    void SetUp() override {
        SieveGlueServerTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(InstallTownAndGrid(20, "+USA,America,usa\n"));
        // USA: files housekeeping accepts, holding no tree or dictionary.
        kt::test::DataFileBlock usa;
        usa.section = "USA";
        WriteDataSet(DataDir(), "usa", usa);
    }

    // The glue's instance of the client's connection (the in-process
    // server's side of it).
    kt::sig::SieveGlueInstance *Instance() const {
        return server_->ptNextConnection != nullptr ? kt::sig::FindInstance(server_->ptNextConnection) : nullptr;
    }
};

TEST_F(SigOpenTest, RefusedMessages) {
    struct Case {
        const char *name;
        uint32_t id;
        std::string body;
        uint32_t version;
        StatusCode expected;
    };
    kt::sig::OpenBody open;
    open.database = "GBR";
    const Case cases[] = {
        {"open in message version 5", KT_SIG_MSG_OPEN, SigotOpenBody(open), 5, KT_ERR_COMMS_BAD_VERSION},
        {"search in message version 9", KT_SIG_MSG_SEARCH, SigotSearchBody("HIGH"), 9, KT_ERR_COMMS_BAD_VERSION},
        {"id 1203", 1203, "", KT_SIG_MSG_VERSION, KT_ERR_COMMS_NOT_SERVED},
        {"id 1300", 1300, "x", KT_SIG_MSG_VERSION, KT_ERR_COMMS_NOT_SERVED},
        {"open without the name's NUL", KT_SIG_MSG_OPEN, "GBR", KT_SIG_MSG_VERSION, KT_ERR_COMMS_BAD_VALUE},
        {"open claiming 9 no-show levels", KT_SIG_MSG_OPEN, std::string("GBR\0\0\0\x09\0\x01\0", 10),
         KT_SIG_MSG_VERSION, KT_ERR_COMMS_BAD_VALUE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Exchange exchange = Send(c.id, c.body, c.version);
        EXPECT_EQ(exchange.status, c.expected);
        EXPECT_TRUE(exchange.replies.empty());
    }
    // The refused bodies were consumed: the connection still serves.
    ASSERT_EQ(SelectDataSet("GBR"), KT_OK);
    EXPECT_EQ(Send(KT_SIG_MSG_OPEN, SigotOpenBody(open)).status, static_cast<StatusCode>(CapabilitiesOf("gbr")));
}

TEST_F(SigOpenTest, TheGlueDescribesItselfAsGroupThree) {
    const CommsServiceDescriptor *service = nullptr;
    for (const kt::comms::CommsHandlerNode *node = server_->ptHandlers; node != nullptr; node = node->ptNext) {
        if (node->qwLowest == KT_SIG_MSG_FIRST && node->qwHighest == KT_SIG_MSG_LAST) service = &node->tService;
    }
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->qwKey, 3u);
    EXPECT_STREQ(service->psName, "Sieve API");
    EXPECT_EQ(service->qwValueCount, 0u);
}

TEST_F(SigOpenTest, AnOpenAnswersTheReadersCapabilityWord) {
    struct Case {
        const char *country;
        const char *base;
        bool organisations;
    };
    const Case cases[] = {{"GBR", "gbr", true}, {"FRA", "fra", false}, {"GBR", "gbr", true}};
    kt::sig::OpenBody open;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.country);
        ASSERT_EQ(SelectDataSet(c.country), KT_OK);
        open.database = c.country;
        const uint64_t capabilities = CapabilitiesOf(c.base);
        EXPECT_EQ((capabilities & KT_SVI_CAP_NO_ORGS) == 0, c.organisations);
        const Exchange exchange = Send(KT_SIG_MSG_OPEN, SigotOpenBody(open));
        EXPECT_EQ(exchange.status, static_cast<StatusCode>(capabilities));
        EXPECT_TRUE(exchange.replies.empty());
        kt::sig::SieveGlueInstance *instance = Instance();
        ASSERT_NE(instance, nullptr);
        EXPECT_STREQ(instance->database, c.country);
        EXPECT_EQ(instance->baseName, c.base);
        EXPECT_NE(instance->reader, nullptr);
    }
}

TEST_F(SigOpenTest, TheNextOpenReplacesTheSettingsAndVersionZeroClearsThem) {
    ASSERT_EQ(SelectDataSet("GBR"), KT_OK);
    kt::sig::OpenBody open;
    open.database = "GBRX";  // kept to its first three characters
    open.value = 44;
    open.noShowLevels = {1, 2};
    open.poBoxValue = 1;
    open.poBoxStrings = {"PO BOX", "POSTFACH"};
    ASSERT_GE(Send(KT_SIG_MSG_OPEN, SigotOpenBody(open)).status, 0);
    kt::sig::SieveGlueInstance *instance = Instance();
    ASSERT_NE(instance, nullptr);
    EXPECT_STREQ(instance->database, "GBR");
    EXPECT_EQ(instance->value, 44);
    EXPECT_EQ(instance->noShowLevels, (std::vector<uint16_t>{1, 2}));
    EXPECT_EQ(instance->poBoxValue, 1);
    EXPECT_EQ(instance->poBoxStrings, (std::vector<std::string>{"PO BOX", "POSTFACH"}));

    open.noShowLevels = {3};
    open.poBoxStrings = {"BOX"};
    ASSERT_GE(Send(KT_SIG_MSG_OPEN, SigotOpenBody(open)).status, 0);
    EXPECT_EQ(Instance(), instance);
    EXPECT_EQ(instance->noShowLevels, (std::vector<uint16_t>{3}));
    EXPECT_EQ(instance->poBoxStrings, (std::vector<std::string>{"BOX"}));

    open.value = 7;
    ASSERT_GE(Send(KT_SIG_MSG_OPEN, SigotOpenBody(open, 0), 0).status, 0);
    EXPECT_EQ(instance->value, 7);
    EXPECT_TRUE(instance->noShowLevels.empty());
    EXPECT_TRUE(instance->poBoxStrings.empty());
}

TEST_F(SigOpenTest, ADataSetThatCannotBeOpenedLeavesThePreviousOneInForce) {
    ASSERT_EQ(SelectDataSet("GBR"), KT_OK);
    kt::sig::OpenBody open;
    open.database = "GBR";
    ASSERT_GE(Send(KT_SIG_MSG_OPEN, SigotOpenBody(open)).status, 0);
    kt::sig::SieveGlueInstance *instance = Instance();
    ASSERT_NE(instance, nullptr);
    SieveReader *reader = instance->reader;
    void *store = instance->store;

    ASSERT_EQ(SelectDataSet("USA"), KT_OK);
    open.database = "USA";
    const Exchange failed = Send(KT_SIG_MSG_OPEN, SigotOpenBody(open));
    EXPECT_LT(failed.status, 0);
    EXPECT_TRUE(failed.replies.empty());
    EXPECT_EQ(instance->reader, reader);
    EXPECT_EQ(instance->store, store);
    // The name stays that of the database in force (the ZIP+4 handling reads it).
    EXPECT_STREQ(instance->database, "GBR");
    EXPECT_EQ(instance->baseName, "gbr");

    // Searches still run on the town.
    const Exchange search = Send(KT_SIG_MSG_SEARCH, SigotSearchBody("HIGH"));
    EXPECT_EQ(search.status, KT_OK);
    ASSERT_EQ(search.ReplyId(), KT_SIG_MSG_SEARCH_REPLY);
    kt::sig::SearchReplyBody reply;
    const std::string body = search.Body();
    ASSERT_EQ(kt::sig::DecodeSearchReply(reinterpret_cast<const uint8_t *>(body.data()), body.size(), &reply), KT_OK);
    ASSERT_GE(reply.results.size(), 1u);
    EXPECT_EQ(reply.results[0].key, "HIGH");
}

TEST_F(SigOpenTest, AnOpenWithoutACurrentDataSetFailsAndLeavesNoDatabase) {
    kt::sig::OpenBody open;
    open.database = "GBR";
    EXPECT_LT(Send(KT_SIG_MSG_OPEN, SigotOpenBody(open)).status, 0);
    kt::sig::SieveGlueInstance *instance = Instance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->reader, nullptr);
    EXPECT_EQ(Send(KT_SIG_MSG_SEARCH, SigotSearchBody("HIGH")).status, KT_ERR_SIEVE_NO_DATABASE);
}

}  // namespace sig_open_test
