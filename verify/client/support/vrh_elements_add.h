// Adding to a caller-owned ascending OLT array that knows its capacity: the
// form the library's own callers use instead of the exported AddElement,
// which trusts the caller to leave room for one more entry.
#pragma once

#include <cstdint>

#include "kt_lld.h"

namespace kt::vrh {

enum class ElementAdd {
    kAdded,    // stored at its place, the count raised
    kPresent,  // already in the array: nothing changed
    kFull,     // not present, but the array holds dwCapacity entries: nothing changed
};

// Inserts *element at its sorted place in array[0..*count) unless it is
// present, refusing when *count has reached capacity.
ElementAdd AddElementBounded(OLT *array, uint32_t *count, uint32_t capacity, const OLT &element);

}  // namespace kt::vrh
