// Routing: registering id ranges (code 7 and its message 1), choosing the
// newest range that holds an id, and the final status a client sees for
// what a handler answers.
#include <gtest/gtest.h>

#include "support/hosts/comms_fixture.h"

namespace kt::test {
namespace {

// Each test gets its own server at "KTLOCAL:", started in SetUp. The client connects on the first
// Ask, so a test that never asks has no client unless it connects one itself.
class CommsRoutingTest : public CommsTest {
protected:
    void SetUp() override {
        CommsTest::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use server_
        // without checking it.
        ASSERT_EQ(StartServer("KTLOCAL:", &server_), KT_OK);
    }

    // A handler that answers with its own tag as the final status.
    StatusCode RegisterTagged(uint64_t lowest, uint64_t highest, StatusCode tag) {
        // The tag is captured by value because the handler runs after RegisterTagged has returned.
        return Register(server_, lowest, highest, [tag](CommsConnection *connection, const ReceivedMessage &) {
            // The request is received before answering; a failed receive gives a status of its
            // own, so it cannot pass for the tag.
            return ReceiveMessage(connection).iStatus == KT_OK ? tag : KT_ERR_COMMS_NO_MESSAGE;
        });
    }

    // Later calls reuse the same connection, so all requests of one test go through one client.
    StatusCode Ask(uint32_t id) {
        if (client_ == nullptr) {
            // EXPECT rather than ASSERT, since gtest's ASSERT macros return void and this method
            // returns a status.
            EXPECT_EQ(Connect("KTLOCAL:", &client_), KT_OK);
        }
        return Transact(client_, id, "body");
    }

    CommsConnection *server_ = nullptr;
    CommsConnection *client_ = nullptr;
};

TEST_F(CommsRoutingTest, TheNewestOverlappingRangeWins) {
    ASSERT_EQ(RegisterTagged(100, 199, 1), KT_OK);
    ASSERT_EQ(RegisterTagged(150, 249, 2), KT_OK);
    ASSERT_EQ(RegisterTagged(160, 160, 3), KT_OK);
    struct Case {
        uint32_t dwId;
        StatusCode iTag;
    };
    // Id 160 lies in all three ranges and gets 3, the newest; 161 has left the third range and
    // falls back to 2, although the first range holds it too. 99 and 250 lie just outside the
    // outer bounds, which are inclusive.
    const Case cases[] = {{100, 1}, {149, 1}, {150, 2}, {159, 2}, {160, 3}, {161, 2}, {199, 2}, {249, 2},
                          {99, KT_ERR_COMMS_NOT_SERVED}, {250, KT_ERR_COMMS_NOT_SERVED}};
    for (const Case &c : cases) EXPECT_EQ(Ask(c.dwId), c.iTag) << c.dwId;
}

TEST_F(CommsRoutingTest, HandlerAnswersReachTheClient) {
    struct Case {
        StatusCode iAnswer;
        StatusCode iClient;
    };
    // Only the out-of-memory answer changes on its way to the client; the others, including the
    // arbitrary 17, arrive as given.
    const Case cases[] = {{KT_OK, KT_OK},
                          {KT_ERR_NO_MEMORY, KT_ERR_COMMS_HANDLER_MEMORY},
                          {KT_ERR_COMMS_BAD_VERSION, KT_ERR_COMMS_BAD_VERSION},
                          {KT_ERR_COMMS_NOT_SERVED, KT_ERR_COMMS_NOT_SERVED},
                          {17, 17}};
    // Every case takes a fresh id, 300 to 304, so no handler of an earlier case can answer for it.
    uint32_t id = 300;
    for (const Case &c : cases) {
        ASSERT_EQ(RegisterTagged(id, id, c.iAnswer), KT_OK);
        EXPECT_EQ(Ask(id), c.iClient) << c.iAnswer;
        ++id;
    }
}

TEST_F(CommsRoutingTest, AnUnservedRequestDoesNotStandInForTheNext) {
    ASSERT_EQ(Register(server_, 100, 100,
                       [](CommsConnection *connection, const ReceivedMessage &request) {
                           // The request seen is this one, with its own body.
                           const ReceivedMessage whole = ReceiveMessage(connection);
                           // Ask sends the same body for every id, so the id is what tells this
                           // request from the unserved 555.
                           return whole.dwId == 100 && whole.sBody == "body" ? KT_OK : KT_ERR_COMMS_BAD_VALUE;
                       }),
              KT_OK);
    // The unserved request must go first, on the same connection, for anything left of it to show
    // up in the next one.
    EXPECT_EQ(Ask(555), KT_ERR_COMMS_NOT_SERVED);
    EXPECT_EQ(Ask(100), KT_OK);
}

TEST_F(CommsRoutingTest, ServiceIdsFromAClientNeverReachAHandler) {
    int calls = 0;
    ASSERT_EQ(Register(server_, 0, 200,
                       [&](CommsConnection *connection, const ReceivedMessage &) {
                           ++calls;
                           ReceiveMessage(connection);
                           return StatusCode{KT_OK};
                       }),
              KT_OK);
    for (uint32_t id : {KT_COMMS_MSG_DESCRIBE, KT_COMMS_MSG_GET_VALUES, KT_COMMS_MSG_SET_VALUE,
                        KT_COMMS_MSG_SET_VALUE_EX, KT_COMMS_MSG_QUERY_RESET, KT_COMMS_MSG_RESET}) {
        EXPECT_EQ(Ask(id), KT_ERR_COMMS_NOT_SERVED) << id;
    }
    EXPECT_EQ(calls, 0);
    // An ordinary id in the same range does reach the handler, so the zero count above is not due
    // to a handler that could never run.
    EXPECT_EQ(Ask(5), KT_OK);
    EXPECT_EQ(calls, 1);
}

TEST_F(CommsRoutingTest, RegistrationSendsTheDescriptorToFill) {
    std::vector<uint32_t> seen;
    CommsServiceDescriptor *filled = nullptr;
    ASSERT_EQ(Register(
                  server_, 100, 100, [](CommsConnection *, const ReceivedMessage &) { return StatusCode{KT_OK}; },
                  [&](CommsConnection *server, const ReceivedMessage &message) {
                      seen.push_back(message.dwId);
                      // The message body is the descriptor's address, sent as a 64-bit integer,
                      // hence eight bytes.
                      EXPECT_EQ(message.qwLength, 8u);
                      uint64_t address = 0;
                      EXPECT_EQ(ReceiveBytes(server, &address, sizeof address), KT_OK);
                      filled = reinterpret_cast<CommsServiceDescriptor *>(static_cast<uintptr_t>(address));
                      // A string literal outlives the callback, so the stored pointer is still
                      // valid when it is compared below.
                      filled->psName = "Test glue";
                      return StatusCode{KT_OK};
                  }),
              KT_OK);
    // Registering sends exactly one message to the administration callback.
    EXPECT_EQ(seen, std::vector<uint32_t>{KT_COMMS_MSG_DESCRIBE});
    ASSERT_NE(filled, nullptr);
    EXPECT_STREQ(filled->psName, "Test glue");
}

TEST_F(CommsRoutingTest, AFailedDescriptionStillRegisters) {
    // -2465: the handler takes no part in administration; status 0.
    ASSERT_EQ(RegisterTagged(100, 100, 5), KT_OK);
    // Any other answer is the status of code 7, and the range is served.
    EXPECT_EQ(Register(
                  server_, 200, 200, [](CommsConnection *, const ReceivedMessage &) { return StatusCode{6}; },
                  [](CommsConnection *, const ReceivedMessage &) { return KT_ERR_COMMS_BAD_VERSION; }),
              KT_ERR_COMMS_BAD_VERSION);
    EXPECT_EQ(Ask(100), 5);
    // The range whose registration returned an error status still answers with its handler's 6.
    EXPECT_EQ(Ask(200), 6);
}

TEST_F(CommsRoutingTest, RegistrationNeedsAHandlerAndAServer) {
    // The server is valid here and the handler is valid in the second call, so each call has a
    // single reason to be refused.
    EXPECT_EQ(RegisterHandler(server_, nullptr, 1, 2), KT_ERR_COMMS_NO_HANDLER);
    CommsHandler handler = HandlerTable::Add([](CommsConnection *, const ReceivedMessage &) { return KT_OK; });
    ASSERT_EQ(Connect("KTLOCAL:", &client_), KT_OK);
    EXPECT_EQ(RegisterHandler(client_, handler, 1, 2), KT_ERR_COMMS_NEED_SERVER);
}

// The callback is a plain function pointer and cannot capture, so the order is recorded in a
// global that the test clears first.
std::vector<int> g_deInitOrder;
void RecordDeInit(void *datum) { g_deInitOrder.push_back(*static_cast<int *>(datum)); }

TEST_F(CommsRoutingTest, DeInitCallbacksRunWhenTheServerCloses) {
    g_deInitOrder.clear();
    // The callbacks read these through the datum pointer, so they must live until Close has
    // returned.
    int first = 1;
    int second = 2;
    CommsHandler handler = HandlerTable::Add([](CommsConnection *, const ReceivedMessage &) { return KT_OK; });
    ASSERT_EQ(RegisterHandler(server_, handler, 100, 100, &RecordDeInit, &first), KT_OK);
    // The same handler is registered twice; each registration keeps its own datum, which tells the
    // two callbacks apart.
    ASSERT_EQ(RegisterHandler(server_, handler, 200, 200, &RecordDeInit, &second), KT_OK);
    EXPECT_TRUE(g_deInitOrder.empty());
    ASSERT_EQ(Close(server_), KT_OK);
    // The callbacks run newest registration first: 200's datum, then 100's.
    EXPECT_EQ(g_deInitOrder, (std::vector<int>{2, 1}));
}

}  // namespace
}  // namespace kt::test
