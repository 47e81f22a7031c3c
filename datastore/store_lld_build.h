// Building the LLD of a store instance's current position from the objects
// on its position stack.
#pragma once

#include <cstdint>

#include "kt_lld.h"
#include "kt_store.h"

namespace kt::store {

struct StoreInstance;

// Room made in a built LLD: objects, and levels per object. A path that
// needs more gives KT_ERR_LL2_TOO_MANY_POS.
constexpr uint32_t kBuiltObjectRoom = 12;
constexpr uint32_t kBuiltLevelRoom = 5;

// Builds the LLD of the current position: levels of the objects above limit
// (every object for limit 0; the current object alone, numbered by its
// ancestors of its code, for limit 0xffffffff). On success frees the LLD in
// *holder and stores the new one; on failure *holder is untouched. lowest
// (or none): in, the caller's lowest-position value; out, the lowest
// qualifying position (0xffffffff for none). Status 0, -1001, -2408, or a
// status of the additional data sets.
StatusCode CreateObjectData(LLD **holder, StoreInstance *instance, uint64_t limit, uint64_t *lowest);

// Frees an LLD built here; none is accepted.
void DestroyObjectData(LLD *lld);

// Request codes 2 and 25.
StatusCode GetPositionLLD(StoreInstance *instance, LL2Request *request);

}  // namespace kt::store
