// The result scanning's and the partial matching's calls into the country
// rules, which live with their country's rules (rules/).
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {

// USA: decides, for a leaf match that lacks premise information, whether
// partial matches may be considered later (items: the match's path).
StatusCode USAProcessPoorLeaf(EngineInstance *instance, LLD *lld, MatchItem *items, uint32_t count);
// USA: completes the LLD of a partial match at the position with a
// retained plus-four where one was collected.
StatusCode USARetainPlusFour(EngineInstance *instance, LLD *lld, uint64_t position);
// France: moves *position down through only children that add nothing the
// item order ranks above the start, adding their object bits to
// *objectBits. A store status.
StatusCode FRXAddUniqueChildren(EngineInstance *instance, void *store, uint64_t *position, uint64_t *objectBits);
// 1 when each of object, level, tag and instance is equal, or either value
// is above 12, 4, 13, 5 respectively (any).
uint32_t ElementsMatch(const ItemOrderRecord &a, const ItemOrderRecord &b);
// The index of the first item order entry whose element matches the given
// one; *found 1 when there is one, else 0.
void FindInItemOrder(EngineInstance *instance, const ItemOrderRecord *element, uint32_t *index, int32_t *found);

}  // namespace kt::engine
