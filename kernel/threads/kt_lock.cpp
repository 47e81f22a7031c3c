// Recursive locks over POSIX mutexes, manual-reset events over one futex
// word, and the library's lock globals.
//
// A failing primitive is a fatal error (HandleFatalError ends the process).
// Timed waits measure time on CLOCK_MONOTONIC, so that a change of the wall
// clock neither ends a wait early nor stretches it.
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "kernel/threads/kt_thread_state.h"
#include "kt_general.h"
#include "kt_thread.h"

extern "C" {
// These two exist from load; start-up creates the others (CreateAppLocks).
KT_API RecursiveLock ghThreadLock = {1, PTHREAD_MUTEX_INITIALIZER, 0, 0};
KT_API RecursiveLock ghHookChainLock = {1, PTHREAD_MUTEX_INITIALIZER, 0, 0};
KT_API RecursiveLock ghTlsLock;
KT_API RecursiveLock ghLogLock;
KT_API RecursiveLock ghFixedLock;
KT_API RecursiveLock ghFileLock;
KT_API RecursiveLock ghTextLock;
KT_API RecursiveLock ghDirLock;
KT_API RecursiveLock ghResourceLock;
KT_API RecursiveLock ghErrorLogLock;
KT_API RecursiveLock ghLocaleLock;
KT_API RecursiveLock ghMemStatsLock;
}

namespace {

// Depth and owner are read without the mutex: a thread can only find its own
// id there while it holds the lock, so a stale value never matches the
// caller. Relaxed atomics keep those reads well-defined.
int32_t LoadDepth(const RecursiveLock *lock) { return __atomic_load_n(&lock->iDepth, __ATOMIC_RELAXED); }
void StoreDepth(RecursiveLock *lock, int32_t depth) { __atomic_store_n(&lock->iDepth, depth, __ATOMIC_RELAXED); }
pthread_t LoadOwner(const RecursiveLock *lock) { return __atomic_load_n(&lock->tOwner, __ATOMIC_RELAXED); }
void StoreOwner(RecursiveLock *lock, pthread_t owner) { __atomic_store_n(&lock->tOwner, owner, __ATOMIC_RELAXED); }

bool HeldByCaller(const RecursiveLock *lock) {
    return LoadDepth(lock) != 0 && pthread_equal(LoadOwner(lock), pthread_self());
}

void TakeOwnership(RecursiveLock *lock) {
    StoreOwner(lock, pthread_self());
    StoreDepth(lock, 1);
}

// Locks the mutex until the absolute monotonic deadline; 0 or an errno value.
int LockUntil(pthread_mutex_t *mutex, const timespec &deadline) {
#if defined(__SANITIZE_THREAD__)
    // This toolchain's ThreadSanitizer does not intercept
    // pthread_mutex_clocklock; use the wall-clock variant with the same
    // remaining time so that the sanitizer sees the acquisition.
    timespec now_mono{};
    timespec now_real{};
    clock_gettime(CLOCK_MONOTONIC, &now_mono);
    clock_gettime(CLOCK_REALTIME, &now_real);
    int64_t remaining_ns = (deadline.tv_sec - now_mono.tv_sec) * 1000000000LL + (deadline.tv_nsec - now_mono.tv_nsec);
    if (remaining_ns < 0) remaining_ns = 0;
    int64_t total_ns = now_real.tv_nsec + remaining_ns;
    timespec real_deadline{now_real.tv_sec + static_cast<time_t>(total_ns / 1000000000LL),
                           static_cast<long>(total_ns % 1000000000LL)};
    return pthread_mutex_timedlock(mutex, &real_deadline);
#else
    return pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
#endif
}

// An event is the word dwSignalled: kEventSet while it is set, and
// kEventSleepers while a waiter may be asleep on it. Setting exchanges the
// whole word in one step and then only hands its address to the kernel, so
// a waiter that sees the event set may delete it at once (a thread's start
// event lives on its creator's stack). A woken waiter needs no lock, so it
// never blocks again behind its waker. The mutex and condition variable of
// the record are kept for its layout and are not used.
constexpr uint32_t kEventSet = 1;
constexpr uint32_t kEventSleepers = 2;

uint32_t LoadEventWord(const SyncEvent *event) { return __atomic_load_n(&event->dwSignalled, __ATOMIC_ACQUIRE); }

// Sleeps while the word still holds expected, at most until the absolute
// monotonic deadline (none: without limit). 0, or the errno value; a wake
// that was not for this event (the address reused after a delete) only
// makes the caller look again.
int FutexWaitUntil(uint32_t *word, uint32_t expected, const timespec *deadline) {
    const long rc = syscall(SYS_futex, word, FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected, deadline, nullptr,
                            FUTEX_BITSET_MATCH_ANY);
    return rc == 0 ? 0 : errno;
}

void FutexWakeAll(uint32_t *word) {
    syscall(SYS_futex, word, FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT_MAX, nullptr, nullptr, 0);
}

// Waits until the event is set or the deadline (none: without limit)
// passes; gives the set flag as it is at the end.
int WaitEventUntil(SyncEvent *event, const timespec *deadline, const char *message) {
    uint32_t *word = &event->dwSignalled;
    for (;;) {
        uint32_t value = LoadEventWord(event);
        if ((value & kEventSet) != 0) return 1;
        if ((value & kEventSleepers) == 0) {
            // Announce the sleeper before sleeping, so that a set wakes it.
            if (!__atomic_compare_exchange_n(word, &value, value | kEventSleepers, false, __ATOMIC_ACQ_REL,
                                             __ATOMIC_ACQUIRE)) {
                continue;
            }
            value |= kEventSleepers;
        }
        const int rc = FutexWaitUntil(word, value, deadline);
        if (rc == ETIMEDOUT) return (LoadEventWord(event) & kEventSet) != 0 ? 1 : 0;
        if (rc != 0 && rc != EAGAIN && rc != EINTR) HandleFatalError(message);
    }
}

}  // namespace

extern "C" KT_API void _LowLockCreate(RecursiveLock *ptLock) {
    std::memset(ptLock, 0, sizeof *ptLock);
    if (pthread_mutex_init(&ptLock->tMutex, nullptr) != 0) HandleFatalError("Failure to create lock");
    ptLock->dwCreated = 1;
}

extern "C" KT_API void _LowLockDelete(RecursiveLock *ptLock) {
    if (ptLock->dwCreated != 0 && pthread_mutex_destroy(&ptLock->tMutex) != 0) {
        HandleFatalError("Failure to delete lock");
    }
    std::memset(ptLock, 0, sizeof *ptLock);
}

extern "C" KT_API void _LockGrab(RecursiveLock *ptLock) {
    if (HeldByCaller(ptLock)) {
        StoreDepth(ptLock, LoadDepth(ptLock) + 1);
        return;
    }
    pthread_mutex_lock(&ptLock->tMutex);
    TakeOwnership(ptLock);
}

extern "C" KT_API int _LockGrabTimed(RecursiveLock *ptLock, uint32_t dwMs) {
    if (HeldByCaller(ptLock)) {
        StoreDepth(ptLock, LoadDepth(ptLock) + 1);
        return 1;
    }
    int rc;
    if (dwMs == KT_WAIT_FOREVER) {
        rc = pthread_mutex_lock(&ptLock->tMutex);
    } else if (dwMs == 0) {
        rc = pthread_mutex_trylock(&ptLock->tMutex);
        if (rc == EBUSY) return 0;
    } else {
        rc = LockUntil(&ptLock->tMutex, kt::MonotonicDeadline(dwMs));
        if (rc == ETIMEDOUT) return 0;
    }
    if (rc != 0) HandleFatalError("Failure to grab lock");
    TakeOwnership(ptLock);
    return 1;
}

// A release by a thread that does not hold the lock is ignored: it would
// otherwise drive the depth negative and unlock a mutex held by another
// thread, leaving the lock broken for good.
extern "C" KT_API void _LockRelease(RecursiveLock *ptLock) {
    if (!HeldByCaller(ptLock)) return;
    int32_t depth = LoadDepth(ptLock);
    if (depth > 1) {
        StoreDepth(ptLock, depth - 1);
        return;
    }
    StoreDepth(ptLock, 0);
    StoreOwner(ptLock, 0);
    pthread_mutex_unlock(&ptLock->tMutex);
}

extern "C" KT_API void _EventCreate(SyncEvent *ptEvent) {
    std::memset(ptEvent, 0, sizeof *ptEvent);
    ptEvent->dwCreated = 1;
}

extern "C" KT_API void _EventDelete(SyncEvent *ptEvent) { std::memset(ptEvent, 0, sizeof *ptEvent); }

// Every waiter wakes; the event stays set until it is reset.
extern "C" KT_API int _EventSet(SyncEvent *ptEvent) {
    const uint32_t before = __atomic_exchange_n(&ptEvent->dwSignalled, kEventSet, __ATOMIC_ACQ_REL);
    if ((before & kEventSleepers) != 0) FutexWakeAll(&ptEvent->dwSignalled);
    return 0;
}

// A sleeper stays announced: the next set must still wake it.
extern "C" KT_API int _EventReset(SyncEvent *ptEvent) {
    __atomic_fetch_and(&ptEvent->dwSignalled, ~kEventSet, __ATOMIC_ACQ_REL);
    return 0;
}

extern "C" KT_API int _EventWait(SyncEvent *ptEvent) {
    WaitEventUntil(ptEvent, nullptr, "Failure to wait for event (2)");
    return 0;
}

extern "C" KT_API int _EventTimedWait(SyncEvent *ptEvent, uint32_t dwMs) {
    if (dwMs == 0) return (LoadEventWord(ptEvent) & kEventSet) != 0 ? 1 : 0;
    if (dwMs == KT_WAIT_FOREVER) return WaitEventUntil(ptEvent, nullptr, "Failure to test event (2)");
    const timespec deadline = kt::MonotonicDeadline(dwMs);
    return WaitEventUntil(ptEvent, &deadline, "Failure to test event (3)");
}
