// Search items: the word texts that the terms due in a pass are searched
// as, per dictionary, with qualifiers, non-indexed numbers and ZIP+4.
#ifndef KT_MVS_ITEMS_H
#define KT_MVS_ITEMS_H

#include "dictionary/search/mvs_search_state.h"

namespace kt::mvs {

// Empties the item array and builds the items of every term of the
// request with flag 0x1. 0, or -1001 with an "MVS: " detail, or a walk
// status of a qualifier search.
StatusCode BuildItems(MVSInstance *instance);

}  // namespace kt::mvs

#endif
