// The in-process transport: its registry of server names, connecting by
// name, and what closing one side does to the other.
// Its file-local names clash with other test files': compiled on its own.
// kt-test: own-unit
#include <gtest/gtest.h>

#include "support/hosts/comms_fixture.h"

namespace kt::test {
namespace {

using CommsLocalTest = CommsTest;

TEST_F(CommsLocalTest, ServerNamesAreUniqueIgnoringCase) {
    CommsConnection *unnamed = nullptr;
    ASSERT_EQ(StartServer("KTLOCAL:", &unnamed), KT_OK);
    ASSERT_NE(unnamed, nullptr);
    CommsConnection *again = nullptr;
    EXPECT_EQ(StartServer("ktlocal:", &again), KT_ERR_COMMS_SERVER_EXISTS);
    EXPECT_EQ(again, nullptr);

    CommsConnection *named = nullptr;
    ASSERT_EQ(StartServer("KTLOCAL:Alpha", &named), KT_OK);
    EXPECT_EQ(StartServer("KTLOCAL:ALPHA", &again), KT_ERR_COMMS_SERVER_EXISTS);

    // A closed server's name is free again.
    ASSERT_EQ(Close(named), KT_OK);
    EXPECT_EQ(StartServer("KTLOCAL:alpha", &again), KT_OK);
}

TEST_F(CommsLocalTest, ClientsFindServersByName) {
    CommsConnection *server = nullptr;
    ASSERT_EQ(StartServer("KTLOCAL:Beta", &server), KT_OK);
    CommsConnection *client = nullptr;
    EXPECT_EQ(Connect("KTLOCAL:beta", &client), KT_OK);
    EXPECT_EQ(Connect("KTLOCAL:gamma", &client), KT_ERR_COMMS_NO_SERVER);
    EXPECT_EQ(client, nullptr);
    EXPECT_EQ(Connect("KTLOCAL:", &client), KT_ERR_COMMS_NO_SERVER);
}

TEST_F(CommsLocalTest, NamesAreCutToNineteenCharacters) {
    const char *full = "KTLOCAL:ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    CommsConnection *server = nullptr;
    ASSERT_EQ(StartServer(full, &server), KT_OK);
    CommsConnection *client = nullptr;
    EXPECT_EQ(Connect(full, &client), KT_ERR_COMMS_NO_SERVER);
    EXPECT_EQ(Connect("KTLOCAL:abcdefghijklmnopqrs", &client), KT_OK);
    // The cut name is the one taken.
    CommsConnection *other = nullptr;
    EXPECT_EQ(StartServer("KTLOCAL:ABCDEFGHIJKLMNOPQRS-other", &other), KT_ERR_COMMS_SERVER_EXISTS);
}

int g_destroyed = 0;
void CountDestroy(void *) { ++g_destroyed; }

// An unnamed server whose handler for id 100 attaches a value to its
// server-side connection (its destruction counted in g_destroyed), and a
// client that has run one transaction with it.
class CommsLocalAttachedTest : public CommsTest {
protected:
    void SetUp() override {
        CommsTest::SetUp();
        g_destroyed = 0;
        ASSERT_EQ(StartServer("KTLOCAL:", &server_), KT_OK);
        ASSERT_EQ(Register(server_, 100, 100,
                           [this](CommsConnection *connection, const ReceivedMessage &) {
                               return AttachValue(connection, &CountDestroy, &state_);
                           }),
                  KT_OK);
        ASSERT_EQ(Connect("KTLOCAL:", &client_), KT_OK);
        ASSERT_EQ(Transact(client_, 100, ""), KT_OK);
    }

    CommsConnection *server_ = nullptr;
    CommsConnection *client_ = nullptr;
    int state_ = 0;
};

TEST_F(CommsLocalAttachedTest, ClosingAClientFreesItsIdleServerSideConnection) {
    EXPECT_EQ(g_destroyed, 0);
    ASSERT_EQ(Close(client_), KT_OK);
    EXPECT_EQ(g_destroyed, 1);  // the server-side connection went with it
}

TEST_F(CommsLocalAttachedTest, ClosingTheServerLosesItsClients) {
    ASSERT_EQ(Close(server_), KT_OK);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(Transact(client_, 100, ""), KT_ERR_COMMS_LOST);
    EXPECT_EQ(Transact(client_, 100, ""), KT_ERR_COMMS_LOST);
    EXPECT_EQ(Close(client_), KT_OK);
}

TEST_F(CommsLocalTest, ClosingTheServerSideConnectionLosesTheClient) {
    CommsConnection *server = nullptr;
    ASSERT_EQ(StartServer("KTLOCAL:", &server), KT_OK);
    CommsConnection *serverSide = nullptr;
    ASSERT_EQ(Register(server, 100, 100,
                       [&](CommsConnection *connection, const ReceivedMessage &) {
                           serverSide = connection;
                           return StatusCode{KT_OK};
                       }),
              KT_OK);
    CommsConnection *client = nullptr;
    ASSERT_EQ(Connect("KTLOCAL:", &client), KT_OK);
    ASSERT_EQ(Transact(client, 100, ""), KT_OK);
    ASSERT_NE(serverSide, nullptr);
    EXPECT_EQ(CloseRaw(serverSide), KT_OK);
    EXPECT_EQ(Transact(client, 100, ""), KT_ERR_COMMS_LOST);
    // The server carries on for other clients.
    CommsConnection *another = nullptr;
    ASSERT_EQ(Connect("KTLOCAL:", &another), KT_OK);
    EXPECT_EQ(Transact(another, 100, ""), KT_OK);
}

TEST_F(CommsLocalTest, TheClientLimitRefusesConnections) {
    CommsConnection *server = nullptr;
    ServerOptions options;
    options.dwMaxClients = 1;
    ASSERT_EQ(StartServer("KTLOCAL:", &server, options), KT_OK);
    CommsConnection *first = nullptr;
    CommsConnection *second = nullptr;
    ASSERT_EQ(Connect("KTLOCAL:", &first), KT_OK);
    EXPECT_EQ(Connect("KTLOCAL:", &second), KT_ERR_COMMS_REFUSED);
    ASSERT_EQ(Close(first), KT_OK);
    EXPECT_EQ(Connect("KTLOCAL:", &second), KT_OK);
}

}  // namespace
}  // namespace kt::test
