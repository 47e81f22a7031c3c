/* Kernel threading: recursive locks, manual-reset events, kernel threads,
 * adoption of host threads, thread-local slots, ticks and tasks. */
#ifndef KT_THREAD_H
#define KT_THREAD_H

#include <pthread.h>
#include "kt_base.h"

KT_BEGIN_DECLS

/* A lock that its holding thread may grab again; embedded in its owner.
 * All-zero is the not-created state. */
typedef struct RecursiveLock {
    uint32_t        dwCreated;   /* 1 after _LowLockCreate */
    pthread_mutex_t tMutex;
    pthread_t       tOwner;      /* holder; meaningful only while iDepth > 0 */
    int32_t         iDepth;      /* nesting of the holder's grabs, 0 while free */
} RecursiveLock;

/* Manual-reset event: stays set for every waiter until reset. dwSignalled
 * is 1 while set; while clear it is 0, or 2 when a waiter may be asleep on
 * it (waiters sleep on that word; waits measure time on the monotonic
 * clock). The mutex and condition are kept for the record's layout and are
 * not used. */
typedef struct SyncEvent {
    uint32_t        dwCreated;
    uint32_t        dwSignalled;
    pthread_mutex_t tMutex;
    pthread_cond_t  tCond;
} SyncEvent;

#define KT_WAIT_FOREVER 0xFFFFFFFFu
#define KT_TLS_NONE     0xFFFFFFFFu

/* Locks and events. A failing POSIX call is a fatal error. */
KT_API void _LowLockCreate(RecursiveLock *ptLock);
KT_API void _LowLockDelete(RecursiveLock *ptLock);
KT_API void _LockGrab(RecursiveLock *ptLock);
KT_API void _LockRelease(RecursiveLock *ptLock);
/* Waits at most dwMs milliseconds (KT_WAIT_FOREVER: no limit); 1 when the
 * lock was taken, 0 on time-out. */
KT_API int  _LockGrabTimed(RecursiveLock *ptLock, uint32_t dwMs);

KT_API void _EventCreate(SyncEvent *ptEvent);
KT_API void _EventDelete(SyncEvent *ptEvent);
KT_API int  _EventSet(SyncEvent *ptEvent);
KT_API int  _EventReset(SyncEvent *ptEvent);
KT_API int  _EventWait(SyncEvent *ptEvent);
/* 0: test only; KT_WAIT_FOREVER: no limit. Gives the signalled flag. */
KT_API int  _EventTimedWait(SyncEvent *ptEvent, uint32_t dwMs);

/* Kernel threads. */
typedef void (*KTThreadFn)(void *pvFirst, void *pvSecond);
KT_API StatusCode _ThreadCreate(KTThreadFn pfnFunction, void *pvFirst, void *pvSecond);
KT_API void       _ThreadSleep(uint32_t dwMs);
KT_API int        _ThreadEndsLibrary(int iType);
KT_API StatusCode _BeginThread(void);
KT_API void       _EndThread(void);
KT_API int        _ThreadOwned(void);
KT_API StatusCode _BeginInstance(void);
KT_API void       _EndInstance(void);
/* Writes "#%lu" with the calling thread's id; buffer of at least 24 bytes. */
KT_API void       KTThreadCurrentStr(char *psBuffer);

/* Thread-local slots 1-31 (slot 0 is the kernel's). */
KT_API uint32_t KTTlsAlloc(void);
KT_API void     KTTlsFree(uint32_t dwSlot);
KT_API void    *KTTlsGetValue(uint32_t dwSlot);
KT_API uint32_t KTTlsSetValue(uint32_t dwSlot, void *pvValue);

/* Tasks and ticks. */
KT_API StatusCode KTTaskCreate(const char *psProgram, const char *psArguments, uint64_t *pqwTask);
KT_API int        KTTaskActive(uint64_t *pqwTask);
KT_API int        KTTaskCurrentStr(char *psBuffer, size_t nSize);
KT_API uint64_t   KTTickCount(void);
KT_API uint64_t   KTTickElapsed(uint64_t qwStart, uint64_t qwEnd);

/* Library-wide thread data. */
KT_API extern uint32_t gdwThreadCount;       /* kernel and adopted host threads alive */
KT_API extern int32_t  giThreadScopeProcess; /* 1 process scope, 0 system scope */
KT_API extern int32_t  giThreadsDetach;      /* 1 kernel threads are detached */
KT_API extern uint64_t gdwStartTickCount;    /* wall-clock ms at initialisation of the globals */

/* The library locks. ghThreadLock and ghHookChainLock exist from load; the
 * others are created by start-up and deleted by the last shut-down. */
KT_API extern RecursiveLock ghThreadLock;
KT_API extern RecursiveLock ghHookChainLock;
KT_API extern RecursiveLock ghTlsLock;
KT_API extern RecursiveLock ghLogLock;
KT_API extern RecursiveLock ghFixedLock;
KT_API extern RecursiveLock ghFileLock;
KT_API extern RecursiveLock ghTextLock;
KT_API extern RecursiveLock ghDirLock;
KT_API extern RecursiveLock ghResourceLock;
KT_API extern RecursiveLock ghErrorLogLock;
KT_API extern RecursiveLock ghLocaleLock;
KT_API extern RecursiveLock ghMemStatsLock;

KT_END_DECLS

#endif
