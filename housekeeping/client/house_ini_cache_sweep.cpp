// Sweeping a table of the client ini cache: entries that no open info uses
// are evicted from groups that no request has secured, empty groups go, and
// the sweep period adapts (longer while sweeps find nothing, shorter when
// they evict).
#include <algorithm>

#include "housekeeping/client/house_ini_cache_internal.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::house {

namespace {

void KeepFirstFailure(StatusCode &status, StatusCode next) {
    if (status == KT_OK) status = next;
}

// Evicts the group's entries without uses, from the last to the first.
StatusCode EvictUnusedEntries(IniCacheGroup &group, bool *evicted) {
    StatusCode status = KT_OK;
    uint64_t entries = 0;
    KTListEntries(group.environments, &entries);
    for (uint64_t e = entries; e-- > 0;) {
        ListEntryAccess<IniCacheEntry> entry(group.environments, e);
        if (!entry) {
            KeepFirstFailure(status, _ErrorSignal(KT_ERR_NO_MEMORY, "HCL: No memory for cache lookup", 1));
            continue;
        }
        if (entry->uses != 0) continue;
        FreeCacheEnvironment(entry->environment);
        entry->environment = nullptr;
        entry.Unlock();
        KeepFirstFailure(status, KTListRemove(group.environments, e));
        *evicted = true;
    }
    return status;
}

// The next period: 256 longer after a sweep that evicted nothing (up to
// 8192), else halved to a multiple of 256 (at least 256).
uint32_t AdaptPeriod(uint32_t period, bool evicted) {
    if (!evicted) return period + kSweepPeriodStep <= kSweepPeriodMax ? period + kSweepPeriodStep : period;
    return std::max(kSweepPeriodStep, period / (2 * kSweepPeriodStep) * kSweepPeriodStep);
}

}  // namespace

StatusCode SweepCacheTable(IniCacheTable &table) {
    StatusCode status = KT_OK;
    bool evicted = false;
    uint64_t groups = 0;
    KTListEntries(table.groups, &groups);
    for (uint64_t g = groups; g-- > 0;) {
        ListEntryAccess<IniCacheGroup> group(table.groups, g);
        if (!group) {
            KeepFirstFailure(status, _ErrorSignal(KT_ERR_NO_MEMORY, nullptr, 1));
            continue;
        }
        if (group->users != 0) continue;
        KeepFirstFailure(status, EvictUnusedEntries(*group.get(), &evicted));
        uint64_t left = 0;
        KTListEntries(group->environments, &left);
        if (left != 0) continue;
        KTFreeFixed(group->name);
        group->name = nullptr;
        group->environments = KTListDelete(group->environments);
        group.Unlock();
        KeepFirstFailure(status, KTListRemove(table.groups, g));
    }
    table.period = AdaptPeriod(table.period, evicted);
    table.countdown = table.period;
    return status;
}

}  // namespace kt::house
