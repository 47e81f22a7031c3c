// The USA sub-premise search: whether the data near a candidate that has a
// premise number but no sub-premise holds sub-premises, in which case the
// input is expected to name one.
#include "kt_status_store.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/rules/usa/rules_usa_checks.h"

namespace kt::engine {

namespace {

bool UsaSubPremiseReadable(uint32_t code) { return code == KT_OBJ_PREMISE || code == KT_OBJ_RANGE; }

// Walks the subtree below the store's position depth first; *found 1 at
// the first premise or range record holding a sub-premise. A move that
// finds nothing ends that branch; any other failure is returned.
StatusCode UsaSubPremiseWalk(void *store, uint32_t *found) {
    uint64_t at = 0;
    uint32_t code = 0;
    StatusCode status = GlueMoveLLD(store, kMoveDown, &at, &code);
    if (status == KT_ERR_LL2_NO_OBJECT) return KT_OK;
    if (status != KT_OK) return status;
    uint64_t depth = 1;
    while (depth != 0) {
        if (UsaSubPremiseReadable(code)) {
            LLD *lld = nullptr;
            status = GlueReadLLData(store, &lld, 0);
            if (status != KT_OK) return status;
            if (ElementExists(lld, 1, KT_OBJ_PREMISE, 1, 0, 0) != 0) {
                *found = 1;
                return KT_OK;
            }
        }
        status = GlueMoveLLD(store, kMoveDown, &at, &code);
        if (status == KT_OK) {
            ++depth;
            continue;
        }
        if (status != KT_ERR_LL2_NO_OBJECT) return status;
        // No child: the next sibling, else up to a parent that has one.
        for (;;) {
            status = GlueMoveLLD(store, kMoveNext, &at, &code);
            if (status == KT_OK) break;
            if (status != KT_ERR_LL2_NO_OBJECT) return status;
            status = GlueMoveLLD(store, kMoveUp, &at, &code);
            if (status == KT_ERR_LL2_NO_OBJECT) return KT_OK;
            if (status != KT_OK) return status;
            if (--depth == 0) break;
        }
    }
    return KT_OK;
}

}  // namespace

StatusCode UsaSubPremiseNearby(EngineInstance *instance, uint64_t position, uint32_t *found) {
    *found = 0;
    void *store = instance->sources.store;
    uint32_t code = 0;
    StatusCode status = PositionLLData(store, &code, position);
    if (status != KT_OK) return status;
    // The scan's root: the position whose results are being scanned.
    const uint64_t root = instance->scan.context.position;
    uint64_t at = position;
    for (;;) {
        status = GlueMoveLLD(store, kMoveUp, &at, &code);
        if (status == KT_ERR_LL2_NO_OBJECT) break;
        if (status != KT_OK) return status;
        if (code == KT_OBJ_PREMISE || code == KT_OBJ_ORGANISATION || at <= root) break;
    }
    status = UsaSubPremiseWalk(store, found);
    const StatusCode back = PositionLLData(store, nullptr, at);
    return status != KT_OK ? status : back;
}

}  // namespace kt::engine
