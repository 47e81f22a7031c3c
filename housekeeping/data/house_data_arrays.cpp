// Arrays of separately allocated blocks (strings or fixed-size records) in
// the kernel allocator: copying and freeing them whole.
#include <cstring>

#include "housekeeping/data/house_data_management.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::house {

// Copies and frees pointer arrays whose blocks are owned one by one. Null blocks and zero-size
// records stay null in the copy, so positions match the source. With kStringBlocks each length is
// measured, so "abc" takes 4 bytes.
StatusCode CopyAllocedPointerArray(void ***out, void *const *blocks, uint64_t count, uint32_t size) {
    *out = nullptr;
    if (count == 0) return KT_OK;
    // Guards the multiplication below against wrapping to a small allocation.
    if (blocks == nullptr || count > UINT64_MAX / sizeof(void *)) return KT_ERR_NO_MEMORY;
    auto **copy = static_cast<void **>(_AllocFixed(KT_ALLOC_ZERO, count * sizeof(void *)));
    if (copy == nullptr) return KT_ERR_NO_MEMORY;
    for (uint64_t i = 0; i < count; ++i) {
        if (blocks[i] == nullptr) continue;
        const uint64_t length =
            size == kStringBlocks ? std::strlen(static_cast<const char *>(blocks[i])) + 1 : static_cast<uint64_t>(size);
        if (length == 0) continue;
        copy[i] = _AllocFixed(0, length);
        if (copy[i] == nullptr) {
            // Slot i is empty: a failure at i = 3 frees slots 2, 1 and 0, then the array.
            FreeAllocedPointerArray(&copy, i);
            return KT_ERR_NO_MEMORY;
        }
        std::memcpy(copy[i], blocks[i], length);
    }
    *out = copy;
    return KT_OK;
}

void FreeAllocedPointerArray(void ***array, uint64_t count) {
    if (array == nullptr || *array == nullptr) return;
    for (uint64_t i = count; i > 0; --i) KTFreeFixed((*array)[i - 1]);
    KTFreeFixed(*array);
    *array = nullptr;
}

}  // namespace kt::house
