// Life of the shared-object registry: start and shut down (counted per
// user), and its init and exit callback on the kernel's start-up chain, which
// frees the pools' entries while the allocator that gave them still runs.
#include <atomic>

#include "kernel/kt_shu_internal.h"
#include "kernel/kt_started.h"
#include "kt_general.h"
#include "kt_memory.h"

namespace kt::shu {

Registry g_registry = {{1, PTHREAD_MUTEX_INITIALIZER, 0, 0}, kNotStarted, {}};

namespace {

HookNode g_kernelNode;
// Set while the kernel runs with the registry's callback linked; changed
// under ghThreadLock, read without it as a fast check.
std::atomic<bool> g_kernelStarted{false};

// The registry's init (0) and exit (1) callback. The entries of the pools
// come from the kernel's allocator, so the kernel's last shut-down frees them
// here; the objects stored in them belong to their users, who release them
// before they stop.
int KernelPhase(int phase) {
    _LockGrab(&ghThreadLock);
    if (phase == 0) {
        g_kernelStarted.store(true, std::memory_order_release);
    } else if (g_kernelStarted.load(std::memory_order_relaxed)) {
        g_kernelStarted.store(false, std::memory_order_release);
        _LockGrab(&g_registry.lock);
        DiscardPools();
        _LockRelease(&g_registry.lock);
    }
    _LockRelease(&ghThreadLock);
    return KT_OK;
}

void MarkPoolsNotInUse() {
    for (Pool &pool : g_registry.pools) {
        pool.inUse = false;
        pool.entries = nullptr;
        pool.count = 0;
        pool.create = nullptr;
        pool.release = nullptr;
    }
}

}  // namespace

void EnsureKernelHook() {
    if (g_kernelStarted.load(std::memory_order_acquire)) return;
    _LockGrab(&ghThreadLock);
    // The kernel empties its chains at every first start-up, so the node is
    // linked again whenever the registry has not heard of a running kernel.
    KTLibraryHookLock(&gptLibInitChain, &g_kernelNode, reinterpret_cast<KTHookFn>(&KernelPhase), &ghThreadLock);
    if (kt::LibraryStarted()) KernelPhase(0);
    _LockRelease(&ghThreadLock);
}

void DiscardPools() {
    for (Pool &pool : g_registry.pools) {
        if (pool.inUse) KTFreeFixed(pool.entries);
    }
    MarkPoolsNotInUse();
}

StatusCode Start() {
    _LockGrab(&ghThreadLock);
    EnsureKernelHook();
    _LockGrab(&g_registry.lock);
    if (g_registry.starts == kNotStarted) {
        MarkPoolsNotInUse();
        g_registry.starts = 0;
    }
    ++g_registry.starts;
    _LockRelease(&g_registry.lock);
    _LockRelease(&ghThreadLock);
    return KT_OK;
}

// Takes ghThreadLock before the registry lock, as Start does, so that a last
// shut down and a concurrent first start never wait on each other in
// opposite orders.
StatusCode Shutdown() {
    _LockGrab(&ghThreadLock);
    _LockGrab(&g_registry.lock);
    if (g_registry.starts != kNotStarted && --g_registry.starts == 0) {
        g_registry.starts = kNotStarted;
        DiscardPools();
    }
    _LockRelease(&g_registry.lock);
    _LockRelease(&ghThreadLock);
    return KT_OK;
}

}  // namespace kt::shu
