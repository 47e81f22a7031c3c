// Timers under the THREAD method: the fixed array of timers, the timer
// thread that marks time-outs and intervals (run here with a short period
// on a clock that the tests move by hand), its start and stop, and owners
// that check their timers while the thread marks them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kernel/timer_test_env.h"

namespace {

using kt::test::Eventually;
using kt::test::ManualClock;
using kt::test::ThreadCount;

class TimerThreads : public kt::test::TimerTest {
protected:
    // Starts the THREAD method with an array of the given size; the thread
    // marks every 5 ms.
    void StartThreadMethod(uint64_t size) {
        kt::timer::g_array.periodMs.store(5);
        ASSERT_EQ(KTTimerType(KT_TIMER_METHOD_THREAD, 0, size), KT_OK);
        ASSERT_EQ(KTTimerStartup(KT_TIMER_METHOD_THREAD), KT_OK);
        ASSERT_EQ(kt::test::ChosenMethod(), uint64_t{KT_TIMER_METHOD_THREAD});
    }
    static bool InArray(const TimerRecord *timer, uint64_t size) {
        const TimerRecord *slots = kt::timer::g_array.slots.load();
        return slots != nullptr && timer >= slots && timer < slots + size;
    }
};

TEST_F(TimerThreads, ArrayHandsOutItsSlotsAndTakesThemBack) {
    StartThreadMethod(3);
    TimerRecord *timers[3] = {};
    for (TimerRecord *&timer : timers) {
        ASSERT_EQ(KTTimerCreate(&timer), KT_OK);
        EXPECT_TRUE(InArray(timer, 3));
        EXPECT_EQ(timer->qwState, uint64_t{KT_TIMER_STATE_ENDED});
    }
    EXPECT_NE(timers[0], timers[1]);
    EXPECT_NE(timers[1], timers[2]);

    TimerRecord *extra = timers[0];
    EXPECT_EQ(KTTimerCreate(&extra), KT_ERR_TIMER_NO_TIMER);
    EXPECT_EQ(extra, nullptr);

    TimerRecord *second = timers[1];
    ASSERT_EQ(KTTimerDestroy(&timers[1]), KT_OK);
    EXPECT_EQ(timers[1], nullptr);
    EXPECT_EQ(KTTimerCheck(second), KT_OK) << "a destroyed timer reports nothing";
    ASSERT_EQ(KTTimerCreate(&extra), KT_OK);
    EXPECT_EQ(extra, second) << "the freed slot is handed out again";
}

TEST_F(TimerThreads, ThreadMarksTheTimeout) {
    StartThreadMethod(4);
    TimerRecord *timer = nullptr;
    ASSERT_EQ(KTTimerCreate(&timer), KT_OK);
    ASSERT_EQ(KTTimerInit(timer, 2000, 0), KT_OK);
    ASSERT_EQ(KTTimerStart(timer), KT_OK);
    ManualClock::Advance(2);
    // A marking round at an elapsed time equal to the time-out.
    _LockGrab(&kt::timer::g_array.lock);
    kt::timer::MarkArray(ManualClock::Read());
    _LockRelease(&kt::timer::g_array.lock);
    EXPECT_EQ(KTTimerCheck(timer), KT_OK);
    ManualClock::Advance(1);
    EXPECT_TRUE(Eventually([&] { return KTTimerCheck(timer) == KT_TIMER_TIMED_OUT; }));
}

TEST_F(TimerThreads, ThreadMarksEachElapsedInterval) {
    StartThreadMethod(4);
    TimerRecord *timer = nullptr;
    ASSERT_EQ(KTTimerCreate(&timer), KT_OK);
    ASSERT_EQ(KTTimerInit(timer, 0, 1000), KT_OK);
    ASSERT_EQ(KTTimerStart(timer), KT_OK);
    for (int round = 0; round < 3; ++round) {
        ManualClock::Advance(2);
        EXPECT_TRUE(Eventually([&] { return KTTimerCheck(timer) == KT_TIMER_INTERVAL; })) << "round " << round;
        EXPECT_EQ(KTTimerCheck(timer), KT_OK) << "reported once";
    }
}

TEST_F(TimerThreads, OnlyTheFirstStartupStartsTheThreadAndTheLastStopsIt) {
    StartThreadMethod(2);
    EXPECT_EQ(ThreadCount(), 1u);
    ASSERT_EQ(KTTimerStartup(KT_TIMER_METHOD_THREAD), KT_OK);
    EXPECT_EQ(ThreadCount(), 1u);
    ASSERT_EQ(KTTimerShutdown(), KT_OK);
    EXPECT_NE(kt::timer::g_array.slots.load(), nullptr);
    ASSERT_EQ(KTTimerShutdown(), KT_OK);
    EXPECT_EQ(kt::timer::g_array.slots.load(), nullptr);
    EXPECT_EQ(kt::test::ChosenMethod(), uint64_t{KT_TIMER_METHOD_NONE});
    EXPECT_TRUE(kt::test::WaitUntilEquals(ThreadCount, 0));
}

// Owners in their own threads check their timers while the timer thread
// marks intervals and time-outs on the same slots: no mark is lost, every
// owner sees its time-out.
TEST_F(TimerThreads, OwnersCheckWhileTheThreadMarks) {
    constexpr int kOwners = 4;
    StartThreadMethod(kOwners);
    std::atomic<int> timedOut{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> owners;
    for (int i = 0; i < kOwners; ++i) {
        owners.emplace_back([&] {
            TimerRecord *timer = nullptr;
            if (KTTimerCreate(&timer) != KT_OK) {
                failed = true;
                return;
            }
            KTTimerInit(timer, 6000, 1000);
            KTTimerStart(timer);
            uint64_t left = 0;
            bool done = Eventually([&] {
                KTTimerRemaining(timer, &left);
                return KTTimerCheck(timer) == KT_TIMER_TIMED_OUT;
            });
            if (done) ++timedOut;
            KTTimerDestroy(&timer);
        });
    }
    EXPECT_TRUE(Eventually([&] {
        ManualClock::Advance(1);
        return timedOut.load() + (failed ? kOwners : 0) >= kOwners;
    }));
    for (std::thread &owner : owners) owner.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(timedOut.load(), kOwners);
}

}  // namespace
