// The equivalence store.
#include "verify/engine/engine_equiv.h"

namespace kt::engine {

void DestroyEquivalenceStore(EngineEquivalences *) {}
StatusCode AddAllEquivalences(EngineInstance *, const char *, uint64_t) { return KT_OK; }
// KT_OK comes with a null store here, so callers must test the pointer, not just the status; store
// itself must not be null.
StatusCode CreateReuseEquivStore(ReuseEquivStore **store) {
    *store = nullptr;
    return KT_OK;
}
StatusCode AddScoreSkipEquivalences(EngineInstance *) { return KT_OK; }

}  // namespace kt::engine
