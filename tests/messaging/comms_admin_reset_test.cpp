// The walks over a server's connections: code 11 (message 99 to the
// handlers, from inside a handler of message 3) and code 9 selector 8
// (message 98, listing the connections a glue holds a reset flag for). The
// handlers see each connection's attached values on the server handle.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "messaging/comms_admin_test_glue.h"

namespace kt::test {
namespace {

// Keys of attached values (the values are static texts: nothing to destroy).
void StateKey(void *) {}
void AddedKey(void *) {}

const char kFlagged[] = "flagged";
const char kPlain[] = "plain";
const char kServerOwn[] = "server";

std::string Seen(CommsConnection *server) {
    const void *value = AttachedValue(server, &StateKey);
    return value != nullptr ? static_cast<const char *>(value) : "<none>";
}

class CommsAdminResetTest : public CommsAdminTest {
protected:
    // A client whose server-side connection holds text under StateKey.
    AdminClient ClientWith(const char *text) {
        const AdminClient client = ConnectClient();
        EXPECT_EQ(AttachValue(client.ptServerSide, &StateKey, const_cast<char *>(text)), KT_OK);
        return client;
    }

    // Registers the housekeeping-like glue (key 1): message 3 runs code 11
    // with the entry id as key and keeps its status.
    void RegisterResettingGlue() {
        ASSERT_EQ(RegisterGlue(1, "House", 1,
                               [this](CommsConnection *server, uint32_t id, void *record) -> StatusCode {
                                   if (id == KT_COMMS_MSG_RESET) seen_["House"].push_back(Seen(server));
                                   if (id != KT_COMMS_MSG_SET_VALUE) return KT_ERR_COMMS_NOT_SERVED;
                                   resetStatus_ = Reset(static_cast<CommsSetValueRecord *>(record)->qwEntryId);
                                   return KT_OK;
                               }),
                  KT_OK);
    }

    // Code 10 to the resetting glue: a broadcast to the handlers with key.
    StatusCode BroadcastThroughGlue(CommsConnection *requester, uint64_t key) {
        CommsRequest request = SetBlock(KT_COMMS_SET_VALUE, requester, 1, 255, key, Number(1));
        return KTComms(&request);
    }

    std::map<std::string, std::vector<std::string>> seen_;
    StatusCode resetStatus_ = 1;
};

TEST_F(CommsAdminResetTest, ResetOutsideAHandlerIsRefused) {
    ASSERT_EQ(RegisterGlue(8, "Capture", 1), KT_OK);
    ClientWith(kPlain);
    EXPECT_EQ(Reset(0xffffffffu), KT_ERR_COMMS_ADMIN_RUNNING);
    EXPECT_EQ(Reset(8), KT_ERR_COMMS_ADMIN_RUNNING);
}

TEST_F(CommsAdminResetTest, ResetReachesTheChosenHandlersOnceForEachConnection) {
    RegisterResettingGlue();
    StatusCode listStatus = 1;
    ASSERT_EQ(RegisterGlue(8, "Capture", 1,
                           [this](CommsConnection *server, uint32_t id, void *) {
                               if (id == KT_COMMS_MSG_RESET) seen_["Capture"].push_back(Seen(server));
                               return KT_OK;
                           }),
              KT_OK);
    const AdminClient admin = ClientWith("admin");
    ASSERT_EQ(RegisterGlue(0, "Quiet", 0,
                           [&](CommsConnection *server, uint32_t id, void *) {
                               if (id != KT_COMMS_MSG_RESET) return KT_ERR_COMMS_NOT_SERVED;
                               seen_["Quiet"].push_back(Seen(server));
                               // Another walk cannot start while this one runs.
                               listStatus = GetValues(admin.ptServerSide, 0, 8).iStatus;
                               return KT_OK;
                           }),
              KT_OK);
    ClientWith("one");
    ClientWith("two");
    ASSERT_EQ(AttachValue(server_, &StateKey, const_cast<char *>(kServerOwn)), KT_OK);

    // The connections newest first, each with its own attached value.
    const std::vector<std::string> every = {"two", "one", "admin"};
    struct Case {
        uint64_t key;
        std::map<std::string, std::vector<std::string>> seen;
    };
    const Case cases[] = {
        {0xffffffffu, {{"Quiet", every}, {"Capture", every}, {"House", every}}},
        {8, {{"Capture", every}}},
        {0, {{"Quiet", every}}},
        {42, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        seen_.clear();
        resetStatus_ = 1;
        EXPECT_EQ(BroadcastThroughGlue(admin.ptServerSide, c.key), KT_OK);
        EXPECT_EQ(resetStatus_, KT_OK);
        EXPECT_EQ(seen_, c.seen);
        EXPECT_EQ(Seen(server_), kServerOwn);
    }
    EXPECT_EQ(listStatus, KT_ERR_COMMS_ADMIN_RUNNING);
    // The walk is over: code 11 is refused again only for being outside a
    // handler, and a list runs.
    EXPECT_EQ(GetValues(admin.ptServerSide, 0, 8).iStatus, KT_OK);
}

// A value that a handler attaches on the server handle during message 99
// belongs to the connection it was called for.
TEST_F(CommsAdminResetTest, ValuesAttachedDuringAResetStayWithTheConnection) {
    RegisterResettingGlue();
    static int added[3];
    int calls = 0;
    ASSERT_EQ(RegisterGlue(8, "Capture", 1,
                           [&](CommsConnection *server, uint32_t id, void *) {
                               if (id != KT_COMMS_MSG_RESET) return KT_ERR_COMMS_NOT_SERVED;
                               EXPECT_EQ(AttachedValue(server, &AddedKey), nullptr);
                               EXPECT_EQ(AttachValue(server, &AddedKey, &added[calls++ % 3]), KT_OK);
                               return KT_OK;
                           }),
              KT_OK);
    const AdminClient admin = ClientWith("admin");
    const AdminClient one = ClientWith("one");
    const AdminClient two = ClientWith("two");

    ASSERT_EQ(BroadcastThroughGlue(admin.ptServerSide, 8), KT_OK);
    ASSERT_EQ(calls, 3);
    EXPECT_EQ(AttachedValue(two.ptServerSide, &AddedKey), &added[0]);
    EXPECT_EQ(AttachedValue(one.ptServerSide, &AddedKey), &added[1]);
    EXPECT_EQ(AttachedValue(admin.ptServerSide, &AddedKey), &added[2]);
    EXPECT_EQ(AttachedValue(server_, &AddedKey), nullptr);
    EXPECT_EQ(Seen(admin.ptServerSide), "admin");
}

TEST_F(CommsAdminResetTest, ResetFlagsListTheConnectionsAGlueAnswersFor) {
    StatusCode resetInside = 1;
    int quietCalls = 0;
    ASSERT_EQ(RegisterGlue(1, "House", 1), KT_OK);  // answers 98 with KT_ERR_COMMS_NOT_SERVED
    ASSERT_EQ(RegisterGlue(8, "Capture", 1,
                           [&](CommsConnection *server, uint32_t id, void *) -> StatusCode {
                               if (id != KT_COMMS_MSG_QUERY_RESET) return KT_ERR_COMMS_NOT_SERVED;
                               resetInside = Reset(0xffffffffu);
                               return Seen(server) == kFlagged ? 1 : KT_OK;
                           }),
              KT_OK);
    ASSERT_EQ(RegisterGlue(0, "Quiet", 0,
                           [&](CommsConnection *, uint32_t id, void *) {
                               if (id == KT_COMMS_MSG_QUERY_RESET) ++quietCalls;
                               return KT_ERR_COMMS_NOT_SERVED;
                           }),
              KT_OK);
    const AdminClient admin = ClientWith(kFlagged);  // the requester is not asked about
    const AdminClient first = ClientWith(kFlagged);
    ClientWith(kPlain);
    const AdminClient third = ClientWith(kFlagged);

    const GotValues got = GetValues(admin.ptServerSide, 0, 8);
    EXPECT_EQ(got.iStatus, KT_OK);
    EXPECT_EQ(got.qwAllocated, kUntouched);
    ASSERT_EQ(got.qwCount, 2u);
    const uint64_t ids[] = {ConnectionId(third.ptServerSide), ConnectionId(first.ptServerSide)};
    for (uint64_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const ACCVal &value = got.ptValues[i];
        uint64_t number = 0;
        ACCVal_GetNumber(&value, &number);
        EXPECT_EQ(number, i + 1);
        EXPECT_EQ(value.qwId, ids[i]);
        EXPECT_EQ(value.dwType, KT_ACCVAL_NUMBER | KT_ACCVAL_TRANSIENT);
        EXPECT_EQ(value.dwAttributes, KT_ACCVAL_DELETABLE);
    }
    EXPECT_EQ(resetInside, KT_ERR_COMMS_ADMIN_RUNNING);
    EXPECT_EQ(quietCalls, 0);
    EXPECT_EQ(Seen(server_), "<none>");
}

}  // namespace
}  // namespace kt::test
