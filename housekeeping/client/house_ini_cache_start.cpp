// Start and exit of the client ini cache: the process-wide state, the
// first start that creates the cache lock and the two tables, and the exit
// callback that frees them at the kernel's last shut-down.
#include <cstring>

#include "housekeeping/client/house_ini_cache_internal.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::house {

// Sets up and tears down two group tables shared by the whole process behind one lock. Startup
// links the exit hook, creates the lock once under ghThreadLock, then builds the tables under the
// cache lock; the hook frees the tables first and deletes the lock last. Two flags publish the
// progress: lockCreated says that the lock may be taken, started that the tables may be used.
static_assert(sizeof(IniCacheInfo) == 256, "IniCacheInfo is a 256-byte record");

IniCacheState g_iniCache;

namespace {

// The order must match GetCacheTable, which hands out tables[0] for the data set kind and
// tables[1] for every other value.
constexpr uint32_t kKinds[2] = {KT_INICACHE_DATA_SET, KT_INICACHE_SERVER};

// Clears everything but the hook node, which may be linked on the chain.
void ClearCacheState() {
    g_iniCache.lockCreated.store(0, std::memory_order_relaxed);
    g_iniCache.started.store(0, std::memory_order_relaxed);
    std::memset(&g_iniCache.lock, 0, sizeof g_iniCache.lock);
    std::memset(g_iniCache.tables, 0, sizeof g_iniCache.tables);
}

// Makes both tables. Caller holds the cache lock. On failure nothing stays
// made, so that a later start tries again.
StatusCode MakeCacheTables() {
    for (int i = 0; i < 2; ++i) {
        IniCacheTable &table = g_iniCache.tables[i];
        table.kind = kKinds[i];
        table.countdown = kSweepPeriodStep;
        table.period = kSweepPeriodStep;
        table.groups = _ListCreate(KT_LIST_UNIQUE, &CompareGroupNames, sizeof(IniCacheGroup), nullptr);
        if (table.groups == nullptr) {
            // When the second list fails, i is 1 and tables[0] already owns a list, so the loop
            // runs over both tables.
            for (IniCacheTable &made : g_iniCache.tables) made.groups = KTListDelete(made.groups);
            return _ErrorSignal(KT_ERR_NO_MEMORY, "HCL: Global INIENV Cache table", 1);
        }
    }
    return KT_OK;
}

}  // namespace

IniCacheTable &GetCacheTable(uint32_t kind) {
    return kind == KT_INICACHE_DATA_SET ? g_iniCache.tables[0] : g_iniCache.tables[1];
}

void FreeCacheEnvironment(IniEnv *environment) {
    if (environment == nullptr) return;
    KTIniCloseEx(environment);
    KTFreeFixed(environment);
}

// Frees from the inside out, because the list records hold only pointers to the environments and
// names. Unlike a sweep it ignores uses and users, so entries still in use go too.
void FreeCacheTable(IniCacheTable &table) {
    uint64_t groups = 0;
    KTListEntries(table.groups, &groups);
    for (uint64_t g = 0; g < groups; ++g) {
        ListEntryAccess<IniCacheGroup> group(table.groups, g);
        if (!group) continue;
        uint64_t entries = 0;
        KTListEntries(group->environments, &entries);
        for (uint64_t e = 0; e < entries; ++e) {
            ListEntryAccess<IniCacheEntry> entry(group->environments, e);
            if (entry) FreeCacheEnvironment(entry->environment);
        }
        group->environments = KTListDelete(group->environments);
        KTFreeFixed(group->name);
        group->name = nullptr;
    }
    table.groups = KTListDelete(table.groups);
}

int HouseCacheLibraryHook(int phase) {
    if (phase != 1) return KT_OK;
    _LockGrab(&ghThreadLock);
    if (g_iniCache.lockCreated.load(std::memory_order_acquire) != 0 &&
        g_iniCache.started.load(std::memory_order_acquire) != 0) {
        // ghThreadLock is given up before the cache lock is taken, so the hook does not hold both
        // at once; ClientHouseCacheStartup keeps to the same rule.
        _LockRelease(&ghThreadLock);
        {
            IniCacheLock guard;
            for (IniCacheTable &table : g_iniCache.tables) FreeCacheTable(table);
            g_iniCache.started.store(0, std::memory_order_release);
        }
        _LockGrab(&ghThreadLock);
    }
    if (g_iniCache.lockCreated.load(std::memory_order_acquire) != 0) {
        // The flag drops before the lock is deleted, so a caller that reads 0 returns without
        // touching the lock.
        g_iniCache.lockCreated.store(0, std::memory_order_release);
        _LowLockDelete(&g_iniCache.lock);
    }
    _LockRelease(&ghThreadLock);
    return KT_OK;
}

}  // namespace kt::house

using namespace kt::house;

extern "C" KT_API StatusCode ClientHouseCacheStartup(void) {
    KTLibraryHookLock(&gptLibInitChain, &g_iniCache.hookNode, reinterpret_cast<KTHookFn>(&HouseCacheLibraryHook),
                      &ghThreadLock);
    _LockGrab(&ghThreadLock);
    if (g_iniCache.lockCreated.load(std::memory_order_acquire) == 0) {
        // Must come before _LowLockCreate, because it zeroes the lock's bytes. A repeated start
        // skips it and so keeps the live tables.
        ClearCacheState();
        _LowLockCreate(&g_iniCache.lock);
        g_iniCache.lockCreated.store(1, std::memory_order_release);
    }
    _LockRelease(&ghThreadLock);

    IniCacheLock guard;
    if (g_iniCache.started.load(std::memory_order_acquire) != 0) return KT_OK;
    const StatusCode status = MakeCacheTables();
    // After a failure started stays 0 while lockCreated stays 1, so the next start keeps the lock
    // and only tries the tables again.
    if (status == KT_OK) g_iniCache.started.store(1, std::memory_order_release);
    return status;
}
