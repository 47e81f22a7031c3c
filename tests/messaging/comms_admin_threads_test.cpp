// The administration walks with other threads at work: a list of reset
// flags waits for a busy server handle without holding the server's lock,
// and a connection closed while a walk runs stays until the walk is over.
// Its file-local names clash with other test files': compiled on its own.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "messaging/comms_admin_test_glue.h"
#include "messaging/comms_connection.h"

namespace kt::test {
namespace {

void StateKey(void *) {}

const char kFlagged[] = "flagged";

using CommsAdminThreadsTest = CommsAdminTest;

// True once the server's administration mark is seen set while the test
// holds the server's lock; false when the lock or the mark does not come
// within the wait limit.
bool SeenAdminMarkUnderLock(CommsConnection *server) {
    for (int i = 0; i < 4000; ++i) {
        if (_LockGrabTimed(&server->tLock, 5) != 0) {
            const bool marked = server->dwAdminBusy != 0;
            _LockRelease(&server->tLock);
            if (marked) return true;
        }
        _ThreadSleep(5);
    }
    return false;
}

TEST_F(CommsAdminThreadsTest, AListWaitsForTheBusyServerWithoutItsLock) {
    Gate entered;
    Gate release;
    ASSERT_EQ(RegisterGlue(1, "House", 1,
                           [&](CommsConnection *, uint32_t id, void *) {
                               if (id != KT_COMMS_MSG_SET_VALUE) return KT_ERR_COMMS_NOT_SERVED;
                               entered.Open();
                               return release.Wait() ? KT_OK : KT_ERR_COMMS_TIMEOUT;
                           }),
              KT_OK);
    ASSERT_EQ(RegisterGlue(8, "Capture", 1,
                           [&](CommsConnection *server, uint32_t id, void *) -> StatusCode {
                               if (id != KT_COMMS_MSG_QUERY_RESET) return KT_ERR_COMMS_NOT_SERVED;
                               return AttachedValue(server, &StateKey) == kFlagged ? 1 : KT_OK;
                           }),
              KT_OK);
    const AdminClient admin = ConnectClient();
    const AdminClient flagged = ConnectClient();
    ASSERT_EQ(AttachValue(flagged.ptServerSide, &StateKey, const_cast<char *>(kFlagged)), KT_OK);

    StatusCode setStatus = 1;
    std::thread setter([&] {
        CommsRequest request = SetBlock(KT_COMMS_SET_VALUE, admin.ptServerSide, 1, 0, 0, Number(1));
        setStatus = KTComms(&request);
    });
    ASSERT_TRUE(entered.Wait());
    GotValues listed{};
    std::thread lister([&] { listed = GetValues(admin.ptServerSide, 0, 8); });

    EXPECT_TRUE(SeenAdminMarkUnderLock(server_));
    release.Open();
    setter.join();
    lister.join();
    EXPECT_EQ(setStatus, KT_OK);
    EXPECT_EQ(listed.iStatus, KT_OK);
    ASSERT_EQ(listed.qwCount, 1u);
    EXPECT_EQ(listed.ptValues[0].qwId, ConnectionId(flagged.ptServerSide));
}

TEST_F(CommsAdminThreadsTest, AConnectionClosedDuringAWalkStaysUntilTheWalkEnds) {
    AdminClient victim;
    std::vector<std::string> asked;
    std::thread closer;
    StatusCode closeStatus = 1;
    bool lostSeen = false;
    ASSERT_EQ(RegisterGlue(8, "Capture", 1,
                           [&](CommsConnection *server, uint32_t id, void *) {
                               if (id != KT_COMMS_MSG_QUERY_RESET) return KT_ERR_COMMS_NOT_SERVED;
                               const void *value = AttachedValue(server, &StateKey);
                               asked.push_back(value != nullptr ? static_cast<const char *>(value) : "<none>");
                               if (closer.joinable()) return KT_OK;
                               // While the first connection is asked about, another
                               // thread closes the victim's client.
                               closer = std::thread([&] { closeStatus = Close(victim.ptClient); });
                               for (int i = 0; i < 4000 && !lostSeen; ++i) {
                                   lostSeen = (QueryHandle(victim.ptServerSide).qwFlags & KT_COMMS_FLAG_LOST) != 0;
                                   if (!lostSeen) _ThreadSleep(5);
                               }
                               return KT_OK;
                           }),
              KT_OK);
    const AdminClient admin = ConnectClient();
    victim = ConnectClient();
    const uint64_t victimId = ConnectionId(victim.ptServerSide);
    const AdminClient first = ConnectClient();
    ASSERT_EQ(AttachValue(victim.ptServerSide, &StateKey, const_cast<char *>("victim")), KT_OK);
    ASSERT_EQ(AttachValue(first.ptServerSide, &StateKey, const_cast<char *>("first")), KT_OK);

    EXPECT_EQ(GetValues(admin.ptServerSide, 0, 8).iStatus, KT_OK);
    ASSERT_TRUE(closer.joinable());
    closer.join();
    EXPECT_TRUE(lostSeen);
    EXPECT_EQ(closeStatus, KT_OK);
    // The walk went on to the closed connection, which was freed only after.
    EXPECT_EQ(asked, (std::vector<std::string>{"first", "victim"}));
    const GotValues left = GetValues(admin.ptServerSide, 0, 0);
    ASSERT_EQ(left.qwCount, 2u);
    for (uint64_t i = 0; i < left.qwCount; ++i) EXPECT_NE(left.ptValues[i].qwId, victimId);
}

}  // namespace
}  // namespace kt::test
