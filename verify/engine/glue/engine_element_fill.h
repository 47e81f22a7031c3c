// Taking decoded element lists of the initialise request into the engine's
// element arrays.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/engine/engine_element_array.h"

namespace kt::engine {

// The mask bit of an ObjectCode (ObjectCode modulo 64).
inline uint64_t ElementMaskBit(uint32_t objectCode) { return uint64_t{1} << (objectCode % 64); }

// Copies the OLT of one decoded element.
inline OLT ElementFromInit(const kt::vrc::InitElement &element) {
    return OLT{element.object, element.level, element.item};
}

// Fills an empty array from the list: the count, the elements in the list's
// order in an allocation of their own (none for an empty list) and, with
// withMask, the mask of their ObjectCodes. An allocation failure leaves the
// array empty and gives -1001 with failText (level 1).
StatusCode FillElementArray(ElementArray *array, const kt::vrc::InitElementList &list, bool withMask,
                            const char *failText);

// Frees the array's elements and empties it.
void FreeElementArray(ElementArray *array);

}  // namespace kt::engine
