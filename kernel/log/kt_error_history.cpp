// Error histories: creating, deleting and installing ErrorHandles, the main
// history, recording entries, error sections and the lazily formatted
// message of an entry.
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <ctime>

#include "kernel/log/kt_error_internal.h"
#include "kernel/log/kt_log_internal.h"
#include "kernel/threads/kt_thread_state.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

extern "C" {
KT_API ErrorHandle gtMainErrorHandle;
}

namespace {

ErrorEntry g_mainEntries[KT_MAIN_HISTORY_ENTRIES];
// Open handles besides the main one; under ghErrorLogLock.
uint32_t g_openHandles = 0;
std::atomic<uint64_t> g_sequence{0};

void ResetRing(ErrorHandle *handle) {
    handle->iDepth = 0;
    handle->dwNext = 0;
    handle->dwOldest = KT_ERRRING_EMPTY;
}

void Unlink(ErrorHandle *handle) {
    for (ErrorHandle **link = &gtMainErrorHandle.ptNextHandle; *link != nullptr; link = &(*link)->ptNextHandle) {
        if (*link == handle) {
            *link = handle->ptNextHandle;
            handle->ptNextHandle = nullptr;
            return;
        }
    }
}

// Moves one thread-state pointer from its present handle to ptHandle and
// keeps the install counts and owners; the caller holds ghErrorLogLock.
void Reinstall(ErrorHandle **slot, ErrorHandle *ptHandle, ErrorHandle **pptOld) {
    ErrorHandle *previous = *slot;
    if (previous != nullptr) {
        --previous->iInstallCount;
        if ((previous->dwFlags & KT_ERRHANDLE_OWNER) != 0) previous->bHasOwner = 0;
    }
    if (ptHandle != nullptr) {
        ++ptHandle->iInstallCount;
        if ((ptHandle->dwFlags & KT_ERRHANDLE_OWNER) != 0) {
            ptHandle->tOwner = pthread_self();
            ptHandle->bHasOwner = 1;
        }
    }
    // Stray host threads read the main thread's default without the lock.
    __atomic_store_n(slot, ptHandle, __ATOMIC_RELEASE);
    if (pptOld != nullptr) *pptOld = previous;
}

// The slot that a new entry takes, or KT_ERRRING_EMPTY when the ring holds
// no entry at all. The caller holds the handle's lock.
uint32_t TakeSlot(ErrorHandle *handle) {
    if (handle->dwCapacity == 0) return KT_ERRRING_EMPTY;
    if (handle->dwOldest == KT_ERRRING_EMPTY) {
        handle->dwOldest = handle->dwNext;
    } else if (handle->dwNext == handle->dwOldest) {
        handle->dwOldest = (handle->dwOldest + 1) % handle->dwCapacity;
    }
    uint32_t slot = handle->dwNext;
    handle->dwNext = (handle->dwNext + 1) % handle->dwCapacity;
    return slot;
}

uint32_t LatestSlot(const ErrorHandle *handle) {
    if (handle->dwOldest == KT_ERRRING_EMPTY || handle->dwCapacity == 0) return KT_ERRRING_EMPTY;
    return handle->dwNext == 0 ? handle->dwCapacity - 1 : handle->dwNext - 1;
}

void CopyDetail(char *out, const char *detail) {
    size_t length = detail == nullptr ? 0 : strnlen(detail, KT_ERRMSG_MAX);
    if (length != 0) std::memcpy(out, detail, length);
    out[length] = '\0';
}

}  // namespace

namespace kt {

void RecordEntry(ErrorHandle *handle, int code, const char *detail, uint32_t flags, bool skipSame) {
    HandleLock lock(handle);
    if (!lock || handle->dwFlags == 0) return;
    uint32_t latest = LatestSlot(handle);
    ErrorEntry *last = latest == KT_ERRRING_EMPTY ? nullptr : &handle->ptEntries[latest];
    if (skipSame && last != nullptr && last->iCode == code) return;
    bool newSlot = (flags & (KT_ERRENTRY_SECTION_BEGIN | KT_ERRENTRY_PLACEHOLDER)) != 0 || last == nullptr ||
                   (last->dwFlags & KT_ERRENTRY_PLACEHOLDER) == 0 || last->iDepth != handle->iDepth;
    ErrorEntry *entry = last;
    if (newSlot) {
        uint32_t slot = TakeSlot(handle);
        if (slot == KT_ERRRING_EMPTY) return;  // a ring without room
        entry = &handle->ptEntries[slot];
    } else {
        flags |= last->dwFlags & ~KT_ERRENTRY_PLACEHOLDER;  // the placeholder keeps its section flags
    }
    entry->iCode = code;
    entry->dwFlags = flags;
    entry->qwSequence = g_sequence.fetch_add(1, std::memory_order_relaxed) + 1;
    clock_gettime(CLOCK_REALTIME, &entry->tWhen);
    entry->dwThread = static_cast<unsigned long>(pthread_self());
    entry->iDepth = handle->iDepth;
    entry->bOrigin = (flags & KT_ERRENTRY_ORIGIN) != 0 ? 1 : 0;
    entry->bFormatted = 0;
    CopyDetail(entry->sText, detail);
}

const char *EntryMessage(ErrorEntry *entry) {
    if (entry->bFormatted == 0) {
        char message[KT_ERRMSG_MAX + 1];
        {
            ErrorsSuspended quiet;  // a describer's own failures must not record into this handle
            FormatErrorMessage(message, nullptr, entry->bOrigin != 0, entry->iCode, entry->sText);
        }
        std::memcpy(entry->sText, message, sizeof message);
        entry->bFormatted = 1;
    }
    return entry->sText;
}

}  // namespace kt

// Allocates a history of dwCount entries, links it into the list of handles
// and stores it in *pptOut. Every handle gets its own lock. -1001 (with the
// allocation that failed as detail) leaves NULL.
extern "C" KT_API StatusCode ErrorHandleCreate(uint32_t dwFlags, uint32_t dwCount, ErrorHandle **pptOut) {
    if (pptOut == nullptr) return KT_ERR_BAD_ARGUMENT;
    *pptOut = nullptr;
    auto *handle = static_cast<ErrorHandle *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(ErrorHandle)));
    if (handle == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "ErrorHandleCreate", 1);
    if (dwCount != 0) {
        handle->ptEntries =
            static_cast<ErrorEntry *>(_AllocFixed(KT_ALLOC_ZERO, static_cast<uint64_t>(dwCount) * sizeof(ErrorEntry)));
        if (handle->ptEntries == nullptr) {
            KTFreeFixed(handle);
            return _ErrorSignal(KT_ERR_NO_MEMORY, "ErrorHandleCreate signal list", 1);
        }
    }
    _LowLockCreate(&handle->tLock);
    handle->dwFlags = dwFlags | KT_ERRHANDLE_LOCKED;
    handle->dwCapacity = dwCount;
    ResetRing(handle);
    {
        kt::LibraryLockGuard guard(&ghErrorLogLock);
        handle->ptNextHandle = gtMainErrorHandle.ptNextHandle;
        gtMainErrorHandle.ptNextHandle = handle;
        ++g_openHandles;
    }
    *pptOut = handle;
    return KT_OK;
}

extern "C" KT_API StatusCode _ErrorHandleCreate(uint32_t dwFlags, ErrorHandle **pptOut) {
    return ErrorHandleCreate(dwFlags, (dwFlags & KT_ERRHANDLE_LOCKED) != 0 ? KT_MAIN_HISTORY_ENTRIES
                                                                          : KT_THREAD_HISTORY_ENTRIES,
                             pptOut);
}

// Unlinks and frees the handle *pptHandle refers to and gives NULL. The main
// history is never freed here (ErrorHandleMainEnd ends it). A handle still
// installed in the calling thread is taken off it first, so that the thread
// does not record into freed memory.
extern "C" KT_API ErrorHandle *ErrorHandleDelete(ErrorHandle **pptHandle) {
    if (pptHandle == nullptr || *pptHandle == nullptr) return nullptr;
    ErrorHandle *handle = *pptHandle;
    *pptHandle = nullptr;
    if (handle == &gtMainErrorHandle) return nullptr;
    {
        kt::LibraryLockGuard guard(&ghErrorLogLock);
        KernelTls *tls = kt::CurrentKernelTls();
        if (tls->ptInstalled == handle) Reinstall(&tls->ptInstalled, nullptr, nullptr);
        if (tls->ptDefault == handle) Reinstall(&tls->ptDefault, nullptr, nullptr);
        Unlink(handle);
        if (g_openHandles > 0) --g_openHandles;
    }
    _LowLockDelete(&handle->tLock);
    KTFreeFixed(handle->ptEntries);
    KTFreeFixed(handle);
    return nullptr;
}

extern "C" KT_API ErrorHandle *_ErrorHandleDelete(ErrorHandle **pptHandle) { return ErrorHandleDelete(pptHandle); }

extern "C" KT_API void ErrorHandleInstallDefault(KernelTls *ptTls, ErrorHandle *ptHandle, ErrorHandle **pptOld) {
    if (ptTls == nullptr) {
        if (pptOld != nullptr) *pptOld = nullptr;
        return;
    }
    kt::LibraryLockGuard guard(&ghErrorLogLock);
    Reinstall(&ptTls->ptDefault, ptHandle, pptOld);
}

extern "C" KT_API void _ErrorHandleInstall(ErrorHandle *ptHandle) {
    kt::LibraryLockGuard guard(&ghErrorLogLock);
    Reinstall(&kt::CurrentKernelTls()->ptInstalled, ptHandle, nullptr);
}

// Begins the main history: 128 empty entries, the given flags (1 within an
// application, 2 for a library start) and always its own lock, because host
// threads that the kernel never adopted record into it; then it becomes the
// main thread's default history.
extern "C" KT_API StatusCode ErrorHandleMainStart(uint32_t dwFlags) {
    ErrorHandle *main = &gtMainErrorHandle;
    if (main->tLock.dwCreated == 0) _LowLockCreate(&main->tLock);
    {
        kt::LibraryLockGuard guard(&ghErrorLogLock);
        _LockGrab(&main->tLock);
        std::memset(g_mainEntries, 0, sizeof g_mainEntries);
        main->ptEntries = g_mainEntries;
        main->dwCapacity = KT_MAIN_HISTORY_ENTRIES;
        main->dwFlags = dwFlags | KT_ERRHANDLE_LOCKED;
        main->iInstallCount = 0;
        main->bHasOwner = 0;
        ResetRing(main);
        _LockRelease(&main->tLock);
    }
    ErrorHandleInstallDefault(&gtMainKernelTls, main, nullptr);
    return KT_OK;
}

// Ends the main history. Handles still open are reported and left as they
// are (still linked, so that a later start-up's snapshot sees them).
extern "C" KT_API void ErrorHandleMainEnd(void) {
    ErrorHandle *main = &gtMainErrorHandle;
    {
        kt::LibraryLockGuard guard(&ghErrorLogLock);
        if (gtMainKernelTls.ptDefault == main) Reinstall(&gtMainKernelTls.ptDefault, nullptr, nullptr);
        if (gtMainKernelTls.ptInstalled == main) Reinstall(&gtMainKernelTls.ptInstalled, nullptr, nullptr);
    }
    if (main->dwFlags == 0) return;
    uint32_t open;
    {
        kt::LibraryLockGuard guard(&ghErrorLogLock);
        open = g_openHandles;
    }
    if (open != 0) KTReportError("ERROR! Not all Error handles closed", 0);
    kt::LibraryLockGuard guard(&ghErrorLogLock);
    _LockGrab(&main->tLock);
    main->dwFlags = 0;
    _LockRelease(&main->tLock);
    _LowLockDelete(&main->tLock);
}

extern "C" KT_API void ErrorLogReport(StatusCode iCode, const char *psDetail, int iLevel) {
    KernelTls *tls = kt::CurrentKernelTls();
    kt::RecordEntry(kt::CurrentErrorHandle(tls), iCode, psDetail, (iLevel & 1) != 0 ? KT_ERRENTRY_ORIGIN : 0, false);
}

extern "C" KT_API void _ErrorBeginSection(void) {
    ErrorHandle *handle = kt::CurrentErrorHandle(kt::CurrentKernelTls());
    kt::HandleLock lock(handle);
    if (!lock) return;
    ++handle->iDepth;
    kt::RecordEntry(handle, 0, nullptr, KT_ERRENTRY_SECTION_BEGIN | KT_ERRENTRY_PLACEHOLDER, false);
}

extern "C" KT_API void _ErrorEndSection(StatusCode iCode) {
    ErrorHandle *handle = kt::CurrentErrorHandle(kt::CurrentKernelTls());
    kt::HandleLock lock(handle);
    if (!lock) return;
    kt::RecordEntry(handle, iCode, nullptr, KT_ERRENTRY_SECTION_END, true);
    --handle->iDepth;
}
