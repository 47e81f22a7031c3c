// The walks of one search pass: every dictionary's word trie walked with
// that dictionary's search items of the pass.
#ifndef KT_MVS_SEARCH_PASS_H
#define KT_MVS_SEARCH_PASS_H

#include "dictionary/search/mvs_search_state.h"

namespace kt::mvs {

// Walks each dictionary of the instance's list in order with its items
// (matching index and dictionary number), at most kMaxItemsPerWalk items
// per walk, adding to the dictionary matches. 0, -1001, or a node fetch's,
// recording's or the abort callback's status.
StatusCode WalkPassDictionaries(MVSInstance *instance);

}  // namespace kt::mvs

#endif
