// Copying a level stack entry into the LLD that a NextLLDString entry is
// read into; the record grows through the appenders of lld_build.h.
#pragma once

#include <cstdint>

#include "datastore/lld/lld_build.h"
#include "kt_lld.h"
#include "kt_lld_next.h"

namespace kt::store {

// Deep-copies a level stack entry into lld as a new level of the object of
// its code (appended when there is none): the level's fields, a copy of its
// ancillary bytes, and for a range level a copy of its range object with no
// tags, for any other level a copy of its tags. 0 or KT_ERR_NO_MEMORY.
StatusCode CopyStackEntry(LLD *lld, const LevelStackEntry &entry);

}  // namespace kt::store
