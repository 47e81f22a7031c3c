// Ordering of the match map.
#include "verify/engine/matching/engine_map.h"

#include <utility>

namespace kt::engine {
namespace {

// Strictly out of order: a belongs after b.
bool MapSortAfter(const MapEntry &a, const MapEntry &b, uint32_t mode) {
    if (a.token != b.token) return a.token > b.token;
    if (mode == 1) return a.first > b.first;
    if (mode == 2) return a.objectCode > b.objectCode;
    return false;
}

}  // namespace

void SortMap(MapEntry *map, uint32_t count, uint32_t mode) {
    if (map == nullptr || count < 2) return;
    // Exchange sort: neighbours swap only when strictly out of order, so
    // equal entries keep their order.
    for (uint32_t end = count; end > 1; --end) {
        bool swapped = false;
        for (uint32_t i = 0; i + 1 < end; ++i) {
            if (MapSortAfter(map[i], map[i + 1], mode)) {
                std::swap(map[i], map[i + 1]);
                swapped = true;
            }
        }
        if (!swapped) break;
    }
}

}  // namespace kt::engine
