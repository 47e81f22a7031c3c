// The client ini cache's process-wide state and the records and helpers
// that its files share: one table per kind of info, each a sorted list of
// groups (one per data id or server address), each group a sorted list of
// cached environments under the server's cache keys.
//
// Locks, in the only order in which they nest: ghThreadLock, then the cache
// lock. The cache lock guards the tables, their groups and entries; its
// creation and deletion run under ghThreadLock. The two flags are atomics
// so that a caller may test them before it takes the cache lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "kt_ini_cache.h"
#include "kt_list.h"
#include "kt_thread.h"

namespace kt::house {

// One cached environment of a group.
struct IniCacheEntry {
    uint64_t key;          // the server's cache key
    uint64_t uses;         // open infos holding a use of it; 0: may be evicted
    IniEnv *environment;   // owned: _AllocFixed, opened empty, filled with copies
};

// The environments cached for one group name.
struct IniCacheGroup {
    char *name;            // owned copy of the group name (KTStoreFixed)
    uint32_t users;        // requests in flight that secured the group; > 0: not swept
    HLIST environments;    // IniCacheEntry records sorted by key (CompareEnvKeys)
};

// The groups of one kind of info.
struct IniCacheTable {
    uint32_t kind;         // KT_INICACHE_DATA_SET or KT_INICACHE_SERVER
    uint32_t countdown;    // closes holding a use left before the next sweep
    uint32_t period;       // the countdown given after a sweep
    HLIST groups;          // IniCacheGroup records, unique, sorted (CompareGroupNames)
};

// Sweep period bounds and step.
constexpr uint32_t kSweepPeriodStep = 256;
constexpr uint32_t kSweepPeriodMax = 0x2000;

// The process-wide state. Everything but the hook node is cleared when the
// lock is first created; the hook node stays as it is, since it may be
// linked on the kernel's chain.
struct IniCacheState {
    std::atomic<uint32_t> lockCreated;
    std::atomic<uint32_t> started;
    RecursiveLock lock;
    IniCacheTable tables[2];
    HookNode hookNode;
};

extern IniCacheState g_iniCache;

// Holds the cache lock for a scope. Only for use while the lock exists
// (lockCreated set).
class IniCacheLock {
public:
    IniCacheLock() { _LockGrab(&g_iniCache.lock); }
    ~IniCacheLock() { _LockRelease(&g_iniCache.lock); }
    IniCacheLock(const IniCacheLock &) = delete;
    IniCacheLock &operator=(const IniCacheLock &) = delete;
};

// Access to one list entry in place (KTListLock), ended with the scope.
template <typename T>
class ListEntryAccess {
public:
    ListEntryAccess(HLIST list, uint64_t position)
        : list_(list), position_(position), entry_(static_cast<T *>(KTListLock(list, position))) {}
    ~ListEntryAccess() { Unlock(); }
    ListEntryAccess(const ListEntryAccess &) = delete;
    ListEntryAccess &operator=(const ListEntryAccess &) = delete;
    T *get() const { return entry_; }
    T *operator->() const { return entry_; }
    explicit operator bool() const { return entry_ != nullptr; }
    // Ends the access early (before the entry is removed from its list).
    void Unlock() {
        if (entry_ != nullptr) KTListUnLock(list_, position_);
        entry_ = nullptr;
    }

private:
    HLIST list_;
    uint64_t position_;
    T *entry_;
};

// Compare functions of the lists: group names byte-wise (the key is an
// IniCacheGroup whose name is set), entry keys and auxiliary keys as
// unsigned 64-bit numbers (the key is an IniCacheEntry, or a uint64_t).
int CompareGroupNames(const void *key, const void *entry, void *user);
int CompareEnvKeys(const void *key, const void *entry, void *user);
int CompareAuxKeys(const void *key, const void *entry, void *user);

// The exit callback on gptLibInitChain: phase 1 frees both tables and
// deletes the cache lock; phase 0 does nothing. Gives 0.
int HouseCacheLibraryHook(int phase);

// The table of a kind: KT_INICACHE_DATA_SET the first, any other the second.
IniCacheTable &GetCacheTable(uint32_t kind);

// The group name of an info (its data id for kind 1, cut to 8 characters
// into the caller's buffer; its server address otherwise), or NULL when it
// has none (an info of kind 2 without a server address).
const char *InfoGroupName(const IniCacheInfo *info, char (&dataId)[sizeof(IniCacheInfo::sDataId) + 1]);

// Searches the info's table for its group. Caller holds the cache lock.
// *found tells whether it exists; then *index is its position and
// *environments its entry list. 0, or the list's status.
StatusCode FindCacheGroup(const IniCacheInfo *info, uint64_t *index, HLIST *environments, int *found);

// Closes and frees an entry's environment.
void FreeCacheEnvironment(IniEnv *environment);

// Frees every group of the table (their environments, names and lists) and
// deletes the group list. Caller holds the cache lock.
void FreeCacheTable(IniCacheTable &table);

// Appends a copy of every section of source to destination, in order; the
// first failure ends the copy and is the result (KT_ERR_NO_MEMORY "Copy
// section" when a section cannot be copied, else the add's status).
StatusCode CopyIniSections(IniEnv *destination, IniEnv *source);

// Evicts every entry without uses from the groups without users, removes
// the groups left empty, adapts the period and sets the countdown to it.
// Caller holds the cache lock. 0, or the first failure.
StatusCode SweepCacheTable(IniCacheTable &table);

// ---- Test seams -------------------------------------------------------------
// Read or set a table's countdown and period under the cache lock; false
// when the cache is not started.
bool ReadCacheTableCounters(uint32_t kind, uint32_t *countdown, uint32_t *period);
bool SetCacheTableCounters(uint32_t kind, uint32_t countdown, uint32_t period);

// A group as seen from outside: its users and its entries in list order.
struct IniCacheGroupView {
    uint32_t users = 0;
    kt::Vector<uint64_t> keys;
    kt::Vector<uint64_t> uses;
};
// False when the cache is not started or has no group of that name.
bool ReadCacheGroup(uint32_t kind, const kt::String &name, IniCacheGroupView *view);
// The number of groups of a table (0 when not started).
uint64_t CountCacheGroups(uint32_t kind);

}  // namespace kt::house
