// Storing or taking a cached environment after a reply: an environment
// fresh from the server is copied into the cache under its key, and an info
// whose reply carried only a key receives the cached sections. Either way
// the info then holds a use of the entry until it is closed.
#include <cstring>

#include "housekeeping/client/house_ini_cache_internal.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

using namespace kt::house;

namespace {

// Makes the info's group in its table; *index receives its position.
// Caller holds the cache lock; the info has a group name.
StatusCode MakeCacheGroup(const IniCacheInfo *info, const char *name, uint64_t *index) {
    IniCacheGroup group{nullptr, 0, nullptr};
    group.name = static_cast<char *>(KTStoreFixed(name, std::strlen(name) + 1));
    group.environments = _ListCreate(0, &CompareEnvKeys, sizeof(IniCacheEntry), nullptr);
    StatusCode status = KT_ERR_NO_MEMORY;
    if (group.name != nullptr && group.environments != nullptr) {
        status = _ListAdd(GetCacheTable(info->dwKind).groups, &group, index);
        if (status == KT_OK && *index == KT_LIST_NO_INDEX) status = KT_ERR_NO_MEMORY;
    }
    if (status != KT_OK) {
        KTListDelete(group.environments);
        KTFreeFixed(group.name);
    }
    return status;
}

// A new entry under the info's key with a copy of the info's sections,
// inserted at the position; on success the info holds its use.
StatusCode StoreFreshEnvironment(IniCacheInfo *info, HLIST environments, uint64_t position) {
    auto *environment = static_cast<IniEnv *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(IniEnv)));
    if (environment == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, nullptr, 1);
    StatusCode status = KTIniOpenEx(environment, nullptr);
    if (status == KT_OK) status = CopyIniSections(environment, &info->tEnv);
    if (status == KT_OK) {
        const IniCacheEntry entry{info->qwCacheKey, 1, environment};
        status = _ListInsert(environments, position, &entry);
    }
    if (status != KT_OK) {
        FreeCacheEnvironment(environment);
        return status;
    }
    info->qwState = (info->qwState | KT_INICACHE_HOLDS_USE) & ~static_cast<uint64_t>(KT_INICACHE_FRESH);
    return KT_OK;
}

// A copy of the info's sections in a new environment, which replaces the
// entry's: the server sent the environment of this key whole again, and
// appending it would repeat every section. Infos that hold uses of the entry
// keep their own copies, so the cached one can be swapped under the lock.
StatusCode ReplaceCachedEnvironment(IniCacheInfo *info, IniCacheEntry *entry) {
    auto *environment = static_cast<IniEnv *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(IniEnv)));
    if (environment == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, nullptr, 1);
    StatusCode status = KTIniOpenEx(environment, nullptr);
    if (status == KT_OK) status = CopyIniSections(environment, &info->tEnv);
    if (status != KT_OK) {
        FreeCacheEnvironment(environment);
        return status;
    }
    FreeCacheEnvironment(entry->environment);
    entry->environment = environment;
    return KT_OK;
}

// The entry holds the info's key already: a fresh environment replaces the
// cached one, else the cached sections are copied into the info. The info's
// use is counted only when it ends up holding it.
StatusCode UseCachedEnvironment(IniCacheInfo *info, IniCacheEntry *entry) {
    ++entry->uses;
    if ((info->qwState & KT_INICACHE_FRESH) != 0) {
        info->qwState = (info->qwState | KT_INICACHE_HOLDS_USE) & ~static_cast<uint64_t>(KT_INICACHE_FRESH);
        return ReplaceCachedEnvironment(info, entry);
    }
    const StatusCode status = CopyIniSections(&info->tEnv, entry->environment);
    if (status == KT_OK) {
        info->qwState |= KT_INICACHE_HOLDS_USE;
    } else {
        // The info will not give the use back at close: take it back now.
        --entry->uses;
    }
    return status;
}

}  // namespace

extern "C" KT_API StatusCode AddGetIniEnvCache(IniCacheInfo *ptInfo, uint32_t *pdwFound) {
    if (pdwFound != nullptr) *pdwFound = 0;
    if (ptInfo == nullptr || g_iniCache.lockCreated.load(std::memory_order_acquire) == 0) return KT_OK;
    IniCacheLock guard;
    if (g_iniCache.started.load(std::memory_order_acquire) == 0) return KT_OK;
    if (ptInfo->psServerAddress == nullptr && ptInfo->qwCacheKey == 0) return KT_OK;

    char dataId[sizeof(IniCacheInfo::sDataId) + 1];
    const char *name = InfoGroupName(ptInfo, dataId);
    // An info of kind 2 without a server address has no group to cache in.
    if (name == nullptr) return KT_OK;
    uint64_t index = 0;
    HLIST environments = nullptr;
    int found = 0;
    StatusCode status = FindCacheGroup(ptInfo, &index, &environments, &found);
    if (status != KT_OK) return status;
    if (found == 0) {
        status = MakeCacheGroup(ptInfo, name, &index);
        if (status != KT_OK) {
            // The info is served without the cache.
            _ErrorSignal(status, "HCL: Create new cache group", 1);
            return KT_OK;
        }
    }

    ListEntryAccess<IniCacheGroup> group(GetCacheTable(ptInfo->dwKind).groups, index);
    if (!group) return _ErrorSignal(KT_ERR_NO_MEMORY, "HCL: Retrieve cache group", 1);
    const IniCacheEntry key{ptInfo->qwCacheKey, 0, nullptr};
    uint64_t position = 0;
    status = KTListFind(group->environments, &key, &position, &found);
    if (status != KT_OK) return status;
    if (found == 0) {
        return ptInfo->qwCacheKey != 0 ? StoreFreshEnvironment(ptInfo, group->environments, position) : KT_OK;
    }
    ListEntryAccess<IniCacheEntry> entry(group->environments, position);
    if (!entry) return _ErrorSignal(KT_ERR_NO_MEMORY, "HCL: No memory for cache lookup", 1);
    status = UseCachedEnvironment(ptInfo, entry.get());
    if (pdwFound != nullptr) *pdwFound = 1;
    return status;
}
