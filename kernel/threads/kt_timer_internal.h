// State of the timers, shared between their files.
//
// Locks, in the only order in which they nest: ghThreadLock (settings, the
// start count, the array's life), the array lock (the slots of the THREAD
// array), the records lock (the list of allocated records). The array lock
// and the records lock exist from load and are never deleted, so an owner
// that checks a timer while the last shut-down runs never meets a lock that
// is gone.
//
// A slot of the THREAD array is changed by its owner and by the timer thread,
// so every operation on a slot holds the array lock. A record allocated for
// the TICKCOUNT method belongs to one caller and takes no lock; the shared
// countdown reload is an atomic.
#ifndef KT_TIMER_INTERNAL_H
#define KT_TIMER_INTERNAL_H

#include <atomic>
#include <cstdint>

#include "kt_thread.h"
#include "kt_timer.h"

namespace kt::timer {

// ---- The wall clock --------------------------------------------------------

// Gives the wall clock in whole seconds.
using ClockFn = uint64_t (*)();

// Installs a clock in place of time() (NULL: time() again); gives the
// previous one. For tests, so that they never wait for real seconds.
ClockFn SetClock(ClockFn clock);
uint64_t Now();
// now - earlier; when the clock wrapped round (now below earlier),
// 0xFFFFFFFF is added.
uint64_t Elapsed(uint64_t now, uint64_t earlier);

// True while the state has a method bit (the timer runs).
inline bool IsRunning(uint64_t state) { return (state & KT_TIMER_STATE_RUNNING) != 0; }

// ---- Settings ----------------------------------------------------------------

struct Settings {
    int64_t starts = 0;                                  // under ghThreadLock
    std::atomic<uint64_t> method{KT_TIMER_METHOD_NONE};  // changed under ghThreadLock
    std::atomic<uint64_t> tickCheckSeconds{1};           // changed under ghThreadLock
    uint64_t arraySize = KT_TIMER_DEFAULT_ARRAY_SIZE;    // under ghThreadLock
    std::atomic<uint64_t> reload{KT_TIMER_DEFAULT_RELOAD};
};

extern Settings g_settings;

// ---- The THREAD method's array -------------------------------------------

struct ThreadArray {
    RecursiveLock lock = {1, PTHREAD_MUTEX_INITIALIZER, 0, 0};  // exists from load
    std::atomic<TimerRecord *> slots{nullptr};  // written under lock, read without it as a hint
    std::atomic<uint64_t> count{0};             // slots allocated; likewise
    SyncEvent started;                          // the timer thread runs
    SyncEvent stopRequested;
    SyncEvent stopped;                          // the timer thread has finished its loop
    bool threadStarted = false;                 // under ghThreadLock
    std::atomic<uint32_t> periodMs{1000};       // between two marking rounds
};

extern ThreadArray g_array;

// One marking round over the array at the given time: timed-out slots
// become timed out, slots whose interval elapsed get the interval mark.
// Caller holds the array lock.
void MarkArray(uint64_t now);

// True when the timer is a slot of the array. Caller holds the array lock.
bool IsSlot(const TimerRecord *timer);

// Runs fn(timer) with the array lock held when the timer is a slot of the
// THREAD array, else without a lock, and gives its result.
template <typename Fn>
auto WithTimer(TimerRecord *timer, Fn fn) {
    TimerRecord *slots = g_array.slots.load(std::memory_order_acquire);
    if (slots != nullptr && timer >= slots && timer < slots + g_array.count.load(std::memory_order_acquire)) {
        _LockGrab(&g_array.lock);
        // A slot of an array that the last shut-down freed meanwhile is gone:
        // it answers as an ended timer and nothing is written.
        TimerRecord gone{};
        auto result = fn(IsSlot(timer) ? *timer : gone);
        _LockRelease(&g_array.lock);
        return result;
    }
    return fn(*timer);
}

// ---- Life ----------------------------------------------------------------------

// Links the timers' exit callback on the kernel's start-up chain, so that
// the kernel's last shut-down stops the timer thread and frees what the
// timers took from the allocator. Takes ghThreadLock.
void EnsureKernelHook();
// Frees every record still allocated for the TICKCOUNT method.
void FreeAllRecords();
// The last shut-down's work; caller holds ghThreadLock.
void StopFacility();

}  // namespace kt::timer

#endif
