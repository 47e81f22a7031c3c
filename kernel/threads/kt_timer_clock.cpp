// The timers' wall clock in whole seconds, behind a replaceable function so
// that tests can move time on without waiting, and the difference of two
// readings.
#include <ctime>

#include "kernel/threads/kt_timer_internal.h"

namespace kt::timer {

namespace {

uint64_t SystemClock() { return static_cast<uint64_t>(std::time(nullptr)); }

std::atomic<ClockFn> g_clock{&SystemClock};

}  // namespace

ClockFn SetClock(ClockFn clock) {
    ClockFn previous = g_clock.exchange(clock != nullptr ? clock : &SystemClock);
    return previous == &SystemClock ? nullptr : previous;
}

uint64_t Now() { return g_clock.load(std::memory_order_acquire)(); }

// Readings of a 32-bit clock wrap round; a reading below the earlier one is
// taken as one wrap later.
uint64_t Elapsed(uint64_t now, uint64_t earlier) {
    return now >= earlier ? now - earlier : now + 0xFFFFFFFFu - earlier;
}

}  // namespace kt::timer
