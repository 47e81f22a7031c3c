// The engine's counted array of elements, shared by the instance and its
// settings groups.
#pragma once

#include <cstdint>

#include "kt_lld.h"

namespace kt::engine {

// A sorted counted array of elements, optionally with the mask of their
// ObjectCodes (bit ObjectCode mod 64); items none when count is 0.
struct ElementArray {
    uint32_t count;
    OLT *items;                // owned
    uint64_t mask;
};

}  // namespace kt::engine
