// State of the shared-object registry, shared between its files.
//
// Locks, in the only order in which they nest: ghThreadLock, then the
// registry lock. A pool lock is taken with neither held (the registry lock
// is released first) and is held across the pool's callbacks. No lock of the
// registry is ever deleted: the registry lock exists from load and each pool
// lock is created once, on the pool's first use in the process, so a thread
// waiting on one can never find it gone.
#ifndef KT_SHU_INTERNAL_H
#define KT_SHU_INTERNAL_H

#include <cstdint>

#include "kt_shared_objects.h"
#include "kt_thread.h"

namespace kt::shu {

// One name of a pool with the object stored under it.
struct Entry {
    char key[KT_SHU_KEY_SIZE];  // at most 255 characters, always terminated
    void *value;                // read and written only by the callbacks
    uint64_t users;             // successful acquires not yet released
};

// The pool lock guards callbacks, count and entries while the pool is in
// use; the registry lock guards inUse and the lock's creation, and covers the
// fields while the pool is made ready or discarded.
struct Pool {
    RecursiveLock lock;         // created on first use, never deleted
    bool inUse;
    KTShuCreateFn create;
    KTShuReleaseFn release;
    uint64_t count;             // entries in use
    Entry *entries;             // from _ReAllocFixed, grown one entry per new key
};

constexpr int64_t kNotStarted = -1;

struct Registry {
    RecursiveLock lock;         // exists from load
    int64_t starts;             // kNotStarted, else starts not matched by a shut down
    Pool pools[KT_SHU_POOL_COUNT];
};

extern Registry g_registry;

// Codes 0 and 3.
StatusCode Start();
StatusCode Shutdown();
// Codes 1 and 2; the pool number is checked.
StatusCode Acquire(ShuRequest *request);
StatusCode Release(ShuRequest *request);

// Makes sure the registry hears of the kernel's last shut-down while the
// kernel runs: links its init and exit callback on gptLibInitChain and tells
// it of a running kernel. Takes ghThreadLock; call with no registry or pool
// lock held.
void EnsureKernelHook();

// Frees every pool's entries (not the objects in them) and marks the pools
// not in use. Caller holds the registry lock.
void DiscardPools();

}  // namespace kt::shu

#endif
