// Growing an LLD record in place, for every folder that builds records
// (the store's readers, the country data's example addresses, the premise
// push): objects and levels are appended into pointer arrays whose rooms
// double (first rooms 12 objects and 5 levels), tags into the level's tag
// array, and whatever is appended hangs in the record at once, so that
// freeing the record (KTLL2_DestroyData) frees everything built so far.
// Every piece comes from _AllocFixed.
#pragma once

#include <cstdint>

#include "kt_lld.h"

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

// Appends a tag of the number, unmatched (match number 0xffff), holding
// text, an _AllocFixed block that the level then owns. 0; or
// KT_ERR_NO_MEMORY (signalled with arrayText unless it is none) when the tag
// array cannot grow, the level unchanged and text still the caller's.
StatusCode AppendTag(LLDLevel *level, uint32_t number, char *text, const char *arrayText);

}  // namespace kt::store
