// Thread-local slots and the per-thread kernel state.
//
// Each thread the kernel knows has a TlsArray; a native thread-local pointer
// finds it at once. The arrays are also linked in one list (under ghTlsLock)
// so that a newly allocated slot can be cleared in every thread. The main
// thread's array is recognised by the thread recorded in it, so that a
// pointer left over from before the globals were reset by another thread is
// not taken for the main thread's.
#include <pthread.h>

#include <cstring>

#include "kernel/log/kt_error_internal.h"
#include "kernel/threads/kt_thread_state.h"
#include "kt_thread.h"

extern "C" {
KT_API TlsArray *gptHeadTlsArray = &gtMainTlsArray;
KT_API TlsArray gtMainTlsArray;
KT_API KernelTls gtMainKernelTls;
KT_API uint8_t gabTlsInUse[KT_TLS_SLOTS] = {1};
}

namespace {

// The calling thread's own array: set by kernel threads, adopted host
// threads and the thread that initialised the globals.
thread_local TlsArray *t_ownArray = nullptr;

// State of a host thread the kernel does not know, made on first use.
thread_local KernelTls t_strayTls;
thread_local bool t_strayReady = false;

KernelTls *StrayTls() {
    if (!t_strayReady) {
        std::memset(&t_strayTls, 0, sizeof t_strayTls);
        t_strayTls.bStray = 1;
        t_strayTls.bHostThread = 1;
        t_strayTls.dwErrorMode = __atomic_load_n(&gtMainKernelTls.dwErrorMode, __ATOMIC_RELAXED);
        t_strayReady = true;
    }
    return &t_strayTls;
}

bool ValidSlot(uint32_t slot) { return slot < KT_TLS_SLOTS; }

}  // namespace

namespace kt {

bool IsMainThread() {
    pthread_t main = __atomic_load_n(&gtMainTlsArray.tThread, __ATOMIC_RELAXED);
    return main != 0 && pthread_equal(main, pthread_self());
}

KernelTls *CurrentKernelTls() {
    TlsArray *own = t_ownArray;
    if (own != nullptr && own != &gtMainTlsArray) return static_cast<KernelTls *>(own->apvSlots[0]);
    if (IsMainThread()) return &gtMainKernelTls;
    return StrayTls();
}

TlsArray *CurrentTlsArray() {
    TlsArray *own = t_ownArray;
    return own != nullptr ? own : &gtMainTlsArray;
}

void ResetThreadGlobals() {
    std::memset(gabTlsInUse, 0, sizeof gabTlsInUse);
    gabTlsInUse[0] = 1;
    std::memset(&gtMainKernelTls, 0, sizeof gtMainKernelTls);
    gtMainKernelTls.bHostThread = 1;
    __atomic_store_n(&gtMainKernelTls.dwErrorMode, uint64_t{KT_ERRMODE_REPORT | KT_ERRMODE_HISTORY},
                     __ATOMIC_RELAXED);
    std::memset(gtMainTlsArray.apvSlots, 0, sizeof gtMainTlsArray.apvSlots);
    gtMainTlsArray.ptNext = nullptr;
    gtMainTlsArray.apvSlots[0] = &gtMainKernelTls;
    __atomic_store_n(&gtMainTlsArray.tThread, pthread_self(), __ATOMIC_RELAXED);
    gptHeadTlsArray = &gtMainTlsArray;
    t_ownArray = &gtMainTlsArray;
    ResetTickStart();
}

ErrorHandle *CurrentErrorHandle(KernelTls *ptTls) {
    if (ptTls->ptInstalled != nullptr) return ptTls->ptInstalled;
    if (ptTls->ptDefault != nullptr) return ptTls->ptDefault;
    if (ptTls->bStray) return __atomic_load_n(&gtMainKernelTls.ptDefault, __ATOMIC_ACQUIRE);
    return nullptr;
}

void SetOwnTlsArray(TlsArray *ptArray) { t_ownArray = ptArray; }

TlsArray *OwnTlsArray() { return t_ownArray; }

void LinkTlsArray(TlsArray *ptArray) {
    ptArray->ptNext = gptHeadTlsArray;
    gptHeadTlsArray = ptArray;
}

void UnlinkTlsArray(TlsArray *ptArray) {
    for (TlsArray **link = &gptHeadTlsArray; *link != nullptr; link = &(*link)->ptNext) {
        if (*link == ptArray) {
            *link = ptArray->ptNext;
            ptArray->ptNext = nullptr;
            return;
        }
    }
}

}  // namespace kt

extern "C" KT_API uint32_t KTTlsAlloc(void) {
    uint32_t slot = KT_TLS_NONE;
    _LockGrab(&ghTlsLock);
    for (uint32_t i = 1; i < KT_TLS_SLOTS; ++i) {
        if (gabTlsInUse[i] == 0) {
            gabTlsInUse[i] = 1;
            slot = i;
            break;
        }
    }
    if (slot != KT_TLS_NONE) {
        for (TlsArray *array = gptHeadTlsArray; array != nullptr; array = array->ptNext) {
            array->apvSlots[slot] = nullptr;
        }
    }
    _LockRelease(&ghTlsLock);
    return slot;
}

// Slot 0 is the kernel's and cannot be freed; other numbers outside the
// table are ignored.
extern "C" KT_API void KTTlsFree(uint32_t dwSlot) {
    if (dwSlot == 0 || !ValidSlot(dwSlot)) return;
    _LockGrab(&ghTlsLock);
    gabTlsInUse[dwSlot] = 0;
    _LockRelease(&ghTlsLock);
}

// The calling thread's value in the slot (the main thread's array for a
// thread the kernel does not know); NULL for a slot number outside the table.
extern "C" KT_API void *KTTlsGetValue(uint32_t dwSlot) {
    if (!ValidSlot(dwSlot)) return nullptr;
    _LockGrab(&ghTlsLock);
    void *value = kt::CurrentTlsArray()->apvSlots[dwSlot];
    _LockRelease(&ghTlsLock);
    return value;
}

// Sets the calling thread's value and gives the slot number back; a slot
// number outside 1-31 (slot 0 holds the kernel's own state) changes nothing
// and gives KT_TLS_NONE.
extern "C" KT_API uint32_t KTTlsSetValue(uint32_t dwSlot, void *pvValue) {
    if (dwSlot == 0 || !ValidSlot(dwSlot)) return KT_TLS_NONE;
    _LockGrab(&ghTlsLock);
    kt::CurrentTlsArray()->apvSlots[dwSlot] = pvValue;
    _LockRelease(&ghTlsLock);
    return dwSlot;
}
