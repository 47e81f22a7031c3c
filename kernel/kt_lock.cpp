// Recursive locks and manual-reset events over POSIX mutexes and condition
// variables, and the library's lock globals.
//
// A failing primitive is a fatal error (HandleFatalError ends the process).
// Timed waits measure time on CLOCK_MONOTONIC, so that a change of the wall
// clock neither ends a wait early nor stretches it.
#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "kernel/kt_thread_state.h"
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

void LockEventMutex(SyncEvent *event, const char *message) {
    if (pthread_mutex_lock(&event->tMutex) != 0) HandleFatalError(message);
}

void UnlockEventMutex(SyncEvent *event, const char *message) {
    if (pthread_mutex_unlock(&event->tMutex) != 0) HandleFatalError(message);
}

// Waits under the held event mutex until the event is set.
void WaitSignalled(SyncEvent *event, const char *message) {
    while (event->dwSignalled == 0) {
        if (pthread_cond_wait(&event->tCond, &event->tMutex) != 0) HandleFatalError(message);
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
    pthread_condattr_t attributes;
    if (pthread_condattr_init(&attributes) != 0) HandleFatalError("Failure to create event");
    bool ok = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 &&
              pthread_cond_init(&ptEvent->tCond, &attributes) == 0;
    pthread_condattr_destroy(&attributes);
    if (!ok) HandleFatalError("Failure to create event");
    if (pthread_mutex_init(&ptEvent->tMutex, nullptr) != 0) HandleFatalError("Failure to create event");
    ptEvent->dwCreated = 1;
}

extern "C" KT_API void _EventDelete(SyncEvent *ptEvent) {
    if (ptEvent->dwCreated != 0) {
        pthread_cond_destroy(&ptEvent->tCond);
        pthread_mutex_destroy(&ptEvent->tMutex);
    }
    std::memset(ptEvent, 0, sizeof *ptEvent);
}

extern "C" KT_API int _EventSet(SyncEvent *ptEvent) {
    LockEventMutex(ptEvent, "Failure to set event (1)");
    ptEvent->dwSignalled = 1;
    if (pthread_cond_broadcast(&ptEvent->tCond) != 0) HandleFatalError("Failure to set event (2)");
    UnlockEventMutex(ptEvent, "Failure to set event (2)");
    return 0;
}

extern "C" KT_API int _EventReset(SyncEvent *ptEvent) {
    LockEventMutex(ptEvent, "Failure to reset event (1)");
    ptEvent->dwSignalled = 0;
    UnlockEventMutex(ptEvent, "Failure to reset event (2)");
    return 0;
}

extern "C" KT_API int _EventWait(SyncEvent *ptEvent) {
    LockEventMutex(ptEvent, "Failure to wait for event (1)");
    WaitSignalled(ptEvent, "Failure to wait for event (2)");
    UnlockEventMutex(ptEvent, "Failure to wait for event (3)");
    return 0;
}

extern "C" KT_API int _EventTimedWait(SyncEvent *ptEvent, uint32_t dwMs) {
    LockEventMutex(ptEvent, "Failure to test event (1)");
    if (dwMs == KT_WAIT_FOREVER) {
        WaitSignalled(ptEvent, "Failure to test event (2)");
    } else if (dwMs != 0) {
        const timespec deadline = kt::MonotonicDeadline(dwMs);
        while (ptEvent->dwSignalled == 0) {
            int rc = pthread_cond_timedwait(&ptEvent->tCond, &ptEvent->tMutex, &deadline);
            if (rc == ETIMEDOUT) break;
            if (rc != 0) HandleFatalError("Failure to test event (3)");
        }
    }
    int signalled = ptEvent->dwSignalled != 0 ? 1 : 0;
    UnlockEventMutex(ptEvent, "Failure to test event (4)");
    return signalled;
}
