// The shared copy of the tree's top levels (pool 4): every cached object's
// bytes in tree order, a compact position index and skip indexes over it.
#pragma once

#include <cstdint>

#include "kt_base.h"

namespace kt::store {

constexpr uint32_t kObjectCacheEntries = 20;

struct ObjectCache {
    uint8_t *apbyEntry[kObjectCacheEntries] = {};  // 0 store, 1 position index, 2-19 skip indexes
    uint64_t aqwEntrySize[kObjectCacheEntries] = {};  // bytes used in each entry
    uint64_t qwLastPos = 0;
    uint32_t dwIndexCount = 0;  // 0: an empty cache that never answers
};

}  // namespace kt::store
