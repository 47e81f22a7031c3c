// Choosing the timer method and its settings (KTTimerType, KTTimerIniRead),
// counted start-ups and shut-downs, and the fall-back to TICKCOUNT when the
// THREAD method's array cannot be allocated.
#include <gtest/gtest.h>

#include <string>

#include "kt_general.h"
#include "kt_status_kernel.h"
#include "support/log_capture.h"
#include "support/memory_fixture.h"
#include "kernel/timer_test_env.h"
#include "kernel/ini_test_env.h"

namespace {

using kt::test::ChosenMethod;
using kt::test::ResetTimerSettings;
using kt::test::TimerStarts;

using TimerMethod = kt::test::TimerTest;

// Checks how the timer method is settled: by the bits given to KTTimerType, by an ini section, or
// by the first start-up. Once chosen, a method holds until the last counted shut-down or a reset
// of the settings, so the table-driven tests reset before each case. Results are read from the
// chosen method, the count of starts and the settings and array that the timer code shares. A
// second fixture limits memory to make the THREAD start-up fail and then runs a timer on the
// fall-back method.
TEST_F(TimerMethod, TypeChoosesByTheMethodBits) {
    struct Case {
        uint64_t bits, method;
        StatusCode status;
    };
    for (const Case &c : {Case{KT_TIMER_METHOD_THREAD, KT_TIMER_METHOD_THREAD, KT_OK},
                          Case{KT_TIMER_METHOD_TICKCOUNT, KT_TIMER_METHOD_TICKCOUNT, KT_OK},
                          Case{KT_TIMER_METHOD_THREAD | KT_TIMER_METHOD_TICKCOUNT, KT_TIMER_METHOD_THREAD, KT_OK},
                          Case{0x1, KT_TIMER_METHOD_NONE, KT_ERR_TIMER_NO_METHOD}}) {
        ResetTimerSettings();
        EXPECT_EQ(KTTimerType(c.bits, 0, 0), c.status) << std::hex << c.bits;
        EXPECT_EQ(ChosenMethod(), c.method) << std::hex << c.bits;
    }
}

TEST_F(TimerMethod, TypeChangesNothingOnceAMethodIsChosen) {
    // The tick-check time is given in milliseconds and kept in whole seconds, so 3000 is stored as
    // 3.
    ASSERT_EQ(KTTimerType(KT_TIMER_METHOD_TICKCOUNT, 3000, 7), KT_OK);
    EXPECT_EQ(kt::timer::g_settings.tickCheckSeconds.load(), 3u);
    EXPECT_EQ(kt::timer::g_settings.arraySize, 7u);
    // The call still answers KT_OK, so a caller cannot tell from the status that its method, time
    // and size were all ignored.
    EXPECT_EQ(KTTimerType(KT_TIMER_METHOD_THREAD, 5000, 9), KT_OK);
    EXPECT_EQ(ChosenMethod(), uint64_t{KT_TIMER_METHOD_TICKCOUNT});
    EXPECT_EQ(kt::timer::g_settings.tickCheckSeconds.load(), 3u);
    EXPECT_EQ(kt::timer::g_settings.arraySize, 7u);
}

TEST_F(TimerMethod, IniReadTakesTheMethodAndSettings) {
    struct Case {
        const char *lines;
        uint64_t method;
        bool logged;
    };
    // The method name is matched without regard to case. A missing entry quietly gives TICKCOUNT,
    // while an unknown word gives no method and a log line, though the status is KT_OK in both
    // cases.
    for (const Case &c : {Case{"KTTimerType=Thread\n", KT_TIMER_METHOD_THREAD, false},
                          Case{"KTTimerType=TICKCOUNT\n", KT_TIMER_METHOD_TICKCOUNT, false},
                          Case{"", KT_TIMER_METHOD_TICKCOUNT, false},
                          Case{"KTTimerType=sometimes\n", KT_TIMER_METHOD_NONE, true}}) {
        ResetTimerSettings();
        // The time of 2500 ms is cut to 2 seconds, and both settings are taken even when the
        // method word is not recognised.
        kt::test::ScopedIni ini(std::string("[Timers]\n") + c.lines + "KTTimerTickCheckTime=2500\nKTTimerArraySize=7\n");
        kt::test::LogCapture log;
        EXPECT_EQ(KTTimerIniRead(ini.get(), "Timers"), KT_OK);
        EXPECT_EQ(ChosenMethod(), c.method) << c.lines;
        EXPECT_EQ(log.Joined() == "KTTimerType not defined or unrecognised\n", c.logged) << log.Joined();
        EXPECT_EQ(kt::timer::g_settings.tickCheckSeconds.load(), 2u);
        EXPECT_EQ(kt::timer::g_settings.arraySize, 7u);
    }
}

TEST_F(TimerMethod, IniReadKeepsTheMethodOfStartedTimersButTakesTheSettings) {
    ASSERT_EQ(KTTimerStartup(KT_TIMER_METHOD_TICKCOUNT), KT_OK);
    kt::test::ScopedIni ini("[Timers]\nKTTimerType=thread\nKTTimerTickCheckTime=4000\n");
    EXPECT_EQ(KTTimerIniRead(ini.get(), "Timers"), KT_OK);
    EXPECT_EQ(ChosenMethod(), uint64_t{KT_TIMER_METHOD_TICKCOUNT});
    // Unlike KTTimerType, the ini read still updates the check time, here 4000 ms to 4 s, while
    // the method in use stays.
    EXPECT_EQ(kt::timer::g_settings.tickCheckSeconds.load(), 4u);
}

TEST_F(TimerMethod, StartupWithoutAMethodFallsBackToTickCount) {
    EXPECT_EQ(KTTimerStartup(0), KT_OK);
    EXPECT_EQ(ChosenMethod(), uint64_t{KT_TIMER_METHOD_TICKCOUNT});
}

TEST_F(TimerMethod, StartupsAndShutdownsAreCounted) {
    ASSERT_EQ(KTTimerStartup(KT_TIMER_METHOD_TICKCOUNT), KT_OK);
    // The second start raises the count but does not switch the method, and the null slots below
    // show that no THREAD array was made for it.
    ASSERT_EQ(KTTimerStartup(KT_TIMER_METHOD_THREAD), KT_OK);
    EXPECT_EQ(TimerStarts(), 2);
    EXPECT_EQ(ChosenMethod(), uint64_t{KT_TIMER_METHOD_TICKCOUNT}) << "the first start chose the method";
    EXPECT_EQ(kt::timer::g_array.slots.load(), nullptr);

    EXPECT_EQ(KTTimerShutdown(), KT_OK);
    EXPECT_EQ(TimerStarts(), 1);
    EXPECT_EQ(ChosenMethod(), uint64_t{KT_TIMER_METHOD_TICKCOUNT});
    EXPECT_EQ(KTTimerShutdown(), KT_OK);
    EXPECT_EQ(TimerStarts(), 0);
    EXPECT_EQ(ChosenMethod(), uint64_t{KT_TIMER_METHOD_NONE});
    // The count stops at 0; if it went to -1, the next start-up would bring it to 0 instead of 1.
    EXPECT_EQ(KTTimerShutdown(), KT_OK) << "one shut-down too many";
    EXPECT_EQ(TimerStarts(), 0);
}

// When the THREAD method's array cannot be allocated the start-up reports
// -1001 and the timers work by TICKCOUNT instead of keeping a method whose
// array is missing.
class TimerArrayAllocation : public kt::test::MemoryTest {
protected:
    void TearDown() override {
        while (TimerStarts() > 0) KTTimerShutdown();
        // KTTimerType can choose a method without a start-up, and then the loop above has nothing
        // to shut down, so the settings are reset separately.
        ResetTimerSettings();
        MemoryTest::TearDown();
    }
};

TEST_F(TimerArrayAllocation, FailureFallsBackToTickCount) {
    settings_.Set("MemLimit", "100000");
    BeginWith("Plain");
    // The array size and the memory limit belong together: with a smaller array or a higher limit
    // the allocation may succeed and the test would no longer reach the fall-back.
    ASSERT_EQ(KTTimerType(KT_TIMER_METHOD_THREAD, 0, 100000), KT_OK);
    EXPECT_EQ(KTTimerStartup(KT_TIMER_METHOD_THREAD), KT_ERR_NO_MEMORY);
    // The start is counted in spite of the error status, so the caller still owes one shut-down,
    // which the end of the test makes.
    EXPECT_EQ(TimerStarts(), 1);
    EXPECT_EQ(ChosenMethod(), uint64_t{KT_TIMER_METHOD_TICKCOUNT});
    EXPECT_EQ(kt::timer::g_array.slots.load(), nullptr);
    // The timer thread is not left running when there is no array for it to mark.
    EXPECT_EQ(kt::test::ThreadCount(), 0u);

    TimerRecord *timer = nullptr;
    ASSERT_EQ(KTTimerCreate(&timer), KT_OK);
    ASSERT_NE(timer, nullptr);
    ASSERT_EQ(KTTimerInit(timer, 0, 0), KT_OK);
    ASSERT_EQ(KTTimerStart(timer), KT_OK);
    // The state of a running timer is the bit of its method, which shows that the fall-back method
    // serves this timer.
    EXPECT_EQ(timer->qwState, uint64_t{KT_TIMER_METHOD_TICKCOUNT});
    EXPECT_EQ(KTTimerCheck(timer), KT_OK);
    EXPECT_EQ(KTTimerDestroy(&timer), KT_OK);

    EXPECT_EQ(KTTimerShutdown(), KT_OK);
    EXPECT_EQ(ChosenMethod(), uint64_t{KT_TIMER_METHOD_NONE});
}

}  // namespace
