// The dictionary search of one prepared request: walks the tries of every
// dictionary with the terms to search and collates what they found into
// reports through the instance's callbacks.
#ifndef KT_MVS_SEARCH_H
#define KT_MVS_SEARCH_H

#include "dictionary/index/mvs_internal.h"

namespace kt::mvs {

// Runs the search of a request whose terms are classified (flags 0x1 and
// 0x2, threshold and strict first pass in the instance) and whose place
// lists are ordered. Its status is the search's status.
StatusCode MVSDictSearch(MVSInstance *instance, MVSSearchRequest *request);

}  // namespace kt::mvs

#endif
