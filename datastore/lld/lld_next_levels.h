// The level array of one LLD in data-position order: the writer's level
// array of an entry and the receiver's level stack are both built here, so
// that the first levels of each mean the same levels on both sides.
#pragma once

#include <cstdint>

#include "kt_lld.h"
#include "kt_lld_next.h"

namespace kt::store {

// Fills entries (room slots) with the levels of lld, every object in record
// order, each placed by binary search into ascending data-position order;
// a level whose position is already there is left out, and, unless keepAll,
// so is a level whose tags all begin with the byte 0, 5 or 11. *count is the
// number placed. With postcodeMatch, it receives the match number of the
// first tag of the last placed postcode level of level number 0 (0xffff when
// it has no tags or none is placed). KT_ERR_LL2_TOO_MANY_POS, with *count 0,
// when more than room levels would be placed.
StatusCode PlaceLevels(const LLD *lld, LevelStackEntry *entries, uint32_t room, uint32_t *count, bool keepAll,
                       uint32_t *postcodeMatch);

}  // namespace kt::store
