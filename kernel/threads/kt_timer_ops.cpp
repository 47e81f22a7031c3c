// The operations of one timer: set up, start, check (reading the clock
// itself under the TICKCOUNT method), time left, pause and end.
#include "kernel/threads/kt_timer_internal.h"

namespace kt::timer {

namespace {

// Under TICKCOUNT: counts the check and, when the countdown runs out, reads
// the clock, marks the time-out or an elapsed interval, and adapts the
// shared reload so that the clock is read about once per tick-check time.
// A countdown that is already 0 (a reload that fell to 0) reads the clock at
// once, so the timer keeps being served.
void TickCountCheck(TimerRecord &timer) {
    if (timer.qwCountdown > 1) {
        --timer.qwCountdown;
        return;
    }
    const uint64_t now = Now();
    if (timer.qwTimeout != 0 && timer.qwTimeout < Elapsed(now, timer.qwStartTime)) {
        timer.qwState = KT_TIMER_STATE_TIMED_OUT;
    }
    if (timer.qwInterval != 0 && IsRunning(timer.qwState) && timer.qwInterval < Elapsed(now, timer.qwIntervalStart)) {
        timer.qwState |= KT_TIMER_STATE_INTERVAL;
        timer.qwIntervalStart = now;
    }
    const uint64_t gap = Elapsed(now, timer.qwLastRead);
    const uint64_t tick = g_settings.tickCheckSeconds.load(std::memory_order_relaxed);
    uint64_t reload = g_settings.reload.load(std::memory_order_relaxed);
    if (gap > tick) {
        if (reload != 0) reload = gap / 2 > tick ? reload / 2 : reload - 1;
    } else {
        ++reload;
    }
    g_settings.reload.store(reload, std::memory_order_relaxed);
    timer.qwLastRead = now;
    timer.qwCountdown = reload;
}

StatusCode Check(TimerRecord &timer) {
    if (timer.qwState == KT_TIMER_STATE_ENDED || timer.qwState == KT_TIMER_STATE_FREE) return KT_OK;
    if ((timer.qwState & KT_TIMER_METHOD_TICKCOUNT) != 0) TickCountCheck(timer);
    if (timer.qwState == KT_TIMER_STATE_TIMED_OUT) return KT_TIMER_TIMED_OUT;
    if ((timer.qwState & KT_TIMER_STATE_INTERVAL) != 0) {
        timer.qwState &= ~static_cast<uint64_t>(KT_TIMER_STATE_INTERVAL);
        return KT_TIMER_INTERVAL;
    }
    return KT_OK;
}

// A free slot is not touched: reading its time must not take it out of the
// free slots.
StatusCode Remaining(TimerRecord &timer, uint64_t *remainingMs) {
    uint64_t left = 0;
    if (timer.qwState != KT_TIMER_STATE_FREE && timer.qwTimeout != 0) {
        const uint64_t elapsed = Elapsed(Now(), timer.qwStartTime);
        if (timer.qwTimeout < elapsed) timer.qwState = KT_TIMER_STATE_TIMED_OUT;
        left = (timer.qwTimeout - elapsed) * 1000;  // wraps to the negative time when passed
    }
    if (remainingMs != nullptr) *remainingMs = left;
    return timer.qwState == KT_TIMER_STATE_TIMED_OUT ? KT_TIMER_TIMED_OUT : KT_OK;
}

StatusCode Pause(TimerRecord &timer) {
    timer.qwState = KT_TIMER_STATE_READY;
    const uint64_t elapsed = Elapsed(Now(), timer.qwStartTime);
    if (timer.qwTimeout != 0) {
        if (elapsed < timer.qwTimeout) {
            timer.qwTimeout -= elapsed;
        } else {
            timer.qwTimeout = 0;
            timer.qwState = KT_TIMER_STATE_TIMED_OUT;
            return KT_TIMER_TIMED_OUT;
        }
    }
    return timer.qwInterval != 0 && timer.qwInterval < elapsed ? KT_TIMER_INTERVAL : KT_OK;
}

}  // namespace

}  // namespace kt::timer

using kt::timer::WithTimer;

extern "C" KT_API StatusCode KTTimerInit(TimerRecord *ptTimer, uint64_t qwTimeoutMs, uint64_t qwIntervalMs) {
    if (ptTimer == nullptr) return KT_OK;
    return WithTimer(ptTimer, [&](TimerRecord &timer) {
        timer.qwTimeout = qwTimeoutMs / 1000;
        timer.qwInterval = qwIntervalMs / 1000;
        timer.qwState = KT_TIMER_STATE_READY;
        return KT_OK;
    });
}

extern "C" KT_API StatusCode KTTimerStart(TimerRecord *ptTimer) {
    if (ptTimer == nullptr) return KT_OK;
    return WithTimer(ptTimer, [](TimerRecord &timer) {
        const uint64_t now = kt::timer::Now();
        timer.qwStartTime = now;
        timer.qwIntervalStart = now;
        timer.qwLastRead = now;
        timer.qwCountdown = kt::timer::g_settings.reload.load(std::memory_order_relaxed);
        timer.qwState = kt::timer::g_settings.method.load(std::memory_order_relaxed);
        return KT_OK;
    });
}

extern "C" KT_API StatusCode KTTimerCheck(TimerRecord *ptTimer) {
    if (ptTimer == nullptr) return KT_OK;
    return WithTimer(ptTimer, [](TimerRecord &timer) { return kt::timer::Check(timer); });
}

extern "C" KT_API StatusCode KTTimerRemaining(TimerRecord *ptTimer, uint64_t *pqwRemainingMs) {
    if (ptTimer == nullptr) {
        if (pqwRemainingMs != nullptr) *pqwRemainingMs = 0;
        return KT_OK;
    }
    return WithTimer(ptTimer, [&](TimerRecord &timer) { return kt::timer::Remaining(timer, pqwRemainingMs); });
}

extern "C" KT_API StatusCode KTTimerPause(TimerRecord *ptTimer) {
    if (ptTimer == nullptr) return KT_OK;
    return WithTimer(ptTimer, [](TimerRecord &timer) { return kt::timer::Pause(timer); });
}

extern "C" KT_API StatusCode KTTimerEnd(TimerRecord *ptTimer) {
    if (ptTimer == nullptr) return KT_OK;
    return WithTimer(ptTimer, [](TimerRecord &timer) {
        timer.qwState = KT_TIMER_STATE_ENDED;
        return KT_OK;
    });
}
