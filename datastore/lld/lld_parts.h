// Pieces shared by the code that frees and edits LLD records.
#pragma once

#include <cstdint>

#include "kt_lld.h"

namespace kt::store {

// Frees the texts of the first count tags and then the tag array.
void FreeTags(LLDTag *tags, uint32_t count);

// Frees an object with every level it holds and its level array.
void DestroyObject(LLDObject *object);

// Takes element index out of an array of count pointers: the later ones move
// down one slot and count falls by one. The slot count stays as it was.
template <typename T>
void TakeOut(T **array, uint32_t &count, uint32_t index) {
    for (uint32_t i = index + 1; i < count; ++i) array[i - 1] = array[i];
    --count;
    array[count] = nullptr;
}

}  // namespace kt::store
