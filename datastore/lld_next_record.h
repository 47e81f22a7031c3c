// Growing the LLD that a NextLLDString entry is read into: objects and
// levels are appended into pointer arrays whose rooms double, and what is
// appended hangs in the record at once, so that freeing the record frees
// everything built so far.
#pragma once

#include <cstdint>

#include "kt_lld.h"
#include "kt_lld_next.h"

namespace kt::store {

// The first object of the code, or none.
LLDObject *FindObject(const LLD *lld, uint32_t code);
// The first level of the level number in object, or none.
LLDLevel *FindLevel(const LLDObject *object, uint32_t levelNum);

// Appends a new empty object of the code; 0 or KT_ERR_NO_MEMORY, signalled
// with arrayText when the pointer array cannot grow and objectText when the
// object cannot be allocated (none: not signalled).
StatusCode AppendObject(LLD *lld, uint32_t code, LLDObject **out, const char *arrayText, const char *objectText);
// The object of the code, appended when there is none.
StatusCode FindOrAppendObject(LLD *lld, uint32_t code, LLDObject **out, const char *arrayText,
                              const char *objectText);

// Appends a new level with the level number, position 0 and the three merged
// values 0xffffffff; 0 or KT_ERR_NO_MEMORY, signalled like AppendObject.
StatusCode AppendLevel(LLDObject *object, uint32_t levelNum, LLDLevel **out, const char *arrayText,
                       const char *levelText);

// Deep-copies a level stack entry into lld as a new level of the object of
// its code (appended when there is none): the level's fields, a copy of its
// ancillary bytes, and for a range level a copy of its range object with no
// tags, for any other level a copy of its tags. 0 or KT_ERR_NO_MEMORY.
StatusCode CopyStackEntry(LLD *lld, const LevelStackEntry &entry);

}  // namespace kt::store
