// Manual-reset events and sleeping: tests, timed and untimed waits, the
// event staying set until reset, and sleeps that never end early.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "kt_thread.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

class OwnedEvent {
public:
    OwnedEvent() { _EventCreate(&event_); }
    ~OwnedEvent() { _EventDelete(&event_); }
    SyncEvent *get() { return &event_; }

private:
    SyncEvent event_{};
};

TEST(Event, CreateStartsClearedAndDeleteReturnsToAllZero) {
    SyncEvent event;
    std::memset(&event, 0x5a, sizeof event);
    _EventCreate(&event);
    EXPECT_EQ(event.dwCreated, 1u);
    EXPECT_EQ(event.dwSignalled, 0u);
    _EventDelete(&event);
    SyncEvent zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&event, &zero, sizeof event), 0);
}

TEST(Event, ZeroTimeOnlyTests) {
    OwnedEvent event;
    EXPECT_EQ(_EventTimedWait(event.get(), 0), 0);
    EXPECT_EQ(_EventSet(event.get()), 0);
    EXPECT_EQ(_EventTimedWait(event.get(), 0), 1);
}

TEST(Event, SetEventStaysSetForEveryLaterWaiterUntilReset) {
    OwnedEvent event;
    _EventSet(event.get());
    _EventSet(event.get());
    EXPECT_EQ(_EventWait(event.get()), 0);
    EXPECT_EQ(_EventWait(event.get()), 0);
    EXPECT_EQ(_EventTimedWait(event.get(), 0), 1);
    EXPECT_EQ(_EventTimedWait(event.get(), 50), 1);
    EXPECT_EQ(_EventTimedWait(event.get(), KT_WAIT_FOREVER), 1);
    EXPECT_EQ(_EventReset(event.get()), 0);
    EXPECT_EQ(_EventTimedWait(event.get(), 0), 0);
}

TEST(Event, TimedWaitOnAClearedEventWaitsAtLeastTheTime) {
    OwnedEvent event;
    auto begin = steady_clock::now();
    EXPECT_EQ(_EventTimedWait(event.get(), 80), 0);
    EXPECT_GE(steady_clock::now() - begin, milliseconds(80));
}

TEST(EventThreads, WaitWithoutLimitReturnsForEveryWaiterOnceSet) {
    OwnedEvent event;
    constexpr int kWaiters = 4;
    std::atomic<int> returned{0};
    std::vector<int> results(kWaiters, -1);
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&, i] {
            results[i] = (i % 2 == 0) ? _EventTimedWait(event.get(), KT_WAIT_FOREVER) : _EventWait(event.get()) + 1;
            ++returned;
        });
    }
    _ThreadSleep(30);
    EXPECT_EQ(returned.load(), 0);
    _EventSet(event.get());
    for (auto &waiter : waiters) waiter.join();
    for (int i = 0; i < kWaiters; ++i) EXPECT_EQ(results[i], 1) << "waiter " << i;
    EXPECT_EQ(_EventTimedWait(event.get(), 0), 1);
}

TEST(EventThreads, TimedWaitEndsWhenSetBeforeTheDeadline) {
    OwnedEvent event;
    int result = -1;
    std::thread waiter([&] { result = _EventTimedWait(event.get(), 60000); });
    _ThreadSleep(20);
    _EventSet(event.get());
    waiter.join();
    EXPECT_EQ(result, 1);
}

// A thread's start event lives on its creator's stack: the creator deletes
// it as soon as its wait returns, possibly while the setter is still inside
// _EventSet. Each event here is a heap block freed at once, so a set that
// touched the record after making it visible as set would be caught.
TEST(EventThreads, WaiterMayDeleteTheEventAsSoonAsItSeesItSet) {
    for (int round = 0; round < 300; ++round) {
        auto *event = new SyncEvent;
        _EventCreate(event);
        std::thread setter([event] { _EventSet(event); });
        if (round % 2 == 0) {
            EXPECT_EQ(_EventWait(event), 0);
        } else {
            while (_EventTimedWait(event, 1) == 0) {
            }
        }
        _EventDelete(event);
        delete event;
        setter.join();
    }
}

// A reset while a waiter sleeps must leave that waiter to be woken by the
// next set.
// (A waiter left asleep would only return at its 60 s deadline, still
// seeing the event set: the set must end its wait well before that.)
TEST(EventThreads, ResetWhileAWaiterSleepsKeepsItWokenByTheNextSet) {
    OwnedEvent event;
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = _EventTimedWait(event.get(), 60000); });
    _ThreadSleep(20);
    _EventReset(event.get());
    _ThreadSleep(10);
    EXPECT_EQ(result.load(), -1);
    _EventSet(event.get());
    for (int step = 0; step < 10000 && result.load() == -1; ++step) _ThreadSleep(1);
    EXPECT_EQ(result.load(), 1) << "the set did not wake the waiter";
    waiter.join();
}

std::atomic<int> g_eventSignalsSeen{0};
void CountEventSignal(int) { ++g_eventSignalsSeen; }

TEST(EventThreads, InterruptionsDoNotEndATimedWaitEarly) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = CountEventSignal;  // no SA_RESTART: every signal interrupts the wait
    sigemptyset(&action.sa_mask);
    struct sigaction previous;
    ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);

    OwnedEvent event;
    std::atomic<bool> done{false};
    std::atomic<int> result{-1};
    steady_clock::duration waited{};
    std::thread waiter([&] {
        auto begin = steady_clock::now();
        result = _EventTimedWait(event.get(), 200);
        waited = steady_clock::now() - begin;
        done = true;
    });
    while (!done) {
        pthread_kill(waiter.native_handle(), SIGUSR2);
        std::this_thread::sleep_for(milliseconds(20));
    }
    waiter.join();
    sigaction(SIGUSR2, &previous, nullptr);
    EXPECT_GE(g_eventSignalsSeen.load(), 1);
    EXPECT_EQ(result.load(), 0);
    EXPECT_GE(waited, milliseconds(200));
}

TEST(Sleep, ZeroYieldsAndReturns) {
    _ThreadSleep(0);
    SUCCEED();
}

TEST(Sleep, SleepsAtLeastTheTime) {
    for (uint32_t ms : {1u, 150u}) {
        auto begin = steady_clock::now();
        _ThreadSleep(ms);
        EXPECT_GE(steady_clock::now() - begin, milliseconds(ms));
    }
}

std::atomic<int> g_signalsSeen{0};
void CountSignal(int) { ++g_signalsSeen; }

TEST(SleepThreads, InterruptionsDoNotEndASleepEarly) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = CountSignal;  // no SA_RESTART: every signal interrupts the sleep
    sigemptyset(&action.sa_mask);
    struct sigaction previous;
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    std::atomic<bool> done{false};
    steady_clock::duration slept{};
    std::thread sleeper([&] {
        auto begin = steady_clock::now();
        _ThreadSleep(300);
        slept = steady_clock::now() - begin;
        done = true;
    });
    while (!done) {
        pthread_kill(sleeper.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(milliseconds(20));
    }
    sleeper.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_GE(g_signalsSeen.load(), 1);
    EXPECT_GE(slept, milliseconds(300));
}

}  // namespace
