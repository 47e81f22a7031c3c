// Start-up and shut-down of the timers, counted; for the THREAD method the
// array of timers and the thread that marks them once a second; and the
// timers' exit callback on the kernel's start-up chain.
#include <cstring>

#include "kernel/kt_started.h"
#include "kernel/threads/kt_timer_internal.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::timer {

ThreadArray g_array;

namespace {

HookNode g_kernelNode;
// Set while the kernel runs with the callback linked; changed under
// ghThreadLock.
std::atomic<bool> g_kernelStarted{false};

// Marks the array until the stop is requested; each round is followed by a
// wait of one period (one second, the shortest interval a timer can have)
// that the stop request ends early.
void TimerThread(void *, void *) {
    _EventSet(&g_array.started);
    for (;;) {
        _LockGrab(&g_array.lock);
        MarkArray(Now());
        _LockRelease(&g_array.lock);
        if (_EventTimedWait(&g_array.stopRequested, g_array.periodMs.load(std::memory_order_relaxed)) != 0) break;
    }
    _EventSet(&g_array.stopped);
}

// Gives the array and the events back. Caller holds ghThreadLock; the
// thread is not running.
void FreeArray() {
    _LockGrab(&g_array.lock);
    TimerRecord *slots = g_array.slots.load();
    g_array.slots.store(nullptr, std::memory_order_release);
    g_array.count.store(0, std::memory_order_release);
    _LockRelease(&g_array.lock);
    KTFreeFixed(slots);
    if (g_array.started.dwCreated != 0) _EventDelete(&g_array.started);
    if (g_array.stopRequested.dwCreated != 0) _EventDelete(&g_array.stopRequested);
    if (g_array.stopped.dwCreated != 0) _EventDelete(&g_array.stopped);
}

// Sets up the THREAD method: the array with every slot free, the events and
// the running thread. On a failure everything taken is given back and the
// status returned. Caller holds ghThreadLock.
StatusCode StartThreadMethod() {
    const uint64_t size = g_settings.arraySize;
    TimerRecord *slots = nullptr;
    if (size <= UINT64_MAX / sizeof(TimerRecord)) {
        slots = static_cast<TimerRecord *>(_AllocFixed(KT_ALLOC_ZERO, size * sizeof(TimerRecord)));
    }
    if (slots == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating KTTimerPool array", 1);
    for (uint64_t i = 0; i < size; ++i) slots[i].qwState = KT_TIMER_STATE_FREE;
    _LockGrab(&g_array.lock);
    g_array.count.store(size, std::memory_order_release);
    g_array.slots.store(slots, std::memory_order_release);
    _LockRelease(&g_array.lock);

    _EventCreate(&g_array.started);
    _EventCreate(&g_array.stopRequested);
    _EventCreate(&g_array.stopped);
    StatusCode status = _ThreadCreate(&TimerThread, nullptr, nullptr);
    if (status != KT_OK) {
        FreeArray();
        return status;
    }
    g_array.threadStarted = true;
    _EventWait(&g_array.started);
    return KT_OK;
}

// The timers' init (0) and exit (1) callback. The start is the host's
// (KTTimerStartup); the kernel's last shut-down undoes whatever is still
// started, since the array and the records come from the allocator that
// stops with it and a running timer thread would outlive the kernel.
int KernelPhase(int phase) {
    _LockGrab(&ghThreadLock);
    if (phase == 0) {
        g_kernelStarted.store(true, std::memory_order_release);
    } else if (phase == 1 && g_kernelStarted.load(std::memory_order_relaxed)) {
        g_kernelStarted.store(false, std::memory_order_release);
        if (g_settings.starts > 0) {
            g_settings.starts = 0;
            StopFacility();
        }
        FreeAllRecords();
    }
    _LockRelease(&ghThreadLock);
    return KT_OK;
}

}  // namespace

bool IsSlot(const TimerRecord *timer) {
    const TimerRecord *slots = g_array.slots.load(std::memory_order_relaxed);
    return slots != nullptr && timer >= slots && timer < slots + g_array.count.load(std::memory_order_relaxed);
}

void MarkArray(uint64_t now) {
    TimerRecord *slots = g_array.slots.load(std::memory_order_relaxed);
    const uint64_t count = g_array.count.load(std::memory_order_relaxed);
    for (uint64_t i = 0; i < count; ++i) {
        TimerRecord &timer = slots[i];
        if ((timer.qwState & KT_TIMER_METHOD_THREAD) == 0) continue;
        if (timer.qwTimeout != 0 && timer.qwTimeout < Elapsed(now, timer.qwStartTime)) {
            timer.qwState = KT_TIMER_STATE_TIMED_OUT;  // no longer running
        }
        if (IsRunning(timer.qwState) && timer.qwInterval != 0 &&
            timer.qwInterval < Elapsed(now, timer.qwIntervalStart)) {
            timer.qwState |= KT_TIMER_STATE_INTERVAL;
            timer.qwIntervalStart = now;
        }
    }
}

void EnsureKernelHook() {
    if (g_kernelStarted.load(std::memory_order_acquire)) return;
    _LockGrab(&ghThreadLock);
    // The kernel empties its chains at every first start-up, so the node is
    // linked again whenever the timers have not heard of a running kernel.
    KTLibraryHookLock(&gptLibInitChain, &g_kernelNode, reinterpret_cast<KTHookFn>(&KernelPhase), &ghThreadLock);
    if (kt::LibraryStarted()) KernelPhase(0);
    _LockRelease(&ghThreadLock);
}

void StopFacility() {
    if (g_settings.method.load() == KT_TIMER_METHOD_THREAD) {
        if (g_array.threadStarted) {
            _EventSet(&g_array.stopRequested);
            _EventWait(&g_array.stopped);
            g_array.threadStarted = false;
        }
        FreeArray();
    }
    g_settings.method.store(KT_TIMER_METHOD_NONE);
}

}  // namespace kt::timer

using kt::timer::g_settings;

extern "C" KT_API StatusCode KTTimerStartup(uint64_t qwMethod) {
    kt::timer::EnsureKernelHook();
    StatusCode status = KT_OK;
    _LockGrab(&ghThreadLock);
    if (g_settings.starts == 0) {
        if (g_settings.method.load() == KT_TIMER_METHOD_NONE) {
            // No valid method bit: -997 is signalled, and TICKCOUNT applies.
            KTTimerType(qwMethod, 0, 0);
            if (g_settings.method.load() == KT_TIMER_METHOD_NONE) g_settings.method.store(KT_TIMER_METHOD_TICKCOUNT);
        }
        if (g_settings.method.load() == KT_TIMER_METHOD_THREAD) {
            status = kt::timer::StartThreadMethod();
            // Without its array and thread the THREAD method cannot work;
            // the timers fall back to TICKCOUNT rather than keep a method
            // whose array is missing.
            if (status != KT_OK) g_settings.method.store(KT_TIMER_METHOD_TICKCOUNT);
        }
    }
    ++g_settings.starts;
    _LockRelease(&ghThreadLock);
    return status;
}

extern "C" KT_API StatusCode KTTimerShutdown(void) {
    _LockGrab(&ghThreadLock);
    if (g_settings.starts > 0 && --g_settings.starts == 0) kt::timer::StopFacility();
    _LockRelease(&ghThreadLock);
    return KT_OK;
}
