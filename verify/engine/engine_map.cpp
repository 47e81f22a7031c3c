// Ordering of the match map.
#include "verify/engine/engine_map.h"

#include <algorithm>

namespace kt::engine {

// Orders entries by token, then by first character. The stable sort keeps entries with the same
// token and first character in their existing order.
void SortMap(MapEntry *map, uint32_t count, uint32_t mode) {
    if (map == nullptr || count < 2 || mode != 1) return;
    std::stable_sort(map, map + count, [](const MapEntry &a, const MapEntry &b) {
        if (a.token != b.token) return a.token < b.token;
        return a.first < b.first;
    });
}

}  // namespace kt::engine
