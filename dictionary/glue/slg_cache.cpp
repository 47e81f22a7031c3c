// The result cache of best-only mode: room for more results (raising the
// rank key when full), adding a copy of a result, the reset between
// searches, and the shared store of the results' UnmatchedTermBlocks.
#include <algorithm>
#include <cstring>
#include <new>

#include "dictionary/glue/slg_glue.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_mvs.h"

namespace kt::slg {
namespace {

constexpr size_t kSlgCacheGrowthStep = 50;

}  // namespace

StatusCode CacheMakeRoom(MorvaneGlueInstance &instance, uint64_t k) {
    if (instance.maxResults >= instance.cache.size() + k) return KT_OK;
    instance.overflow = 1;
    // Only strictly better results are worth keeping from now on; when
    // every term is already matched none can come.
    if (instance.bestCount < instance.terms.size()) {
        CacheReset(instance, instance.bestCount, instance.bestSecond + 1);
        return kSlgSkip;
    }
    return KT_ERR_MVS_OVERFLOW;
}

StatusCode CacheAdd(MorvaneGlueInstance &instance, SingleLineResult &result, bool ownCopy) {
    const StatusCode room = CacheMakeRoom(instance, 1);
    if (room != KT_OK) return room;
    if (instance.cache.size() == instance.cache.capacity()) {
        const StatusCode allocated = kt::NoMemoryStatus([&] {
            // At least a step more, and twice the size once that is larger:
            // growing by a fixed step copied the whole cache every step,
            // minutes of copying for the addresses below a large place.
            instance.cache.reserve(instance.cache.size() + std::max(kSlgCacheGrowthStep, instance.cache.size()));
        }, "MVG: unable to allocate result cache");
        if (allocated != KT_OK) return allocated;
    }
    instance.overflow = 0;
    SingleLineResult copy = result;
    copy.next = nullptr;
    if (ownCopy) {
        copy.data = nullptr;
        const StatusCode status = CombineLLData(instance.store, result.data, nullptr, &copy.data);
        if (status != KT_OK) return status;
    } else {
        // The cache takes the record over.
        result.data = nullptr;
        result.ownsData = false;
    }
    copy.ownsData = true;
    instance.cache.push_back(copy);
    return KT_OK;
}

void CacheReset(MorvaneGlueInstance &instance, uint32_t bestCount, uint32_t bestSecond) {
    for (SingleLineResult &result : instance.cache) {
        if (result.ownsData) DeleteLLData(&result.data, 1);
    }
    instance.cache.clear();
    instance.bestCount = bestCount;
    instance.bestSecond = bestSecond;
    for (char *text : instance.premiseTexts) KTFreeFixed(text);
    instance.premiseTexts.clear();
    instance.unmatchedCache.clear();
}

StatusCode ShareUnmatchedBlock(MorvaneGlueInstance &instance, const uint8_t *block, uint32_t length,
                               const uint8_t **shared) {
    *shared = nullptr;
    if (block == nullptr || length == 0) return KT_OK;
    for (const kt::Vector<uint8_t> &entry : instance.unmatchedCache) {
        if (entry.size() == length && std::memcmp(entry.data(), block, length) == 0) {
            *shared = entry.data();
            return KT_OK;
        }
    }
    const StatusCode allocated = kt::NoMemoryStatus([&] {
        instance.unmatchedCache.emplace_back(block, block + length);
    }, "MVG: unable to allocated unmatched cache entry");
    if (allocated != KT_OK) return allocated;
    *shared = instance.unmatchedCache.back().data();
    return KT_OK;
}

}  // namespace kt::slg
