// The caller's side of an ini cache info: preparing it, naming its server,
// opening its environment and closing it, which gives back the info's use
// of a cached environment and now and then sweeps the cache.
#include <cstring>

#include "housekeeping/client/house_ini_cache_internal.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

using namespace kt::house;

namespace {

// Gives back the use that the info holds of its cached environment. Caller
// holds the cache lock; the info holds a use under a non-zero key.
StatusCode ReleaseInfoUse(IniCacheInfo *info) {
    uint64_t index = 0;
    HLIST environments = nullptr;
    int found = 0;
    StatusCode status = FindCacheGroup(info, &index, &environments, &found);
    if (status != KT_OK || found == 0) return status;
    IniCacheEntry key{info->qwCacheKey, 0, nullptr};
    uint64_t position = 0;
    status = KTListFind(environments, &key, &position, &found);
    if (status != KT_OK || found == 0) return status;
    ListEntryAccess<IniCacheEntry> entry(environments, position);
    if (!entry) return _ErrorSignal(KT_ERR_NO_MEMORY, "HCL: No memory for cache lookup", 1);
    if (entry->uses > 0) --entry->uses;
    info->qwCacheKey = 0;
    return KT_OK;
}

void KeepFirstFailure(StatusCode &status, StatusCode next) {
    if (status == KT_OK) status = next;
}

}  // namespace

extern "C" KT_API void ClientHouseInitServerCacheInfo(IniCacheInfo *ptInfo, uint32_t dwKind) {
    if (ptInfo == nullptr) return;
    std::memset(ptInfo, 0, sizeof *ptInfo);
    ptInfo->qwState = KT_INICACHE_CLOSED;
    ptInfo->dwKind = dwKind;
}

extern "C" KT_API StatusCode ClientHouseCreateServerCacheKey(IniCacheInfo *ptInfo, const char *psServerAddress) {
    if (ptInfo == nullptr || psServerAddress == nullptr) return KT_OK;
    const size_t size = std::strlen(psServerAddress) + 1;
    auto *copy = static_cast<char *>(_ReAllocFixed(ptInfo->psServerAddress, 0, size));
    if (copy == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "HCL: Unable to allocated server address name", 1);
    std::memcpy(copy, psServerAddress, size);
    ptInfo->psServerAddress = copy;
    return KT_OK;
}

// Opens the info's environment from the file, or empty for an environment
// that a server will fill; the latter makes the group of a server address
// (kind 2) when it is missing.
extern "C" KT_API StatusCode KTIniCacheOpen(IniCacheInfo *ptInfo, const char *psFileName) {
    if (ptInfo == nullptr) return KT_OK;
    ptInfo->qwState = KT_INICACHE_OPEN;
    ptInfo->qwCacheKey = 0;
    StatusCode status = KTIniOpenEx(&ptInfo->tEnv, psFileName);
    if (status == KT_OK && psFileName == nullptr) {
        status = AddGetIniEnvCache(ptInfo, nullptr);
        if (status != KT_OK) ptInfo->qwCacheKey = 0;
    }
    return status;
}

// Gives back the info's use of a cached environment (every period-th such
// close of a table sweeps that table first), then closes the environment,
// releases a pending auxiliary key list and frees the server address.
extern "C" KT_API StatusCode KTIniCacheClose(IniCacheInfo *ptInfo) {
    if (ptInfo == nullptr || ptInfo->qwState == KT_INICACHE_CLOSED) return KT_OK;
    if (g_iniCache.lockCreated.load(std::memory_order_acquire) == 0) {
        KTIniCloseEx(&ptInfo->tEnv);
        KTFreeFixed(ptInfo->psServerAddress);
        ptInfo->psServerAddress = nullptr;
        ptInfo->qwCacheKey = 0;
        ptInfo->qwState = KT_INICACHE_CLOSED;
        return KT_OK;
    }
    IniCacheLock guard;
    StatusCode status = KT_OK;
    if (g_iniCache.started.load(std::memory_order_acquire) != 0 && ptInfo->qwCacheKey != 0 &&
        (ptInfo->qwState & KT_INICACHE_HOLDS_USE) != 0) {
        IniCacheTable &table = GetCacheTable(ptInfo->dwKind);
        // The countdown counts this close; the one that brings it to 0 sweeps.
        if (table.countdown > 0) --table.countdown;
        if (table.countdown == 0) KeepFirstFailure(status, SweepCacheTable(table));
        KeepFirstFailure(status, ReleaseInfoUse(ptInfo));
    }
    KTIniCloseEx(&ptInfo->tEnv);
    if (ptInfo->hAuxKeys != nullptr) KeepFirstFailure(status, ReleaseAuxiliaryCacheList(ptInfo));
    KTFreeFixed(ptInfo->psServerAddress);
    ptInfo->psServerAddress = nullptr;
    ptInfo->qwCacheKey = 0;
    ptInfo->qwState = KT_INICACHE_CLOSED;
    return status;
}
