// What tests read of the data positions an LLD record holds.
#pragma once

#include <cstdint>

#include "kt_lld.h"

namespace kt::test {

// The highest data position among every level of every object of lld:
// the position of the deepest object the record reaches (0 for a record
// without levels).
uint64_t DeepestPosition(const LLD *lld);

}  // namespace kt::test
