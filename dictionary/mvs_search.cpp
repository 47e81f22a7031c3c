// The dictionary search. The trie walk and the collation are not built yet:
// a search finds nothing and succeeds.
#include "dictionary/mvs_search.h"

namespace kt::mvs {

StatusCode MVSDictSearch(MVSInstance *, MVSSearchRequest *) { return KT_OK; }

}  // namespace kt::mvs
