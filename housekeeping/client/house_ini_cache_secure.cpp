// Securing an info's cache group around a request: before it, the keys of
// the group's cached environments go into the info's auxiliary key list and
// the group counts one more user, so that no sweep evicts them until the
// reply is handled; after it, the user is counted out and the list deleted.
#include "housekeeping/client/house_ini_cache_internal.h"
#include "kt_status_kernel.h"

using namespace kt::house;

namespace {

// Adds the key of every entry to the list.
StatusCode ListEntryKeys(HLIST environments, HLIST keys) {
    uint64_t entries = 0;
    KTListEntries(environments, &entries);
    for (uint64_t e = 0; e < entries; ++e) {
        ListEntryAccess<IniCacheEntry> entry(environments, e);
        if (!entry) return _ErrorSignal(KT_ERR_NO_MEMORY, nullptr, 1);
        const StatusCode status = _ListAdd(keys, &entry->key, nullptr);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace

// Without a group the info gets no list: its request then carries no keys.
extern "C" KT_API StatusCode SecureAuxiliaryCacheList(IniCacheInfo *ptInfo) {
    if (ptInfo == nullptr || g_iniCache.lockCreated.load(std::memory_order_acquire) == 0) return KT_OK;
    IniCacheLock guard;
    if (g_iniCache.started.load(std::memory_order_acquire) == 0) return KT_OK;
    uint64_t index = 0;
    HLIST environments = nullptr;
    int found = 0;
    StatusCode status = FindCacheGroup(ptInfo, &index, &environments, &found);
    if (status != KT_OK || found == 0) return status;

    HLIST keys = _ListCreate(KT_LIST_UNIQUE, &CompareAuxKeys, sizeof(uint64_t), nullptr);
    if (keys == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, nullptr, 1);
    {
        ListEntryAccess<IniCacheGroup> group(GetCacheTable(ptInfo->dwKind).groups, index);
        if (!group) {
            status = _ErrorSignal(KT_ERR_NO_MEMORY, "HCL: Retrieve cache group to secure", 1);
        } else {
            status = ListEntryKeys(group->environments, keys);
            if (status == KT_OK) ++group->users;
        }
    }
    if (status != KT_OK) {
        KTListDelete(keys);
        return status;
    }
    ptInfo->hAuxKeys = keys;
    return KT_OK;
}

extern "C" KT_API StatusCode ReleaseAuxiliaryCacheList(IniCacheInfo *ptInfo) {
    if (ptInfo == nullptr || g_iniCache.lockCreated.load(std::memory_order_acquire) == 0) return KT_OK;
    IniCacheLock guard;
    if (g_iniCache.started.load(std::memory_order_acquire) == 0 || ptInfo->hAuxKeys == nullptr) return KT_OK;
    uint64_t index = 0;
    HLIST environments = nullptr;
    int found = 0;
    StatusCode status = FindCacheGroup(ptInfo, &index, &environments, &found);
    if (status == KT_OK && found != 0) {
        ListEntryAccess<IniCacheGroup> group(GetCacheTable(ptInfo->dwKind).groups, index);
        if (!group) {
            status = _ErrorSignal(KT_ERR_NO_MEMORY, "HCL: Retrieve cache group to secure", 1);
        } else if (group->users > 0) {
            --group->users;
        }
    }
    ptInfo->hAuxKeys = KTListDelete(ptInfo->hAuxKeys);
    return status;
}
