// Kernel threads, adoption of host threads, sleeping and the thread counters.
//
// A kernel thread carries its own kernel state and a 16-entry error history
// for its whole life and runs with its creator's error mode. A host thread
// adopted with _BeginThread gets the same until its last _EndThread. Both
// are counted in gdwThreadCount, which start-up and shut-down watch.
#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "kernel/log/kt_error_internal.h"
#include "kernel/threads/kt_thread_state.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_thread.h"

extern "C" {
KT_API uint32_t gdwThreadCount;
KT_API int32_t giThreadScopeProcess = 1;
KT_API int32_t giThreadsDetach = 1;
}

namespace {

constexpr uint32_t kThreadHistoryEntries = 16;

// Set by _ThreadEndsLibrary: the last kernel thread to end calls
// KTEndLibrary(0). Guarded by ghTlsLock.
int g_threadEndsLibrary = 0;

// Handed from _ThreadCreate to the new thread; lives on the creator's stack
// until the new thread sets tStarted.
struct StartRecord {
    KTThreadFn pfnFunction;
    void      *pvFirst;
    void      *pvSecond;
    StatusCode iStatus;
    SyncEvent  tStarted;
    uint64_t   dwErrorMode;
};

// The kernel state and slot array of an adopted host thread, one block.
struct HostThreadBlock {
    KernelTls tTls;
    TlsArray  tArray;
};

// Counts the calling thread in and links its array (under ghTlsLock), then
// makes the array the thread's own.
void RegisterThread(TlsArray *array) {
    _LockGrab(&ghTlsLock);
    __atomic_store_n(&gdwThreadCount, gdwThreadCount + 1, __ATOMIC_RELAXED);
    kt::LinkTlsArray(array);
    _LockRelease(&ghTlsLock);
    kt::SetOwnTlsArray(array);
}

// The reverse; gives whether the thread-ends-library flag asks this thread,
// the last one counted, to end the library.
bool UnregisterThread(TlsArray *array) {
    kt::SetOwnTlsArray(nullptr);
    _LockGrab(&ghTlsLock);
    kt::UnlinkTlsArray(array);
    uint32_t count = gdwThreadCount - 1;
    __atomic_store_n(&gdwThreadCount, count, __ATOMIC_RELAXED);
    bool endsLibrary = g_threadEndsLibrary != 0 && count == 0;
    _LockRelease(&ghTlsLock);
    return endsLibrary;
}

// Takes the default history off the thread state and deletes it.
void DropHistory(KernelTls *tls) {
    ErrorHandle *old = nullptr;
    ErrorHandleInstallDefault(tls, nullptr, &old);
    if (old != nullptr) ErrorHandleDelete(&old);
}

void *KernelThreadMain(void *pvRecord) {
    auto *record = static_cast<StartRecord *>(pvRecord);
    KernelTls tls;
    TlsArray array;
    std::memset(&tls, 0, sizeof tls);
    std::memset(&array, 0, sizeof array);
    array.tThread = pthread_self();
    array.apvSlots[0] = &tls;
    RegisterThread(&array);

    ErrorHandle *history = nullptr;
    StatusCode status = ErrorHandleCreate(KT_ERRHANDLE_OWNER, kThreadHistoryEntries, &history);
    if (status == KT_OK) ErrorHandleInstallDefault(&tls, history, nullptr);
    KTThreadFn function = record->pfnFunction;
    void *first = record->pvFirst;
    void *second = record->pvSecond;
    uint64_t mode = record->dwErrorMode;
    record->iStatus = status;
    _EventSet(&record->tStarted);  // the creator's record is gone from here on
    record = nullptr;

    tls.dwErrorMode = mode;
    if (status == KT_OK) function(first, second);

    DropHistory(&tls);
    if (UnregisterThread(&array)) KTEndLibrary(0);
    return nullptr;
}

// Thread attributes from ThreadScope and ThreadsDetach. Linux has no
// process-scope threads; when the configured scope is refused, system scope
// is used.
bool InitAttributes(pthread_attr_t *attributes) {
    if (pthread_attr_init(attributes) != 0) return false;
    int scope = giThreadScopeProcess != 0 ? PTHREAD_SCOPE_PROCESS : PTHREAD_SCOPE_SYSTEM;
    if (pthread_attr_setscope(attributes, scope) != 0 &&
        pthread_attr_setscope(attributes, PTHREAD_SCOPE_SYSTEM) != 0) {
        pthread_attr_destroy(attributes);
        return false;
    }
    int detach = giThreadsDetach != 0 ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE;
    if (pthread_attr_setdetachstate(attributes, detach) != 0) {
        pthread_attr_destroy(attributes);
        return false;
    }
    return true;
}

}  // namespace

// Starts a kernel thread running pfnFunction(pvFirst, pvSecond) and waits
// until it has started. Gives 0, the status of the thread's error-history
// creation (the function is then not run), or -1080 when the thread cannot
// be created.
extern "C" KT_API StatusCode _ThreadCreate(KTThreadFn pfnFunction, void *pvFirst, void *pvSecond) {
    StartRecord record = {pfnFunction, pvFirst, pvSecond, KT_OK, {}, kt::CurrentKernelTls()->dwErrorMode};
    pthread_attr_t attributes;
    if (!InitAttributes(&attributes)) return _ErrorSignal(KT_ERR_THREAD_CREATE, nullptr, 1);
    _EventCreate(&record.tStarted);
    pthread_t thread;
    int rc = pthread_create(&thread, &attributes, KernelThreadMain, &record);
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
        _EventDelete(&record.tStarted);
        return _ErrorSignal(KT_ERR_THREAD_CREATE, nullptr, 1);
    }
    _EventWait(&record.tStarted);
    _EventDelete(&record.tStarted);
    return record.iStatus;
}

// Blocks for dwMs milliseconds on the monotonic clock, however often the
// sleep is interrupted; 0 yields the processor.
extern "C" KT_API void _ThreadSleep(uint32_t dwMs) {
    if (dwMs == 0) {
        sched_yield();
        return;
    }
    const timespec deadline = kt::MonotonicDeadline(dwMs);
    int rc;
    while ((rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr)) == EINTR) {
    }
    if (rc != 0) {
        char message[64];
        std::snprintf(message, sizeof message, "Failure for thread to sleep (%d)", rc);
        HandleFatalError(message);
    }
}

extern "C" KT_API int _ThreadEndsLibrary(int iType) {
    _LockGrab(&ghTlsLock);
    int previous = g_threadEndsLibrary;
    if (iType == 1) g_threadEndsLibrary = 1;
    if (iType == 2) g_threadEndsLibrary = 0;
    _LockRelease(&ghTlsLock);
    return previous;
}

// Adopts the calling host thread: the first call gives it kernel state of
// its own (error mode 0, a 16-entry history) and counts it; later calls, and
// calls from the main thread or a kernel thread, only count the nesting.
// Gives 0, -1081 without memory, or the history creation's failure.
extern "C" KT_API StatusCode _BeginThread(void) {
    if (kt::IsMainThread()) {
        ++gtMainKernelTls.iBeginCount;
        return KT_OK;
    }
    if (TlsArray *own = kt::OwnTlsArray(); own != nullptr && own != &gtMainTlsArray) {
        ++static_cast<KernelTls *>(own->apvSlots[0])->iBeginCount;
        return KT_OK;
    }
    auto *block = static_cast<HostThreadBlock *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(HostThreadBlock)));
    if (block == nullptr) return _ErrorSignal(KT_ERR_HOST_THREAD_STATE, nullptr, 1);
    block->tTls.bHostThread = 1;
    block->tTls.iBeginCount = 1;
    block->tArray.tThread = pthread_self();
    block->tArray.apvSlots[0] = &block->tTls;
    ErrorHandle *history = nullptr;
    StatusCode status = ErrorHandleCreate(KT_ERRHANDLE_OWNER, kThreadHistoryEntries, &history);
    if (status != KT_OK) {
        KTFreeFixed(block);
        return status;
    }
    ErrorHandleInstallDefault(&block->tTls, history, nullptr);
    RegisterThread(&block->tArray);
    return KT_OK;
}

// Ends one _BeginThread; the last one of an adopted host thread releases its
// kernel state. A thread without state of its own changes nothing, and the
// nesting never drops below 0.
extern "C" KT_API void _EndThread(void) {
    if (kt::IsMainThread()) {
        if (gtMainKernelTls.iBeginCount > 0) --gtMainKernelTls.iBeginCount;
        return;
    }
    TlsArray *own = kt::OwnTlsArray();
    if (own == nullptr || own == &gtMainTlsArray) return;
    auto *tls = static_cast<KernelTls *>(own->apvSlots[0]);
    if (tls->iBeginCount <= 0) return;
    if (--tls->iBeginCount > 0 || tls->bHostThread == 0) return;
    UnregisterThread(own);
    DropHistory(tls);
    KTFreeFixed(reinterpret_cast<char *>(own) - offsetof(HostThreadBlock, tArray));
}

extern "C" KT_API int _ThreadOwned(void) {
    if (gbInitInstance == 0) return 0;
    if (kt::IsMainThread()) return gtMainKernelTls.iBeginCount > 0 ? 1 : 0;
    TlsArray *own = kt::OwnTlsArray();
    if (own == nullptr || own == &gtMainTlsArray) return 0;
    const auto *tls = static_cast<const KernelTls *>(own->apvSlots[0]);
    return (tls->bHostThread == 0 || tls->iBeginCount > 0) ? 1 : 0;
}

extern "C" KT_API StatusCode _BeginInstance(void) { return KT_OK; }

extern "C" KT_API void _EndInstance(void) {}

extern "C" KT_API void KTThreadCurrentStr(char *psBuffer) {
    if (psBuffer == nullptr) return;
    std::snprintf(psBuffer, 24, "#%lu", static_cast<unsigned long>(pthread_self()));
}
