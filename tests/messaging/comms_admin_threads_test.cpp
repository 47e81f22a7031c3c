// The administration walks with other threads at work: a list of reset
// flags waits for a busy server handle without holding the server's lock,
// a connection closed while a walk runs stays until the walk is over, and
// the byte counts that sessions add to at once (without the server's lock)
// come out exact.
// Its file-local names clash with other test files': compiled on its own.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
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

// The byte count a quad-word value holds: its low word and its carries.
uint64_t BytesOf(const ACCVal &value) {
    uint64_t pair[2] = {0, 0};
    ACCVal_GetQuadWord(&value, pair);
    return pair[0] + (pair[1] << 32);
}

// Eight clients echo at once, each in its own thread and served inline in
// it, while another thread keeps reading the server's counts: every count
// read is whole (never more than the final total, never less than one read
// before it), and once the threads are done every count is exact.
TEST_F(CommsAdminThreadsTest, ByteCountsOfSessionsSendingAtOnceAreExact) {
    constexpr size_t kSenders = 8;
    constexpr uint64_t kEchoes = 200;
    const AdminClient admin = ConnectClient();
    std::vector<AdminClient> senders;
    for (size_t i = 0; i < kSenders; ++i) senders.push_back(ConnectClient());
    // The fixture's echo notes the last connection it served, which only
    // one thread at a time may do: the senders use an echo of their own.
    constexpr uint32_t kQuietEchoId = kEchoId + 1;
    ASSERT_EQ(Register(server_, kQuietEchoId, kQuietEchoId,
                       [](CommsConnection *connection, const ReceivedMessage &) {
                           const ReceivedMessage request = ReceiveMessage(connection);
                           if (request.iStatus != KT_OK) return request.iStatus;
                           return SendReply(connection, kQuietEchoId, request.sBody + request.sBody);
                       }),
              KT_OK);
    // Sender i sends i + 1 bytes each time; the echo answers with twice the
    // body. Every connection's greeting ("hello") is counted too.
    constexpr uint64_t kGreeting = 5;
    uint64_t wantReceived = kGreeting;  // the admin client's
    for (size_t i = 0; i < kSenders; ++i) wantReceived += kGreeting + kEchoes * (i + 1);

    std::atomic<bool> sending{true};
    bool readsWhole = true;
    std::thread reader([&] {
        uint64_t lastReceived = 0;
        uint64_t lastTransmitted = 0;
        while (sending.load()) {
            // Both counts come in the requester's one array of quad words:
            // each is read before the next request reuses it.
            const GotValues received = GetValues(admin.ptServerSide, 0, 2);
            const uint64_t r = received.qwCount == 1 ? BytesOf(received.ptValues[0]) : 0;
            const GotValues transmitted = GetValues(admin.ptServerSide, 0, 3);
            const uint64_t t = transmitted.qwCount == 1 ? BytesOf(transmitted.ptValues[0]) : 0;
            if (r < lastReceived || r > wantReceived || t < lastTransmitted || t > 2 * wantReceived)
                readsWhole = false;
            lastReceived = r;
            lastTransmitted = t;
        }
    });
    std::vector<StatusCode> results(kSenders, KT_OK);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < kSenders; ++i) {
        threads.emplace_back([&, i] {
            const std::string body(i + 1, static_cast<char>('a' + i));
            for (uint64_t n = 0; n < kEchoes && results[i] == KT_OK; ++n) {
                results[i] =
                    Transact(senders[i].ptClient, kQuietEchoId, body, [](CommsConnection *c) { ReceiveMessage(c); });
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    sending.store(false);
    reader.join();
    for (size_t i = 0; i < kSenders; ++i) EXPECT_EQ(results[i], KT_OK) << "sender " << i;
    EXPECT_TRUE(readsWhole);

    const GotValues received = GetValues(admin.ptServerSide, 0, 2);
    ASSERT_EQ(received.qwCount, 1u);
    EXPECT_EQ(BytesOf(received.ptValues[0]), wantReceived);
    const GotValues transmitted = GetValues(admin.ptServerSide, 0, 3);
    ASSERT_EQ(transmitted.qwCount, 1u);
    EXPECT_EQ(BytesOf(transmitted.ptValues[0]), 2 * wantReceived);
    // Each connection's own counts, by connection id.
    std::vector<std::pair<uint64_t, uint64_t>> want;  // id, bytes received
    want.emplace_back(ConnectionId(admin.ptServerSide), kGreeting);
    for (size_t i = 0; i < kSenders; ++i)
        want.emplace_back(ConnectionId(senders[i].ptServerSide), kGreeting + kEchoes * (i + 1));
    for (const uint64_t selector : {uint64_t{4}, uint64_t{5}}) {
        SCOPED_TRACE(selector);
        const GotValues got = GetValues(admin.ptServerSide, 0, selector);
        ASSERT_EQ(got.qwCount, want.size());
        for (const auto &[id, bytes] : want) {
            bool found = false;
            for (uint64_t v = 0; v < got.qwCount; ++v) {
                if (got.ptValues[v].qwId != id) continue;
                found = true;
                EXPECT_EQ(BytesOf(got.ptValues[v]), selector == 4 ? bytes : 2 * bytes) << "connection " << id;
            }
            EXPECT_TRUE(found) << "connection " << id;
        }
    }
}

}  // namespace
}  // namespace kt::test
