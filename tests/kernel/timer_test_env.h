// Helpers of the timer tests: a wall clock that the test moves on by hand,
// and a fixture that begins the library with that clock installed and, at
// the end, stops the timers, waits for the timer thread to be gone and puts
// the timer settings back to their values at load.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "kernel/threads/kt_timer_internal.h"
#include "kt_timer.h"
#include "support/kernel_fixture.h"
#include "support/thread_wait.h"

namespace kt::test {

class ManualClock {
public:
    static constexpr uint64_t kStart = 1'700'000'000;
    static void Set(uint64_t seconds) { Value().store(seconds); }
    static void Advance(uint64_t seconds) { Value().fetch_add(seconds); }
    static uint64_t Read() { return Value().load(); }

private:
    static std::atomic<uint64_t> &Value() {
        static std::atomic<uint64_t> value{kStart};
        return value;
    }
};

// Puts the process-wide timer settings back to their values at load. Only
// while the timers are stopped.
inline void ResetTimerSettings() {
    _LockGrab(&ghThreadLock);
    kt::timer::g_settings.method.store(KT_TIMER_METHOD_NONE);
    kt::timer::g_settings.tickCheckSeconds.store(1);
    kt::timer::g_settings.arraySize = KT_TIMER_DEFAULT_ARRAY_SIZE;
    kt::timer::g_settings.reload.store(KT_TIMER_DEFAULT_RELOAD);
    kt::timer::g_array.periodMs.store(1000);
    _LockRelease(&ghThreadLock);
}

inline int64_t TimerStarts() {
    _LockGrab(&ghThreadLock);
    int64_t starts = kt::timer::g_settings.starts;
    _LockRelease(&ghThreadLock);
    return starts;
}

inline uint64_t ChosenMethod() { return kt::timer::g_settings.method.load(); }

// Polls until done() is true; false after about ten seconds.
template <typename Done>
bool Eventually(Done done) {
    for (int i = 0; i < 2000; ++i) {
        if (done()) return true;
        _ThreadSleep(5);
    }
    return done();
}

class TimerTest : public KernelTest {
protected:
    void SetUp() override {
        ManualClock::Set(ManualClock::kStart);
        previous_ = kt::timer::SetClock(&ManualClock::Read);
        ResetTimerSettings();
        KernelTest::SetUp();
    }
    void TearDown() override {
        while (TimerStarts() > 0) KTTimerShutdown();
        EXPECT_TRUE(WaitUntilEquals(ThreadCount, 0)) << "the timer thread is still counted";
        ResetTimerSettings();
        kt::timer::SetClock(previous_);
        KernelTest::TearDown();
    }

    // Sets the countdown reload that the next KTTimerStart gives a timer.
    static void SetReload(uint64_t reload) { kt::timer::g_settings.reload.store(reload); }
    static uint64_t Reload() { return kt::timer::g_settings.reload.load(); }

    kt::timer::ClockFn previous_ = nullptr;
};

}  // namespace kt::test
