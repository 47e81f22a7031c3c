// The kernel's started count (gwLibCount) as every entry reads it: entries
// test it without the kernel's thread lock while another thread may begin
// or end the library, so every read and write of the count is atomic.
#pragma once

#include <cstdint>

#include "kt_general.h"

namespace kt {

inline uint32_t LibraryStartCount() { return __atomic_load_n(&gwLibCount, __ATOMIC_ACQUIRE); }
inline bool LibraryStarted() { return LibraryStartCount() != 0; }

// Writers hold the kernel's thread lock.
inline void SetLibraryStartCount(uint32_t count) { __atomic_store_n(&gwLibCount, count, __ATOMIC_RELEASE); }
inline uint32_t AddLibraryStartCount(int32_t delta) {
    return __atomic_add_fetch(&gwLibCount, static_cast<uint32_t>(delta), __ATOMIC_ACQ_REL);
}

}  // namespace kt
