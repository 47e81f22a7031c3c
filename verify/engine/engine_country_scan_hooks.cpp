// Neutral answers of the scan-time country hooks.
#include "verify/engine/engine_country_scan_hooks.h"

namespace kt::engine {

StatusCode USAProcessPoorLeaf(EngineInstance *, LLD *, MatchItem *, uint32_t) { return KT_OK; }

StatusCode USARetainPlusFour(EngineInstance *, LLD *, uint64_t) { return KT_OK; }

StatusCode FRXAddUniqueChildren(EngineInstance *, void *, uint64_t *, uint64_t *) { return KT_OK; }

void FindInItemOrder(EngineInstance *, const ItemOrderRecord *, uint32_t *index, int32_t *found) {
    if (index != nullptr) *index = 0;
    if (found != nullptr) *found = 0;
}

}  // namespace kt::engine
