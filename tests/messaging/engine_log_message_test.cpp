// The engine log's text sent from a server to its client: a handler
// collects trace text in a RemoteLogBuffer and the client receives it as
// message 2856, one message per buffer full and one at the end of the
// request; a failed send loses only the text collected so far.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_engine_log.h"
#include "support/hosts/comms_fixture.h"

namespace kt::test {
namespace {

constexpr uint32_t kRequestId = 2850;

class EngineLogMessage : public CommsTest {
protected:
    void SetUp() override {
        CommsTest::SetUp();
        ASSERT_EQ(StartServer("KTLOCAL:", &server_), KT_OK);
    }

    // Serves kRequestId: writes each text through the connection's log
    // buffer, then sends what is left.
    void ServeTexts(std::vector<std::string> texts) {
        ASSERT_EQ(Register(server_, kRequestId, kRequestId,
                           [texts](CommsConnection *connection, const ReceivedMessage &) {
                               ReceiveMessage(connection);
                               RemoteLogBuffer buffer{};
                               buffer.ptConnection = connection;
                               buffer.dwMessageId = KT_ELG_MESSAGE_ID;
                               for (const std::string &text : texts) {
                                   if (WriteLogging(&buffer, text.c_str()) != KT_OK) return KT_ERR_ELG_COMMS;
                               }
                               return SendLogging(&buffer);
                           }),
                  KT_OK);
    }

    // Runs one request and gives the bodies of the 2856 messages received.
    std::vector<std::string> Request() {
        CommsConnection *client = nullptr;
        EXPECT_EQ(Connect("KTLOCAL:", &client), KT_OK);
        std::vector<std::string> bodies;
        EXPECT_EQ(Transact(client, kRequestId, "",
                           [&](CommsConnection *connection) {
                               const ReceivedMessage message = ReceiveMessage(connection);
                               EXPECT_EQ(message.dwId, KT_ELG_MESSAGE_ID);
                               EXPECT_EQ(message.dwVersion, 0u);
                               bodies.push_back(message.sBody);
                           }),
                  KT_OK);
        return bodies;
    }

    CommsConnection *server_ = nullptr;
};

TEST_F(EngineLogMessage, CollectedTextReachesTheClientWithItsTerminator) {
    ServeTexts({"match: ", "street found\n"});
    EXPECT_EQ(Request(), std::vector<std::string>{std::string("match: street found\n") + '\0'});
}

TEST_F(EngineLogMessage, EachFullBufferIsSentBeforeTheNextText) {
    const std::string first(1000, 'a');
    const std::string second(500, 'b');
    const std::string third(20, 'c');
    ServeTexts({first, second, third});
    EXPECT_EQ(Request(), (std::vector<std::string>{first + '\0', second + third + '\0'}));
}

TEST_F(EngineLogMessage, FailedSendLosesOnlyTheTextCollectedSoFar) {
    RemoteLogBuffer buffer{};
    buffer.dwMessageId = KT_ELG_MESSAGE_ID;  // no connection: every send fails
    ASSERT_EQ(WriteLogging(&buffer, std::string(1000, 'a').c_str()), KT_OK);
    EXPECT_EQ(WriteLogging(&buffer, std::string(30, 'b').c_str()), KT_ERR_ELG_COMMS);
    EXPECT_EQ(std::string(buffer.sText), std::string(30, 'b'));
}

TEST_F(EngineLogMessage, LengthBeyondTheBufferIsRefused) {
    RemoteLogBuffer buffer{};
    EXPECT_EQ(LogTransaction(&buffer, KT_ELG_TEXT_SIZE + 1, KT_COMMS_SEND_ONLY), KT_ERR_COMMS_TOO_LARGE);
}

}  // namespace
}  // namespace kt::test
