// Match collation: reads the data records of the dictionary matches, sweeps
// their data groups across the terms, reports matches through the
// caller's callbacks, and decides whether another pass follows.
#ifndef KT_MVS_COLLATE_H
#define KT_MVS_COLLATE_H

#include "dictionary/search/mvs_search_state.h"

namespace kt::mvs {

// 0: no further pass; 1: another pass with the terms' new allowances; or a
// negative status (-1001, -1012, a file status, a callback's answer).
StatusCode MatchCompare(MVSInstance *instance);

// Frees the data groups and pointer words that the collation read for the
// dictionary matches.
void FreeMatchData(SearchState *state);

}  // namespace kt::mvs

#endif
