// Attached values (code 6) and closing a handle while its transaction runs.
#include <gtest/gtest.h>

#include <map>

#include "support/hosts/comms_fixture.h"

namespace kt::test {
namespace {

// Covers values hung on a connection, where the address of the destroy function is both the slot's
// key and the clean-up run on the value. The destroy functions record their calls in one file-wide
// map from value address to count, which SetUp empties, so a test can compare it with the exact
// destructions it expects. The fixture gives each test an unnamed server and one client connected
// to it. The last test closes that client from inside the handler that is serving it.
std::map<void *, int> g_destroyed;
void Destroy(void *value) { ++g_destroyed[value]; }
// Adds 100 where Destroy adds 1, so a count also tells which of the two functions ran.
void DestroyOther(void *value) { g_destroyed[value] += 100; }

class CommsAttachedTest : public CommsTest {
protected:
    void SetUp() override {
        CommsTest::SetUp();
        g_destroyed.clear();
        // The server has to be up first: connecting to a name that no server holds fails.
        ASSERT_EQ(StartServer("KTLOCAL:", &server_), KT_OK);
        ASSERT_EQ(Connect("KTLOCAL:", &client_), KT_OK);
    }

    CommsConnection *server_ = nullptr;
    CommsConnection *client_ = nullptr;
};

TEST_F(CommsAttachedTest, ValuesAreKeptPerKey) {
    int a = 0;
    int b = 0;
    EXPECT_EQ(AttachedValue(client_, &Destroy), nullptr);
    void *now = nullptr;
    EXPECT_EQ(AttachValue(client_, &Destroy, &a, &now), KT_OK);
    EXPECT_EQ(now, &a);
    EXPECT_EQ(AttachValue(client_, &DestroyOther, &b), KT_OK);
    EXPECT_EQ(AttachedValue(client_, &Destroy), &a);
    EXPECT_EQ(AttachedValue(client_, &DestroyOther), &b);
    EXPECT_TRUE(g_destroyed.empty());
}

TEST_F(CommsAttachedTest, ReplacingAValueDestroysTheOldOne) {
    int a = 0;
    int b = 0;
    ASSERT_EQ(AttachValue(client_, &Destroy, &a), KT_OK);
    ASSERT_EQ(AttachValue(client_, &Destroy, &b), KT_OK);
    // Comparing the whole map also shows that the new value b was left alone.
    EXPECT_EQ(g_destroyed, (std::map<void *, int>{{&a, 1}}));
    EXPECT_EQ(AttachedValue(client_, &Destroy), &b);
}

// Attaching the pointer already in the slot works as a removal, so a caller must not repeat the
// call just to make sure the value is set.
TEST_F(CommsAttachedTest, SettingTheSameValueAgainDestroysItAndEmptiesTheSlot) {
    int a = 0;
    ASSERT_EQ(AttachValue(client_, &Destroy, &a), KT_OK);
    // Starts out non-null, so the null expected below proves that the call wrote it.
    void *now = &now;
    ASSERT_EQ(AttachValue(client_, &Destroy, &a, &now), KT_OK);
    EXPECT_EQ(now, nullptr);
    EXPECT_EQ(AttachedValue(client_, &Destroy), nullptr);
    EXPECT_EQ(g_destroyed, (std::map<void *, int>{{&a, 1}}));
    // An empty slot is set again without destroying anything.
    ASSERT_EQ(AttachValue(client_, &Destroy, &a), KT_OK);
    EXPECT_EQ(g_destroyed[&a], 1);
}

TEST_F(CommsAttachedTest, ValuesAreDestroyedWithTheirConnection) {
    int onClient = 0;
    int onServer = 0;
    ASSERT_EQ(AttachValue(client_, &Destroy, &onClient), KT_OK);
    ASSERT_EQ(AttachValue(server_, &Destroy, &onServer), KT_OK);
    ASSERT_EQ(Close(client_), KT_OK);
    // Only the client's value is gone; the server's lives until the server itself is closed.
    EXPECT_EQ(g_destroyed, (std::map<void *, int>{{&onClient, 1}}));
    ASSERT_EQ(Close(server_), KT_OK);
    EXPECT_EQ(g_destroyed[&onServer], 1);
}

TEST_F(CommsAttachedTest, VersionOneGivesTheHandlesServer) {
    CommsConnection *serverOfServerSide = nullptr;
    ASSERT_EQ(Register(server_, 100, 100,
                       [&](CommsConnection *connection, const ReceivedMessage &) {
                           // Version 1 of the request takes the connection in slot 0 and gives its
                           // server back in slot 3.
                           CommsRequest request = CommsBlock(KT_COMMS_ATTACHED_VALUE, 1);
                           request.aSlot[0] = AsSlot(connection);
                           const StatusCode status = KTComms(&request);
                           serverOfServerSide = reinterpret_cast<CommsConnection *>(request.aSlot[3]);
                           return status;
                       }),
              KT_OK);
    ASSERT_EQ(Transact(client_, 100, ""), KT_OK);
    EXPECT_EQ(serverOfServerSide, server_);
}

TEST_F(CommsAttachedTest, ClosingDuringATransactionLeavesTheHandleToCloseLater) {
    StatusCode closeStatus = KT_OK;
    StatusCode sendAfterClose = KT_OK;
    ASSERT_EQ(Register(server_, 100, 100,
                       [&](CommsConnection *connection, const ReceivedMessage &) {
                           ReceiveMessage(connection);
                           // Runs inside the client's own transaction, so the handle cannot be
                           // freed yet: it is marked lost and the close answers busy.
                           closeStatus = Close(client_);
                           sendAfterClose = SendReply(connection, 101, "late");
                           return StatusCode{KT_OK};
                       }),
              KT_OK);
    // The close is the transaction's end: the handler's later answers go
    // nowhere.
    EXPECT_EQ(Transact(client_, 100, ""), KT_ERR_COMMS_BUSY_CLOSE);
    EXPECT_EQ(closeStatus, KT_ERR_COMMS_BUSY_CLOSE);
    EXPECT_EQ(sendAfterClose, KT_ERR_COMMS_LOST);
    const HandleState state = QueryHandle(client_);
    EXPECT_EQ(state.iLastStatus, KT_ERR_COMMS_BUSY_CLOSE);
    EXPECT_EQ(state.qwFlags & KT_COMMS_FLAG_LOST, KT_COMMS_FLAG_LOST);
    // With the transaction over, a second close succeeds; the busy answer leaves the caller still
    // owning the handle.
    EXPECT_EQ(Close(client_), KT_OK);
}

}  // namespace
}  // namespace kt::test
