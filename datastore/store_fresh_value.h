// Resetting records and pointer arrays on hot paths by copying a constant
// value: the compiler turns such a copy into a few vector stores, where it
// would clear the block with a string instruction that costs tens of cycles
// on each call.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace kt::store {

// The block becomes a value-initialised T (for a T with default member
// initialisers, those values); gives it. The copy creates the object.
template <class T>
T *ResetToFresh(void *block) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    static constexpr T kFresh{};
    std::memcpy(block, &kFresh, sizeof(T));
    return static_cast<T *>(block);
}

// The first count slots of a pointer array become none.
template <class T, std::size_t count>
void ResetPointers(T **slots) {
    static constexpr T *kNone[count] = {};
    std::memcpy(slots, kNone, sizeof kNone);
}

}  // namespace kt::store
