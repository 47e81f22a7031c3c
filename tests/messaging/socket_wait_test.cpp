// Waiting on sockets: time-outs and their callback, select's contract,
// socket sets, and descriptors above FD_SETSIZE.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kt_socket.h"
#include "tests/messaging/socket_fixture.h"

namespace {

using kt::test::Listener;
using kt::test::SocketTest;

// Two connected sockets, closed at the end.
class SocketPair {
public:
    // The default values of the members are set before this body runs, so after a failed
    // socketpair ok_ is false and the destructor closes nothing.
    SocketPair() { ok_ = socketpair(AF_UNIX, SOCK_STREAM, 0, ends_) == 0; }
    ~SocketPair() {
        if (ok_) {
            close(ends_[0]);
            close(ends_[1]);
        }
    }
    bool ok() const { return ok_; }
    int first() const { return ends_[0]; }
    int second() const { return ends_[1]; }

private:
    int ends_[2] = {-1, -1};
    bool ok_ = false;
};

using SocketWait = SocketTest;

TEST_F(SocketWait, TimeOutCallbackDecidesWhenTheWaitEnds) {
    // A listening socket without connections is neither readable nor
    // writable.
    Listener listener;
    ASSERT_EQ(listener.status(), KT_OK);
    // With KTTCPWaitTimeout as the callback, the first time-out ends the wait with the time-out
    // status.
    EXPECT_EQ(KTTCPWait(listener.socket(), 0, 1000, &KTTCPWaitTimeout, nullptr), KT_ERR_SOCKET_TIMEOUT);

    int calls = 0;
    // A callback that returns 0 lets the wait go on; another value ends it and becomes the result
    // of KTTCPWait. Here the calls return 0, 0 and 7. The lambda captures nothing, so that it
    // converts to a plain function pointer, and reaches its counter through the datum.
    auto third = [](void *datum) -> int {
        int &count = *static_cast<int *>(datum);
        return ++count < 3 ? 0 : 7;
    };
    EXPECT_EQ(KTTCPWait(listener.socket(), 0, 1000, third, &calls), 7);
    EXPECT_EQ(calls, 3);
}

TEST_F(SocketWait, ClosedSocketFailsAtOnce) {
    EXPECT_EQ(KTTCPWait(KT_SOCKET_NONE, 1, 0, &KTTCPWaitTimeout, nullptr), KT_ERR_SOCKET_INVALID);
}

TEST_F(SocketWait, SelectKeepsTheReadyDescriptors) {
    SocketPair pair;
    ASSERT_TRUE(pair.ok());
    // A byte written to one end makes the other end readable, so first() is ready and second() has
    // nothing to read.
    ASSERT_EQ(write(pair.second(), "x", 1), 1);
    fd_set read;
    FD_ZERO(&read);
    FD_SET(pair.first(), &read);
    FD_SET(pair.second(), &read);
    timeval wait{5, 0};
    // FD_SETSIZE is the largest count accepted; one more is refused at the end of this test. The
    // result counts the ready descriptors, and the set keeps just those.
    EXPECT_EQ(KTTCPSelect(FD_SETSIZE, &read, nullptr, nullptr, &wait), 1);
    EXPECT_TRUE(FD_ISSET(pair.first(), &read));
    EXPECT_FALSE(FD_ISSET(pair.second(), &read));

    // From here on this name hides the POSIX write(), so the byte had to be written above.
    fd_set write;
    // The call before has changed the set, so it is cleared and filled again.
    FD_ZERO(&read);
    FD_ZERO(&write);
    FD_SET(pair.second(), &read);
    FD_SET(pair.second(), &write);
    timeval none{0, 0};
    // A zero time makes this a poll. The descriptor is in both sets but ready in one, hence 1.
    EXPECT_EQ(KTTCPSelect(pair.second() + 1, &read, &write, nullptr, &none), 1);
    EXPECT_FALSE(FD_ISSET(pair.second(), &read));
    EXPECT_TRUE(FD_ISSET(pair.second(), &write));

    EXPECT_EQ(KTTCPSelect(FD_SETSIZE + 1, &read, nullptr, nullptr, &none), KT_ERR_SOCKET_INVALID);
}

// An entry counts once an event is asked for it. KTTCPNextSocket does not move past 12345, which
// has none, so second() takes its place and the set of two is full with first() and second().
TEST_F(SocketWait, SocketSetKeepsEntriesThatWantEvents) {
    SocketPair pair;
    ASSERT_TRUE(pair.ok());
    KTSocketSet set{};
    ASSERT_EQ(KTTCPCreateSocketSet(2, &set), KT_OK);
    ASSERT_EQ(KTTCPSetSocket(&set, pair.first()), KT_OK);
    KTTCPSetRead(&set);
    KTTCPNextSocket(&set);
    ASSERT_EQ(KTTCPSetSocket(&set, 12345), KT_OK);  // wants nothing: overwritten
    KTTCPNextSocket(&set);
    ASSERT_EQ(KTTCPSetSocket(&set, pair.second()), KT_OK);
    KTTCPSetWrite(&set);
    KTTCPNextSocket(&set);
    EXPECT_EQ(set.dwCount, 2u);
    EXPECT_EQ(KTTCPSetSocket(&set, pair.first()), KT_ERR_SOCKET_FULL);

    // Only the second is ready: writable.
    ASSERT_EQ(KTTCPWaitSocketSet(&set, 5000), 1);
    // KTTCPIsRead and KTTCPIsWrite answer for the entry under the cursor, so a successful seek has
    // to come first. The last argument is the index where the search starts: from 1, first() at
    // index 0 is not found.
    ASSERT_EQ(KTTCPSeekSocket(&set, pair.first(), 0), 1);
    EXPECT_FALSE(KTTCPIsRead(&set));
    ASSERT_EQ(KTTCPSeekSocket(&set, pair.second(), 1), 1);
    EXPECT_TRUE(KTTCPIsWrite(&set));
    EXPECT_EQ(KTTCPSeekSocket(&set, pair.first(), 1), 0);  // before the cursor
    EXPECT_EQ(KTTCPSeekSocket(&set, 12345, 0), 0);
    // KT_SOCKET_NONE matches whatever entry lies at the start index, here 0, and the cursor lands
    // on it.
    EXPECT_EQ(KTTCPSeekSocket(&set, KT_SOCKET_NONE, 0), 1);
    EXPECT_EQ(set.dwCursor, 0u);

    ASSERT_EQ(write(pair.second(), "y", 1), 1);
    // first() now has a byte to read while second() is still writable, so both count.
    ASSERT_EQ(KTTCPWaitSocketSet(&set, 5000), 2);
    ASSERT_EQ(KTTCPSeekSocket(&set, pair.first(), 0), 1);
    EXPECT_TRUE(KTTCPIsRead(&set));

    KTTCPResetSocketSet(&set);
    EXPECT_EQ(set.dwCount, 0u);
    EXPECT_EQ(KTTCPWaitSocketSet(&set, 0), 0);
    KTTCPDestroySocketSet(&set);
    EXPECT_EQ(set.ptEntries, nullptr);
}

// Raises the soft limit of open files for the test's scope.
class FileLimit {
public:
    // A soft limit can be raised no further than the hard one, so a lower hard limit leaves ok()
    // false and the caller skips its test. A soft limit that is already high enough is left as it
    // is.
    explicit FileLimit(rlim_t wanted) {
        ok_ = getrlimit(RLIMIT_NOFILE, &saved_) == 0 && saved_.rlim_max >= wanted;
        if (ok_ && saved_.rlim_cur < wanted) {
            rlimit raised = saved_;
            raised.rlim_cur = wanted;
            ok_ = setrlimit(RLIMIT_NOFILE, &raised) == 0;
        }
    }
    ~FileLimit() {
        if (ok_) setrlimit(RLIMIT_NOFILE, &saved_);
    }
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
};

TEST_F(SocketWait, DescriptorsAboveTheSelectLimitAreWaitedFor) {
    // With an FD_SETSIZE of 1024 this is 1500, a number that an fd_set has no bit for. The limit
    // of open files must lie above the highest descriptor used, hence the margin of 10.
    constexpr int kHigh = FD_SETSIZE + 476;
    FileLimit limit(kHigh + 10);
    if (!limit.ok()) GTEST_SKIP() << "cannot open descriptors above " << kHigh;
    SocketPair pair;
    ASSERT_TRUE(pair.ok());
    ASSERT_EQ(dup2(pair.first(), kHigh), kHigh);
    ASSERT_EQ(write(pair.second(), "x", 1), 1);

    // The byte is already there, so the wait succeeds without a time-out. Waiting does not consume
    // it: KTTCPReceive still gets the 'x' below.
    EXPECT_EQ(KTTCPWait(kHigh, 5, 0, &KTTCPWaitTimeout, nullptr), KT_OK);
    KTSocketSet set{};
    ASSERT_EQ(KTTCPCreateSocketSet(1, &set), KT_OK);
    ASSERT_EQ(KTTCPSetSocket(&set, kHigh), KT_OK);
    KTTCPSetRead(&set);
    KTTCPNextSocket(&set);
    EXPECT_EQ(KTTCPWaitSocketSet(&set, 5000), 1);
    ASSERT_EQ(KTTCPSeekSocket(&set, kHigh, 0), 1);
    EXPECT_TRUE(KTTCPIsRead(&set));
    KTTCPDestroySocketSet(&set);

    char byte = 0;
    EXPECT_EQ(KTTCPReceive(kHigh, &byte, 1), KT_OK);
    EXPECT_EQ(byte, 'x');
    // The duplicate is a descriptor of its own; the pair closes just its two original numbers.
    close(kHigh);
}

}  // namespace
