// Recursive locks: nesting by the holder, exclusion of other threads, timed
// grabs and the locks that exist from load.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "kt_thread.h"

namespace {

// Checks the recursive lock on one thread and between several. OwnedLock ties create and delete to
// a test's scope, so helper threads are joined before the scope ends and the lock is deleted.
// FreeForOthers probes from a new thread, because a grab by the calling thread would simply nest
// if that thread already held the lock. The tests read iDepth to see the nesting count and use
// probes, waiting threads and events to see who is kept out.
class OwnedLock {
public:
    OwnedLock() { _LowLockCreate(&lock_); }
    ~OwnedLock() { _LowLockDelete(&lock_); }
    RecursiveLock *get() { return &lock_; }

private:
    RecursiveLock lock_{};
};

// Whether a thread other than the caller can take the lock right now.
bool FreeForOthers(RecursiveLock *lock) {
    int taken = 0;
    std::thread other([&] {
        // A time-out of 0 makes the probe give up at once when the lock is held, so FreeForOthers
        // never waits for the holder.
        taken = _LockGrabTimed(lock, 0);
        // The probing thread must release its own grab: a release from a different thread is
        // ignored, and the lock would stay held after this thread ends.
        if (taken != 0) _LockRelease(lock);
    });
    other.join();
    return taken == 1;
}

bool AllZero(const void *p, size_t n) {
    const auto *bytes = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

TEST(Lock, DeleteReturnsTheRecordToAllZero) {
    RecursiveLock lock;
    // Starting from 0x5a bytes shows that create sets the fields itself, and that the final zeroes
    // are written by create and delete rather than left over from fresh memory.
    std::memset(&lock, 0x5a, sizeof lock);
    _LowLockCreate(&lock);
    EXPECT_EQ(lock.dwCreated, 1u);
    EXPECT_EQ(lock.iDepth, 0);
    _LockGrab(&lock);
    _LockRelease(&lock);
    _LowLockDelete(&lock);
    EXPECT_TRUE(AllZero(&lock, sizeof lock));
}

TEST(Lock, LoadTimeLocksAreUsableBeforeStartUp) {
    // These locks are globals that outlive the test, so two grabs are matched by two releases; an
    // extra grab would shut other threads out in later tests.
    for (RecursiveLock *lock : {&ghThreadLock, &ghHookChainLock}) {
        EXPECT_EQ(lock->dwCreated, 1u);
        _LockGrab(lock);
        _LockGrab(lock);
        EXPECT_EQ(lock->iDepth, 2);
        _LockRelease(lock);
        _LockRelease(lock);
        EXPECT_EQ(lock->iDepth, 0);
    }
}

TEST(Lock, HolderNestsThroughEveryKindOfGrab) {
    OwnedLock lock;
    _LockGrab(lock.get());
    EXPECT_EQ(_LockGrabTimed(lock.get(), 0), 1);
    EXPECT_EQ(_LockGrabTimed(lock.get(), 10), 1);
    EXPECT_EQ(_LockGrabTimed(lock.get(), KT_WAIT_FOREVER), 1);
    // One plain grab and three timed ones give a depth of 4, so a timed grab by the holder counts
    // like a plain one and needs its own release.
    EXPECT_EQ(lock.get()->iDepth, 4);
    for (int i = 0; i < 4; ++i) _LockRelease(lock.get());
    EXPECT_EQ(lock.get()->iDepth, 0);
}

TEST(LockThreads, FreeForOthersOnlyAfterTheThirdRelease) {
    OwnedLock lock;
    for (int i = 0; i < 3; ++i) _LockGrab(lock.get());
    for (int i = 0; i < 3; ++i) {
        // After i releases the depth is 3 - i, that is 3, 2 and 1 over the loop, and other threads
        // are still shut out at a depth of 1.
        EXPECT_FALSE(FreeForOthers(lock.get())) << "after " << i << " releases";
        _LockRelease(lock.get());
    }
    EXPECT_TRUE(FreeForOthers(lock.get()));
}

TEST(LockThreads, WaitingThreadGetsTheLockOnlyAfterTheLastRelease) {
    OwnedLock lock;
    for (int i = 0; i < 3; ++i) _LockGrab(lock.get());
    std::atomic<bool> started{false};
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        started = true;
        _LockGrab(lock.get());
        acquired = true;
        _LockRelease(lock.get());
    });
    while (!started) std::this_thread::yield();
    // Two of the three grabs are released here, with 20 ms before each check in which a waiter let
    // in too early would set acquired. The waiter may not have reached its grab yet when started
    // is seen, but that cannot cause a false failure.
    for (int i = 0; i < 2; ++i) {
        _ThreadSleep(20);
        EXPECT_FALSE(acquired) << "after " << i << " releases";
        _LockRelease(lock.get());
    }
    _ThreadSleep(20);
    EXPECT_FALSE(acquired);
    _LockRelease(lock.get());
    waiter.join();
    EXPECT_TRUE(acquired);
}

TEST(LockThreads, TimedGrabTimesOutWhileAnotherThreadHolds) {
    OwnedLock lock;
    SyncEvent held{};
    SyncEvent letGo{};
    _EventCreate(&held);
    _EventCreate(&letGo);
    std::thread holder([&] {
        _LockGrab(lock.get());
        // The holder signals after its grab, so the timed grabs below are sure to meet a held
        // lock.
        _EventSet(&held);
        _EventWait(&letGo);
        _LockRelease(lock.get());
    });
    _EventWait(&held);
    EXPECT_EQ(_LockGrabTimed(lock.get(), 0), 0);
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(_LockGrabTimed(lock.get(), 100), 0);
    // Just the lower bound is checked, since a busy machine can wake the thread well after 100 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(100));
    EXPECT_EQ(lock.get()->iDepth, 1);  // the holder's grab is untouched

    _EventSet(&letGo);
    EXPECT_EQ(_LockGrabTimed(lock.get(), KT_WAIT_FOREVER), 1);
    _LockRelease(lock.get());
    holder.join();
    // The events live on this stack and are used by the holder, so they are deleted after the
    // join.
    _EventDelete(&held);
    _EventDelete(&letGo);
}

TEST(LockThreads, TimedGrabSucceedsWhenReleasedBeforeTheDeadline) {
    OwnedLock lock;
    _LockGrab(lock.get());
    int result = -1;
    std::thread waiter([&] {
        // The 60000 ms is a ceiling, not the expected wait: the release after about 20 ms lets the
        // grab return 1.
        result = _LockGrabTimed(lock.get(), 60000);
        if (result == 1) _LockRelease(lock.get());
    });
    _ThreadSleep(20);
    _LockRelease(lock.get());
    waiter.join();
    EXPECT_EQ(result, 1);
}

TEST(LockThreads, ReleaseByAThreadThatDoesNotHoldTheLockIsIgnored) {
    OwnedLock lock;
    _LockGrab(lock.get());
    std::thread stranger([&] { _LockRelease(lock.get()); });
    stranger.join();
    EXPECT_EQ(lock.get()->iDepth, 1);
    EXPECT_FALSE(FreeForOthers(lock.get()));
    _LockRelease(lock.get());
    EXPECT_TRUE(FreeForOthers(lock.get()));
}

TEST(LockThreads, NestedGrabsKeepSharedDataConsistent) {
    OwnedLock lock;
    constexpr int kThreads = 4;
    constexpr int kRounds = 5000;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                _LockGrab(lock.get());
                _LockGrab(lock.get());
                // The read and the write sit on either side of the inner release. If that release
                // already let another thread in, two threads could read the same value, say 41,
                // and both store 42, leaving the total short of 4 * 5000 = 20000.
                long seen = counter;
                _LockRelease(lock.get());
                counter = seen + 1;
                _LockRelease(lock.get());
            }
        });
    }
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
}

}  // namespace
