// Timers under the TICKCOUNT method, on a clock that the tests move by hand:
// rounding to whole seconds, when the clock is read, time-out and interval
// reports, the adapting reload, the time left, pause and resume, and the
// records that create allocates and destroy frees.
#include <gtest/gtest.h>

#include "kt_memory.h"
#include "support/memory_fixture.h"
#include "kernel/timer_test_env.h"

namespace {

using kt::test::ManualClock;

// Drives TICKCOUNT timers by moving a manual clock in seconds and then checking them. A check
// counts qwCountdown down and reads the clock when the count runs out, so ReadingCheck sets the
// count to 1 to force a reading, and Run initialises and starts the timer at the present time. The
// fixture starts the method before it creates its one timer and destroys the timer before the base
// class cleans up. A second fixture uses the memory statistics to follow a record from create to
// destroy.
class TimerTickCount : public kt::test::TimerTest {
protected:
    void SetUp() override {
        TimerTest::SetUp();
        ASSERT_EQ(KTTimerStartup(KT_TIMER_METHOD_TICKCOUNT), KT_OK);
        ASSERT_EQ(KTTimerCreate(&timer_), KT_OK);
        ASSERT_NE(timer_, nullptr);
    }
    void TearDown() override {
        KTTimerDestroy(&timer_);
        TimerTest::TearDown();
    }
    // Initialises and starts the timer at the clock's present time.
    void Run(uint64_t timeoutMs, uint64_t intervalMs) {
        // The order matters: init stores the limits in whole seconds and makes the timer ready,
        // then start sets it running. A failed assertion leaves just this helper, not the test
        // that called it.
        ASSERT_EQ(KTTimerInit(timer_, timeoutMs, intervalMs), KT_OK);
        ASSERT_EQ(KTTimerStart(timer_), KT_OK);
    }
    // A check whose countdown runs out, so that it reads the clock.
    StatusCode ReadingCheck() {
        timer_->qwCountdown = 1;
        return KTTimerCheck(timer_);
    }

    TimerRecord *timer_ = nullptr;
};

TEST_F(TimerTickCount, MillisecondsAreRoundedDownToWholeSeconds) {
    struct Case {
        uint64_t ms, seconds;
    };
    // Division drops the remainder, so 1500 gives 1 and 2999 gives 2. A limit of 999 ms becomes 0,
    // the same stored value as for no limit at all.
    for (const Case &c : {Case{1500, 1}, Case{999, 0}, Case{2000, 2}, Case{2999, 2}}) {
        ASSERT_EQ(KTTimerInit(timer_, c.ms, c.ms), KT_OK);
        EXPECT_EQ(timer_->qwTimeout, c.seconds) << c.ms;
        EXPECT_EQ(timer_->qwInterval, c.seconds) << c.ms;
        EXPECT_EQ(timer_->qwState, uint64_t{KT_TIMER_STATE_READY});
    }
}

TEST_F(TimerTickCount, ClockIsReadOnlyWhenTheCountdownRunsOut) {
    SetReload(100);
    Run(10000, 0);
    EXPECT_EQ(timer_->qwState, uint64_t{KT_TIMER_METHOD_TICKCOUNT});
    ManualClock::Advance(60);
    // The time-out of 10 s is long past after 60 s, yet checks 1 to 99 just count down from 100
    // and answer KT_OK.
    for (int i = 1; i < 100; ++i) ASSERT_EQ(KTTimerCheck(timer_), KT_OK) << "check " << i;
    EXPECT_EQ(KTTimerCheck(timer_), KT_TIMER_TIMED_OUT) << "the 100th check reads the clock";
    EXPECT_EQ(KTTimerCheck(timer_), KT_TIMER_TIMED_OUT) << "a timed-out timer stays timed out";
}

TEST_F(TimerTickCount, TimeoutEqualToTheElapsedSecondsHasNotPassed) {
    Run(10000, 0);
    ManualClock::Advance(10);
    // The comparison is strict: 10 elapsed seconds are not more than 10, and 11 are.
    EXPECT_EQ(ReadingCheck(), KT_OK);
    ManualClock::Advance(1);
    EXPECT_EQ(ReadingCheck(), KT_TIMER_TIMED_OUT);
}

TEST_F(TimerTickCount, EachElapsedIntervalIsReportedOnce) {
    Run(0, 2000);
    ManualClock::Advance(2);
    EXPECT_EQ(ReadingCheck(), KT_OK) << "an interval equal to the elapsed seconds has not elapsed";
    ManualClock::Advance(1);
    // At 3 elapsed seconds the interval of 2 is exceeded. The report restarts the interval from
    // the present time, so the next check sees 0 seconds.
    EXPECT_EQ(ReadingCheck(), KT_TIMER_INTERVAL);
    EXPECT_EQ(ReadingCheck(), KT_OK) << "reported once; the next interval starts now";
    ManualClock::Advance(3);
    EXPECT_EQ(ReadingCheck(), KT_TIMER_INTERVAL);
    ManualClock::Advance(300);
    // Many intervals of 2 s fit into 300 s, but they are reported as one, because missed intervals
    // are not made up.
    EXPECT_EQ(ReadingCheck(), KT_TIMER_INTERVAL) << "without a time-out the timer never times out";
}

TEST_F(TimerTickCount, ReloadAdaptsToTheSecondsBetweenClockReadings) {
    struct Case {
        uint64_t gap, reload, expected;  // tick-check time 1 s
    };
    // Gaps of 0 and 1 s, within the check time of 1 s, raise the reload by 1; gaps of 2 and 3 s
    // lower it by 1; a gap of 4 s halves it from 100 to 50. Halving 0 leaves 0, so the last case
    // cannot wrap below zero.
    for (const Case &c : {Case{0, 100, 101}, Case{1, 100, 101}, Case{2, 100, 99}, Case{3, 100, 99},
                          Case{4, 100, 50}, Case{9, 0, 0}}) {
        SetReload(c.reload);
        Run(0, 0);
        ManualClock::Advance(c.gap);
        ReadingCheck();
        EXPECT_EQ(Reload(), c.expected) << "gap " << c.gap << ", reload " << c.reload;
        // The adapted reload is also the new countdown, so it decides how many checks pass before
        // the next clock reading.
        EXPECT_EQ(timer_->qwCountdown, c.expected);
    }
}

// A reload that falls to 0 gives a countdown of 0; such a timer still reads
// the clock at its next check instead of never again.
TEST_F(TimerTickCount, TimerIsStillServedAfterTheReloadFellToZero) {
    SetReload(1);
    Run(10000, 0);
    ManualClock::Advance(3);
    // A countdown of 1 runs out here, and the gap of 3 s lowers the reload from 1 to 0.
    EXPECT_EQ(KTTimerCheck(timer_), KT_OK);
    ASSERT_EQ(Reload(), 0u);
    ManualClock::Advance(20);
    // The countdown is now 0, which has to count as run out; 3 + 20 = 23 elapsed seconds are then
    // found to exceed 10.
    EXPECT_EQ(KTTimerCheck(timer_), KT_TIMER_TIMED_OUT);
}

TEST_F(TimerTickCount, RemainingGivesTheTimeLeftInMilliseconds) {
    uint64_t left = 1;
    Run(0, 0);
    EXPECT_EQ(KTTimerRemaining(timer_, &left), KT_OK);
    EXPECT_EQ(left, 0u) << "no time-out";

    Run(10000, 0);
    ManualClock::Advance(3);
    EXPECT_EQ(KTTimerRemaining(timer_, &left), KT_OK);
    EXPECT_EQ(left, 7000u);
    ManualClock::Advance(10);
    EXPECT_EQ(KTTimerRemaining(timer_, &left), KT_TIMER_TIMED_OUT);
    // After 13 s the time left is 10 - 13 = -3 s. It is stored in an unsigned variable, so a
    // caller has to read it as signed to get -3000.
    EXPECT_EQ(static_cast<int64_t>(left), -3000);
    EXPECT_EQ(KTTimerCheck(timer_), KT_TIMER_TIMED_OUT) << "the time left marked the timer timed out";
}

TEST_F(TimerTickCount, PauseKeepsTheTimeLeftForTheNextStart) {
    Run(10000, 0);
    ManualClock::Advance(3);
    EXPECT_EQ(KTTimerPause(timer_), KT_OK);
    // Pause overwrites the time-out with the seconds left, 10 - 3 = 7. The next start measures
    // from its own moment, so the 100 s of the pause do not count.
    EXPECT_EQ(timer_->qwTimeout, 7u);
    ManualClock::Advance(100);
    EXPECT_EQ(ReadingCheck(), KT_OK) << "a paused timer does not time out";

    ASSERT_EQ(KTTimerStart(timer_), KT_OK);
    ManualClock::Advance(7);
    EXPECT_EQ(ReadingCheck(), KT_OK);
    // 7 s after the restart equal the kept time-out and pass as KT_OK; the 8th second exceeds it.
    ManualClock::Advance(1);
    EXPECT_EQ(ReadingCheck(), KT_TIMER_TIMED_OUT);
}

TEST_F(TimerTickCount, PauseReportsTimeoutAndElapsedInterval) {
    Run(5000, 0);
    ManualClock::Advance(5);
    // With 5 - 5 = 0 seconds left pause reports a time-out at equality, whereas a check needs the
    // elapsed time to be greater.
    EXPECT_EQ(KTTimerPause(timer_), KT_TIMER_TIMED_OUT) << "no time left";
    EXPECT_EQ(timer_->qwTimeout, 0u);
    // The stored time-out of 0 would otherwise mean none, so it is the timer's state that keeps
    // the time-out reported.
    EXPECT_EQ(KTTimerCheck(timer_), KT_TIMER_TIMED_OUT);

    // Initialising again clears the timed-out state, so the same record can be used for the
    // interval part.
    Run(0, 2000);
    ManualClock::Advance(3);
    EXPECT_EQ(KTTimerPause(timer_), KT_TIMER_INTERVAL);
}

TEST_F(TimerTickCount, EndedTimerReportsNothing) {
    Run(1000, 1000);
    ManualClock::Advance(10);
    ASSERT_EQ(KTTimerEnd(timer_), KT_OK);
    // Both limits of 1 s were exceeded by far, so KT_OK even on a clock reading shows that ending
    // the timer silences it.
    EXPECT_EQ(ReadingCheck(), KT_OK);
}

TEST_F(TimerTickCount, NullTimerIsIgnored) {
    uint64_t left = 5;
    EXPECT_EQ(KTTimerCheck(nullptr), KT_OK);
    EXPECT_EQ(KTTimerRemaining(nullptr, &left), KT_OK);
    // The time left is still written for a null timer, as 0, so the caller does not go on with its
    // old value.
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(KTTimerInit(nullptr, 1000, 0), KT_OK);
    EXPECT_EQ(KTTimerStart(nullptr), KT_OK);
    EXPECT_EQ(KTTimerPause(nullptr), KT_OK);
    EXPECT_EQ(KTTimerEnd(nullptr), KT_OK);
    EXPECT_EQ(KTTimerDestroy(nullptr), KT_OK);
    // Create is the exception among these calls: without a place to return the record it cannot
    // succeed.
    EXPECT_NE(KTTimerCreate(nullptr), KT_OK);
}

// With an allocator that keeps statistics, a record of the TICKCOUNT method
// is given back to the allocator by destroy.
class TimerRecords : public kt::test::MemoryTest {
protected:
    void TearDown() override {
        while (kt::test::TimerStarts() > 0) KTTimerShutdown();
        MemoryTest::TearDown();
    }
};

TEST_F(TimerRecords, DestroyFreesTheRecordAndClearsThePointer) {
    BeginWith("Plain");
    ASSERT_EQ(KTTimerStartup(KT_TIMER_METHOD_TICKCOUNT), KT_OK);
    // Usage is taken after the start-up, so the difference below counts the timer's record and not
    // what the start-up allocated.
    const MemUsage before = kt::test::Usage();
    TimerRecord *timer = nullptr;
    ASSERT_EQ(KTTimerCreate(&timer), KT_OK);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->qwState, uint64_t{KT_TIMER_STATE_ENDED});
    EXPECT_EQ(kt::test::Usage().qwDataCount, before.qwDataCount + 1);
    EXPECT_EQ(KTTimerDestroy(&timer), KT_OK);
    EXPECT_EQ(timer, nullptr);
    // All compared usage fields return to their earlier values, so the record is given back in
    // full and not just dropped from the count.
    EXPECT_EQ(kt::test::UsageFields(kt::test::Usage()), kt::test::UsageFields(before));
}

}  // namespace
