// KTComms as an entry: before the library starts, unknown codes, address
// prefixes, and the codes that describe a handle (2, 12, 14, 18, 20) or set
// a server's callbacks (13, 15).
#include <gtest/gtest.h>

#include <cstring>

#include "kt_general.h"
#include "support/hosts/comms_fixture.h"

namespace kt::test {
namespace {

// Drives KTComms with hand-built request blocks and through the fixture's helpers. This first test
// is a plain TEST because it needs the library not yet started; the others run on the CommsTest
// fixture. Where a test needs a server-side connection, a registered handler notes the one it is
// called with, so a client must run a transaction before that handle can be examined. Closing or
// failing calls are then judged by status, flags and output slots.
TEST(CommsEntry, EveryCodeAnswersNotStartedBeforeTheLibraryStarts) {
    ASSERT_EQ(gwLibCount, 0u);
    // The bare number 99 gets the same answer as the named codes: before the start, the status
    // does not depend on the code.
    for (uint32_t function : {KT_COMMS_START_SERVER, KT_COMMS_CONNECT, KT_COMMS_CLOSE, 99u}) {
        CommsRequest request = CommsBlock(function);
        EXPECT_EQ(KTComms(&request), KT_ERR_COMMS_NOT_STARTED) << function;
        EXPECT_EQ(request.iStatus, KT_ERR_COMMS_NOT_STARTED);
    }
}

using CommsEntryTest = CommsTest;

TEST_F(CommsEntryTest, UnassignedCodesAnswerBadFunction) {
    for (uint32_t function : {22u, 23u, 1000u}) {
        CommsRequest request = CommsBlock(function);
        EXPECT_EQ(KTComms(&request), KT_ERR_COMMS_BAD_FUNCTION) << function;
        EXPECT_EQ(request.iStatus, KT_ERR_COMMS_BAD_FUNCTION);
    }
}

TEST_F(CommsEntryTest, AddressPrefixChoosesTheTransport) {
    struct Case {
        const char *psAddress;
        StatusCode iServer;
        StatusCode iClient;
    };
    // An unknown or cut-off prefix is a bad address, while a recognised one without a transport
    // here has its own status. Prefixes match in any case, as the last row shows.
    const Case cases[] = {
        {"KTFOO:name", KT_ERR_COMMS_BAD_ADDRESS, KT_ERR_COMMS_BAD_ADDRESS},
        {"KTLOCA", KT_ERR_COMMS_BAD_ADDRESS, KT_ERR_COMMS_BAD_ADDRESS},
        {"KTAPPC:name", KT_ERR_COMMS_NO_TRANSPORT, KT_ERR_COMMS_NO_TRANSPORT},
        {"KTMQ:name", KT_ERR_COMMS_NO_TRANSPORT, KT_ERR_COMMS_NO_TRANSPORT},
        {"ktspx:name", KT_ERR_COMMS_NO_TRANSPORT, KT_ERR_COMMS_NO_TRANSPORT},
        {"ktLocal:prefix-case", KT_OK, KT_OK},
    };
    for (const Case &c : cases) {
        CommsConnection *server = nullptr;
        EXPECT_EQ(StartServer(c.psAddress, &server), c.iServer) << c.psAddress;
        // A failed start must leave the handle null, and so must a failed connect below.
        EXPECT_EQ(server != nullptr, c.iServer == KT_OK);
        CommsConnection *client = nullptr;
        // The server from this round is still open, which the last row needs for its client to
        // connect.
        EXPECT_EQ(Connect(c.psAddress, &client), c.iClient) << c.psAddress;
        EXPECT_EQ(client != nullptr, c.iClient == KT_OK);
    }
}

TEST_F(CommsEntryTest, QueryGivesFlagsAndLastStatusOfEachKind) {
    CommsConnection *server = nullptr;
    ASSERT_EQ(StartServer("KTLOCAL:query", &server), KT_OK);
    CommsConnection *serverSide = nullptr;
    uint64_t flagsInTransaction = 0;
    ASSERT_EQ(Register(server, 100, 199,
                       [&](CommsConnection *connection, const ReceivedMessage &) {
                           serverSide = connection;
                           SendReply(connection, 150, "x");
                           // An arbitrary status: it becomes the result of Transact and the last
                           // status of both ends.
                           return StatusCode{42};
                       }),
              KT_OK);
    CommsConnection *client = nullptr;
    ASSERT_EQ(Connect("KTLOCAL:query", &client), KT_OK);
    // The flags are taken in the callback because the transaction flag is set only while the
    // transaction runs; the later query of the same client no longer shows it.
    ASSERT_EQ(Transact(client, 100, "", [&](CommsConnection *c) { flagsInTransaction = QueryHandle(c).qwFlags; }),
              42);

    EXPECT_EQ(QueryHandle(server).qwFlags, KT_COMMS_FLAG_SERVER | 0x8u);
    EXPECT_EQ(flagsInTransaction, KT_COMMS_FLAG_CONNECTED | 0x8u | KT_COMMS_FLAG_TRANSACTION);
    const HandleState clientState = QueryHandle(client);
    EXPECT_EQ(clientState.iStatus, KT_OK);
    EXPECT_EQ(clientState.qwFlags, KT_COMMS_FLAG_CONNECTED | 0x8u);
    EXPECT_EQ(clientState.iLastStatus, 42);
    ASSERT_NE(serverSide, nullptr);
    EXPECT_EQ(QueryHandle(serverSide).qwFlags, KT_COMMS_FLAG_CONNECTED);
    EXPECT_EQ(QueryHandle(serverSide).iLastStatus, 42);

    // The server going away marks the client lost.
    ASSERT_EQ(Close(server), KT_OK);
    // The client has sent nothing since the close, yet its flags and last status have already
    // changed.
    const HandleState lost = QueryHandle(client);
    EXPECT_EQ(lost.qwFlags & KT_COMMS_FLAG_LOST, KT_COMMS_FLAG_LOST);
    EXPECT_EQ(lost.iLastStatus, KT_ERR_COMMS_LOST);
}

TEST_F(CommsEntryTest, DescribeHandleGivesPrefixAddressAndConnectionId) {
    CommsConnection *server = nullptr;
    ASSERT_EQ(StartServer("ktlocal:Describe", &server), KT_OK);
    // Filled in the order of the transactions below, so entry 0 belongs to the first client and
    // entry 1 to the second.
    std::vector<CommsConnection *> serverSides;
    ASSERT_EQ(Register(server, 100, 100,
                       [&](CommsConnection *connection, const ReceivedMessage &) {
                           serverSides.push_back(connection);
                           return StatusCode{KT_OK};
                       }),
              KT_OK);
    CommsConnection *first = nullptr;
    CommsConnection *second = nullptr;
    ASSERT_EQ(Connect("KTLOCAL:describe", &first), KT_OK);
    ASSERT_EQ(Connect("KTLOCAL:describe", &second), KT_OK);
    ASSERT_EQ(Transact(first, 100, ""), KT_OK);
    ASSERT_EQ(Transact(second, 100, ""), KT_OK);

    // Starts at 99 so that the 0 expected for a server or client handle proves the id was written.
    uint64_t id = 99;
    // The prefix comes back in capitals, but the name keeps the spelling it was given.
    EXPECT_EQ(DescribeHandle(server, 64, &id), "KTLOCAL:Describe");
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(DescribeHandle(first, 64, &id), "KTLOCAL:describe");
    EXPECT_EQ(id, 0u);
    // A buffer of 10 holds 9 characters and the terminator: the 8 of "KTLOCAL:" and one letter of
    // the name.
    EXPECT_EQ(DescribeHandle(first, 10), "KTLOCAL:d");  // cut to the buffer
    ASSERT_EQ(serverSides.size(), 2u);
    // The server-side connection shows the server's spelling with a capital D, not the one its
    // client connected with. Ids count from 1 in the order of connecting, so 0 is left for handles
    // that are not server-side connections.
    EXPECT_EQ(DescribeHandle(serverSides[0], 64, &id), "KTLOCAL:Describe");
    EXPECT_EQ(id, 1u);
    DescribeHandle(serverSides[1], 64, &id);
    EXPECT_EQ(id, 2u);
}

TEST_F(CommsEntryTest, ServerOnlyCodesRefuseOtherHandles) {
    CommsConnection *server = nullptr;
    ASSERT_EQ(StartServer("KTLOCAL:", &server), KT_OK);
    CommsConnection *client = nullptr;
    ASSERT_EQ(Connect("KTLOCAL:", &client), KT_OK);
    for (uint32_t function : {KT_COMMS_SET_FILTER, KT_COMMS_CONNECTION_ID, KT_COMMS_SET_SETTINGS_WRITER,
                              KT_COMMS_REGISTER}) {
        CommsRequest request = CommsBlock(function);
        request.aSlot[0] = AsSlot(client);
        request.aSlot[1] = AsSlot(&request);  // a non-null callback where one is read
        EXPECT_EQ(KTComms(&request), KT_ERR_COMMS_NEED_SERVER) << function;
    }
    // The connection id code does accept the server's own handle and answers 0; the 77 put in the
    // slot beforehand shows that it is overwritten.
    CommsRequest id = CommsBlock(KT_COMMS_CONNECTION_ID);
    id.aSlot[0] = AsSlot(server);
    id.aSlot[1] = 77;
    EXPECT_EQ(KTComms(&id), KT_OK);
    EXPECT_EQ(id.aSlot[1], 0u);
}

// The datum is a local int of the test, so there is nothing to release.
void DeInitNothing(void *) {}

TEST_F(CommsEntryTest, HandlerDatumIsFoundThroughTheServerOrItsConnections) {
    CommsConnection *server = nullptr;
    ASSERT_EQ(StartServer("KTLOCAL:", &server), KT_OK);
    int datum = 0;
    // The handler returns the status of its own lookup, which is how the result reaches the test
    // through Transact.
    CommsHandler handler = HandlerTable::Add([](CommsConnection *c, const ReceivedMessage &) {
        CommsRequest request = CommsBlock(KT_COMMS_HANDLER_DATUM);
        request.aSlot[0] = AsSlot(c);
        request.aSlot[1] = reinterpret_cast<uintptr_t>(HandlerTable::Add);  // any function: not registered
        return KTComms(&request);
    });
    ASSERT_EQ(RegisterHandler(server, handler, 100, 100, &DeInitNothing, &datum), KT_OK);

    CommsRequest request = CommsBlock(KT_COMMS_HANDLER_DATUM);
    request.aSlot[0] = AsSlot(server);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(handler);
    EXPECT_EQ(KTComms(&request), KT_OK);
    EXPECT_EQ(request.aSlot[2], AsSlot(&datum));

    // The block is used again with the server still in slot 0; only the handler changes, and a
    // null one is not found.
    request.aSlot[1] = 0;
    EXPECT_EQ(KTComms(&request), KT_ERR_COMMS_NO_HANDLER);

    CommsConnection *client = nullptr;
    ASSERT_EQ(Connect("KTLOCAL:", &client), KT_OK);
    // From a server-side connection, an unregistered handler is not found.
    EXPECT_EQ(Transact(client, 100, ""), KT_ERR_COMMS_NO_HANDLER);
    // Even the registered handler cannot be looked up through a client handle: the lookup needs
    // the server or one of its server-side connections.
    request.aSlot[0] = AsSlot(client);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(handler);
    EXPECT_EQ(KTComms(&request), KT_ERR_COMMS_NEED_SERVER);
}

// No request fails here: the texts are looked up by code alone, and the server is started only so
// that they are available.
TEST_F(CommsEntryTest, StatusTextsComeFromTheCommsModule) {
    CommsConnection *server = nullptr;
    ASSERT_EQ(StartServer("KTLOCAL:", &server), KT_OK);  // links the texts
    EXPECT_STREQ(KTErrMsg(KT_ERR_COMMS_NO_SERVER), "No in-process server of that name");
    EXPECT_STREQ(KTErrMsg(KT_ERR_COMMS_BAD_VALUE), "Malformed message or value");
}

}  // namespace
}  // namespace kt::test
