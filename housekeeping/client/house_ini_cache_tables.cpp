// The client ini cache's lookups: the compare functions of its lists, the
// group name of an info, finding an info's group, copying sections between
// environments, and the seams through which tests read the tables.
#include <cstring>

#include "housekeeping/client/house_ini_cache_internal.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::house {

namespace {

// Orders and searches the cache's lists and copies ini sections in and out of it. A lookup turns
// an info into a group name, picks the table by kind, and searches it with a key record that has
// only the name filled in. FindCacheGroup takes no lock itself, so its caller must hold the cache
// lock; the counter and group readers at the end take it themselves, after checking that it
// exists.
template <typename T>
int CompareNumbers(T left, T right) {
    return left < right ? -1 : (left > right ? 1 : 0);
}

// Frees a block from _AllocFixed at the end of its scope.
struct FixedBlock {
    char *block;
    ~FixedBlock() { KTFreeFixed(block); }
};

}  // namespace

// Reads nothing but the names, so a search key may leave its other fields zero or null.
int CompareGroupNames(const void *key, const void *entry, void *) {
    // strcmp compares the bytes as unsigned characters.
    return std::strcmp(static_cast<const IniCacheGroup *>(key)->name, static_cast<const IniCacheGroup *>(entry)->name);
}

int CompareEnvKeys(const void *key, const void *entry, void *) {
    return CompareNumbers(static_cast<const IniCacheEntry *>(key)->key, static_cast<const IniCacheEntry *>(entry)->key);
}

// The key must be the record's first 8 bytes; memcpy reads it without asking for alignment.
// Comparing instead of subtracting matters: 0x100000000 against 0 gives 1, while their difference
// cut to 32 bits would be 0 and look equal.
int CompareAuxKeys(const void *key, const void *entry, void *) {
    uint64_t left = 0;
    uint64_t right = 0;
    std::memcpy(&left, key, sizeof left);
    std::memcpy(&right, entry, sizeof right);
    return CompareNumbers(left, right);
}

// The result points into the caller's buffer or at the info's own address string, so it is not to
// be freed and lives no longer than they do. It is null when an info of another kind has no server
// address.
const char *InfoGroupName(const IniCacheInfo *info, char (&dataId)[sizeof(IniCacheInfo::sDataId) + 1]) {
    if (info->dwKind == KT_INICACHE_DATA_SET) {
        // The data id may fill its 8 characters without a terminator.
        const size_t length = strnlen(info->sDataId, sizeof info->sDataId);
        std::memcpy(dataId, info->sDataId, length);
        dataId[length] = '\0';
        return dataId;
    }
    return info->psServerAddress;
}

// A missing name or group is no failure: the status is KT_OK with *found 0, so callers must test
// both. The list handed out still belongs to the group and may be used only while the cache lock
// is held.
StatusCode FindCacheGroup(const IniCacheInfo *info, uint64_t *index, HLIST *environments, int *found) {
    *index = KT_LIST_NO_INDEX;
    *environments = nullptr;
    *found = 0;
    char dataId[sizeof(IniCacheInfo::sDataId) + 1];
    const char *name = InfoGroupName(info, dataId);
    if (name == nullptr) return KT_OK;
    IniCacheTable &table = GetCacheTable(info->dwKind);
    IniCacheGroup key{const_cast<char *>(name), 0, nullptr};
    int present = 0;
    const StatusCode status = KTListFind(table.groups, &key, index, &present);
    if (status != KT_OK || present == 0) return status;
    ListEntryAccess<IniCacheGroup> group(table.groups, *index);
    if (!group) return _ErrorSignal(KT_ERR_NO_MEMORY, "HCL: Retrieve cache group", 1);
    *environments = group->environments;
    *found = 1;
    return KT_OK;
}

// Stops at the first failure and leaves the sections added so far in the destination, so the
// caller must discard or accept a partial copy.
StatusCode CopyIniSections(IniEnv *destination, IniEnv *source) {
    // Headers are patterns: look each name up exactly, so that a header such
    // as "[A*]" does not answer for a later "[AB]".
    const uint32_t mode = KTIniModeEx(source, source->dwMode | KT_INI_EXACT_SECTIONS);
    StatusCode status = KT_OK;
    char name[KT_INI_SECTION_SIZE];
    for (int more = KTIniGetSectionEx(source, 1, name, sizeof name); more != 0 && status == KT_OK;
         more = KTIniGetSectionEx(source, 0, name, sizeof name)) {
        // The copied body is freed at the end of each turn, also when adding it fails.
        FixedBlock body{KTIniCopySectionEx(source, name)};
        status = body.block == nullptr ? _ErrorSignal(KT_ERR_NO_MEMORY, "Copy section", 1)
                                       : KTIniAddSectionEx(destination, name, body.block);
    }
    // Reached after a failure too, since the loop ends through its condition and not by a return.
    KTIniModeEx(source, mode);
    return status;
}

bool ReadCacheTableCounters(uint32_t kind, uint32_t *countdown, uint32_t *period) {
    // Tested before the guard, which needs an existing lock; started is then tested under the
    // lock, because the exit hook clears it there.
    if (g_iniCache.lockCreated.load(std::memory_order_acquire) == 0) return false;
    IniCacheLock guard;
    if (g_iniCache.started.load(std::memory_order_acquire) == 0) return false;
    const IniCacheTable &table = GetCacheTable(kind);
    *countdown = table.countdown;
    *period = table.period;
    return true;
}

// Stores both values unchecked; the next sweep works out a new period from this one and resets the
// countdown to it.
bool SetCacheTableCounters(uint32_t kind, uint32_t countdown, uint32_t period) {
    if (g_iniCache.lockCreated.load(std::memory_order_acquire) == 0) return false;
    IniCacheLock guard;
    if (g_iniCache.started.load(std::memory_order_acquire) == 0) return false;
    IniCacheTable &table = GetCacheTable(kind);
    table.countdown = countdown;
    table.period = period;
    return true;
}

// The view's keys and uses run in parallel, one pair per entry in list order. On false it may be
// untouched or partly filled, so its content counts only on true.
bool ReadCacheGroup(uint32_t kind, const kt::String &name, IniCacheGroupView *view) {
    if (g_iniCache.lockCreated.load(std::memory_order_acquire) == 0) return false;
    IniCacheLock guard;
    if (g_iniCache.started.load(std::memory_order_acquire) == 0) return false;
    IniCacheTable &table = GetCacheTable(kind);
    IniCacheGroup key{const_cast<char *>(name.c_str()), 0, nullptr};
    uint64_t index = 0;
    int found = 0;
    if (KTListFind(table.groups, &key, &index, &found) != KT_OK || found == 0) return false;
    ListEntryAccess<IniCacheGroup> group(table.groups, index);
    if (!group) return false;
    *view = IniCacheGroupView{};
    view->users = group->users;
    uint64_t entries = 0;
    KTListEntries(group->environments, &entries);
    for (uint64_t e = 0; e < entries; ++e) {
        ListEntryAccess<IniCacheEntry> entry(group->environments, e);
        if (!entry) return false;
        view->keys.push_back(entry->key);
        view->uses.push_back(entry->uses);
    }
    return true;
}

// A result of 0 means either an empty table or a cache that is not started.
uint64_t CountCacheGroups(uint32_t kind) {
    if (g_iniCache.lockCreated.load(std::memory_order_acquire) == 0) return 0;
    IniCacheLock guard;
    if (g_iniCache.started.load(std::memory_order_acquire) == 0) return 0;
    uint64_t count = 0;
    KTListEntries(GetCacheTable(kind).groups, &count);
    return count;
}

}  // namespace kt::house
