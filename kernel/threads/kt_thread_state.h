// Per-thread kernel state and the thread-local slot arrays.
//
// Every thread the kernel knows (the main thread, kernel threads, adopted host
// threads) owns a TlsArray whose slot 0 holds its KernelTls. A host thread the
// kernel never adopted reads and writes the main thread's slots, but gets an
// error state of its own (message buffer, error mode, last code) so that two
// such threads never share a buffer; its history entries go to the main
// history, which always carries its own lock.
#ifndef KT_THREAD_STATE_H
#define KT_THREAD_STATE_H

#include <pthread.h>
#include <stdint.h>
#include <time.h>

#include "kt_general.h"

#define KT_TLS_SLOTS 32

typedef struct KernelTls {
    char         sMessage[100];     // KTErrMsg results
    int32_t      iBeginCount;       // nesting of _BeginThread of a host thread
    int32_t      bHostThread;       // 1 main thread and adopted host threads, 0 kernel threads
    int32_t      iErrorDisable;     // reporting suspended while not 0
    int32_t      iLastCode;         // last reported code
    uint64_t     dwErrorMode;       // KT_ERRMODE_* bits; the main thread's is 5
    char         sResText[256];     // texts looked up in the language resource file
    ErrorHandle *ptDefault;         // default error history
    ErrorHandle *ptInstalled;       // installed history, takes the default's place
    int32_t      bStray;            // state of a host thread the kernel does not know
} KernelTls;

typedef struct TlsArray {
    struct TlsArray *ptNext;
    pthread_t        tThread;
    void            *apvSlots[KT_TLS_SLOTS];
} TlsArray;

KT_BEGIN_DECLS
KT_API extern TlsArray *gptHeadTlsArray;
KT_API extern TlsArray  gtMainTlsArray;
KT_API extern KernelTls gtMainKernelTls;
KT_API extern uint8_t   gabTlsInUse[KT_TLS_SLOTS];
KT_END_DECLS

namespace kt {

// The calling thread's kernel state: its own, the main thread's for the main
// thread, or a private state for a host thread the kernel does not know.
// Never NULL.
KernelTls *CurrentKernelTls();

// The calling thread's slot array, or the main thread's for unknown threads.
TlsArray *CurrentTlsArray();

// True when the calling thread is the main thread of the started kernel.
bool IsMainThread();

// Clears the slot table and the main thread's array and state, registers
// the calling thread as the main thread (mode 5) and takes the start of the
// tick count. Part of InitAppGlobals.
void ResetThreadGlobals();

// The error history that the calling thread records into: installed, else
// default; a stray host thread falls back to the main history. May be NULL.
ErrorHandle *CurrentErrorHandle(KernelTls *ptTls);

// ---- For the kernel's thread code --------------------------------------

// Makes ptArray (slot 0 holding its KernelTls) the calling thread's own, or
// forgets it (NULL). Only the thread itself calls it, for itself.
void SetOwnTlsArray(TlsArray *ptArray);
// The array set by SetOwnTlsArray, or NULL.
TlsArray *OwnTlsArray();
// Link an array at the head of the list / unlink it; the caller holds ghTlsLock.
void LinkTlsArray(TlsArray *ptArray);
void UnlinkTlsArray(TlsArray *ptArray);

// Milliseconds of the monotonic clock (arbitrary origin).
uint64_t MonotonicMs();
// The absolute CLOCK_MONOTONIC time dwMs milliseconds from now.
struct timespec MonotonicDeadline(uint32_t dwMs);
// Takes the origin of KTTickCount and gdwStartTickCount now.
void ResetTickStart();

}  // namespace kt

#endif
