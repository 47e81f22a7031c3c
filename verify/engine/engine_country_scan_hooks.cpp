// The scan-time country hooks that stay with the engine, and the item-order
// look-up the generic engine shares with the country rules.
#include "verify/engine/engine_country_scan_hooks.h"

namespace kt::engine {

uint32_t ElementsMatch(const ItemOrderRecord &a, const ItemOrderRecord &b) {
    // A value above the element's range stands for any.
    const auto field = [](uint32_t x, uint32_t y, uint32_t any) { return x == y || x > any || y > any; };
    return field(a.objectCode, b.objectCode, 12) && field(a.level, b.level, 4) && field(a.tag, b.tag, 13) &&
                   field(a.instance, b.instance, 5)
               ? 1u
               : 0u;
}

void FindInItemOrder(EngineInstance *instance, const ItemOrderRecord *element, uint32_t *index, int32_t *found) {
    if (found != nullptr) *found = 0;
    if (instance == nullptr || element == nullptr) return;
    const EngineSettings &settings = instance->settings;
    for (uint32_t i = 0; i < settings.itemOrderCount && settings.itemOrder != nullptr; ++i) {
        if (ElementsMatch(settings.itemOrder[i], *element) == 0) continue;
        if (index != nullptr) *index = i;
        if (found != nullptr) *found = 1;
        return;
    }
}

}  // namespace kt::engine
