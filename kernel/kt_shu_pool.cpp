// Operations on one pool of the shared-object registry: acquiring a named
// object (creating its entry on first use) and releasing it, each under the
// pool's lock with the pool's callbacks.
#include <cstring>

#include "kernel/kt_shu_internal.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::shu {

namespace {

// Gives the pool with its lock held, making it ready on its first use since
// the registry started; NULL (status signalled) for a number outside the
// pools.
Pool *TakePool(uint64_t number) {
    if (number >= KT_SHU_POOL_COUNT) {
        _ErrorSignal(KT_ERR_SHU_BAD_REQUEST, "SHR: Pool number out of range", 1);
        return nullptr;
    }
    EnsureKernelHook();
    Pool &pool = g_registry.pools[number];
    _LockGrab(&g_registry.lock);
    if (pool.lock.dwCreated == 0) _LowLockCreate(&pool.lock);
    if (!pool.inUse) {
        pool.inUse = true;
        pool.count = 0;
        pool.entries = nullptr;
    }
    _LockRelease(&g_registry.lock);
    _LockGrab(&pool.lock);
    return &pool;
}

// The first entry whose key equals the request's key field exactly. The
// field may fill all its characters without a terminator; such a key never
// equals a stored one, which holds at most 255.
Entry *Find(Pool &pool, const char *key) {
    for (uint64_t i = 0; i < pool.count; ++i) {
        if (std::strncmp(pool.entries[i].key, key, KT_SHU_KEY_SIZE) == 0) return &pool.entries[i];
    }
    return nullptr;
}

// A new entry for key at the end of the pool; NULL without memory, the pool
// unchanged.
Entry *AddEntry(Pool &pool, const char *key) {
    void *grown = _ReAllocFixed(pool.entries, 0, (pool.count + 1) * sizeof(Entry));
    if (grown == nullptr) return nullptr;
    pool.entries = static_cast<Entry *>(grown);
    Entry &entry = pool.entries[pool.count++];
    KTStrCpyMax(entry.key, key, sizeof entry.key);
    entry.value = nullptr;
    entry.users = 0;
    return &entry;
}

}  // namespace

StatusCode Acquire(ShuRequest *request) {
    Pool *pool = TakePool(request->qwPool);
    if (pool == nullptr) return KT_ERR_SHU_BAD_REQUEST;
    ShuAcquire &acquire = request->u.tAcquire;
    if (pool->count == 0) {
        pool->create = acquire.pfnCreate;
        pool->release = acquire.pfnRelease;
    }
    Entry *entry = Find(*pool, acquire.sKey);
    StatusCode status = KT_OK;
    if (entry == nullptr && acquire.dwMustExist != 0) {
        status = KT_ERR_SHU_NOT_FOUND;
    } else if (pool->create == nullptr) {
        status = _ErrorSignal(KT_ERR_SHU_BAD_REQUEST, "SHR: No create callback", 1);
    } else if (entry == nullptr) {
        entry = AddEntry(*pool, acquire.sKey);
        if (entry == nullptr) status = _ErrorSignal(KT_ERR_NO_MEMORY, "SHR: Can't (re)allocate key space", 1);
    }
    if (status == KT_OK) {
        request->iStatus = KT_OK;
        pool->create(&entry->value, entry->users, request);
        status = static_cast<StatusCode>(request->iStatus);
        if (status == KT_OK) ++entry->users;
    }
    _LockRelease(&pool->lock);
    return status;
}

// A release without a matching acquire (no users left) is ignored like an
// absent key, so the count never wraps round.
StatusCode Release(ShuRequest *request) {
    Pool *pool = TakePool(request->qwPool);
    if (pool == nullptr) return KT_ERR_SHU_BAD_REQUEST;
    Entry *entry = Find(*pool, request->u.tRelease.sKey);
    if (entry != nullptr && entry->users != 0) {
        --entry->users;
        if (pool->release != nullptr) pool->release(&entry->value, request->u.tRelease.pvReleaseValue, entry->users);
    }
    _LockRelease(&pool->lock);
    return KT_OK;
}

}  // namespace kt::shu
